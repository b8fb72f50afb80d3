#include "platform/machine/local_accounts.h"

#include "platform/machine/local_password.h"
#include "platform/machine/machine_db.h"
#include "platform/security/sid.h"
#include "platform/win/casefold.h"
#include "platform/win/codepage.h"
#include "platform/win/random.h"
#include "platform/win/winerror.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace local {

namespace {

constexpr DWORD NERR_Success = 0;
constexpr DWORD NERR_BadUsername = 2202;
constexpr DWORD NERR_GroupNotFound = 2220;
constexpr DWORD NERR_UserNotFound = 2221;
constexpr DWORD NERR_GroupExists = 2223;
constexpr DWORD NERR_UserExists = 2224;
constexpr std::uint32_t kFirstLocalRid = 1000;
constexpr std::size_t kMaxUserName = 20;
constexpr std::size_t kMaxGroupName = 256;

bool IsBlank(char16_t c) {
    return c == u' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Characters the platform refuses in account names; a name of dots and spaces only is
// refused too, and so is one with blanks around it, which would show as another name.
bool ValidName(std::string_view name, std::size_t maxLength) {
    if (name.empty() || name.size() > maxLength) return false;
    if (name.find_first_of("\"/\\[]:;|=,+*?<>@") != std::string_view::npos) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    std::u16string wide = AnsiToWide(name);
    if (IsBlank(wide.front()) || IsBlank(wide.back())) return false;
    return name.find_first_not_of(". ") != std::string_view::npos;
}

// The key names are compared by: users and groups share it, in any case.
std::string FoldName(std::string_view name) {
    return FoldCaseCopy(name);
}

std::shared_ptr<MachineDb> Store(DWORD& err) {
    return MachineDb::Current(err);
}

Account Read(Statement const& st) {
    return {st.Text(0), st.Text(1), st.Text(2), static_cast<int>(st.Int(3)), (st.Int(4) & 1) != 0};
}

constexpr char kColumns[] = "SELECT sid, domain, name, kind, flags FROM local_account ";

// The account whose `column` (a name of this file, never outside text) holds `key`.
DWORD FindOne(char const* column, std::string_view key, std::optional<Account>& out) {
    out.reset();
    DWORD err = 0;
    auto store = Store(err);
    if (!store) return err;
    MachineDb::Session session(*store, false);
    Statement st(session.Handle(), (std::string(kColumns) + "WHERE " + column + " = ?").c_str());
    if (st.Bind(1, key).Step()) out = Read(st);
    return st.Ok() ? ERROR_SUCCESS : ERROR_BADDB;
}

// The machine SID inside a write session; made when the store has none yet.
DWORD MachineSidIn(sqlite3* db, std::string& sid) {
    Statement read(db, "SELECT domain_sid FROM machine WHERE id = 1");
    if (read.Step()) {
        sid = read.Text(0);
        return ERROR_SUCCESS;
    }
    if (!read.Ok()) return ERROR_BADDB;
    std::uint32_t sub[3];
    // the system's source: no per-thread state left behind on whichever thread asks first
    GetRandomBytes(sub, sizeof sub);
    sid = sec::Sid(5, {21, sub[0], sub[1], sub[2]}).toString();
    // The computer's name is the join record's; the store keeps only the SID.
    Statement add(db, "INSERT INTO machine(id, computer_name, domain_sid) VALUES (1, '', ?)");
    add.Bind(1, sid).Step();
    return add.Ok() ? ERROR_SUCCESS : ERROR_BADDB;
}

// The next RID of the machine's domain, taken: a deleted account's RID is never given again,
// so what was granted to its SID cannot pass to a new account.
std::optional<std::uint32_t> TakeRid(sqlite3* db, sec::Sid const& machine) {
    Statement counter(db, "SELECT next_rid FROM machine WHERE id = 1");
    if (!counter.Step()) return std::nullopt;
    std::uint32_t next = std::max(kFirstLocalRid, static_cast<std::uint32_t>(counter.Int(0)));
    Statement st(db, "SELECT sid FROM local_account WHERE domain = ''");
    while (st.Step())
        if (auto sid = sec::Sid::fromString(st.Text(0)); sid && sid->isInDomain(machine))
            next = std::max(next, sid->rid() + 1);
    Statement take(db, "UPDATE machine SET next_rid = ? WHERE id = 1");
    take.Bind(1, std::int64_t{next} + 1).Step();
    if (!st.Ok() || !take.Ok()) return std::nullopt;
    return next;
}

// Runs `work` in one write transaction of the store, committed when it answers 0.
DWORD InWriteSession(std::function<DWORD(sqlite3*)> const& work) {
    DWORD err = 0;
    auto store = Store(err);
    if (!store) return err;
    MachineDb::Session session(*store, true);
    if (!session.Ok()) return ERROR_BADDB;
    if (DWORD rc = work(session.Handle())) return rc;
    return session.Commit() ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD Insert(sqlite3* db, std::string_view name, int kind,
             std::optional<std::vector<BYTE>> const& hash, bool disabled) {
    Statement taken(db, "SELECT kind FROM local_account WHERE name_fold = ?");
    if (taken.Bind(1, FoldName(name)).Step())
        return taken.Int(0) == SidTypeUser ? NERR_UserExists : NERR_GroupExists;
    std::string machineSid;
    if (DWORD rc = MachineSidIn(db, machineSid)) return rc;
    auto machine = sec::Sid::fromString(machineSid);
    if (!machine) return ERROR_BADDB;
    auto rid = TakeRid(db, *machine);
    auto sid = rid ? machine->withRid(*rid) : std::nullopt;
    if (!sid) return ERROR_BADDB;
    Statement add(db, "INSERT INTO local_account(sid, domain, name, name_fold, kind, flags, "
                      "password_hash) VALUES (?, '', ?, ?, ?, ?, ?)");
    add.Bind(1, sid->toString()).Bind(2, name).Bind(3, FoldName(name)).Bind(4, kind);
    add.Bind(5, disabled ? 1 : 0);
    if (hash)
        add.BindBlob(6, hash->data(), hash->size());
    else
        add.BindNull(6);
    add.Step();
    return add.Ok() ? NERR_Success : ERROR_BADDB;
}

DWORD Create(std::string_view name, int kind, std::optional<std::vector<BYTE>> const& hash,
             bool disabled) {
    return InWriteSession([&](sqlite3* db) { return Insert(db, name, kind, hash, disabled); });
}

DWORD Remove(sqlite3* db, std::string_view name, int kind, DWORD notFound) {
    Statement find(db, "SELECT sid FROM local_account WHERE name_fold = ? AND kind = ? AND "
                       "domain = ''");
    if (!find.Bind(1, FoldName(name)).Bind(2, kind).Step()) return notFound;
    std::string sid = find.Text(0);
    // A deleted account leaves no membership behind: a later account must not inherit it.
    Statement out(db, "DELETE FROM local_group_member WHERE member_sid = ?");
    out.Bind(1, sid).Step();
    Statement del(db, "DELETE FROM local_account WHERE sid = ?");
    del.Bind(1, sid).Step();
    return out.Ok() && del.Ok() ? NERR_Success : ERROR_BADDB;
}

DWORD Delete(std::string_view name, int kind, DWORD notFound) {
    return InWriteSession([&](sqlite3* db) { return Remove(db, name, kind, notFound); });
}

// Makes the record again at the current cost, unless the password changed meanwhile. Best
// effort: the logon it follows has succeeded either way.
void Rehash(MachineDb& store, std::string const& sid, std::vector<BYTE> const& old,
            std::string_view password) {
    auto hash = HashPassword(password);
    if (!hash) return;
    MachineDb::Session session(store, true);
    if (!session.Ok()) return;
    Statement st(session.Handle(), "UPDATE local_account SET password_hash = ? WHERE sid = ? "
                                   "AND password_hash = ?");
    st.BindBlob(1, hash->data(), hash->size()).Bind(2, sid).BindBlob(3, old.data(), old.size());
    st.Step();
    if (st.Ok()) session.Commit();
}

} // namespace

DWORD MachineSid(std::string& sid) {
    DWORD err = 0;
    auto store = Store(err);
    if (!store) return err;
    {
        MachineDb::Session session(*store, false);
        Statement read(session.Handle(), "SELECT domain_sid FROM machine WHERE id = 1");
        if (read.Step()) {
            sid = read.Text(0);
            return ERROR_SUCCESS;
        }
    }
    return InWriteSession([&](sqlite3* db) { return MachineSidIn(db, sid); });
}

DWORD FindAccountByName(std::string_view name, std::optional<Account>& out) {
    return FindOne("name_fold", FoldName(name), out);
}

DWORD FindAccountBySid(std::string_view sid, std::optional<Account>& out) {
    return FindOne("sid", sid, out);
}

DWORD ListAccounts(int kind, std::vector<Account>& out) {
    out.clear();
    DWORD err = 0;
    auto store = Store(err);
    if (!store) return err;
    MachineDb::Session session(*store, false);
    Statement st(session.Handle(),
                 (std::string(kColumns) + "WHERE kind = ? ORDER BY name_fold").c_str());
    st.Bind(1, kind);
    while (st.Step())
        out.push_back(Read(st));
    return st.Ok() ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD CreateUser(std::string_view name, std::string_view password, bool disabled) {
    if (!ValidName(name, kMaxUserName)) return NERR_BadUsername;
    // Hashing is slow on purpose: done before the store is held.
    auto hash = HashPassword(password);
    if (!hash) return ERROR_NOT_ENOUGH_MEMORY;
    return Create(name, SidTypeUser, hash, disabled);
}

DWORD CreateGroup(std::string_view name) {
    if (!ValidName(name, kMaxGroupName)) return ERROR_INVALID_PARAMETER;
    return Create(name, SidTypeAlias, std::nullopt, false);
}

DWORD DeleteUser(std::string_view name) {
    return Delete(name, SidTypeUser, NERR_UserNotFound);
}

DWORD DeleteGroup(std::string_view name) {
    return Delete(name, SidTypeAlias, NERR_GroupNotFound);
}

DWORD CheckPassword(std::string_view name, std::string_view password, Account& out) {
    DWORD err = 0;
    auto store = Store(err);
    if (!store) return err;
    std::vector<BYTE> hash;
    bool known = false;
    {
        MachineDb::Session session(*store, false);
        Statement st(session.Handle(), "SELECT sid, domain, name, kind, flags, password_hash "
                                       "FROM local_account WHERE name_fold = ? AND kind = 1 "
                                       "AND domain = ''");
        known = st.Bind(1, FoldName(name)).Step();
        if (!st.Ok()) return ERROR_BADDB;
        if (known) {
            out = Read(st);
            hash = st.Blob(5);
        }
    }
    // The hash is slow on purpose; the store is not held while it runs. An unknown name costs
    // the same, so the time taken does not tell which names exist.
    if (!known) {
        DummyPasswordCheck(password);
        return ERROR_LOGON_FAILURE;
    }
    if (!PasswordMatches(password, hash)) return ERROR_LOGON_FAILURE;
    if (PasswordNeedsRehash(hash)) Rehash(*store, out.sid, hash, password);
    return out.disabled ? ERROR_ACCOUNT_DISABLED : ERROR_SUCCESS;
}

} // namespace local
