// A file's objects read on use: each operation reads through a connection and snapshot of
// its own, and what it reads is kept for the operations after it.
#include "platform/embedded/store.h"

#include <algorithm>

namespace embedded {

namespace {

// The operation running on this thread, innermost first.
thread_local Store::Reading* tReading = nullptr;

// Connections kept for the next operations; more run at once only under load.
constexpr size_t kIdleConnections = 8;

} // namespace

Store::Reading::Reading(Store const& store, bool writer) : store_(store), outer_(tReading) {
    tReading = this;
    if (writer) {
        db_ = store.db_.get();
        return;
    }
    if (!store.onFile()) return;
    std::string error;
    leased_ = store.lease(error);
    db_ = leased_.get();
    if (!db_) fail("cannot open the directory store: " + error);
}

Store::Reading::~Reading() {
    end();
    tReading = outer_;
    if (leased_) store_.giveBack(std::move(leased_));
}

bool Store::Reading::begin(int64_t& rev) {
    std::string error;
    if (!db_) return false;
    if (db_->beginRead(rev, error)) return true;
    fail("cannot read the directory store: " + error);
    return false;
}

void Store::Reading::end() {
    if (db_) db_->endRead();
}

void Store::Reading::fail(std::string const& error) {
    if (error_.empty()) error_ = error.empty() ? "cannot read the directory store" : error;
}

Store::Reading* Store::reading() const {
    for (Reading* r = tReading; r; r = r->outer_)
        if (&r->store_ == this) return r;
    return nullptr;
}

std::unique_ptr<Database> Store::lease(std::string& error) const {
    {
        std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return db;
        }
    }
    return Database::open(path_, error, false, true);
}

void Store::giveBack(std::unique_ptr<Database> db) const {
    std::lock_guard lock(poolMutex_);
    if (idle_.size() < kIdleConnections) idle_.push_back(std::move(db));
}

bool Store::read(std::function<bool(Database&, std::string&)> const& r) const {
    std::string error;
    Reading* now = reading();
    if (!now) {
        // outside an operation: a connection and snapshot for this read alone
        Reading once(*this);
        return once.db() && r(*once.db(), error);
    }
    if (!now->ok() || !now->db()) return false; // the operation has failed already
    if (r(*now->db(), error)) return true;
    now->fail("cannot read the directory store: " + error);
    return false;
}

Object const* Store::cached(ObjId id) const {
    std::shared_lock lock(cacheMutex_);
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : &it->second;
}

Object const* Store::keep(Object o) const {
    std::unique_lock lock(cacheMutex_);
    auto [it, fresh] = objects_.try_emplace(o.id);
    if (fresh) {
        it->second = std::move(o);
        index(it->second);
    }
    return &it->second;
}

// An object the open write changed is what the write made of it; the file does not show that
// yet.
Object const* Store::touchedNow(ObjId id, bool& touched) const {
    touched = txn_ && txn_->before_.count(id);
    if (!touched) return nullptr;
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : &it->second;
}

Object const* Store::find(KeyKind kind, std::string const& key) const {
    Object o;
    bool found = false;
    if (!read(
            [&](Database& db, std::string& e) { return db.findObject(kind, key, o, found, e); }) ||
        !found)
        return nullptr;
    bool touched = false;
    if (Object const* now = touchedNow(o.id, touched); touched) {
        // found under the key it had before this write
        if (!now) return nullptr;
        auto keys = keysOf(*now);
        return std::binary_search(keys.begin(), keys.end(), KeyRow{kind, key, now->id}) ? now
                                                                                        : nullptr;
    }
    return keep(std::move(o));
}

std::vector<ObjId> Store::keptIds(IdLists& kept, ObjId id, IdQuery const& query) const {
    {
        std::shared_lock lock(cacheMutex_);
        if (auto it = kept.find(id); it != kept.end()) return it->second;
    }
    std::vector<ObjId> out;
    if (!read([&](Database& db, std::string& e) { return query(db, out, e); })) return {};
    std::unique_lock lock(cacheMutex_);
    kept.try_emplace(id, out);
    return out;
}

std::vector<ObjId> Store::childrenFromFile(ObjId id) const {
    {
        std::shared_lock lock(cacheMutex_);
        if (auto it = childrenRead_.find(id); it != childrenRead_.end()) return it->second;
    }
    std::vector<ObjId> ids;
    std::vector<Object> read;
    auto known = [&](ObjId child) {
        bool touched = false;
        touchedNow(child, touched);
        return touched || cached(child) != nullptr;
    };
    // A child's name is its parent's with one more RDN, so its key is the longer: a row that is
    // its own parent, or one of a parent cycle, fails this, and no walk down goes round.
    Object const* parent = get(id);
    std::string damaged;
    auto each = [&](ObjId child, Object* o) {
        bool touched = false;
        Object const* seen = o ? o : touchedNow(child, touched);
        if (!seen) seen = cached(child);
        if (child == id || (parent && seen && seen->key.size() <= parent->key.size()))
            damaged = seen ? seen->dn : std::to_string(child);
        ids.push_back(child);
        if (o) read.push_back(std::move(*o));
    };
    if (!this->read([&](Database& db, std::string& e) {
            if (!db.childRows(id, known, each, e)) return false;
            if (damaged.empty()) return true;
            e = "damaged object in the directory store (not below its parent): " + damaged;
            return false;
        }))
        return {};
    std::unique_lock lock(cacheMutex_);
    for (Object& o : read)
        if (auto [it, fresh] = objects_.try_emplace(o.id); fresh) {
            it->second = std::move(o);
            index(it->second);
        }
    childrenRead_.try_emplace(id, ids);
    return ids;
}

std::vector<ObjId> Store::idsFromFile(IdQuery const& query) const {
    std::vector<ObjId> out;
    if (!read([&](Database& db, std::string& e) { return query(db, out, e); })) out.clear();
    return out;
}

} // namespace embedded
