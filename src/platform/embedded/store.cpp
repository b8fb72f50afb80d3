/*
 * Holds directory objects either wholly in memory or on a Database file with an in-memory cache.
 * In memory, objects_ and hash indexes (key, GUID, SID, SAM, UPN, per-domain SID) plus the
 * children_ and memberOf_ maps answer every lookup. On a file, the indexes cover only objects
 * already read; misses go to the file, and child and group id lists are cached apart. catchUp
 * brings the cache up to the file's revision, and shed keeps it within cacheLimit_. A Transaction
 * saves and unindexes each object before its first edit; commit renumbers, reindexes and writes,
 * while rollback or a failed write restores the saved copies.
 */
#include "platform/embedded/store.h"

#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/win/ascii.h"

#include <algorithm>

namespace embedded {

namespace {

size_t mix(int domain, size_t h) {
    // Folds the domain number into a text hash, so the same text in different domains usually
    // hashes apart.
    return h ^ (size_t(uint32_t(domain)) * 0x9E3779B97F4A7C15ull);
}

// One entry per key, always viewing the object indexed last under it.
template <class Map, class Key> void put(Map& map, Key const& key, ObjId id) {
    // When the key exists, the entry is erased and re-emplaced instead of having its id assigned,
    // so the stored key is the new object's, not the earlier one's.
    auto [it, fresh] = map.try_emplace(key, id);
    if (fresh) return;
    map.erase(it);
    map.emplace(key, id);
}

template <class Map, class Key> void drop(Map& map, Key const& key, ObjId id) {
    auto it = map.find(key);
    // Removes the entry only while it still names this id, so unindexing an object superseded
    // under the same key keeps the newer object's entry.
    if (it != map.end() && it->second == id) map.erase(it);
}

} // namespace

size_t Store::ExactHash::operator()(InDomain const& k) const {
    // Hash and equality share one type; domain and text must match exactly.
    return mix(k.domain, std::hash<std::string_view>{}(k.text));
}

bool Store::ExactHash::operator()(InDomain const& a, InDomain const& b) const {
    return a.domain == b.domain && a.text == b.text;
}

size_t Store::FoldedHash::operator()(InDomain const& k) const {
    size_t h = 1469598103934665603ull; // FNV-1a over the lowered characters
    // Lowers each character before hashing, so keys equal under AsciiIEquals, such as "Admin" and
    // "ADMIN", hash alike.
    for (char c : k.text)
        h = (h ^ uint8_t(AsciiLower(c))) * 1099511628211ull;
    return mix(k.domain, h);
}

bool Store::FoldedHash::operator()(InDomain const& a, InDomain const& b) const {
    return a.domain == b.domain && AsciiIEquals(a.text, b.text);
}

Object const* Store::get(ObjId id) const {
    // In memory the map answers directly. On a file, touchedNow is asked first, and once it
    // reports the id as touched its answer stands, even if null. Then the cache is tried, then a
    // file read, whose object keep stores.
    if (!onFile()) {
        auto it = objects_.find(id);
        return it == objects_.end() ? nullptr : &it->second;
    }
    bool touched = false;
    if (Object const* now = touchedNow(id, touched); touched) return now;
    if (Object const* o = cached(id)) return o;
    Object o;
    bool found = false;
    // A failed read and a missing object both give null.
    if (!read([&](Database& db, std::string& e) { return db.readObject(id, o, found, e); }) ||
        !found)
        return nullptr;
    return keep(std::move(o));
}

// In memory the indexes answer; on a file they answer for the objects read, and the file's
// keys for the rest. The file's key text is made only when the file is asked.
template <class Index, class IndexKey, class FileKey>
Object const* Store::lookup(Index const& index, IndexKey const& key, KeyKind kind,
                            FileKey const& fileKey) const {
    // On a file, the in-memory index is consulted under a shared lock on the cache; fileKey is
    // called only on a miss.
    auto inMemory = [&]() -> Object const* {
        auto it = index.find(key);
        if (it == index.end()) return nullptr;
        auto o = objects_.find(it->second);
        return o == objects_.end() ? nullptr : &o->second;
    };
    if (!onFile()) return inMemory();
    {
        std::shared_lock lock(cacheMutex_);
        if (Object const* o = inMemory()) return o;
    }
    return find(kind, fileKey());
}

Object const* Store::byKey(std::string const& key) const {
    return lookup(byKey_, std::string_view(key), KeyKind::Dn, [&] { return key; });
}

Object const* Store::byDn(std::string_view dn) const {
    auto key = dirsvc::dnKeyOf(dn);
    // A DN that does not parse finds nothing.
    return key ? byKey(*key) : nullptr;
}

Object const* Store::byGuid(std::string const& guid) const {
    return lookup(byGuid_, std::string_view(guid), KeyKind::Guid, [&] { return guid; });
}

Object const* Store::bySid(std::string const& sid) const {
    return lookup(bySid_, std::string_view(sid), KeyKind::Sid, [&] { return sid; });
}

Object const* Store::bySam(int domain, std::string_view sam) const {
    // On a file, SAM names are looked up by their folded text within the domain.
    return lookup(bySam_, (InDomain{domain, sam}), KeyKind::Sam,
                  [&] { return inDomainKey(domain, folded(sam)); });
}

Object const* Store::byUpn(std::string_view upn) const {
    // UPNs are indexed with domain -1, so one name is found across all domains.
    return lookup(byUpn_, (InDomain{-1, upn}), KeyKind::Upn, [&] { return folded(upn); });
}

Object const* Store::bySidIn(int domain, std::string const& sid) const {
    return lookup(byFsp_, (InDomain{domain, sid}), KeyKind::SidIn,
                  [&] { return inDomainKey(domain, sid); });
}

Object const* Store::parentOf(Object const& o) const {
    Object const* up = o.parent ? get(o.parent) : nullptr;
    // A parent must have a shorter key than its child. Otherwise the current reading is failed and
    // null returned, which also stops the parent walk in inScope.
    if (!up || up->key.size() < o.key.size()) return up;
    if (Reading* r = reading())
        r->fail("damaged object in the directory store (not below its parent): " + o.dn);
    return nullptr;
}

std::vector<ObjId> Store::children(ObjId id) const {
    // On a file, children come from childrenFromFile instead of children_.
    if (onFile()) return childrenFromFile(id);
    auto it = children_.find(id);
    return it == children_.end() ? std::vector<ObjId>()
                                 : std::vector<ObjId>(it->second.begin(), it->second.end());
}

bool Store::hasChildren(ObjId id) const {
    // Relies on unindex erasing emptied child sets, so a present entry always has children.
    if (!onFile()) return children_.count(id) != 0;
    // without reading them
    return !keptIds(childrenRead_, id, [&](Database& db, std::vector<ObjId>& out, std::string& e) {
                return db.childIds(id, out, e);
            }).empty();
}

std::vector<ObjId> Store::memberOf(ObjId id) const {
    if (onFile())
        return keptIds(memberOfRead_, id,
                       [&](Database& db, std::vector<ObjId>& out, std::string& e) {
                           return db.groupIds(id, out, e);
                       });
    auto it = memberOf_.find(id);
    return it == memberOf_.end() ? std::vector<ObjId>() : it->second;
}

std::vector<ObjId> Store::writtenBetween(int64_t from, int64_t to) const {
    if (onFile())
        return idsFromFile([&](Database& db, std::vector<ObjId>& out, std::string& e) {
            return db.writtenIds(from, to, out, e);
        });
    std::vector<ObjId> out;
    // Both bounds are inclusive; ids come back sorted.
    for (auto const& [id, o] : objects_)
        if (o.usnChanged >= from && o.usnChanged <= to) out.push_back(id);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<ObjId> Store::primaryGroupOf(std::string const& groupSid) const {
    if (onFile())
        return idsFromFile([&](Database& db, std::vector<ObjId>& out, std::string& e) {
            return db.findIds(KeyKind::PrimaryGroup, groupSid, out, e);
        });
    std::vector<ObjId> out;
    for (auto const& [id, o] : objects_)
        if (primaryGroupSid(o) == groupSid) out.push_back(id);
    std::sort(out.begin(), out.end());
    return out;
}

bool Store::isDomainLocalSid(Object const& o, int domain) const {
    auto sid = o.first("objectSid");
    // Objects without a SID, or with no domain (-1), are never domain-local.
    if (!sid || domain < 0) return false;
    if (o.cls && o.cls->name == "foreignSecurityPrincipal") return true;
    // A SID outside the domain, and not the domain's own SID, is treated as repeated per domain,
    // as with BUILTIN groups.
    return sidDomain(*sid) != world.domains[size_t(domain)].sid &&
           *sid != world.domains[size_t(domain)].sid;
}

void Store::index(Object const& o) const {
    put(byKey_, std::string_view(o.key), o.id);
    if (auto g = o.first("objectGUID")) put(byGuid_, std::string_view(*g), o.id);
    // foreign principals and BUILTIN groups repeat SIDs in every domain: indexed per domain
    int domain = o.nc >= 0 ? world.ncs[size_t(o.nc)].domain : -1;
    // Decides whether the SID goes to the per-domain index or the forest-wide one; unindex repeats
    // the same test so it drops from the same index.
    bool isFsp = isDomainLocalSid(o, domain);
    if (auto s = o.first("objectSid")) {
        if (isFsp)
            put(byFsp_, InDomain{domain, *s}, o.id);
        else
            put(bySid_, std::string_view(*s), o.id);
    }
    if (auto s = o.first("sAMAccountName")) put(bySam_, InDomain{domain, *s}, o.id);
    if (auto u = o.first("userPrincipalName")) put(byUpn_, InDomain{-1, *u}, o.id);
    if (onFile()) return; // the file keeps children and links
    if (o.parent) children_[o.parent].insert(o.id);
    // Each group list stays sorted and free of duplicates: the id is inserted at its lower_bound
    // only if absent.
    for (ObjId m : o.members) {
        auto& groups = memberOf_[m];
        auto at = std::lower_bound(groups.begin(), groups.end(), o.id);
        if (at == groups.end() || *at != o.id) groups.insert(at, o.id);
    }
}

void Store::unindex(Object const& o) const {
    drop(byKey_, std::string_view(o.key), o.id);
    if (auto g = o.first("objectGUID")) drop(byGuid_, std::string_view(*g), o.id);
    int domain = o.nc >= 0 ? world.ncs[size_t(o.nc)].domain : -1;
    bool isFsp = isDomainLocalSid(o, domain);
    if (auto s = o.first("objectSid")) {
        if (isFsp)
            drop(byFsp_, InDomain{domain, *s}, o.id);
        else
            drop(bySid_, std::string_view(*s), o.id);
    }
    if (auto s = o.first("sAMAccountName")) drop(bySam_, InDomain{domain, *s}, o.id);
    if (auto u = o.first("userPrincipalName")) drop(byUpn_, InDomain{-1, *u}, o.id);
    if (onFile()) return;
    // Emptied child sets and group lists are erased so that count() and find() treat them as
    // absent.
    if (o.parent) {
        auto it = children_.find(o.parent);
        if (it != children_.end()) {
            it->second.erase(o.id);
            if (it->second.empty()) children_.erase(it);
        }
    }
    for (ObjId m : o.members) {
        auto it = memberOf_.find(m);
        if (it == memberOf_.end()) continue;
        auto& groups = it->second;
        auto at = std::lower_bound(groups.begin(), groups.end(), o.id);
        if (at != groups.end() && *at == o.id) groups.erase(at);
        if (groups.empty()) memberOf_.erase(it);
    }
}

// Drops every cached object, index and id list; world, stamp and file stay.
void Store::forgetAll() {
    childrenRead_.clear();
    memberOfRead_.clear();
    objects_.clear();
    byKey_.clear();
    byGuid_.clear();
    bySid_.clear();
    bySam_.clear();
    byUpn_.clear();
    byFsp_.clear();
    children_.clear();
    memberOf_.clear();
}

bool Store::open(std::string const& path, std::string& error) {
    // Any failure resets db_ and path_, leaving the store in memory; a file with no stored world
    // gives a default World.
    db_ = Database::open(path, error);
    path_ = path;
    std::optional<World> w;
    if (!db_ || !upgradeFormat(*db_, error) || !db_->world(w, stamp_, error) ||
        !db_->invocationId(invocationId_, error)) {
        db_.reset();
        path_.clear();
        return false;
    }
    world = w ? std::move(*w) : World();
    return true;
}

// Objects and the id lists count apart: a scan reads as many lists as objects, most of
// them empty.
bool Store::overLimit() const {
    // Compares the object count, and separately the combined id-list count, against cacheLimit_.
    return objects_.size() > cacheLimit_ ||
           childrenRead_.size() + memberOfRead_.size() > cacheLimit_;
}

void Store::shed() {
    // Too many objects clears everything, lists included; too many lists clears only the lists.
    if (objects_.size() > cacheLimit_) forgetAll();
    if (childrenRead_.size() + memberOfRead_.size() > cacheLimit_) {
        childrenRead_.clear();
        memberOfRead_.clear();
    }
}

bool Store::current(int64_t rev) const {
    // A reading at revision rev can keep using the cache only if the file has not moved on and
    // nothing needs shedding.
    std::shared_lock lock(cacheMutex_);
    return rev == stamp_.rev && !overLimit();
}

bool Store::refresh(Reading& reading, std::string& error) {
    // Fails without a file; otherwise catches up, then trims the cache.
    if (!reading.db() || !catchUp(*reading.db(), error)) return false;
    shed();
    return true;
}

bool Store::catchUp(Database& db, std::string& error) {
    std::vector<ObjId> changed, removed;
    std::optional<World> w;
    Stamp st;
    if (!db.changedSince(stamp_.rev, changed, removed, w, st, error)) return false;
    // Nothing committed since the stamp leaves the cache as it is.
    if (st.rev == stamp_.rev) return true;
    // tombstones already dropped, or a new partition: every object is read again
    bool reshaped =
        w && (w->ncs.size() != world.ncs.size() || w->domains.size() != world.domains.size());
    // With stamp rev 10 and file rev 12, a prunedRev of 5 drops only the changed and removed
    // objects, while a prunedRev of 11 forgets all. So does a file revision below ours.
    if (st.prunedRev > stamp_.rev || st.rev < stamp_.rev || reshaped) {
        forgetAll();
    } else {
        // any change may move a child or a link
        childrenRead_.clear();
        memberOfRead_.clear();
        for (auto const* ids : {&changed, &removed})
            for (ObjId id : *ids)
                if (auto it = objects_.find(id); it != objects_.end()) {
                    unindex(it->second);
                    objects_.erase(it);
                }
    }
    if (w) world = std::move(*w);
    // lastId never moves back, even if the file reports a lower one.
    st.lastId = std::max(st.lastId, stamp_.lastId);
    stamp_ = st;
    return true;
}

bool Store::lockFile(std::string& error) {
    // Without a file there is nothing to lock, and it succeeds.
    return !db_ || db_->begin(error);
}

bool Store::catchUpToWrite(std::string& error) {
    if (!db_) return true;
    if (catchUp(*db_, error)) {
        shed();
        return true;
    }
    // A failed catch-up rolls back the file transaction so no write stays open.
    db_->rollback();
    return false;
}

void Store::endWrite() {
    // Leaves any file transaction still open rolled back.
    if (db_ && db_->inTransaction()) db_->rollback();
}

std::unique_ptr<Database> Store::detach() {
    // built in memory, with every index, until written
    forgetAll();
    return std::move(db_);
}

bool Store::attachAndWriteAll(std::unique_ptr<Database> db, std::string& error) {
    // Gathers every in-memory object with its full index keys and links, as if each were newly
    // created.
    std::vector<Object const*> all;
    IndexChanges index;
    for (auto const& [id, o] : objects_) {
        all.push_back(&o);
        IndexChanges one = indexChanges(nullptr, &o);
        index.addKeys.insert(index.addKeys.end(), one.addKeys.begin(), one.addKeys.end());
        index.addLinks.insert(index.addLinks.end(), one.addLinks.begin(), one.addLinks.end());
    }
    Stamp next = stamp_;
    // All objects are written as one revision, one past the current stamp, which also becomes the
    // world's revision.
    next.rev = next.worldRev = stamp_.rev + 1;
    for (auto& [id, o] : objects_) // as the file's rows will say
        o.usnChanged = next.rev;
    if ((!db->inTransaction() && !db->begin(error)) ||
        !db->write(all, {}, {}, index, &world, next, error) || !db->commit(error)) {
        db->rollback();
        return false;
    }
    stamp_ = next;
    db_ = std::move(db);
    // Once on a file, children and groups are read from it, so the in-memory maps are emptied.
    children_.clear(); // the file answers these now
    memberOf_.clear();
    return true;
}

namespace {

// The commit's number on an object it writes. An object from before numbers were kept shows
// its last write's number as its creation's, until a change fixes that for good.
void number(Object& o, Object const* before, int64_t usn) {
    // With a prior usnChanged of 40 and a commit at 55, an object lacking uSNCreated gets "40" and
    // usnChanged 55; a new object gets 55 for both.
    if (!o.first("uSNCreated"))
        o.attrs.set("uSNCreated", {std::to_string(before ? before->usnChanged : usn)});
    o.usnChanged = usn;
}

} // namespace

Store::Transaction::Transaction(Store& s) : store_(s) {
    // Registers itself on the store; the destructor rolls back anything not committed and
    // unregisters.
    store_.txn_ = this;
}

Store::Transaction::~Transaction() {
    if (!done_) rollback();
    store_.txn_ = nullptr;
}

Object& Store::Transaction::edit(ObjId id) {
    // read it, if this operation has not; one that cannot be read fails the commit
    if (store_.onFile() && !store_.objects_.count(id) && !store_.get(id)) {
        unreadable_ = true;
        return scratch_;
    }
    Object& o = store_.objects_.at(id);
    // Only the first edit saves a copy and unindexes, so the indexes never point at a half-edited
    // object and before_ keeps the pre-transaction state.
    if (!before_.count(id)) {
        before_.emplace(id, o);
        store_.unindex(o);
    }
    return o;
}

Object& Store::Transaction::create(Object obj) {
    ObjId id = obj.id;
    // nullopt marks the id as new; it is indexed only at commit.
    before_.emplace(id, std::nullopt);
    return store_.objects_[id] = std::move(obj);
}

void Store::Transaction::erase(ObjId id) {
    // Editing first saves and unindexes the object, so its removal can be undone.
    edit(id);
    store_.objects_.erase(id);
}

World& Store::Transaction::editWorld() {
    // Only the first call copies the world, so rollback restores the state from before the
    // transaction.
    if (!worldBefore_) worldBefore_ = store_.world;
    return store_.world;
}

bool Store::Transaction::commit(std::string& error) {
    // a read that failed may have hidden a name this write would clash with
    if (Reading* r = store_.reading(); unreadable_ || (r && !r->ok())) {
        error = r && !r->error().empty() ? r->error() : "an object to change cannot be read";
        rollback();
        return false;
    }
    std::vector<Object const*> created, changed;
    std::vector<ObjId> removed;
    IndexChanges index;
    Stamp next = store_.stamp_;
    next.rev = store_.stamp_.rev + 1;
    // worldRev advances only when the world was edited.
    if (worldBefore_) next.worldRev = next.rev;
    // File index changes are gathered only with a file. An id gone now is reported removed only if
    // it existed before, so an object created and erased in one transaction writes nothing.
    for (auto const& [id, old] : before_) {
        auto it = store_.objects_.find(id);
        Object const* now = it == store_.objects_.end() ? nullptr : &it->second;
        if (store_.db_) {
            IndexChanges one = store_.indexChanges(old ? &*old : nullptr, now);
            for (auto [from, to] :
                 {std::pair{&one.dropKeys, &index.dropKeys}, {&one.addKeys, &index.addKeys}})
                to->insert(to->end(), from->begin(), from->end());
            for (auto [from, to] :
                 {std::pair{&one.dropLinks, &index.dropLinks}, {&one.addLinks, &index.addLinks}})
                to->insert(to->end(), from->begin(), from->end());
        }
        if (!now) {
            if (old) removed.push_back(id);
            continue;
        }
        // Survivors get the commit's number and are reindexed; changed and created lists point
        // into objects_.
        number(it->second, old ? &*old : nullptr, next.rev);
        it->second.attrs.compact();
        store_.index(it->second);
        (old ? changed : created).push_back(&it->second);
    }
    Database* db = store_.db_.get();
    if (db && ((!db->inTransaction() && !db->begin(error)) ||
               !db->write(created, changed, removed, index, worldBefore_ ? &store_.world : nullptr,
                          next, error) ||
               !db->commit(error))) {
        // Undoes the memory side: the new states are unindexed, then saved copies are restored and
        // reindexed, and created objects are dropped.
        db->rollback();
        for (Object const* o : created)
            store_.unindex(*o);
        for (Object const* o : changed)
            store_.unindex(*o);
        for (auto& [id, old] : before_) {
            store_.objects_.erase(id);
            if (old) store_.index(store_.objects_.emplace(id, std::move(*old)).first->second);
        }
        if (worldBefore_) store_.world = std::move(*worldBefore_);
        done_ = true;
        return false;
    }
    // Child and group id lists read before the write may be stale, so they are cleared.
    store_.stamp_ = next; // in memory too: the counter of update sequence numbers
    store_.childrenRead_.clear();
    store_.memberOfRead_.clear();
    done_ = true;
    return true;
}

void Store::Transaction::rollback() {
    for (auto& [id, old] : before_) {
        store_.objects_.erase(id); // never indexed while the transaction is open
        // Objects created in the transaction have no saved copy and are simply erased.
        if (old) store_.index(store_.objects_.emplace(id, std::move(*old)).first->second);
    }
    if (worldBefore_) store_.world = std::move(*worldBefore_);
    done_ = true;
}

} // namespace embedded
