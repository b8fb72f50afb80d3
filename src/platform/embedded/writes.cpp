/*
 * Checks and normalizes values bound for the embedded directory store and applies its rules on
 * group membership, account names, passwords and access. storedValue turns an incoming text value
 * into the stored form for its attribute's syntax. canNest decides whether a member may join a
 * group by scope, domain and mixed mode. resolveMember finds the member object, and through the
 * caller's transaction creates a foreign security principal in the group's domain when the member
 * lives in another forest that this domain trusts. caller builds the SID set a session acts with,
 * mayDo checks a right against an object's descriptor with it, and propagateInheritance walks a
 * subtree, re-deriving each descriptor's inherited part from its parent.
 */
#include "platform/embedded/writes.h"

#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/password.h"
#include "platform/win/ascii.h"

#include <charconv>

namespace embedded::ops {

using dirsvc::Result;

// Gives the binary GUID for a text GUID, or an empty string when the text does not parse.
std::string guidBytes(std::string_view text) {
    return guidFromString(text).value_or("");
}

// Returns the value in stored form, or nullopt to reject it for this syntax.
std::optional<std::string> storedValue(Store const& store, AttributeDef const& a,
                                       std::string const& v) {
    switch (a.syntax) {
    case Syntax::Int:
    case Syntax::Int64: {
        int64_t n = 0;
        // from_chars takes no leading '+', so "+5" is rejected, while "007" is stored as "7".
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
        if (a.syntax == Syntax::Int) {
            // 32-bit values may be written unsigned: 4294967295 is stored as -1 and 2147483648 as
            // -2147483648; anything else outside int32 is rejected.
            if (n > INT32_MAX && n <= int64_t(UINT32_MAX)) n -= int64_t(1) << 32;
            if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
        }
        return std::to_string(n);
    }
    case Syntax::Bool:
        // Either case is accepted, but the stored form is always upper case.
        if (AsciiIEquals(v, "TRUE")) return std::string("TRUE");
        if (AsciiIEquals(v, "FALSE")) return std::string("FALSE");
        return std::nullopt;
    case Syntax::Dn: {
        auto rdns = dirsvc::parseDn(v);
        if (!rdns || rdns->empty()) return std::nullopt;
        // A DN naming an existing object takes that object's stored spelling; any other DN is
        // stored in reformatted form.
        if (Object const* t = store.byKey(dirsvc::dnKey(*rdns))) return t->dn;
        return dirsvc::formatDn(*rdns);
    }
    case Syntax::Sid:
        // A value that is already a binary SID is kept; anything else goes through sidFromString
        // as text.
        if (isSid(v)) return v;
        return sidFromString(v);
    case Syntax::Guid:
        // Only a raw 16-byte GUID is accepted; a text GUID is not converted.
        if (v.size() == 16) return v;
        return std::nullopt;
    case Syntax::Descriptor:
        if (parseDescriptor(v)) return v;
        return std::nullopt;
    case Syntax::String:
    case Syntax::Time:
        if (v.empty()) return std::nullopt;
        return v;
    case Syntax::Binary:
        return v;
    }
    return std::nullopt;
}

namespace {

// Keeps only the scope bits, dropping the security bit and any others.
int32_t groupScope(Object const& g) {
    return int32_t(g.integer("groupType")) & (kGroupGlobal | kGroupDomainLocal | kGroupUniversal);
}

// An object outside any domain (-1) counts as native mode, as does a domain whose naming-context
// head object is missing.
bool mixedMode(Store const& store, int domain) {
    if (domain < 0) return false;
    Object const* head =
        store.byKey(store.world.ncs[size_t(store.world.domains[size_t(domain)].nc)].key);
    return head && head->integer("nTMixedDomain") != 0;
}

Result nesting(char const* code, std::string_view why) {
    return unwilling(code, why);
}

} // namespace

// The order matters: self-membership, then foreign principals, then non-group members, then group
// members. Mixed-mode checks come before the scope checks, so in a mixed-mode domain a global
// group rejects every group member with 000020B3, even one from its own domain.
Result canNest(Store const& store, Object const& group, Object const& member) {
    if (member.id == group.id) return nesting("00000561", "a group cannot contain itself");
    int gd = domainOf(store, group), md = domainOf(store, member);
    int32_t scope = groupScope(group);
    bool mixed = mixedMode(store, gd);
    bool isFsp = member.cls && member.cls->name == "foreignSecurityPrincipal";
    if (isFsp) {
        if (scope & kGroupDomainLocal) return Result::success();
        if (scope & kGroupUniversal)
            return nesting("0000209F", "foreign principals go into domain local groups only");
        return nesting("00002070", "a global group holds members of its own domain only");
    }
    bool memberIsGroup = member.cls && member.cls->name == "group";
    // Only a global group limits plain accounts to its own domain; universal and domain local
    // groups accept accounts from any domain.
    if (!memberIsGroup) {
        if ((scope & kGroupGlobal) && md != gd)
            return nesting("00002070", "a global group holds members of its own domain only");
        return Result::success();
    }
    int32_t ms = groupScope(member);
    if (mixed) {
        if (scope & kGroupGlobal)
            return nesting("000020B3", "no groups in global groups in a mixed-mode domain");
        if ((scope & kGroupDomainLocal) && (ms & kGroupDomainLocal))
            return nesting("000020B4", "no local groups in local groups in a mixed-mode domain");
    }
    if (scope & kGroupGlobal) {
        if (ms & kGroupDomainLocal) return nesting("0000206D", "global group, local member");
        if (ms & kGroupUniversal) return nesting("0000206E", "global group, universal member");
        if (md != gd) return nesting("00002070", "global group, member of another domain");
    } else if (scope & kGroupUniversal) {
        if (ms & kGroupDomainLocal) return nesting("0000206F", "universal group, local member");
    } else if (scope & kGroupDomainLocal) {
        if ((ms & kGroupDomainLocal) && md != gd)
            return nesting("00002071", "local group, local member of another domain");
    }
    return Result::success();
}

namespace {

// Whether `domain` trusts the domain that issued `sid`, directly or through a forest trust to
// its forest: AD makes a foreign principal only for a SID it can resolve over a trust.
bool trustsIssuerOf(Store const& store, int domain, std::string const& sid) {
    // The issuer's forest stays empty when its domain is unknown here, so then only a trust whose
    // securityIdentifier equals the issuer counts.
    World const& w = store.world;
    std::string issuer = sidDomain(sid);
    int issuerDomain = w.domainBySid(issuer);
    std::string issuerForest =
        issuerDomain < 0 ? std::string()
                         : w.forests[size_t(w.domains[size_t(issuerDomain)].forest)].rootDns;
    Object const* system =
        store.byDn("CN=System," + w.ncs[size_t(w.domains[size_t(domain)].nc)].dn);
    if (!system) return false;
    for (ObjId id : store.children(system->id)) {
        Object const* trust = store.get(id);
        if (!trust || !trust->isA("trustedDomain")) continue;
        // Bit 2 is set for direction 2 (outbound) and 3 (both), as the builder numbers them.
        if ((trust->integer("trustDirection") & 2) == 0) continue; // not trusted by this side
        auto trustSid = trust->first("securityIdentifier");
        if (trustSid && *trustSid == issuer) return true;
        auto partner = trust->first("trustPartner");
        // Bit 8 marks a forest trust, so a partner named by the issuer's forest root covers every
        // domain in that forest.
        if ((trust->integer("trustAttributes") & 8) && partner && !issuerForest.empty() &&
            AsciiIEquals(*partner, issuerForest))
            return true;
    }
    return false;
}

} // namespace

// Sets out to the member's object id: a same-forest object directly, or otherwise a foreign
// security principal in the group's domain, reused when one exists and created on first use. The
// missing() error copies the directory's NO_OBJECT text, with the best matching DN in it.
Result resolveMember(Store& store, Store::Transaction& txn, Object const& group,
                     std::string const& value, ObjId& out) {
    int gd = domainOf(store, group);
    int forest = forestOf(store, group);
    auto missing = [&](std::string const& best) {
        return Result::error(dirsvc::LdapNoSuchObject,
                             "00000525: NameErr: DSID-031A1256, problem 2001 (NO_OBJECT), data 0, "
                             "best match of:\n\t'" +
                                 best + "'\n");
    };
    std::optional<std::string> foreignSid;
    // The length test leaves at least one character between "<SID=" and the closing '>', which the
    // substr drops along with the prefix.
    if (value.size() > 6 && AsciiIEquals(value.substr(0, 5), "<SID=")) {
        auto sid = sidFromText(std::string_view(value).substr(5, value.size() - 6));
        if (!sid || value.back() != '>') return missing("");
        Object const* o = store.bySid(*sid);
        // A SID of an object in another forest, or one unknown to the store, goes on to the
        // foreign-principal path.
        if (o && forestOf(store, *o) == forest) {
            out = o->id;
            return Result::success();
        }
        foreignSid = *sid;
    } else {
        Result err;
        Object const* o = resolve(store, value, err);
        // A syntax error is returned as is; any other failure becomes NO_OBJECT, with the
        // resolver's matched DN as the best match.
        if (!o) return err.code == dirsvc::LdapInvalidDnSyntax ? err : missing(err.matchedDn);
        if (forestOf(store, *o) == forest) {
            out = o->id;
            return Result::success();
        }
        auto sid = o->first("objectSid");
        if (!sid) return missing("");
        foreignSid = *sid;
    }
    // A group outside any domain cannot hold foreign members.
    if (gd < 0) return missing("");
    // Reusing the existing principal keeps repeated adds of the same foreign SID on one object.
    if (Object const* fsp = store.bySidIn(gd, *foreignSid)) {
        out = fsp->id;
        return Result::success();
    }
    if (!trustsIssuerOf(store, gd, *foreignSid)) return missing("");
    // the foreign principal, as AD creates it on first use
    std::string containerDn = "CN=ForeignSecurityPrincipals," +
                              store.world.ncs[size_t(store.world.domains[size_t(gd)].nc)].dn;
    Object const* container = store.byDn(containerDn);
    if (!container) return missing(containerDn);
    Object fsp;
    fsp.id = store.nextId();
    // The principal is named by its SID's text form.
    std::string cn = sidToString(*foreignSid);
    fsp.dn = "CN=" + cn + "," + container->dn;
    fsp.key = *dirsvc::dnKeyOf(fsp.dn);
    fsp.parent = container->id;
    fsp.nc = container->nc;
    fsp.cls = findClass("foreignSecurityPrincipal");
    fsp.attrs.set("objectClass", {"top", "foreignSecurityPrincipal"});
    fsp.attrs.set("cn", {cn});
    fsp.attrs.set("objectSid", {*foreignSid});
    fsp.attrs.set("objectGUID", {newGuid()});
    fsp.attrs.set("objectCategory", {categoryDn(*fsp.cls, store.world.forestDn(forest))});
    fsp.attrs.set("instanceType", {"4"});
    Object const* parentObj = container;
    // The principal gets a descriptor only when the container has one that parses; it inherits
    // from that container's descriptor.
    if (auto raw = parentObj->first("nTSecurityDescriptor"))
        if (auto psd = parseDescriptor(*raw))
            fsp.setDescriptor(formatDescriptor(inheritDescriptor(
                *psd, defaultDescriptor(store, *fsp.cls, gd, ""), guidBytes(fsp.cls->schemaGuid))));
    out = txn.create(std::move(fsp)).id;
    return Result::success();
}

// Counts UTF-8 lead bytes, plus one more for each four-byte lead: "a€😀" is 1 + 1 + 2 = 4 units.
size_t Utf16Units(std::string const& utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units; // a character beyond the basic plane takes two units
    }
    return units;
}

