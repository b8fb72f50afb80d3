#include "platform/machine/local_members.h"

#include "platform/machine/local_accounts.h"
#include "platform/machine/machine_db.h"
#include "platform/win/winerror.h"

namespace local {

namespace {

bool IsLocalGroup(sqlite3* db, std::string_view groupSid) {
    Statement st(db, "SELECT 1 FROM local_account WHERE sid = ? AND kind = 4");
    return st.Bind(1, groupSid).Step();
}

} // namespace

DWORD GroupMembers(std::string_view groupSid, std::vector<Member>& out) {
    out.clear();
    DWORD err = 0;
    auto store = MachineDb::Current(err);
    if (!store) return err;
    MachineDb::Session session(*store, false);
    if (!IsLocalGroup(session.Handle(), groupSid)) return ERROR_NO_SUCH_ALIAS;
    Statement st(session.Handle(),
                 "SELECT member_sid, member_name FROM local_group_member "
                 "WHERE group_sid = ? ORDER BY member_name COLLATE NOCASE, member_sid");
    st.Bind(1, groupSid);
    while (st.Step())
        out.push_back({st.Text(0), st.Text(1)});
    return st.Ok() ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD AddGroupMember(std::string_view groupSid, Member const& member) {
    DWORD err = 0;
    auto store = MachineDb::Current(err);
    if (!store) return err;
    MachineDb::Session session(*store, true);
    if (!session.Ok()) return ERROR_BADDB;
    sqlite3* db = session.Handle();
    if (!IsLocalGroup(db, groupSid)) return ERROR_NO_SUCH_ALIAS;
    Statement there(db, "SELECT 1 FROM local_group_member WHERE group_sid = ? AND member_sid = ?");
    if (there.Bind(1, groupSid).Bind(2, member.sid).Step()) return ERROR_MEMBER_IN_ALIAS;
    Statement add(db, "INSERT INTO local_group_member(group_sid, member_sid, member_name) "
                      "VALUES (?, ?, ?)");
    add.Bind(1, groupSid).Bind(2, member.sid).Bind(3, member.name).Step();
    if (!add.Ok()) return ERROR_BADDB;
    return session.Commit() ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD RemoveGroupMember(std::string_view groupSid, std::string_view memberSid) {
    DWORD err = 0;
    auto store = MachineDb::Current(err);
    if (!store) return err;
    MachineDb::Session session(*store, true);
    if (!session.Ok()) return ERROR_BADDB;
    sqlite3* db = session.Handle();
    if (!IsLocalGroup(db, groupSid)) return ERROR_NO_SUCH_ALIAS;
    Statement there(db, "SELECT 1 FROM local_group_member WHERE group_sid = ? AND member_sid = ?");
    if (!there.Bind(1, groupSid).Bind(2, memberSid).Step())
        return there.Ok() ? ERROR_MEMBER_NOT_IN_ALIAS : ERROR_BADDB;
    Statement del(db, "DELETE FROM local_group_member WHERE group_sid = ? AND member_sid = ?");
    del.Bind(1, groupSid).Bind(2, memberSid).Step();
    if (!del.Ok()) return ERROR_BADDB;
    return session.Commit() ? ERROR_SUCCESS : ERROR_BADDB;
}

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
