#pragma once
// The SQLite file behind a persistent directory: one row per object and the world's
// description, written in one transaction per operation (WAL, synchronous commits), so a
// killed process keeps every acknowledged change. Several processes share one file: every
// commit takes the next revision, stamped on the rows it writes and on the tombstones of the
// rows it deletes, so a process catches up by reading what is newer than what it has seen.
// Beside the rows the file keeps the keys objects are found by, their parents and the member
// links, so that a process reads an object when it needs it, not the whole file at open.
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

// The keys objects are found by, stored beside their rows so that a process finds an object
// without holding the others. Folded kinds hold lowered text; per-domain kinds begin with the
// domain's index and a colon. PrimaryGroup is the SID of a user's primary group.
enum class KeyKind { Dn = 1, Guid, Sid, Sam, Upn, SidIn, PrimaryGroup };
struct KeyRow {
    KeyKind kind;
    std::string key;
    ObjId id;
    auto operator<=>(KeyRow const&) const = default;
};
struct LinkRow { // `group` lists `member` in its member attribute
    ObjId member, group;
    auto operator<=>(LinkRow const&) const = default;
};
// What a commit changes in the keys and links besides the rows.
struct IndexChanges {
    std::vector<KeyRow> dropKeys, addKeys;
    std::vector<LinkRow> dropLinks, addLinks;
};

// The file's layout. A file of an older layout gets its keys and links built once, by the
// first process of this layout that writes it.
inline constexpr int kStoreFormat = 2;

class Database {
public:
    // `checkFile` makes sure the file is private first. Off for a second connection: that
    // check opens and closes the file, and a close drops every lock the process holds on it.
    // A reader (`reader`) neither checks nor creates the layout, and reads through a map of
    // the file.
    static std::unique_ptr<Database> open(std::string const& path, std::string& error,
                                          bool checkFile = true, bool reader = false);
    ~Database();

    // BEGIN IMMEDIATE: other writers wait (busy timeout) until commit or rollback.
    bool begin(std::string& error);
    bool commit(std::string& error);
    void rollback();
    bool inTransaction() const { return inTxn_; }

    // Outside a transaction each of these reads one snapshot.
    // Which ids changed or went since a revision, and the world if it was rewritten.
    bool changedSince(int64_t rev, std::vector<ObjId>& changed, std::vector<ObjId>& removed,
                      std::optional<World>& world, Stamp& stamp, std::string& error);
    // The world and the stamp alone.
    bool world(std::optional<World>& world, Stamp& stamp, std::string& error);
    // The file's invocationId (its 16 bytes), made when the file was first opened by a build
    // that numbers its writes; it stays with the file.
    bool invocationId(std::string& out, std::string& error);

    // Inside begin(): inserts `created`, upserts `changed`, deletes `removed` (leaving
    // tombstones), applies the key and link changes, rewrites the world if given, and stamps
    // it all with `stamp.rev`.
    bool write(std::vector<Object const*> const& created, std::vector<Object const*> const& changed,
               std::vector<ObjId> const& removed, IndexChanges const& index, World const* world,
               Stamp const& stamp, std::string& error);

    // The layout the file is in, and (inside begin()) marking it as this build's, after
    // writing every row's keys and links.
    int format();
    bool setFormat(std::string& error);
    // Every row in id order, to build what an older layout lacks (inside begin()).
    bool eachObject(std::function<bool(Object&&)> const& each, std::string& error);

    // Reads on use (lookup.cpp). Each statement is prepared once per connection, and a
    // connection serves one operation at a time. A read that fails returns false with the
    // error; `found` tells an absent object from a failure.
    // One snapshot for an operation's reads: the revision it shows.
    bool beginRead(int64_t& rev, std::string& error);
    void endRead();
    bool readObject(ObjId id, Object& out, bool& found, std::string& error);
    // The object a key finds (the newest, should several hold it), row and all.
    bool findObject(KeyKind kind, std::string_view key, Object& out, bool& found,
                    std::string& error);
    bool findIds(KeyKind kind, std::string_view key, std::vector<ObjId>& out, std::string& error);
    bool childIds(ObjId parent, std::vector<ObjId>& out, std::string& error);
    // The children in id order, each row decoded unless `known` says it is at hand already.
    bool childRows(ObjId parent, std::function<bool(ObjId)> const& known,
                   std::function<void(ObjId, Object*)> const& each, std::string& error);
    bool groupIds(ObjId member, std::vector<ObjId>& out, std::string& error);
    // The objects last written by a commit numbered `from` to `to`, in id order.
    bool writtenIds(int64_t from, int64_t to, std::vector<ObjId>& out, std::string& error);

private:
    explicit Database(sqlite3* db) : db_(db) {}
    bool exec(char const* sql, std::string& error);
    bool migrate(std::string& error);
    bool readStamp(Stamp& out, std::string& error);
    bool readWorld(std::optional<World>& out, std::string& error);
    sqlite3_stmt* prepared(sqlite3_stmt*& s, char const* sql, std::string& error);
    bool oneObject(sqlite3_stmt* q, Object& out, bool& found, std::string& error); // its row
    bool ids(sqlite3_stmt*& s, char const* sql, std::function<void(sqlite3_stmt*)> const& bind,
             std::vector<ObjId>& out, std::string& error);
    sqlite3* db_;
    bool inTxn_ = false;
    sqlite3_stmt *begin_ = nullptr, *end_ = nullptr, *rev_ = nullptr, *row_ = nullptr,
                 *keyRow_ = nullptr, *keyIds_ = nullptr, *children_ = nullptr, *groups_ = nullptr,
                 *childRows_ = nullptr, *written_ = nullptr;
};

// Reads the object a row holds (columns id, parent, nc, dn, data, rev).
bool readObjectRow(sqlite3_stmt* q, Object& o);

std::string serializeWorld(World const& w);
std::optional<World> parseWorld(std::string_view text);

} // namespace embedded