// The limit is 20 UTF-16 units for accounts and 256 for groups. A name held by another object in
// the same domain is taken, but self lets an object keep its own name.
Result checkSamAccountName(Store const& store, int domain, std::string const& sam, bool isGroup,
                           ObjId self) {
    size_t limit = isGroup ? 256 : 20;
    if (sam.empty() || Utf16Units(sam) > limit) return constraint("0000202F", "sAMAccountName");
    for (char c : sam)
        if (std::string_view("\"/\\[]:;|=,+*?<>").find(c) != std::string_view::npos ||
            (unsigned char)c < 0x20)
            return constraint("0000202F", "sAMAccountName");
    if (Object const* other = store.bySam(domain, sam); other && other->id != self)
        return entryExists();
    return Result::success();
}

Result checkPassword(EmbeddedOptions const& opt, std::string const& password) {
    // count characters, not bytes
    size_t chars = 0;
    // Counts code points, so "é" (two bytes) counts as one; only a minimum length is enforced.
    for (unsigned char c : password)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars < size_t(opt.minPasswordLength)) return constraint("0000052D", "unicodePwd");
    return Result::success();
}

// Domain local and builtin groups map to the alias types and every other group to the group types,
// with the security bit choosing between security and non-security. Any non-group object is a
// machine when its account control has a workstation or server-trust bit, and a user otherwise.
uint32_t accountType(Object const& o) {
    if (o.cls && o.cls->name == "group") {
        auto t = uint32_t(o.integer("groupType"));
        bool security = t & kGroupSecurity;
        if (t & (kGroupDomainLocal | kGroupBuiltin))
            return security ? kSatAlias : kSatNonSecurityAlias;
        return security ? kSatGroup : kSatNonSecurityGroup;
    }
    auto uac = uint32_t(o.integer("userAccountControl"));
    if (uac & (kUacWorkstation | kUacServerTrust)) return kSatMachine;
    return kSatUser;
}

