#pragma once
// The SQLite file behind a persistent directory: one row per object and the world's
// description, written in one transaction per operation (WAL, synchronous commits), so a
// killed process keeps every acknowledged change. Several processes share one file: every
// commit takes the next revision, stamped on the rows it writes and on the tombstones of the
// rows it deletes, so a process catches up by reading what is newer than what it has seen.
#include "platform/embedded/model.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace embedded {

// Where the file stands: the last commit's revision, the last object id handed out, the
// revision that last rewrote the world, and how far tombstones have been dropped.
struct Stamp {
    int64_t rev = 0, lastId = 0, worldRev = 0, prunedRev = 0;
};

// What other processes committed since a revision.
struct Changes {
    std::optional<World> world;  // when it was rewritten
    std::vector<Object> changed; // created or modified
    std::vector<ObjId> removed;
};

class Database {
public:
    // `checkFile` makes sure the file is private first. Off for a second connection: that
    // check opens and closes the file, and a close drops every lock the process holds on it.
    static std::unique_ptr<Database> open(std::string const& path, std::string& error,
                                          bool checkFile = true);
    ~Database();

    // Changes whenever another connection commits (SQLite's data_version). Asked before
    // every operation, from any thread.
    int64_t dataVersion();

    // BEGIN IMMEDIATE: other writers wait (busy timeout) until commit or rollback.
    bool begin(std::string& error);
    bool commit(std::string& error);
    void rollback();
    bool inTransaction() const { return inTxn_; }

    // Outside a write transaction each of these reads one snapshot.
    bool stamp(Stamp& out, std::string& error);
    // Hands over each object as it is read, so a large store is never held twice.
    bool load(World& world, std::function<void(Object&&)> const& each, Stamp& stamp,
              std::string& error);
    // How many objects the file holds, to size what a load fills.
    int64_t objectCount();
    bool changesSince(int64_t rev, Changes& out, Stamp& stamp, std::string& error);

    // Inside begin(): inserts `created`, upserts `changed`, deletes `removed` (leaving
    // tombstones), rewrites the world if given, and stamps it all with `stamp.rev`.
    bool write(std::vector<Object const*> const& created, std::vector<Object const*> const& changed,
               std::vector<ObjId> const& removed, World const* world, Stamp const& stamp,
               std::string& error);

private:
    explicit Database(sqlite3* db) : db_(db) {}
    bool exec(char const* sql, std::string& error);
    bool migrate(std::string& error);
    bool readStamp(Stamp& out, std::string& error);
    bool readWorld(std::optional<World>& out, std::string& error);
    sqlite3* db_;
    bool inTxn_ = false;
    std::mutex versionMutex_;         // the prepared statement is one cursor
    sqlite3_stmt* version_ = nullptr; // prepared once: preparing costs more than asking
};

std::string serializeWorld(World const& w);
std::optional<World> parseWorld(std::string_view text);

} // namespace embedded
