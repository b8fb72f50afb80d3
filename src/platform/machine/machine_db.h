#pragma once
// The local machine store: one SQLite database, machine.db, in the state directory, shared by
// every process that loads the library. WAL and a busy timeout let processes write at once;
// each change is one transaction.
#include <orvlib/wintypes.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class MachineDb {
public:
    // The store of the current state directory, opened (and its schema brought up to date)
    // on first use. Returns null with a Win32 error code when it cannot be opened.
    static std::shared_ptr<MachineDb> Current(DWORD& err);
    static std::shared_ptr<MachineDb> Open(std::string const& path, DWORD& err);

    ~MachineDb();
    MachineDb(MachineDb const&) = delete;
    MachineDb& operator=(MachineDb const&) = delete;

    std::string const& Path() const { return m_path; }
    std::string const& Directory() const { return m_directory; }
    int SchemaVersion();

    // Holds the connection for one thread's use; with `write`, one immediate transaction that
    // commits only when Commit() is called.
    class Session {
    public:
        Session(MachineDb& db, bool write);
        ~Session();
        Session(Session const&) = delete;
        Session& operator=(Session const&) = delete;
        bool Ok() const { return m_ok; }
        bool Commit();
        sqlite3* Handle() const { return m_db.m_db; }

    private:
        MachineDb& m_db;
        std::unique_lock<std::mutex> m_lock;
        bool m_write;
        bool m_ok = true;
        bool m_done = false;
    };

private:
    MachineDb(std::string path, std::string directory)
        : m_path(std::move(path)), m_directory(std::move(directory)) {}
    DWORD Initialise();

    std::string m_path;
    std::string m_directory;
    sqlite3* m_db = nullptr;
    // One thread's session at a time on the connection. A plain std::mutex: what it guards is
    // the connection's transaction state inside SQLite, which the analysis cannot see, and
    // m_db itself is set before the store is shared.
    std::mutex m_lock;
};

// A prepared statement with typed binding and reading; failures leave Ok() false.
class Statement {
public:
    Statement(sqlite3* db, char const* sql);
    ~Statement();
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindBlob(int index, void const* data, std::size_t size);
    Statement& BindNull(int index);
    // One step: true while a row is available. Done() after the last row.
    bool Step();
    bool Done() const { return m_done; }
    bool Ok() const { return m_ok; }
    bool Reset();

    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::vector<BYTE> Blob(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = true;
    bool m_done = false;
};

// Milliseconds since the epoch, for the store's last-write columns.
std::int64_t StoreTimeNow();
