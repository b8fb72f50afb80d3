// Reads on use: one object, or the ids a key, a parent or a member finds, each through a
// statement prepared once on the connection.
#include "platform/embedded/persist.h"

#include <sqlite3.h>

namespace embedded {

// Prepares the statement once into the caller's slot and reuses it after that. On failure the slot
// stays null, so the next call tries again.
sqlite3_stmt* Database::prepared(sqlite3_stmt*& s, char const* sql, std::string& error) {
    if (!s &&
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        s = nullptr;
    }
    return s;
}

namespace {

// Leaves the statement ready for its next use however this read ends.
struct Reset {
    sqlite3_stmt* s;
    // Reset and clearing bindings run at scope exit, after every step. This leaves the statement
    // reusable and releases SQLITE_STATIC blobs before the key's memory goes away.
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// SQLITE_STATIC does not copy the key, so key must stay alive until the Reset in the caller runs.
void bindKey(sqlite3_stmt* s, KeyKind kind, std::string_view key) {
    sqlite3_bind_int(s, 1, int(kind));
    sqlite3_bind_blob(s, 2, key.data(), int(key.size()), SQLITE_STATIC);
}

} // namespace

// Opens a transaction only in autocommit mode; an open read or write transaction is reused as it
// is.
bool Database::beginRead(int64_t& rev, std::string& error) {
    // the snapshot starts with its first read: the revision, so the two agree
    if (sqlite3_get_autocommit(db_) != 0) {
        sqlite3_stmt* b = prepared(begin_, "BEGIN", error);
        if (!b) return false;
        Reset reset{b};
        if (sqlite3_step(b) != SQLITE_DONE) {
            error = sqlite3_errmsg(db_);
            return false;
        }
    }
    sqlite3_stmt* q = prepared(rev_, "SELECT v FROM world WHERE k='rev'", error);
    if (!q) return false;
    Reset reset{q};
    int rc = sqlite3_step(q);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    // A missing rev row reads as revision 0.
    rev = rc == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
    return true;
}

// Skips the commit while a write transaction (inTxn_) or no transaction is open. A failed COMMIT
// is ignored.
void Database::endRead() {
    std::string ignored; // a read-only transaction has nothing to lose
    if (inTxn_ || sqlite3_get_autocommit(db_) != 0 || !prepared(end_, "COMMIT", ignored)) return;
    Reset reset{end_};
    sqlite3_step(end_);
}

// Steps once. found is false on both DONE and error, so callers must check the return value before
// trusting found.
bool Database::oneObject(sqlite3_stmt* q, Object& out, bool& found, std::string& error) {
    int rc = sqlite3_step(q);
    found = rc == SQLITE_ROW;
    if (found && !readObjectRow(q, out)) {
        error = "damaged object in the directory store: " + out.dn;
        return false;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool Database::readObject(ObjId id, Object& out, bool& found, std::string& error) {
    sqlite3_stmt* q =
        prepared(row_, "SELECT id, parent, nc, dn, data, rev FROM objects WHERE id=?", error);
    if (!q) return false;
    Reset reset{q};
    sqlite3_bind_int64(q, 1, id);
    return oneObject(q, out, found, error);
}

bool Database::findObject(KeyKind kind, std::string_view key, Object& out, bool& found,
                          std::string& error) {
    // When several objects share a key, the one with the highest id is returned.
    sqlite3_stmt* q = prepared(keyRow_,
                               "SELECT o.id, o.parent, o.nc, o.dn, o.data, o.rev FROM keys k JOIN "
                               "objects o ON o.id=k.id WHERE k.kind=? AND k.key=? "
                               "ORDER BY k.id DESC LIMIT 1",
                               error);
    if (!q) return false;
    Reset reset{q};
    bindKey(q, kind, key);
    return oneObject(q, out, found, error);
}

// out is cleared first. On a failed step it keeps the rows read so far, and the call returns
// false.
bool Database::ids(sqlite3_stmt*& s, char const* sql,
                   std::function<void(sqlite3_stmt*)> const& bind, std::vector<ObjId>& out,
                   std::string& error) {
    out.clear();
    sqlite3_stmt* q = prepared(s, sql, error);
    if (!q) return false;
    Reset reset{q};
    bind(q);
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(q, 0));
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// Unlike findObject, this returns every id for the key in ascending order.
bool Database::findIds(KeyKind kind, std::string_view key, std::vector<ObjId>& out,
                       std::string& error) {
    return ids(
        keyIds_, "SELECT id FROM keys WHERE kind=? AND key=? ORDER BY id",
        [&](sqlite3_stmt* q) { bindKey(q, kind, key); }, out, error);
}

bool Database::childIds(ObjId parent, std::vector<ObjId>& out, std::string& error) {
    return ids(
        children_, "SELECT id FROM objects WHERE parent=? ORDER BY id",
        [&](sqlite3_stmt* q) { sqlite3_bind_int64(q, 1, parent); }, out, error);
}

// known lets the caller skip decoding rows it already holds; those come to each with a null
// pointer. The Object pointer is valid only during that call.
bool Database::childRows(ObjId parent, std::function<bool(ObjId)> const& known,
                         std::function<void(ObjId, Object*)> const& each, std::string& error) {
    sqlite3_stmt* q = prepared(
        childRows_, "SELECT id, parent, nc, dn, data, rev FROM objects WHERE parent=? ORDER BY id",
        error);
    if (!q) return false;
    Reset reset{q};
    sqlite3_bind_int64(q, 1, parent);
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        ObjId id = sqlite3_column_int64(q, 0);
        if (known(id)) {
            each(id, nullptr);
            continue;
        }
        Object o;
        if (!readObjectRow(q, o)) {
            error = "damaged object in the directory store: " + o.dn;
            return false;
        }
        each(id, &o);
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// Reads links rows in the member-to-group direction, which gives direct groups only.
bool Database::groupIds(ObjId member, std::vector<ObjId>& out, std::string& error) {
    return ids(
        groups_, "SELECT grp FROM links WHERE member=? ORDER BY grp",
        [&](sqlite3_stmt* q) { sqlite3_bind_int64(q, 1, member); }, out, error);
}

// BETWEEN includes both ends, so objects at revision from and at revision to are both returned.
bool Database::writtenIds(int64_t from, int64_t to, std::vector<ObjId>& out, std::string& error) {
    return ids(
        written_, "SELECT id FROM objects WHERE rev BETWEEN ? AND ? ORDER BY id",
        [&](sqlite3_stmt* q) {
            sqlite3_bind_int64(q, 1, from);
            sqlite3_bind_int64(q, 2, to);
        },
        out, error);
}

} // namespace embedded
