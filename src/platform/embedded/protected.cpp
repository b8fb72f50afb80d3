#include "platform/embedded/ids.h"
#include "platform/embedded/writes.h"
#include "platform/win/ascii.h"

#include <set>

namespace embedded::ops {

namespace {

// Domain Admins, Domain Controllers, Read-only Domain Controllers, krbtgt; Schema and
// Enterprise Admins (forest root); the builtin Administrators and operators.
constexpr uint32_t kPrivilegedRids[] = {512, 516, 521, 502, 518, 519};
constexpr char const* kPrivilegedBuiltin[] = {"S-1-5-32-544", "S-1-5-32-548", "S-1-5-32-549",
                                              "S-1-5-32-550", "S-1-5-32-551"};

bool privilegedSid(World const& w, std::string const& sid) {
    for (char const* b : kPrivilegedBuiltin)
        if (sid == *sidFromString(b)) return true;
    if (w.domainBySid(sidDomain(sid)) < 0) return false;
    uint32_t rid = sidRid(sid);
    for (uint32_t r : kPrivilegedRids)
        if (rid == r) return true;
    return false;
}

// The fixed descriptor of a protected account, its DACL closed to inheritance.
SecurityDescriptor protectedDescriptor(Store const& store, int domain) {
    World const& w = store.world;
    Domain const& d = w.domains[size_t(domain)];
    std::string admins = sidWithRid(d.sid, 512);
    SecurityDescriptor sd;
    sd.control = kSeSelfRelative | kSeDaclProtected | kSeDaclAutoInherited;
    sd.owner = sd.group = admins;
    Acl dacl;
    dacl.aces.push_back(allowed(admins, kFullControl));
    dacl.aces.push_back(allowed(*sidFromString("S-1-5-32-544"), kFullControl));
    dacl.aces.push_back(allowed(*sidFromString("S-1-5-18"), kFullControl));
    for (Domain const& root : w.domains)
        if (root.forest == d.forest && AsciiIEquals(root.dns, w.forests[size_t(d.forest)].rootDns))
            dacl.aces.push_back(allowed(sidWithRid(root.sid, 519), kFullControl));
    dacl.aces.push_back(allowed(*sidFromString("S-1-5-11"),
                                kReadControl | kListChildren | kReadProperty | kListObject));
    for (char const* who : {"S-1-1-0", "S-1-5-10"})
        dacl.aces.push_back(
            allowed(*sidFromString(who), kControlAccess, *guidFromString(kChangePasswordRight)));
    sd.dacl = dacl;
    return sd;
}

bool isProtected(Object const& o) {
    if (o.integer("adminCount", 0) != 1) return false;
    auto raw = o.first("nTSecurityDescriptor");
    auto sd = raw ? parseDescriptor(*raw) : std::nullopt;
    return sd && (sd->control & kSeDaclProtected);
}

} // namespace

void protectPrivileged(Store& store, Store::Transaction& txn, std::vector<ObjId> const& touched) {
    World const& w = store.world;
    // the privileged groups and accounts; those this write touched are not indexed yet
    std::vector<ObjId> todo;
    for (size_t d = 0; d < w.domains.size(); ++d) {
        for (uint32_t rid : kPrivilegedRids)
            if (Object const* o = store.bySid(sidWithRid(w.domains[d].sid, rid)))
                todo.push_back(o->id);
        for (char const* b : kPrivilegedBuiltin)
            if (Object const* o = store.bySidIn(int(d), *sidFromString(b))) todo.push_back(o->id);
    }
    for (ObjId id : touched)
        if (Object const* o = store.get(id))
            if (auto sid = o->first("objectSid"); sid && privilegedSid(w, *sid)) todo.push_back(id);

    // everything they hold, down through nested groups and primary groups
    std::set<ObjId> reached;
    std::set<std::string> groupSids;
    while (!todo.empty()) {
        ObjId id = todo.back();
        todo.pop_back();
        if (!reached.insert(id).second) continue;
        Object const* o = store.get(id);
        if (!o) continue;
        todo.insert(todo.end(), o->members.begin(), o->members.end());
        if (auto sid = o->first("objectSid"); sid && o->cls && o->cls->name == "group") {
            groupSids.insert(*sid);
            // Accounts whose primary group it is: for a group protected before, they were met
            // then or when their primary group changed (a touched object), so the search for
            // them is paid once per group, not on every write.
            if (!isProtected(*o))
                for (ObjId u : store.primaryGroupOf(*sid))
                    todo.push_back(u);
        }
    }
    for (ObjId id : touched)
        if (Object const* o = store.get(id); o && o->first("primaryGroupID"))
            if (auto sid = o->first("objectSid"))
                if (groupSids.count(
                        sidWithRid(sidDomain(*sid), uint32_t(o->integer("primaryGroupID")))))
                    reached.insert(id);

    for (ObjId id : reached) {
        Object const* o = store.get(id);
        if (!o || !o->first("objectSid") ||
            !(o->isA("user") || (o->cls && o->cls->name == "group")))
            continue; // foreign principals are their own forest's to protect
        int domain = domainOf(store, *o);
        if (domain < 0 || isProtected(*o)) continue;
        Object& e = txn.edit(id);
        e.attrs.set("adminCount", {"1"});
        e.setDescriptor(formatDescriptor(protectedDescriptor(store, domain)));
    }
}

} // namespace embedded::ops
