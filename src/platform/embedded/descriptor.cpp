/*
 * Converts security descriptors between the store's form (SIDs and GUIDs as byte strings) and the
 * shared sec:: types, and runs inheritance and access checks through the shared primitives.
 * Parsing goes from bytes through sec::SecurityDescriptor::parse and then fromShared. Formatting
 * goes the other way, through toShared and serialize. The inheritance functions drop entries
 * flagged inherited and append what sec::ComputeInheritedAcl derives from the parent's DACL.
 * accessAllowed builds a token from SID byte strings and asks sec::AccessCheck. An ACE the store
 * cannot represent makes the conversion fail as a whole instead of being dropped.
 */
#include "platform/embedded/descriptor.h"

#include "platform/security/access.h"
#include "platform/security/descriptor.h"
#include "platform/security/inherit.h"
#include "platform/security/wellknown.h"

#include <span>

namespace embedded {

// The store keeps SIDs and GUIDs as their bytes; the shared primitives parse, serialise,
// inherit and check.
namespace {

// A view over the string's own bytes with no copy, so it is valid only while `s`'s storage is.
std::span<BYTE const> bytesOf(std::string_view s) {
    return {reinterpret_cast<BYTE const*>(s.data()), s.size()};
}
// Accepts any container with data() and size(), so SID and GUID byte forms become store strings
// the same way.
template <class T> std::string stringOf(T const& bytes) {
    return std::string(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

// Returns nullopt for any other layout or for trailing extra data, so a caller rejects the
// descriptor instead of silently losing rights it cannot hold.
std::optional<Ace> fromShared(sec::Ace const& a) {
    // Only the layouts the store knows: basic and object entries.
    if (!a.hasKnownLayout() || !a.extra.empty()) return std::nullopt;
    Ace out;
    out.type = a.aceType;
    out.flags = a.aceFlags;
    out.mask = a.accessMask;
    if (a.objectType) out.objectType = stringOf(a.objectType->bytes());
    if (a.inheritedObjectType) out.inheritedObjectType = stringOf(a.inheritedObjectType->bytes());
    out.sid = stringOf(a.sid.bytes());
    return out;
}

// All or nothing: the first ACE that cannot be converted discards the whole ACL.
std::optional<Acl> fromShared(sec::Acl const& a) {
    Acl out;
    for (auto const& ace : a.aces) {
        auto e = fromShared(ace);
        if (!e) return std::nullopt;
        out.aces.push_back(std::move(*e));
    }
    return out;
}

// An empty string means the entry names no GUID.
std::optional<sec::Guid> guidOf(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    return sec::Guid::fromBytes(bytesOf(bytes));
}

sec::Ace toShared(Ace const& a) {
    sec::Ace out;
    out.aceType = a.type;
    out.aceFlags = a.flags;
    out.accessMask = a.mask;
    // GUIDs are copied only for object ACE types; on a basic ACE any stored GUID bytes are
    // ignored.
    if (out.isObjectAce()) {
        out.objectType = guidOf(a.objectType);
        out.inheritedObjectType = guidOf(a.inheritedObjectType);
    }
    // SID bytes that do not parse leave `out.sid` as the default sec::Sid.
    if (auto sid = sec::Sid::fromBytes(bytesOf(a.sid))) out.sid = *sid;
    return out;
}

sec::Acl toShared(Acl const& a) {
    sec::Acl out;
    out.revision = ACL_REVISION;
    for (auto const& ace : a.aces)
        out.aces.push_back(toShared(ace));
    // Starts from ACL_REVISION and lets the ACL adjust the revision to the entries it now holds.
    out.fixRevision();
    return out;
}

sec::SecurityDescriptor toShared(SecurityDescriptor const& sd) {
    sec::SecurityDescriptor out;
    // Every descriptor handed on carries the self-relative bit, whatever the stored control word
    // holds.
    out.control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(sd.control | kSeSelfRelative);
    if (!sd.owner.empty()) out.owner = sec::Sid::fromBytes(bytesOf(sd.owner));
    if (!sd.group.empty()) out.group = sec::Sid::fromBytes(bytesOf(sd.group));
    // The stored control may still carry a present bit from a parsed descriptor; it is cleared
    // when the ACL is absent so the control never claims an ACL that is not there.
    if (sd.dacl)
        out.setDacl(toShared(*sd.dacl));
    else
        out.control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~SE_DACL_PRESENT);
    if (sd.sacl)
        out.setSacl(toShared(*sd.sacl));
    else
        out.control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~SE_SACL_PRESENT);
    return out;
}

} // namespace

// Fails when the bytes do not parse, or when either ACL has an entry the store cannot represent.
std::optional<SecurityDescriptor> parseDescriptor(std::string_view bytes) {
    auto sd = sec::SecurityDescriptor::parse(bytesOf(bytes));
    if (!sd) return std::nullopt;
    SecurityDescriptor out;
    out.control = sd->control;
    if (sd->owner) out.owner = stringOf(sd->owner->bytes());
    if (sd->group) out.group = stringOf(sd->group->bytes());
    if (sd->dacl) {
        out.dacl = fromShared(*sd->dacl);
        if (!out.dacl) return std::nullopt;
    }
    if (sd->sacl) {
        out.sacl = fromShared(*sd->sacl);
        if (!out.sacl) return std::nullopt;
    }
    return out;
}

std::string formatDescriptor(SecurityDescriptor const& sd) {
    return stringOf(toShared(sd).serialize());
}

SecurityDescriptor inheritDescriptor(SecurityDescriptor const& parent,
                                     SecurityDescriptor const& explicitPart,
                                     std::string_view childClassGuid) {
    SecurityDescriptor sd = explicitPart;
    // A missing DACL becomes an empty one, because reapplyInheritance does nothing for a
    // descriptor without a DACL and the parent's entries would otherwise be lost.
    if (!sd.dacl) sd.dacl = Acl{};
    reapplyInheritance(sd, &parent, childClassGuid);
    return sd;
}

void reapplyInheritance(SecurityDescriptor& sd, SecurityDescriptor const* parent,
                        std::string_view classGuid) {
    if (!sd.dacl) return;
    auto& aces = sd.dacl->aces;
    // Old inherited entries go first, so repeated calls replace them rather than duplicate them.
    std::erase_if(aces, [](Ace const& a) { return (a.flags & kAceInherited) != 0; });
    // A protected DACL, or no parent DACL, leaves only the explicit entries.
    if (parent && parent->dacl && !(sd.control & kSeDaclProtected)) {
        std::vector<sec::Guid> classes;
        if (auto g = guidOf(classGuid)) classes.push_back(*g);
        // CREATOR OWNER / GROUP entries take the object's own owner and group.
        sec::Sid owner = sec::Sid::fromBytes(bytesOf(sd.owner)).value_or(sec::wk::CreatorOwner);
        // When the descriptor's owner or group bytes do not parse, the CREATOR OWNER or CREATOR
        // GROUP SID itself is used.
        sec::Sid group = sec::Sid::fromBytes(bytesOf(sd.group)).value_or(sec::wk::CreatorGroup);
        sec::Acl inherited =
            sec::ComputeInheritedAcl(toShared(*parent->dacl), classes, true, owner, group);
        auto converted = fromShared(inherited);
        // If any inherited entry cannot be held by the store, no inherited entries are added at
        // all.
        if (converted) aces.insert(aces.end(), converted->aces.begin(), converted->aces.end());
    }
    // Set even when nothing was inherited, for example under a protected DACL.
    sd.control |= kSeDaclAutoInherited;
}

bool accessAllowed(SecurityDescriptor const& sd, std::vector<std::string> const& sids,
                   uint32_t wanted, std::string_view objectType, std::string_view objectClass) {
    if (!sd.dacl) return true; // no DACL: everyone has every right
    sec::AccessToken token;
    for (auto const& s : sids)
        if (auto sid = sec::Sid::fromBytes(bytesOf(s))) token.groups.push_back(*sid);
    // The first SID that parses also serves as the token's user.
    if (!token.groups.empty()) token.user = token.groups.front();
    sec::SecurityDescriptor shared = toShared(sd);
    // The owner's implicit rights are the caller's to grant (mayDo), not the DACL's.
    shared.owner.reset();
    auto type = guidOf(objectType);
    if (auto cls = guidOf(objectClass)) {
        // With a class and a type, the list is [(0, class), (1, type)], so an entry naming either
        // level can grant.
        sec::ObjectTypeList list{{0, *cls}};
        if (type) list.push_back({1, *type});
        return sec::AccessCheck(token, shared, wanted, list).granted;
    }
    // With no class, the check narrows by the object type alone, or, without one, uses the DACL's
    // plain entries.
    auto result = type ? sec::AccessCheck(token, shared, wanted, *type)
                       : sec::AccessCheck(token, shared, wanted);
    return result.granted;
}

} // namespace embedded
