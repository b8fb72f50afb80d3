/*
 * Keeps the directory's objects and its world description in a SQLite file. Each object is a row
 * whose data column is a blob of length-prefixed strings made by encodeObject and read back by
 * decodeObject through readObjectRow. Database::open registers the format function, refuses files
 * of a newer format and, for writers, migrates the tables. Database::write applies one batch of
 * index keys, member links, created, changed and removed objects and the stamp, all numbered with
 * stamp.rev; write starts no transaction itself, so begin and commit frame it. changedSince lets a
 * process catch up by revision, using the gone table's tombstones for removals.
 */
#include "platform/embedded/persist.h"

#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/win/ascii.h"
#include "platform/win/private_file.h"
#include "platform/win/sqlite_wal.h"
#include "platform/win/winerror.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace embedded {

namespace {

// Layout: a 4-byte little-endian length, then the bytes; "ab" becomes 02 00 00 00 'a' 'b'.
void putString(std::string& out, std::string_view s) {
    uint32_t n = uint32_t(s.size());
    for (int i = 0; i < 4; ++i)
        out += char(n >> (8 * i));
    out += s;
}

bool getString(std::string_view& in, std::string_view& s) {
    if (in.size() < 4) return false;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= uint32_t(uint8_t(in[size_t(i)])) << (8 * i);
    // Written as a subtraction so a length near the 32-bit maximum cannot wrap 4 + n; on any
    // failure `in` is left unconsumed.
    if (in.size() - 4 < n) return false;
    s = in.substr(4, n);
    in.remove_prefix(4 + n);
    return true;
}

// Numbers are stored as decimal text inside a string field; the whole field must parse, so "12x"
// fails.
template <class Int> bool getNumber(std::string_view& in, Int& out) {
    std::string_view s;
    if (!getString(in, s)) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// An attribute is its name, its value count as a number field, then each value.
void putValues(std::string& out, std::string_view name, AttrMap::Values values) {
    putString(out, name);
    putString(out, std::to_string(values.size()));
    for (auto const& v : values)
        putString(out, v);
}

// The descriptor is written among the other attributes in name order, as a row always was.
std::string encodeObject(Object const& o) {
    // Layout: class name (empty without a class), member count, member ids, then each attribute as
    // written by putValues.
    std::string b;
    putString(b, o.cls ? o.cls->name : "");
    putString(b, std::to_string(o.members.size()));
    for (ObjId m : o.members)
        putString(b, std::to_string(m));
    // Without a descriptor nothing is written for it.
    bool descriptorDone = !o.descriptor;
    auto putDescriptor = [&] {
        putValues(b, kDescriptorAttr, AttrMap::Values(o.descriptor.get(), 1));
        descriptorDone = true;
    };
    for (auto const& [name, values] : o.attrs) {
        // The descriptor goes just before the first attribute whose name sorts after it without
        // regard to case, or at the end when none does.
        if (!descriptorDone && AsciiILess{}(kDescriptorAttr, name)) putDescriptor();
        putValues(b, name, values);
    }
    if (!descriptorDone) putDescriptor();
    return b;
}

// Two passes: the first checks the layout and counts, so the object's arrays are allocated
// once at their final size.
bool decodeObject(std::string_view in, Object& o) {
    // The first pass walks a copy of the input, so `in` still starts at the member ids when the
    // second pass begins.
    std::string_view s;
    size_t members = 0, names = 0, values = 0;
    // A class name findClass does not know fails the whole object.
    if (!getString(in, s) || !(o.cls = findClass(s)) || !getNumber(in, members)) return false;
    std::string_view attrs = in;
    for (size_t i = 0; i < members; ++i)
        if (!getString(attrs, s)) return false;
    std::string_view rest = attrs;
    // Checks every attribute's layout and counts names and values; the descriptor is counted in
    // neither, and values of attributes AttrMap::sharedByClass names are not counted.
    while (!rest.empty()) {
        size_t n = 0;
        if (!getString(rest, s) || !getNumber(rest, n)) return false;
        bool descriptor = AsciiIEquals(s, kDescriptorAttr); // kept beside the others
        bool shared = AttrMap::sharedByClass(s);
        for (size_t i = 0; i < n; ++i)
            if (!getString(rest, s)) return false;
        names += descriptor ? 0 : 1;
        values += descriptor || shared ? 0 : n;
    }
    o.members.reserve(members);
    // The first pass only checked these are strings; here each must also parse as an id.
    for (size_t i = 0; i < members; ++i) {
        ObjId m = 0;
        if (!getNumber(in, m)) return false;
        o.members.push_back(m);
    }
    o.attrs.reserve(names, values);
    std::vector<std::string> scratch;
    // Return values are not checked in this pass because the first pass already walked the same
    // bytes successfully.
    while (!in.empty()) {
        std::string_view name;
        size_t n = 0;
        getString(in, name);
        getNumber(in, n);
        scratch.clear();
        for (size_t i = 0; i < n; ++i) {
            getString(in, s);
            scratch.emplace_back(s);
        }
        // The descriptor attribute is stored through setDescriptor from its first value; with no
        // values the object keeps no descriptor.
        if (!AsciiIEquals(name, kDescriptorAttr))
            o.attrs.set(name, std::span<std::string>(scratch));
        else if (!scratch.empty())
            o.setDescriptor(scratch.front());
    }
    return true;
}

// Finalizes its statement on every return path; sqlite3_finalize does nothing with a null
// statement.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

// Tombstones older than this many commits are dropped; a process that far behind reloads.
constexpr int64_t kTombstoneSpan = 10000;

} // namespace

// Expects the columns id, parent, nc, dn, data, rev in that order, as eachObject selects them.
// Fails when the DN has no key, the blob does not decode or the row is its own parent.
bool readObjectRow(sqlite3_stmt* q, Object& o) {
    o.id = sqlite3_column_int64(q, 0);
    o.parent = sqlite3_column_int64(q, 1);
    o.nc = sqlite3_column_int(q, 2);
    auto dn = reinterpret_cast<char const*>(sqlite3_column_text(q, 3));
    o.dn = dn ? dn : "";
    o.usnChanged = sqlite3_column_int64(q, 5);
    auto key = dirsvc::dnKeyOf(o.dn);
    auto data = static_cast<char const*>(sqlite3_column_blob(q, 4));
    // A zero-length blob comes back as a null pointer; it reads as empty and decodeObject then
    // fails on the missing class name.
    std::string_view blob(data ? data : "", size_t(sqlite3_column_bytes(q, 4)));
    if (!key || !decodeObject(blob, o)) return false;
    o.key = *key;
    return o.parent != o.id; // its own parent: no walk up or down would end
}

namespace {

// Rows of this layout are written with their keys and links. The triggers that refuse other
// writes call this, so a build that does not know it (and would leave the keys behind)
// cannot write the file.
void storeFormat(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_int(ctx, kStoreFormat);
}

} // namespace

// Order matters: the handle is opened, the format function registered, the format checked, and
// only then does a writer change the file.
std::unique_ptr<Database> Database::open(std::string const& path, std::string& error,
                                         bool checkFile, bool reader) {
    // NT hashes live here: the store and its -wal/-shm (SQLite gives them the store's mode)
    // are the user's alone.
    if (checkFile && PreparePrivateFile(path, &error) != ERROR_SUCCESS) return nullptr;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; it is closed here, and
        // closing a null handle does nothing.
        error = db ? sqlite3_errmsg(db) : "cannot open the directory store";
        sqlite3_close(db);
        return nullptr;
    }
    // From here the Database owns the handle, so each early return closes it through the
    // destructor.
    std::unique_ptr<Database> d(new Database(db));
    // another process's write holds the file for one operation; wait that out
    sqlite3_busy_timeout(db, 30000);
    // The format triggers call this function on every write to objects, so it must exist on the
    // connection before anything is written.
    if (sqlite3_create_function_v2(db, "orvlib_store_format", 0,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   storeFormat, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    // A newer build's layout may keep what this one would miss or undo: neither read nor
    // written here.
    if (int format = d->format(); format > kStoreFormat) {
        // The check runs before migrate, so a store of a newer format is never altered by this
        // build.
        error = "the directory store has format " + std::to_string(format) +
                ", newer than this orvlib's " + std::to_string(kStoreFormat);
        return nullptr;
    }
    // A reader connection is neither switched by SwitchToWal nor migrated; it leaves the file as
    // it found it.
    if (reader) {
        // rows are read where they lie instead of copied into SQLite's cache
        return d->exec("PRAGMA mmap_size=1073741824;", error) ? std::move(d) : nullptr;
    }
    if (SwitchToWal(db, 30000) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    // With synchronous=FULL each commit is synced to disk before COMMIT returns.
    if (!d->exec("PRAGMA synchronous=FULL;", error) || !d->migrate(error)) return nullptr;
    return d;
}

// Every statement is IF NOT EXISTS or guarded, so migrate runs on each writer open; all of it is
// one transaction and any failure rolls it back.
bool Database::migrate(std::string& error) {
    if (!begin(error)) return false;
    if (!exec("CREATE TABLE IF NOT EXISTS objects(id INTEGER PRIMARY KEY, parent INTEGER,"
              " nc INTEGER, dn TEXT NOT NULL, data BLOB NOT NULL, rev INTEGER NOT NULL DEFAULT 0);"
              "CREATE TABLE IF NOT EXISTS world(k TEXT PRIMARY KEY, v TEXT NOT NULL);"
              "CREATE TABLE IF NOT EXISTS gone(id INTEGER PRIMARY KEY, rev INTEGER NOT NULL);",
              error)) {
        rollback();
        return false;
    }
    // stores written before revisions existed
    Stmt probe;
    // A statement naming `rev` fails to prepare only when the column is missing; only then is it
    // added.
    if (sqlite3_prepare_v2(db_, "SELECT rev FROM objects LIMIT 0", -1, &probe.s, nullptr) !=
            SQLITE_OK &&
        !exec("ALTER TABLE objects ADD COLUMN rev INTEGER NOT NULL DEFAULT 0", error)) {
        rollback();
        return false;
    }
    // The rev indexes serve the `rev > ?` and `rev <= ?` queries of changedSince and write. The
    // triggers abort any insert, update or delete on objects while orvlib_store_format() returns
    // less than 2.
    if (!exec("CREATE INDEX IF NOT EXISTS objects_rev ON objects(rev);"
              "CREATE INDEX IF NOT EXISTS objects_parent ON objects(parent, id);"
              "CREATE INDEX IF NOT EXISTS gone_rev ON gone(rev);"
              "CREATE TABLE IF NOT EXISTS keys(kind INTEGER NOT NULL, key BLOB NOT NULL,"
              " id INTEGER NOT NULL, PRIMARY KEY(kind, key, id)) WITHOUT ROWID;"
              "CREATE TABLE IF NOT EXISTS links(member INTEGER NOT NULL, grp INTEGER NOT NULL,"
              " PRIMARY KEY(member, grp)) WITHOUT ROWID;"
              "CREATE TRIGGER IF NOT EXISTS objects_format_add BEFORE INSERT ON objects"
              " WHEN orvlib_store_format() < 2 BEGIN"
              " SELECT RAISE(ABORT, 'the directory store needs a newer orvlib'); END;"
              "CREATE TRIGGER IF NOT EXISTS objects_format_change BEFORE UPDATE ON objects"
              " WHEN orvlib_store_format() < 2 BEGIN"
              " SELECT RAISE(ABORT, 'the directory store needs a newer orvlib'); END;"
              "CREATE TRIGGER IF NOT EXISTS objects_format_remove BEFORE DELETE ON objects"
              " WHEN orvlib_store_format() < 2 BEGIN"
              " SELECT RAISE(ABORT, 'the directory store needs a newer orvlib'); END;",
              error)) {
        rollback();
        return false;
    }
    // The file's invocationId: made once, by the first build that numbers its writes.
    Stmt id;
    // A new GUID is made on every migrate, but INSERT OR IGNORE keeps the first one stored, so the
    // file's invocationId never changes.
    std::string text = guidToString(newGuid());
    if (sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO world(k, v) VALUES('invocationId', ?)", -1,
                           &id.s, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(id.s, 1, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_step(id.s) != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        rollback();
        return false;
    }
    // A failed commit is rolled back inside commit.
    return commit(error);
}

// Statements must be finalized before sqlite3_close, which otherwise refuses to close a connection
// with live statements.
Database::~Database() {
    for (sqlite3_stmt* q :
         {begin_, end_, rev_, row_, keyRow_, keyIds_, children_, groups_, childRows_, written_})
        sqlite3_finalize(q);
    sqlite3_close(db_);
}

// SQLite's own message becomes the error; the fallback text covers a failure without one.
bool Database::exec(char const* sql, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : "SQLite error";
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// IMMEDIATE takes the write lock at the start, so a second writer waits out the busy timeout here
// instead of failing later when its read would turn into a write.
bool Database::begin(std::string& error) {
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    inTxn_ = true;
    return true;
}

// On a failed COMMIT the transaction is rolled back so the connection is not left inside it.
bool Database::commit(std::string& error) {
    if (!exec("COMMIT", error)) {
        rollback();
        return false;
    }
    inTxn_ = false;
    return true;
}

void Database::rollback() {
    std::string ignored;
    // SQLite may already have ended the transaction after some errors; ROLLBACK is sent only while
    // one is still open.
    if (sqlite3_get_autocommit(db_) == 0) exec("ROLLBACK", ignored);
    inTxn_ = false;
}

namespace {

// One read snapshot for several statements, unless a transaction already is one.
class ReadSnapshot {
public:
    // Begins a deferred transaction only when none is open, so its statements see one committed
    // state even if another process commits between them.
    ReadSnapshot(sqlite3* db, bool inTxn)
        : db_(inTxn || sqlite3_get_autocommit(db) == 0 ? nullptr : db) {
        if (db_) sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    }
    // Ends only the transaction it began, and only if it is still open.
    ~ReadSnapshot() {
        if (db_ && sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadSnapshot(ReadSnapshot const&) = delete;
    ReadSnapshot& operator=(ReadSnapshot const&) = delete;

private:
    sqlite3* db_;
};

// A null text or any character after the number fails.
bool parseInt(char const* text, int64_t& out) {
    if (!text) return false;
    std::string_view t(text);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size();
}

} // namespace

bool Database::readStamp(Stamp& out, std::string& error) {
    // Keys missing from the table stay 0: a fresh store reads all zeros, and prunedRev stays 0
    // until the first prune.
    out = {};
    Stmt q;
    if (sqlite3_prepare_v2(db_,
                           "SELECT k, v FROM world WHERE k IN ('rev','lastId','worldRev',"
                           "'prunedRev')",
                           -1, &q.s, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    int rc;
    // The IN list admits only four keys, so any key that is none of the first three is prunedRev.
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        std::string_view k(reinterpret_cast<char const*>(sqlite3_column_text(q.s, 0)));
        int64_t v = 0;
        if (!parseInt(reinterpret_cast<char const*>(sqlite3_column_text(q.s, 1)), v)) {
            error = "the directory store's revision is damaged";
            return false;
        }
        (k == "rev"        ? out.rev
         : k == "lastId"   ? out.lastId
         : k == "worldRev" ? out.worldRev
                           : out.prunedRev) = v;
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// No world row is not an error: `out` stays empty and true is returned. A row that parseWorld
// refuses is damage.
bool Database::readWorld(std::optional<World>& out, std::string& error) {
    out.reset();
    Stmt w;
    if (sqlite3_prepare_v2(db_, "SELECT v FROM world WHERE k='world'", -1, &w.s, nullptr) !=
        SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    if (sqlite3_step(w.s) != SQLITE_ROW) return true;
    auto text = reinterpret_cast<char const*>(sqlite3_column_text(w.s, 0));
    out = parseWorld(text ? text : "");
    if (!out) {
        error = "the directory store's world description is damaged";
        return false;
    }
    return true;
}

// Example: with rev 40 and a stored rev of 45, `changed` gets the ids of rows written in revisions
// 41 to 45 and `removed` the ids tombstoned in them, and the world is read only if worldRev is
// above 40. Tombstones at or below stamp.prunedRev may already be deleted, so a rev below it can
// miss removals.
bool Database::changedSince(int64_t rev, std::vector<ObjId>& changed, std::vector<ObjId>& removed,
                            std::optional<World>& world, Stamp& stamp, std::string& error) {
    changed.clear();
    removed.clear();
    world.reset();
    // Stamp, world and both id lists are read in one snapshot so they describe the same revision.
    ReadSnapshot snap(db_, inTxn_);
    if (!readStamp(stamp, error)) return false;
    if (stamp.worldRev > rev && !readWorld(world, error)) return false;
    Stmt q, g;
    if (sqlite3_prepare_v2(db_, "SELECT id FROM objects WHERE rev > ?", -1, &q.s, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(db_, "SELECT id FROM gone WHERE rev > ?", -1, &g.s, nullptr) !=
            SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    int rc = SQLITE_DONE;
    // Runs the two queries in turn with the same rev and stops at the first one that fails.
    for (auto [s, out] : {std::pair{q.s, &changed}, std::pair{g.s, &removed}}) {
        sqlite3_bind_int64(s, 1, rev);
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            out->push_back(sqlite3_column_int64(s, 0));
        if (rc != SQLITE_DONE) break;
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// The stamp and the world are read in one snapshot so they agree.
bool Database::world(std::optional<World>& world, Stamp& stamp, std::string& error) {
    ReadSnapshot snap(db_, inTxn_);
    return readStamp(stamp, error) && readWorld(world, error);
}

bool Database::invocationId(std::string& out, std::string& error) {
    Stmt q;
    if (sqlite3_prepare_v2(db_, "SELECT v FROM world WHERE k='invocationId'", -1, &q.s, nullptr) !=
        SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    auto text = sqlite3_step(q.s) == SQLITE_ROW
                    ? reinterpret_cast<char const*>(sqlite3_column_text(q.s, 0))
                    : nullptr;
    // The stored GUID text must parse; the bytes guidFromString gives are what `out` receives.
    auto bytes = text ? guidFromString(text) : std::nullopt;
    if (!bytes) {
        error = "the directory store's invocationId is missing or damaged";
        return false;
    }
    out = std::move(*bytes);
    return true;
}

// The format lives in SQLite's user_version, which is 0 in a new file; -1 means it could not be
// read.
int Database::format() {
    Stmt q;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &q.s, nullptr) != SQLITE_OK ||
        sqlite3_step(q.s) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int(q.s, 0);
}

bool Database::setFormat(std::string& error) {
    std::string sql = "PRAGMA user_version=" + std::to_string(kStoreFormat);
    return exec(sql.c_str(), error);
}

// Objects come in ascending id order. A callback returning false stops the scan, and eachObject
// then returns false with `error` left as it was.
bool Database::eachObject(std::function<bool(Object&&)> const& each, std::string& error) {
    Stmt q;
    if (sqlite3_prepare_v2(db_, "SELECT id, parent, nc, dn, data, rev FROM objects ORDER BY id", -1,
                           &q.s, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        Object o;
        if (!readObjectRow(q.s, o)) {
            error = "damaged object in the directory store: " + o.dn;
            return false;
        }
        if (!each(std::move(o))) return false;
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// Steps run in this order: index keys dropped then added, links dropped then added, created rows
// inserted, changed rows replaced, removed rows deleted and tombstoned, then the world, the stamp
// and pruning. Every object row and tombstone gets stamp.rev, which changedSince later compares
// against.
bool Database::write(std::vector<Object const*> const& created,
                     std::vector<Object const*> const& changed, std::vector<ObjId> const& removed,
                     IndexChanges const& index, World const* world, Stamp const& stamp,
                     std::string& error) {
    // Each failure reads the connection's current SQLite message.
    auto fail = [&] {
        error = sqlite3_errmsg(db_);
        return false;
    };
    // a new object's id must be free: INSERT, so a clash fails instead of replacing a row
    Stmt ins, up, del, tomb, meta, keyDel, keyIns, linkDel, linkIns;
    if (sqlite3_prepare_v2(db_,
                           "INSERT INTO objects(id, parent, nc, dn, data, rev) VALUES(?,?,?,?,?,?)",
                           -1, &ins.s, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_,
                           "INSERT OR REPLACE INTO objects(id, parent, nc, dn, data, rev) "
                           "VALUES(?,?,?,?,?,?)",
                           -1, &up.s, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "DELETE FROM objects WHERE id=?", -1, &del.s, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO gone(id, rev) VALUES(?,?)", -1, &tomb.s,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO world(k, v) VALUES(?, ?)", -1, &meta.s,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "DELETE FROM keys WHERE kind=? AND key=? AND id=?", -1, &keyDel.s,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO keys(kind, key, id) VALUES(?,?,?)", -1,
                           &keyIns.s, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "DELETE FROM links WHERE member=? AND grp=?", -1, &linkDel.s,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO links(member, grp) VALUES(?,?)", -1,
                           &linkIns.s, nullptr) != SQLITE_OK)
        return fail();
    // SQLITE_STATIC is enough because the key bytes outlive both the step and the reset.
    auto key = [&](sqlite3_stmt* s, KeyRow const& k) {
        sqlite3_bind_int(s, 1, int(k.kind));
        sqlite3_bind_blob(s, 2, k.key.data(), int(k.key.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s, 3, k.id);
        bool ok = sqlite3_step(s) == SQLITE_DONE;
        // Reset after each step so the same prepared statement serves the next row; the next call
        // binds new values.
        sqlite3_reset(s);
        return ok;
    };
    auto link = [&](sqlite3_stmt* s, LinkRow const& l) {
        sqlite3_bind_int64(s, 1, l.member);
        sqlite3_bind_int64(s, 2, l.group);
        bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        return ok;
    };
    for (KeyRow const& k : index.dropKeys)
        if (!key(keyDel.s, k)) return fail();
    for (KeyRow const& k : index.addKeys)
        if (!key(keyIns.s, k)) return fail();
    for (LinkRow const& l : index.dropLinks)
        if (!link(linkDel.s, l)) return fail();
    for (LinkRow const& l : index.addLinks)
        if (!link(linkIns.s, l)) return fail();
    auto put = [&](sqlite3_stmt* s, Object const& o) {
        std::string blob = encodeObject(o);
        sqlite3_bind_int64(s, 1, o.id);
        sqlite3_bind_int64(s, 2, o.parent);
        sqlite3_bind_int(s, 3, o.nc);
        sqlite3_bind_text(s, 4, o.dn.data(), int(o.dn.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(s, 5, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 6, stamp.rev);
        bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        return ok;
    };
    // A created object goes through the plain INSERT, so an id already in use fails the batch.
    for (Object const* o : created)
        if (!put(ins.s, *o)) return fail();
    for (Object const* o : changed)
        if (!put(up.s, *o)) return fail();
    for (ObjId id : removed) {
        sqlite3_bind_int64(del.s, 1, id);
        sqlite3_bind_int64(tomb.s, 1, id);
        sqlite3_bind_int64(tomb.s, 2, stamp.rev);
        // Deleting an id that has no row still succeeds, and the tombstone is recorded either way.
        bool ok = sqlite3_step(del.s) == SQLITE_DONE && sqlite3_step(tomb.s) == SQLITE_DONE;
        sqlite3_reset(del.s);
        sqlite3_reset(tomb.s);
        if (!ok) return fail();
    }
    auto set = [&](char const* k, std::string const& v) {
        sqlite3_bind_text(meta.s, 1, k, -1, SQLITE_STATIC);
        sqlite3_bind_text(meta.s, 2, v.data(), int(v.size()), SQLITE_TRANSIENT);
        bool ok = sqlite3_step(meta.s) == SQLITE_DONE;
        sqlite3_reset(meta.s);
        return ok;
    };
    // The world text is written only when a world is given; worldRev is written from the stamp
    // every time.
    if (world && !set("world", serializeWorld(*world))) return fail();
    if (!set("rev", std::to_string(stamp.rev)) || !set("lastId", std::to_string(stamp.lastId)) ||
        !set("worldRev", std::to_string(stamp.worldRev)))
        return fail();
    // Pruning runs on every thousandth revision past the span: at rev 12000 the floor is 2000,
    // tombstones with rev 2000 or less are deleted and prunedRev becomes 2000; rev 10000 is not
    // past the span and prunes nothing.
    if (stamp.rev % 1000 == 0 && stamp.rev > kTombstoneSpan) {
        int64_t floor = stamp.rev - kTombstoneSpan;
        Stmt prune;
        if (sqlite3_prepare_v2(db_, "DELETE FROM gone WHERE rev <= ?", -1, &prune.s, nullptr) !=
            SQLITE_OK)
            return fail();
        sqlite3_bind_int64(prune.s, 1, floor);
        if (sqlite3_step(prune.s) != SQLITE_DONE || !set("prunedRev", std::to_string(floor)))
            return fail();
    }
    return true;
}

// One record per line, fields separated by tabs; names never hold tabs or newlines.
std::string serializeWorld(World const& w) {
    // Lines are process and joined with one field each, forest with 2, domain with 7, nc with 4
    // and dc with 4; parseWorld expects exactly these counts.
    std::string out;
    out += "process\t" + w.processIdentity + "\njoined\t" + w.joinedDomain + "\n";
    for (auto const& f : w.forests)
        out += "forest\t" + f.rootDns + "\t" + std::to_string(f.configNc) + "\n";
    for (auto const& d : w.domains)
        out += "domain\t" + d.dns + "\t" + d.netbios + "\t" + sidToString(d.sid) + "\t" +
               std::to_string(d.forest) + "\t" + std::to_string(d.nc) + "\t" +
               std::to_string(d.nextRid) + "\t" + std::to_string(d.functionalLevel) + "\n";
    for (auto const& n : w.ncs)
        out += std::string("nc\t") + (n.kind == NamingContext::Kind::Domain ? "domain" : "config") +
               "\t" + n.dn + "\t" + std::to_string(n.domain) + "\t" + std::to_string(n.forest) +
               "\n";
    for (auto const& c : w.controllers)
        out += "dc\t" + c.hostName + "\t" + c.domainDns + "\t" + (c.reachable ? "1" : "0") + "\t" +
               (c.globalCatalog ? "1" : "0") + "\n";
    return out;
}

// An unknown record kind, a wrong field count, an unparsable SID, DN or number rejects the whole
// text. Empty lines are skipped, and empty text gives an empty World.
std::optional<World> parseWorld(std::string_view text) {
    World w;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        std::vector<std::string> f;
        // Splits the line at every tab; a line without tabs is one field.
        while (true) {
            size_t tab = line.find('\t');
            f.emplace_back(line.substr(0, tab));
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
        // std::stoi and std::stoul throw on non-numeric or out-of-range text; either makes the
        // text damaged.
        try {
            if (f[0] == "process" && f.size() == 2) {
                w.processIdentity = f[1];
            } else if (f[0] == "joined" && f.size() == 2) {
                w.joinedDomain = f[1];
            } else if (f[0] == "forest" && f.size() == 3) {
                w.forests.push_back({f[1], std::stoi(f[2])});
            } else if (f[0] == "domain" && f.size() == 8) {
                auto sid = sidFromString(f[3]);
                if (!sid) return std::nullopt;
                w.domains.push_back({f[1], f[2], *sid, std::stoi(f[4]), std::stoi(f[5]),
                                     uint32_t(std::stoul(f[6])), std::stoi(f[7])});
            } else if (f[0] == "nc" && f.size() == 5) {
                NamingContext n;
                // Any kind other than "domain" reads as the configuration partition.
                n.kind = f[1] == "domain" ? NamingContext::Kind::Domain
                                          : NamingContext::Kind::Configuration;
                n.dn = f[2];
                auto key = dirsvc::dnKeyOf(n.dn);
                if (!key) return std::nullopt;
                n.key = *key;
                n.domain = std::stoi(f[3]);
                n.forest = std::stoi(f[4]);
                w.ncs.push_back(n);
            } else if (f[0] == "dc" && f.size() == 5) {
                w.controllers.push_back({f[1], f[2], f[3] == "1", f[4] == "1"});
            } else if (!(f.size() == 1 && f[0].empty())) {
                return std::nullopt;
            }
        } catch (std::exception const&) {
            return std::nullopt;
        }
    }
    return w;
}

} // namespace embedded
