/*
 * Opens and caches the SQLite store that holds the machine's data, and wraps its connection for
 * callers. Current maps each state directory to one shared MachineDb, which it creates through
 * Open and Initialise on first request. Initialise refuses an empty store file that StoreWasInUse
 * reports as used before. Otherwise it makes the file private, opens it, sets the busy timeout,
 * WAL and foreign keys, migrates the schema and marks the store in use. Callers take a Session,
 * which holds the store's mutex and, for writes, one BEGIN IMMEDIATE transaction, and run
 * Statements on its handle.
 */
#include "platform/machine/machine_db.h"

#include "platform/machine/schema.h"
#include "platform/machine/state_dir.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/no_destructor.h"
#include "platform/win/private_file.h"
#include "platform/win/sqlite_wal.h"
#include "platform/win/winerror.h"

#include <sqlite3.h>

#include <chrono>
#include <map>

namespace {
// How long a writer waits for another process's transaction. SQLite sleeps on its own here:
// this is contention between processes, not one of the library's scheduled waits.
constexpr int kBusyTimeoutMs = 10000;
constexpr char kStoreName[] = "machine.db";
} // namespace

std::int64_t StoreTimeNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<MachineDb> MachineDb::Current(DWORD& err) {
    std::string dir;
    err = GetStateDirectory(dir);
    if (err != ERROR_SUCCESS) return nullptr;
    // One store per state directory for the life of the process (tests switch directories).
    struct Stores {
        Mutex lock;
        std::map<std::string, std::shared_ptr<MachineDb>> byDirectory GUARDED_BY(lock);
    };
    // NoDestructor keeps the map alive through process exit. The lock is held across Open, so two
    // threads asking for the same directory never open it twice. A failed open is not cached, so
    // the next call tries again.
    static NoDestructor<Stores> stores;
    MutexGuard guard(stores->lock);
    auto it = stores->byDirectory.find(dir);
    if (it != stores->byDirectory.end()) return it->second;
    auto db = Open(dir + "/" + kStoreName, err);
    if (db) stores->byDirectory.emplace(dir, db);
    return db;
}

std::shared_ptr<MachineDb> MachineDb::Open(std::string const& path, DWORD& err) {
    // The directory is the text before the last slash, or empty when the path has none; Initialise
    // works out its own split from m_path.
    std::string dir =
        path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    std::shared_ptr<MachineDb> db(new MachineDb(path, dir));
    err = db->Initialise();
    return err == ERROR_SUCCESS ? db : nullptr;
}

DWORD MachineDb::Initialise() {
    std::size_t slash = m_path.find_last_of('/');
    std::string const dir = slash == std::string::npos ? "." : m_path.substr(0, slash);
    std::string const name = m_path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Refused before anything is created: the state shows it held the machine's data. The mark
    // is looked for first: another process writes it only once the store has content, so a
    // store still empty after the mark was seen is damage, never that process's first use.
    if (StoreWasInUse(dir, name) && IsEmptyFile(m_path)) return ERROR_BADDB;
    // The store and its -wal/-shm (which SQLite creates with the store's mode): 0600.
    if (DWORD e = PreparePrivateFile(m_path); e != ERROR_SUCCESS) return e;
    int rc = sqlite3_open_v2(m_path.c_str(), &m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                                 SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    // SQLITE_CANTOPEN is reported as access denied and any other open failure as a bad database; a
    // handle left in m_db is closed by the destructor when Open drops the object.
    if (rc != SQLITE_OK) return rc == SQLITE_CANTOPEN ? ERROR_ACCESS_DENIED : ERROR_BADDB;
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    if (SwitchToWal(m_db, kBusyTimeoutMs) != SQLITE_OK ||
        sqlite3_exec(m_db, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr) != SQLITE_OK ||
        !MigrateMachineSchema(m_db))
        return ERROR_BADDB;
    // The result of writing the mark is the result of Initialise, so failing to write it fails the
    // open.
    return MarkStoreInUse(dir, name);
}

MachineDb::~MachineDb() {
    sqlite3_close_v2(m_db);
}

int MachineDb::SchemaVersion() {
    Session s(*this, false);
    Statement st(s.Handle(), "PRAGMA user_version");
    return st.Step() ? static_cast<int>(st.Int(0)) : -1;
}

MachineDb::Session::Session(MachineDb& db, bool write)
    : m_db(db), m_lock(db.m_lock), m_write(write) {
    // If BEGIN IMMEDIATE fails, for instance when the busy timeout runs out, Ok() is false and
    // neither Commit nor the destructor touches the transaction.
    if (m_write)
        m_ok = sqlite3_exec(db.m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool MachineDb::Session::Commit() {
    // A read session reports true for as long as it is usable; a failed or already committed write
    // session returns false without running COMMIT again.
    if (!m_write || m_done || !m_ok) return m_ok && !m_done;
    m_done = true;
    if (sqlite3_exec(m_db.m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    // A failed COMMIT is rolled back here, and m_done is already set, so the destructor does not
    // roll back a second time.
    sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_ok = false;
    return false;
}

MachineDb::Session::~Session() {
    // A write session left without Commit discards all its changes; the mutex is released
    // afterwards by m_lock's destructor.
    if (m_write && m_ok && !m_done) sqlite3_exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

Statement::Statement(sqlite3* db, char const* sql) : m_db(db) {
    // A failed prepare leaves m_ok false, and every Bind and Step after it then does nothing.
    m_ok = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK;
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::Bind(int index, std::int64_t value) {
    if (m_ok) m_ok = sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK;
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    if (m_ok)
        m_ok = sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
}

Statement& Statement::BindBlob(int index, void const* data, std::size_t size) {
    // SQLite binds SQL NULL for a null pointer, so an empty blob points at this byte to store a
    // zero-length blob instead.
    static BYTE const empty = 0;
    if (m_ok)
        m_ok = sqlite3_bind_blob64(m_stmt, index, size ? data : &empty, size, SQLITE_TRANSIENT) ==
               SQLITE_OK;
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (m_ok) m_ok = sqlite3_bind_null(m_stmt, index) == SQLITE_OK;
    return *this;
}

bool Statement::Step() {
    if (!m_ok || m_done) return false;
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    m_done = true;
    // SQLITE_DONE ends the rows normally; any other code also ends stepping but clears m_ok, which
    // is how callers tell no row from a failure.
    if (rc != SQLITE_DONE) m_ok = false;
    return false;
}

bool Statement::Reset() {
    m_done = false;
    if (m_ok)
        m_ok = sqlite3_reset(m_stmt) == SQLITE_OK && sqlite3_clear_bindings(m_stmt) == SQLITE_OK;
    return m_ok;
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::Text(int column) const {
    // The text is fetched before its byte count, the order SQLite requires; a NULL column gives an
    // empty string.
    auto p = reinterpret_cast<char const*>(sqlite3_column_text(m_stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
             : std::string();
}

std::vector<BYTE> Statement::Blob(int column) const {
    auto p = static_cast<BYTE const*>(sqlite3_column_blob(m_stmt, column));
    std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column));
    return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}
