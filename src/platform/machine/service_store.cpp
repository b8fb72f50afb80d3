/*
 * Keeps each service's settings, dependencies, environment and last started process in the machine
 * store, and works out what state a service reads as. Reads use a read session. Every change opens
 * a write session, runs its statements and commits only when each one succeeded; otherwise it
 * returns ERROR_BADDB. A service's settings sit in service, its dependencies in
 * service_dependency, and its run data (process, stop request, environment) in service_run, all
 * keyed by the folded name that ServiceKey gives. StatusOf joins the stored process identity with
 * the report file that StatusFileOf names, and passwords pass through SealPassword before they are
 * stored.
 */
#include "platform/machine/service_store.h"

#include "platform/machine/protect.h"
#include "platform/win/casefold.h"
#include "platform/win/lasterror.h"
#include "platform/win/memory.h"
#include "platform/win/winerror.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace scm {

namespace {

// The LEFT JOIN lets a service with no service_run row still read, with coalesce giving a zero
// process, an empty identity, no stop request and no environment; RowAt reads the columns by these
// positions.
constexpr char kColumns[] =
    "SELECT name_fold, name, display_name, binary_path, service_type, start_type, "
    "error_control, account, protected_password, delete_pending, "
    "coalesce(r.process_id, 0), coalesce(r.process_identity, ''), "
    "coalesce(r.stop_requested, 0), coalesce(r.environment, '') "
    "FROM service s LEFT JOIN service_run r ON r.service = s.name_fold";

// Splits on '\n' and drops empty pieces, so "A=1\nB=2\n" gives ["A=1", "B=2"] and "" gives no
// lines.
std::vector<std::string> Lines(std::string const& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Ends every entry with '\n'; Lines gives the entries back unless one is empty or holds a '\n'.
std::string Joined(std::vector<std::string> const& lines) {
    std::string text;
    for (auto const& l : lines)
        text += l + "\n";
    return text;
}

ServiceRow RowAt(Statement const& st) {
    ServiceRow row;
    row.key = st.Text(0);
    row.name = st.Text(1);
    row.displayName = st.Text(2);
    row.binaryPath = st.Text(3);
    row.serviceType = static_cast<DWORD>(st.Int(4));
    row.startType = static_cast<DWORD>(st.Int(5));
    row.errorControl = static_cast<DWORD>(st.Int(6));
    row.account = st.Text(7);
    row.sealedPassword = st.Blob(8);
    row.deletePending = st.Int(9) != 0;
    row.process = {static_cast<DWORD>(st.Int(10)), st.Text(11)};
    row.stopRequested = st.Int(12) != 0;
    row.environment = Lines(st.Text(13));
    return row;
}

// The loop ends when Step yields no more rows, and Ok then decides between success and
// ERROR_BADDB.
DWORD ReadDependencies(sqlite3* db, ServiceRow& row) {
    Statement st(db,
                 "SELECT depends_on FROM service_dependency WHERE service = ? ORDER BY depends_on");
    st.Bind(1, row.key);
    while (st.Step())
        row.dependencies.push_back(st.Text(0));
    return st.Ok() ? ERROR_SUCCESS : ERROR_BADDB;
}

// Replaces the whole dependency list: the old rows go first, then each name is inserted, and OR
// IGNORE skips a row a constraint rejects instead of failing the write.
DWORD WriteDependencies(sqlite3* db, ServiceRow const& row) {
    Statement clear(db, "DELETE FROM service_dependency WHERE service = ?");
    clear.Bind(1, row.key).Step();
    if (!clear.Ok()) return ERROR_BADDB;
    for (auto const& dep : row.dependencies) {
        Statement add(db, "INSERT OR IGNORE INTO service_dependency(service, depends_on) "
                          "VALUES (?, ?)");
        add.Bind(1, row.key).Bind(2, dep).Step();
        if (!add.Ok()) return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

// Binds the row's settings to ?1..?10 of an insert or update.
void BindSettings(Statement& st, ServiceRow const& row) {
    st.Bind(1, row.key)
        .Bind(2, row.name)
        .Bind(3, row.displayName)
        .Bind(4, row.binaryPath)
        .Bind(5, std::int64_t(row.serviceType))
        .Bind(6, std::int64_t(row.startType))
        .Bind(7, std::int64_t(row.errorControl))
        .Bind(8, row.account);
    // An empty sealed password is stored as NULL rather than as a zero-length blob.
    if (row.sealedPassword.empty())
        st.BindNull(9);
    else
        st.BindBlob(9, row.sealedPassword.data(), row.sealedPassword.size());
    st.Bind(10, std::int64_t(row.deletePending ? 1 : 0));
}

// Upserts only the environment column, so a recorded process id, identity and stop request stay as
// they were.
DWORD WriteEnvironment(sqlite3* db, ServiceRow const& row) {
    Statement st(db, "INSERT INTO service_run(service, environment) VALUES (?1, ?2) "
                     "ON CONFLICT(service) DO UPDATE SET environment = ?2");
    st.Bind(1, row.key).Bind(2, Joined(row.environment)).Step();
    return st.Ok() ? ERROR_SUCCESS : ERROR_BADDB;
}

// Shared by InsertService and UpdateService. On insert it first looks the key up and answers
// ERROR_SERVICE_MARKED_FOR_DELETE or ERROR_SERVICE_EXISTS. It then writes settings, dependencies
// and environment in one session, and every early return skips Commit.
DWORD Write(MachineDb& store, char const* sql, ServiceRow const& row, bool insert) {
    MachineDb::Session session(store, true);
    if (!session.Ok()) return ERROR_BADDB;
    if (insert) {
        Statement there(session.Handle(), "SELECT delete_pending FROM service WHERE name_fold = ?");
        if (there.Bind(1, row.key).Step())
            return there.Int(0) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
        if (!there.Ok()) return ERROR_BADDB;
    }
    Statement st(session.Handle(), sql);
    BindSettings(st, row);
    st.Step();
    if (!st.Ok()) return ERROR_BADDB;
    // sqlite3_changes counts the rows the UPDATE's WHERE matched; zero means no service has this
    // key.
    if (!insert && sqlite3_changes(session.Handle()) == 0) return ERROR_SERVICE_DOES_NOT_EXIST;
    if (DWORD rc = WriteDependencies(session.Handle(), row)) return rc;
    if (DWORD rc = WriteEnvironment(session.Handle(), row)) return rc;
    return session.Commit() ? ERROR_SUCCESS : ERROR_BADDB;
}

// Runs each statement with ?1 the key (and ?2, ?3 the process), in one transaction.
DWORD Change(MachineDb& store, std::initializer_list<char const*> sql, std::string const& key,
             ProcessIdentity const* process) {
    MachineDb::Session session(store, true);
    if (!session.Ok()) return ERROR_BADDB;
    for (char const* text : sql) {
        Statement st(session.Handle(), text);
        st.Bind(1, key);
        // ?2 and ?3 are bound only when a process is given; callers passing nullptr use ?1 alone.
        if (process) st.Bind(2, std::int64_t(process->pid)).Bind(3, process->identity);
        st.Step();
        if (!st.Ok()) return ERROR_BADDB;
    }
    return session.Commit() ? ERROR_SUCCESS : ERROR_BADDB;
}

// Each byte becomes two lowercase hex digits, "ab" giving "6162", so the status file name holds
// only [0-9a-f] whatever the name contains, '/' included.
std::string Hex(std::string const& text) {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

std::string ServiceKey(std::string_view name) {
    return FoldCaseCopy(name);
}

// When no service has the key, out stays empty and the result is ERROR_SUCCESS; a found row gets
// its dependencies from a second query in the same session.
DWORD ReadService(MachineDb& store, std::string const& key, std::optional<ServiceRow>& out) {
    out.reset();
    MachineDb::Session session(store, false);
    Statement st(session.Handle(), (std::string(kColumns) + " WHERE name_fold = ?").c_str());
    st.Bind(1, key);
    if (st.Step()) {
        out = RowAt(st);
        if (DWORD rc = ReadDependencies(session.Handle(), *out)) return rc;
    }
    return st.Ok() ? ERROR_SUCCESS : ERROR_BADDB;
}

// Dependencies are read only after the listing statement has finished, one query per row; a
// failing query returns ERROR_BADDB with out holding the rows read so far.
DWORD ReadServices(MachineDb& store, std::vector<ServiceRow>& out) {
    out.clear();
    MachineDb::Session session(store, false);
    Statement st(session.Handle(), (std::string(kColumns) + " ORDER BY name_fold").c_str());
    while (st.Step())
        out.push_back(RowAt(st));
    if (!st.Ok()) return ERROR_BADDB;
    for (auto& row : out)
        if (DWORD rc = ReadDependencies(session.Handle(), row)) return rc;
    return ERROR_SUCCESS;
}

DWORD InsertService(MachineDb& store, ServiceRow const& row) {
    return Write(store,
                 "INSERT INTO service(name_fold, name, display_name, binary_path, service_type, "
                 "start_type, error_control, account, protected_password, delete_pending) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                 row, true);
}

DWORD UpdateService(MachineDb& store, ServiceRow const& row) {
    return Write(store,
                 "UPDATE service SET name = ?2, display_name = ?3, binary_path = ?4, "
                 "service_type = ?5, start_type = ?6, error_control = ?7, account = ?8, "
                 "protected_password = ?9, delete_pending = ?10 "
                 "WHERE name_fold = ?1",
                 row, false);
}

// The status file is removed only after the delete committed, and the unlink's result is not
// checked.
DWORD RemoveService(MachineDb& store, std::string const& key) {
    DWORD rc = Change(store, {"DELETE FROM service WHERE name_fold = ?1"}, key, nullptr);
    if (rc == ERROR_SUCCESS) ::unlink(StatusFileOf(store, key).c_str());
    return rc;
}

// Clearing stop_requested here keeps a fresh process from reading as stop pending.
DWORD RecordProcess(MachineDb& store, std::string const& key, ProcessIdentity const& process) {
    return Change(store,
                  {"INSERT INTO service_run(service, process_id, process_identity) "
                   "VALUES (?1, ?2, ?3) ON CONFLICT(service) DO UPDATE SET process_id = ?2, "
                   "process_identity = ?3, stop_requested = 0"},
                  key, &process);
}

DWORD RecordStopRequested(MachineDb& store, std::string const& key) {
    return Change(store,
                  {"INSERT INTO service_run(service, stop_requested) VALUES (?1, 1) "
                   "ON CONFLICT(service) DO UPDATE SET stop_requested = 1"},
                  key, nullptr);
}

std::string StatusFileOf(MachineDb& store, std::string const& key) {
    std::string dir = store.Directory() + "/services";
    ::mkdir(dir.c_str(), 0700);
    return dir + "/" + Hex(key) + ".status";
}

// A dead or mismatched process reads as SERVICE_STOPPED with only the type set. A live one with no
// readable report reads as SERVICE_START_PENDING. A live one that reported SERVICE_STOPPED reads
// as SERVICE_STOP_PENDING, and a running one after a stop request reads as SERVICE_STOP_PENDING
// with checkpoint and hint zero. Only SERVICE_RUNNING accepts a stop.
SERVICE_STATUS_PROCESS StatusOf(MachineDb& store, ServiceRow const& row) {
    SERVICE_STATUS_PROCESS s{};
    s.dwServiceType = row.serviceType;
    s.dwCurrentState = SERVICE_STOPPED;
    if (!ProcessAlive(row.process)) return s;
    // A process that has not reported yet is starting.
    ServiceReport report = ReadServiceReport(StatusFileOf(store, row.key))
                               .value_or(ServiceReport{SERVICE_START_PENDING, 0, 0});
    if (report.state == SERVICE_STOPPED) report.state = SERVICE_STOP_PENDING; // still exiting
    if (row.stopRequested && report.state == SERVICE_RUNNING) report = {SERVICE_STOP_PENDING, 0, 0};
    s.dwCurrentState = report.state;
    s.dwCheckPoint = report.checkPoint;
    s.dwWaitHint = report.waitHint;
    s.dwControlsAccepted = report.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    s.dwProcessId = row.process.pid;
    return s;
}

DWORD SealPassword(std::string const& password, std::vector<BYTE>& sealed) {
    sealed.clear();
    // An empty password yields an empty vector without calling CryptProtectData, matching
    // sealedPassword's empty-means-none rule.
    if (password.empty()) return ERROR_SUCCESS;
    DATA_BLOB in{static_cast<DWORD>(password.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, u"service password", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        return GetLastError();
    sealed.assign(out.pbData, out.pbData + out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    std::free(out.pbData);
    return ERROR_SUCCESS;
}

DWORD OpenPassword(std::vector<BYTE> const& sealed, std::string& password) {
    password.clear();
    if (sealed.empty()) return ERROR_SUCCESS;
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return GetLastError();
    // The decrypted buffer is zeroed before it is freed, so no clear copy stays behind in released
    // memory.
    password.assign(reinterpret_cast<char const*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    std::free(out.pbData);
    return ERROR_SUCCESS;
}

} // namespace scm
