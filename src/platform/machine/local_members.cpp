/*
 * Keeps local group membership in the machine store as rows that pair a group SID with a member
 * SID and the name it was added under. Reads use a read session. AddGroupMember and
 * RemoveGroupMember share ChangeMember, which checks the group, checks the current membership and
 * writes, all in one write session that is committed only when every step succeeded. A group
 * counts only when a local_account row of kind 4 has its SID, and members are never checked
 * against any account.
 */
#include "platform/machine/local_members.h"

#include "platform/machine/local_accounts.h"
#include "platform/machine/machine_db.h"
#include "platform/win/winerror.h"

namespace local {

namespace {

// Kind 4 is SidTypeAlias, so a user's SID or an unknown SID answers false.
bool IsLocalGroup(sqlite3* db, std::string_view groupSid) {
    Statement st(db, "SELECT 1 FROM local_account WHERE sid = ? AND kind = 4");
    return st.Bind(1, groupSid).Step();
}

// Adds the member (as `name`) or removes it, in one transaction.
DWORD ChangeMember(std::string_view groupSid, std::string_view memberSid, std::string_view name,
                   bool add) {
    DWORD err = 0;
    auto store = MachineDb::Current(err);
    if (!store) return err;
    MachineDb::Session session(*store, true);
    if (!session.Ok()) return ERROR_BADDB;
    sqlite3* db = session.Handle();
    if (!IsLocalGroup(db, groupSid)) return ERROR_NO_SUCH_ALIAS;
    // This check runs inside the same write session as the change, so its answer still holds when
    // the insert or delete runs.
    Statement there(db, "SELECT 1 FROM local_group_member WHERE group_sid = ? AND member_sid = ?");
    bool present = there.Bind(1, groupSid).Bind(2, memberSid).Step();
    if (!there.Ok()) return ERROR_BADDB;
    if (add && present) return ERROR_MEMBER_IN_ALIAS;
    if (!add && !present) return ERROR_MEMBER_NOT_IN_ALIAS;
    Statement change(db, add ? "INSERT INTO local_group_member(group_sid, member_sid, "
                               "member_name) VALUES (?, ?, ?)"
                             : "DELETE FROM local_group_member WHERE group_sid = ? AND "
                               "member_sid = ?");
    change.Bind(1, groupSid).Bind(2, memberSid);
    // Only the insert has a third parameter, so a removal never uses the name.
    if (add) change.Bind(3, name);
    change.Step();
    if (!change.Ok()) return ERROR_BADDB;
    return session.Commit() ? ERROR_SUCCESS : ERROR_BADDB;
}

} // namespace

DWORD GroupMembers(std::string_view groupSid, std::vector<Member>& out) {
    out.clear();
    DWORD err = 0;
    auto store = MachineDb::Current(err);
    if (!store) return err;
    MachineDb::Session session(*store, false);
    if (!IsLocalGroup(session.Handle(), groupSid)) return ERROR_NO_SUCH_ALIAS;
    // NOCASE folds only ASCII case, and names that tie are ordered by SID, so the listing order is
    // stable.
    Statement st(session.Handle(),
                 "SELECT member_sid, member_name FROM local_group_member "
                 "WHERE group_sid = ? ORDER BY member_name COLLATE NOCASE, member_sid");
    st.Bind(1, groupSid);
    while (st.Step())
        out.push_back({st.Text(0), st.Text(1)});
    return st.Ok() ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD AddGroupMember(std::string_view groupSid, Member const& member) {
    return ChangeMember(groupSid, member.sid, member.name, true);
}

DWORD RemoveGroupMember(std::string_view groupSid, std::string_view memberSid) {
    return ChangeMember(groupSid, memberSid, {}, false);
}

// No group check is made here: an unknown SID simply gives an empty list, and only direct
// memberships are returned.
DWORD GroupsOfMember(std::string_view memberSid, std::vector<std::string>& out) {
    out.clear();
    DWORD err = 0;
    auto store = MachineDb::Current(err);
    if (!store) return err;
    MachineDb::Session session(*store, false);
    Statement st(session.Handle(), "SELECT group_sid FROM local_group_member WHERE member_sid = ?");
    st.Bind(1, memberSid);
    while (st.Step())
        out.push_back(st.Text(0));
    return st.Ok() ? ERROR_SUCCESS : ERROR_BADDB;
}

} // namespace local
