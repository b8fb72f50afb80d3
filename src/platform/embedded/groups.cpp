/*
 * Works out which groups an object belongs to and which SIDs go into its access token, then builds
 * default security descriptors from those SIDs. memberOfClosure follows memberOf links
 * transitively, and groupsOf adds the primary group (found from primaryGroupID and the object's
 * own SID) together with that group's chain. tokenGroups and tokenSids keep only security groups
 * from that set, and tokenSids adds foreign-principal groups and two fixed SIDs. isAdministrator
 * tests a finished SID list, and defaultDescriptor uses the same fixed SIDs to build a DACL.
 */
#include "platform/embedded/ids.h"
#include "platform/embedded/ops.h"
#include "platform/win/ascii.h"

#include <algorithm>

namespace embedded::ops {

// Depth-first walk with an explicit stack, where seen both collects the result and stops cycles.
// The start id enters the result only if a cycle leads back to it: with A memberOf B and B
// memberOf A, starting at A gives {B, A}, and a plain chain A→B→C gives {B, C}.
std::set<ObjId> memberOfClosure(Store const& store, ObjId id) {
    std::set<ObjId> seen;
    std::vector<ObjId> todo{id};
    while (!todo.empty()) {
        ObjId cur = todo.back();
        todo.pop_back();
        for (ObjId g : store.memberOf(cur))
            if (seen.insert(g).second) todo.push_back(g);
    }
    return seen;
}

namespace {

// Builds the group's SID from the object's SID: the last sub-authority is dropped and replaced by
// primaryGroupID. For example, S-1-5-21-1-2-3-1105 with primaryGroupID 600 looks up
// S-1-5-21-1-2-3-600. A zero or missing ID, or a missing objectSid, yields null.
Object const* primaryGroup(Store const& store, Object const& o) {
    auto rid = o.integer("primaryGroupID", 0);
    auto sid = o.first("objectSid");
    if (!rid || !sid) return nullptr;
    return store.bySid(sidWithRid(sidDomain(*sid), uint32_t(rid)));
}

// The object and every group reached from it, the primary group's chain included.
std::set<ObjId> groupsOf(Store const& store, Object const& o) {
    std::set<ObjId> all = memberOfClosure(store, o.id);
    if (Object const* pg = primaryGroup(store, o)) {
        all.insert(pg->id);
        // The primary group's chain is walked on its own and merged in; the set drops groups
        // reached by both walks.
        auto more = memberOfClosure(store, pg->id);
        all.insert(more.begin(), more.end());
    }
    return all;
}

} // namespace

// Ids that no longer resolve, groups without a SID, and groups lacking the security bit are
// skipped. With globalAndUniversal, domain-local and builtin groups are dropped too. The output
// follows ObjId order.
std::vector<std::string> tokenGroups(Store const& store, Object const& o, bool globalAndUniversal) {
    std::vector<std::string> out;
    for (ObjId g : groupsOf(store, o)) {
        Object const* grp = store.get(g);
        if (!grp) continue;
        auto sid = grp->first("objectSid");
        if (!sid) continue;
        auto type = uint32_t(grp->integer("groupType"));
        if (!(type & kGroupSecurity)) continue;
        if (globalAndUniversal && (type & (kGroupDomainLocal | kGroupBuiltin))) continue;
        out.push_back(*sid);
    }
    return out;
}

// Returns an empty list when the account is missing, so it then has no Everyone or Authenticated
// Users SID either.
std::vector<std::string> tokenSids(Store const& store, ObjId account, int resourceDomain) {
    std::vector<std::string> sids;
    Object const* o = store.get(account);
    if (!o) return sids;
    if (auto sid = o->first("objectSid")) sids.push_back(*sid);
    for (ObjId g : groupsOf(store, *o)) {
        Object const* grp = store.get(g);
        auto sid = grp ? grp->first("objectSid") : nullptr;
        if (!sid) continue;
        auto type = uint32_t(grp->integer("groupType"));
        if (!(type & kGroupSecurity)) continue;
        // local groups count only in their own domain
        if ((type & (kGroupDomainLocal | kGroupBuiltin)) && domainOf(store, *grp) != resourceDomain)
            continue;
        sids.push_back(*sid);
    }
    // a principal of another domain reaches the resource domain's groups through its FSPs
    if (resourceDomain >= 0 && domainOf(store, *o) != resourceDomain) {
        // n is fixed before the loop, so SIDs appended from FSP groups are not searched for
        // further FSPs, which keeps it to one hop. Groups reached this way skip the security-type
        // filter.
        for (size_t i = 0, n = sids.size(); i < n; ++i) {
            if (Object const* fsp = store.bySidIn(resourceDomain, sids[i])) {
                for (ObjId g : memberOfClosure(store, fsp->id))
                    if (Object const* grp = store.get(g))
                        if (auto sid = grp->first("objectSid")) sids.push_back(*sid);
            }
        }
    }
    sids.push_back(*sidFromString("S-1-1-0"));  // Everyone
    sids.push_back(*sidFromString("S-1-5-11")); // Authenticated Users
    // Sorting plus unique removes duplicates, such as a group reached both directly and through an
    // FSP. The final order is the byte order of the binary SIDs, not the order they were found in.
    std::sort(sids.begin(), sids.end());
    sids.erase(std::unique(sids.begin(), sids.end()), sids.end());
    return sids;
}

// Linear search of the list. With a negative domain, only S-1-5-32-544 and S-1-5-18 are checked.
bool isAdministrator(Store const& store, std::vector<std::string> const& sids, int domain) {
    auto has = [&](std::string const& sid) {
        return std::find(sids.begin(), sids.end(), sid) != sids.end();
    };
    if (has(*sidFromString("S-1-5-32-544")) || has(*sidFromString("S-1-5-18"))) return true;
    if (domain >= 0) {
        // domain must be a valid index into world.domains.
        Domain const& d = store.world.domains[size_t(domain)];
        if (has(sidWithRid(d.sid, 512))) return true;
        // Enterprise Admins live in the forest root domain
        for (Domain const& root : store.world.domains)
            if (root.forest == d.forest &&
                AsciiIEquals(root.dns, store.world.forests[size_t(d.forest)].rootDns) &&
                has(sidWithRid(root.sid, 519)))
                return true;
    }
    return false;
}

// An empty objectType gives a plain allow ACE; otherwise the ACE is object-typed and carries that
// GUID.
Ace allowed(std::string const& sid, uint32_t mask, std::string const& objectType) {
    Ace a;
    a.type = objectType.empty() ? kAceAllowed : kAceAllowedObject;
    a.mask = mask;
    a.objectType = objectType;
    a.sid = sid;
    return a;
}

SecurityDescriptor defaultDescriptor(Store const& store, ClassDef const& cls, int domain,
                                     std::string const& owner) {
    SecurityDescriptor sd;
    sd.control = kSeSelfRelative | kSeDaclAutoInherited;
    // A negative domain falls back to S-1-5-32-544. Otherwise the domain's SID with rid 512 is
    // used for both owner and group.
    std::string domainAdmins = domain >= 0
                                   ? sidWithRid(store.world.domains[size_t(domain)].sid, 512)
                                   : *sidFromString("S-1-5-32-544");
    // An empty owner means the descriptor is owned by that same fallback SID.
    sd.owner = owner.empty() ? domainAdmins : owner;
    sd.group = domainAdmins;
    Acl dacl;
    dacl.aces.push_back(allowed(domainAdmins, kFullControl));
    dacl.aces.push_back(allowed(*sidFromString("S-1-5-18"), kFullControl));
    // Authenticated Users get only read and list rights, with no write bits.
    dacl.aces.push_back(allowed(*sidFromString("S-1-5-11"),
                                kReadControl | kListChildren | kReadProperty | kListObject));
    if (cls.container) // Account Operators create and delete accounts in containers
        dacl.aces.push_back(allowed(*sidFromString("S-1-5-32-548"), kCreateChild | kDeleteChild));
    // anyone who proves the old password may change it (Everyone and the account itself)
    if (std::find(cls.chain.begin(), cls.chain.end(), "user") != cls.chain.end())
        for (char const* who : {"S-1-1-0", "S-1-5-10"})
            dacl.aces.push_back(allowed(*sidFromString(who), kControlAccess,
                                        *guidFromString(kChangePasswordRight)));
    // The DACL is built whole and then copied in, so every descriptor starts with the same fixed
    // entries.
    sd.dacl = dacl;
    return sd;
}

} // namespace embedded::ops
