/*
 * Checks a token against a security descriptor for one operation. Each node of the caller's object
 * type list gets its own granted and denied masks. The ObjectTypesFor helpers build those lists.
 * AccessCheck copies the list into nodes, walks the DACL once in order, then applies the two
 * privileges, and answers for the last node. The one-GUID overload wraps a single level-0 node and
 * calls the span version.
 */
#include "platform/security/access.h"

#include "platform/security/wellknown.h"
#include "platform/win/winerror.h"

namespace sec {

// The user SID is tested first, then each group in turn.
bool AccessToken::contains(Sid const& s) const {
    if (user == s) return true;
    for (auto const& g : groups)
        if (g == s) return true;
    return false;
}

ObjectTypeList ObjectTypesForClass(Guid const& classGuid) {
    return {{0, classGuid}};
}

// With a property set, the property sits at level 2 under the set; without one, it sits at level 1
// directly under the class.
ObjectTypeList ObjectTypesForProperty(Guid const& objectClass, Guid const& property,
                                      std::optional<Guid> const& propertySet) {
    if (propertySet) return {{0, objectClass}, {1, *propertySet}, {2, property}};
    return {{0, objectClass}, {1, property}};
}

ObjectTypeList ObjectTypesForControlAccess(Guid const& objectClass, Guid const& right) {
    return {{0, objectClass}, {1, right}};
}

namespace {

// This is every bit except the generic ones and MAXIMUM_ALLOWED, which a mapped request never
// carries. A NULL DACL grants all of it.
constexpr ACCESS_MASK kAllRights =
    0xFFFFFFFFu & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);

// grant and deny only add bits, and each one masks out the bits the other mask already holds. So
// once set, a bit stays in one mask only.
struct Node {
    std::uint16_t level;
    std::optional<Guid> guid;
    ACCESS_MASK granted = 0;
    ACCESS_MASK denied = 0;
};

// Index range [i, end) of the subtree rooted at i in a pre-order list.
std::size_t subtreeEnd(std::vector<Node> const& nodes, std::size_t i) {
    std::size_t j = i + 1;
    while (j < nodes.size() && nodes[j].level > nodes[i].level)
        ++j;
    return j;
}

// The first entry that decides a bit wins. Example: with denied 0x1, granting 0x3 adds only 0x2.
void grant(Node& n, ACCESS_MASK m) {
    n.granted |= m & ~n.denied;
}
void deny(Node& n, ACCESS_MASK m) {
    n.denied |= m & ~n.granted;
}

} // namespace

