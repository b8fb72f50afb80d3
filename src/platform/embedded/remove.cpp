/*
 * Deletes an entry, or with tree delete its whole subtree. remove takes the write hold and passes
 * removeHeld's result through it. removeHeld checks the session, the target and the caller's
 * rights, then gathers the subtree. It refuses if the subtree holds another naming-context head,
 * or a group that is still the primary group of an account outside the subtree. Otherwise, in one
 * transaction, it strips the doomed ids from groups outside the subtree and erases them, children
 * first.
 */
#include "platform/embedded/ids.h"
#include "platform/embedded/writes.h"

#include <algorithm>
#include <mutex>

namespace embedded {

using dirsvc::Result;
using namespace ops;

Result Dsa::remove(Session const& s, dirsvc::DeleteRequest const& rq) {
    WriteHold hold(*this);
    if (!hold.ok()) return hold.failure();
    return hold.checked(removeHeld(s, rq));
}

Result Dsa::removeHeld(Session const& s, dirsvc::DeleteRequest const& rq) {
    Store& st = store_;
    if (s.gc) return unwilling("00002035", "the global catalog is read-only");
    if (auto r = requireBound(s); !r.ok()) return r;
    Result err;
    Object const* target = resolve(st, rq.dn, err);
    if (!target) return err;
    if (!visible(st, s, *target)) return referral(st, *target, target->dn);
    std::string const* critical = target->first("isCriticalSystemObject");
    // An object whose key equals its naming context's key is that context's head; heads and
    // objects with isCriticalSystemObject TRUE are refused.
    if (target->key == st.world.ncs[size_t(target->nc)].key || (critical && *critical == "TRUE"))
        return unwilling("000020D5", "a system object cannot be deleted");
    bool hasChildren = st.hasChildren(target->id);
    if (hasChildren && !rq.treeDelete)
        return Result::error(dirsvc::LdapNotAllowedOnNonLeaf,
                             "00002015: UpdErr: DSID-031A11B1, problem 6003 (CANT_ON_NON_LEAF), "
                             "data 0\n");
    Caller who = caller(st, s);
    Object const* parent = st.get(target->parent);
    // Tree delete needs kDeleteTree on the target itself; a plain delete also passes with
    // kDeleteChild on the parent, scoped to the target's class GUID.
    bool allowed =
        rq.treeDelete ? mayDo(st, who, *target, kDeleteTree) : mayDo(st, who, *target, kDelete);
    if (!allowed && parent && !rq.treeDelete)
        allowed = mayDo(st, who, *parent, kDeleteChild,
                        guidBytes(target->cls ? target->cls->schemaGuid : ""));
    if (!allowed) return accessDenied();

    // the subtree, children after parents
    std::vector<ObjId> doomed{target->id};
    // doomed grows while it is walked, so it ends breadth-first with each parent before its
    // children; i > 0 skips the target, whose head check ran above.
    for (size_t i = 0; i < doomed.size(); ++i) {
        if (Object const* o = st.get(doomed[i]);
            o && o->key == st.world.ncs[size_t(o->nc)].key && i > 0)
            return unwilling("000020D5", "the subtree holds another naming context");
        for (ObjId k : st.children(doomed[i]))
            doomed.push_back(k);
    }
    std::set<ObjId> gone(doomed.begin(), doomed.end());
    // a group still serving as a primary group stays, as AD insists
    for (ObjId id : doomed) {
        Object const* o = st.get(id);
        if (!o || !o->cls || o->cls->name != "group") continue;
        auto sid = o->first("objectSid");
        if (!sid) continue;
        for (ObjId user : st.primaryGroupOf(*sid))
            if (!gone.count(user))
                return unwilling("00000563", "the group is still a primary group");
    }
    Store::Transaction txn(st);
    // Only groups outside the subtree are edited; groups inside it are erased with the rest.
    std::set<ObjId> holders;
    for (ObjId id : doomed)
        for (ObjId g : st.memberOf(id))
            if (!gone.count(g)) holders.insert(g);
    for (ObjId g : holders)
        std::erase_if(txn.edit(g).members, [&](ObjId m) { return gone.count(m) != 0; });
    // Reverse order erases children before their parents.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        txn.erase(*it);
    std::string error;
    if (!txn.commit(error)) return commitFailed(error);
    return Result::success();
}

} // namespace embedded