Caller caller(Store const& store, Session const& s) {
    Caller c;
    // A system session is admin with no SIDs; mayDo grants it everything before SIDs are looked
    // at.
    if (s.system) {
        c.admin = true;
        return c;
    }
    c.sids = tokenSids(store, s.account, s.domain);
    if (Object const* account = store.get(s.account))
        if (auto sid = account->first("objectSid")) c.self = *sid;
    c.admin = isAdministrator(store, c.sids, s.domain);
    return c;
}

bool mayDo(Store const& store, Caller const& c, Object const& o, uint32_t right,
           std::string_view objectTypeGuid) {
    (void)store;
    if (c.admin) return true;
    auto raw = o.first("nTSecurityDescriptor");
    // Without a descriptor that parses, every right is denied to anyone but an admin.
    if (!raw) return false;
    auto sd = parseDescriptor(*raw);
    if (!sd) return false;
    // the owner may always read and change the descriptor
    if ((right & ~(kReadControl | kWriteDac)) == 0 &&
        std::find(c.sids.begin(), c.sids.end(), sd->owner) != c.sids.end())
        return true;
    // Creating or deleting a child is checked against the child's class alone; every other
    // right against the object's own class first, then what the right names.
    bool childRight = (right & (kCreateChild | kDeleteChild)) != 0;
    std::string cls = !childRight && o.cls ? guidBytes(o.cls->schemaGuid) : std::string();
    // on its own object an account is also PRINCIPAL_SELF
    auto sid = o.first("objectSid");
    if (!c.self.empty() && sid && *sid == c.self) {
        std::vector<std::string> sids = c.sids;
        sids.push_back(*sidFromString("S-1-5-10"));
        return accessAllowed(*sd, sids, right, objectTypeGuid, cls);
    }
    return accessAllowed(*sd, c.sids, right, objectTypeGuid, cls);
}

// Visits the descendants of root depth-first with an explicit stack, not root itself. An object
// lacking a parsable descriptor, or whose parent lacks one, is skipped along with its whole
// subtree. A descriptor is written back only when its bytes change.
void propagateInheritance(Store& store, Store::Transaction& txn, ObjId root) {
    std::vector<ObjId> todo = store.children(root);
    while (!todo.empty()) {
        ObjId id = todo.back();
        todo.pop_back();
        Object const* o = store.get(id);
        Object const* parent = o ? store.get(o->parent) : nullptr;
        if (!o || !parent) continue;
        auto raw = o->first("nTSecurityDescriptor");
        auto praw = parent->first("nTSecurityDescriptor");
        if (!raw || !praw) continue;
        auto sd = parseDescriptor(*raw);
        auto psd = parseDescriptor(*praw);
        if (!sd || !psd) continue;
        reapplyInheritance(*sd, &*psd, guidBytes(o->cls ? o->cls->schemaGuid : ""));
        std::string bytes = formatDescriptor(*sd);
        if (bytes != *raw) txn.edit(id).setDescriptor(bytes);
        for (ObjId k : store.children(id))
            todo.push_back(k);
    }
}

} // namespace embedded::ops