AccessCheckResult AccessCheck(AccessToken const& token, SecurityDescriptor const& sd,
                              ACCESS_MASK desiredAccess, std::span<ObjectTypeNode const> types,
                              std::optional<Sid> const& self) {
    bool maximum = desiredAccess & MAXIMUM_ALLOWED;
    // MAXIMUM_ALLOWED is stripped before mapping, so it never takes part in the bit comparisons
    // below.
    ACCESS_MASK desired = MapGenericMask(desiredAccess & ~MAXIMUM_ALLOWED);

    std::vector<Node> nodes;
    // With no list, the check runs on one node that has no GUID. Object entries that carry an
    // object type then never match, and only whole-tree entries count.
    if (types.empty()) {
        nodes.push_back({0, std::nullopt});
    } else {
        for (auto const& t : types)
            nodes.push_back({t.level, t.guid});
    }
    auto all = [&](auto&& f) {
        for (auto& n : nodes)
            f(n);
    };

    if (!sd.dacl) {
        { // absent or NULL DACL: no restriction
            all([&](Node& n) { n.granted = kAllRights; });
        }
    } else {
        bool isOwner = sd.owner && token.contains(*sd.owner);
        bool ownerRightsAces = false;
        for (auto const& a : sd.dacl->aces)
            if (a.sid == wk::OwnerRights && !a.isInheritOnly()) ownerRightsAces = true;
        // These bits are granted before any entry is read, so no deny entry can take them from the
        // owner. This holds unless OWNER RIGHTS entries are present.
        if (isOwner && !ownerRightsAces) all([&](Node& n) { grant(n, READ_CONTROL | WRITE_DAC); });

        for (auto const& a : sd.dacl->aces) {
            if (a.isInheritOnly()) continue;
            Sid const* who = &a.sid;
            // PRINCIPAL_SELF is replaced by `self` only when the caller gives it. Otherwise the
            // token itself would have to hold the PRINCIPAL_SELF SID.
            if (a.sid == wk::PrincipalSelf && self) who = &*self;
            // OWNER RIGHTS entries apply by ownership of the object, not by membership in the
            // token.
            bool applies = a.sid == wk::OwnerRights ? isOwner : token.contains(*who);
            if (!applies) continue;
            ACCESS_MASK m = MapGenericMask(a.accessMask);
            switch (a.aceType) {
            case ACCESS_ALLOWED_ACE_TYPE:
                all([&](Node& n) { grant(n, m); });
                break;
            case ACCESS_DENIED_ACE_TYPE:
                all([&](Node& n) { deny(n, m); });
                break;
            case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE: {
                bool allow = a.aceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE;
                if (!a.objectType) {
                    all([&](Node& n) { allow ? grant(n, m) : deny(n, m); });
                    break;
                }
                // Nodes without a GUID never match an entry that has an object type.
                for (std::size_t i = 0; i < nodes.size(); ++i) {
                    if (!nodes[i].guid || *nodes[i].guid != *a.objectType) continue;
                    std::size_t end = subtreeEnd(nodes, i);
                    for (std::size_t j = i; j < end; ++j)
                        allow ? grant(nodes[j], m) : deny(nodes[j], m);
                    // Lowering lvl skips siblings and cousins. Example: levels [0,1,2,1,2] with
                    // the match at index 4 deny indexes 3 and 0, but not 2 or 1.
                    if (!allow) { // ancestors: walk back to each shallower level
                        std::uint16_t lvl = nodes[i].level;
                        for (std::size_t j = i; j-- > 0;)
                            if (nodes[j].level < lvl) {
                                deny(nodes[j], m);
                                lvl = nodes[j].level;
                            }
                    }
                    break; // a GUID appears once in a well-formed list
                }
                break;
            }
            default:
                break; // audit, alarm, callback and label entries grant nothing
            }
        }
    }

    // The privileges apply after the DACL, so they add their bit even where an entry denied it.
    // ACCESS_SYSTEM_SECURITY comes only from the privilege and is removed even if an entry granted
    // it.
    if (token.takeOwnershipPrivilege) all([&](Node& n) { n.granted |= WRITE_OWNER; });
    if (token.securityPrivilege) all([&](Node& n) { n.granted |= ACCESS_SYSTEM_SECURITY; });
    if (!token.securityPrivilege) all([&](Node& n) { n.granted &= ~ACCESS_SYSTEM_SECURITY; });

    Node const& target = nodes.back();
    AccessCheckResult r;
    if (maximum) {
        r.grantedAccess = target.granted;
        // With MAXIMUM_ALLOWED, every held bit is reported. Success needs any other asked bits to
        // be held and something to report: asking for nothing while holding nothing is denied.
        r.granted = (desired & ~target.granted) == 0 && (target.granted || desired);
    } else {
        r.grantedAccess = target.granted & desired;
        // A plain request for zero bits is always denied.
        r.granted = desired != 0 && (desired & ~target.granted) == 0;
    }
    r.status = r.granted ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    return r;
}

AccessCheckResult AccessCheck(AccessToken const& token, SecurityDescriptor const& sd,
                              ACCESS_MASK desiredAccess, Guid const& objectType,
                              std::optional<Sid> const& self) {
    // The node lives on this frame, which is enough because the span is used only during the call.
    ObjectTypeNode node{0, objectType};
    return AccessCheck(token, sd, desiredAccess, std::span<ObjectTypeNode const>(&node, 1), self);
}

} // namespace sec
