#include "platform/embedded/store.h"

#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/win/ascii.h"

#include <algorithm>

#include <algorithm>

namespace embedded {

namespace {
std::set<ObjId> const kNone;
}

namespace {

size_t mix(int domain, size_t h) {
    return h ^ (size_t(uint32_t(domain)) * 0x9E3779B97F4A7C15ull);
}

// One entry per key, always viewing the object indexed last under it.
template <class Map, class Key> void put(Map& map, Key const& key, ObjId id) {
    auto [it, fresh] = map.try_emplace(key, id);
    if (fresh) return;
    map.erase(it);
    map.emplace(key, id);
}

template <class Map, class Key> void drop(Map& map, Key const& key, ObjId id) {
    auto it = map.find(key);
    if (it != map.end() && it->second == id) map.erase(it);
}

} // namespace

size_t Store::ExactHash::operator()(InDomain const& k) const {
    return mix(k.domain, std::hash<std::string_view>{}(k.text));
}

bool Store::ExactHash::operator()(InDomain const& a, InDomain const& b) const {
    return a.domain == b.domain && a.text == b.text;
}

size_t Store::FoldedHash::operator()(InDomain const& k) const {
    size_t h = 1469598103934665603ull; // FNV-1a over the lowered characters
    for (char c : k.text)
        h = (h ^ uint8_t(AsciiLower(c))) * 1099511628211ull;
    return mix(k.domain, h);
}

bool Store::FoldedHash::operator()(InDomain const& a, InDomain const& b) const {
    return a.domain == b.domain && AsciiIEquals(a.text, b.text);
}

Object const* Store::get(ObjId id) const {
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : &it->second;
}

Object const* Store::byKey(std::string const& key) const {
    auto it = byKey_.find(key);
    return it == byKey_.end() ? nullptr : get(it->second);
}

Object const* Store::byDn(std::string_view dn) const {
    auto key = dirsvc::dnKeyOf(dn);
    return key ? byKey(*key) : nullptr;
}

Object const* Store::byGuid(std::string const& guid) const {
    auto it = byGuid_.find(guid);
    return it == byGuid_.end() ? nullptr : get(it->second);
}

Object const* Store::bySid(std::string const& sid) const {
    auto it = bySid_.find(sid);
    return it == bySid_.end() ? nullptr : get(it->second);
}

Object const* Store::bySam(int domain, std::string_view sam) const {
    auto it = bySam_.find(InDomain{domain, sam});
    return it == bySam_.end() ? nullptr : get(it->second);
}

Object const* Store::byUpn(std::string_view upn) const {
    auto it = byUpn_.find(InDomain{-1, upn});
    return it == byUpn_.end() ? nullptr : get(it->second);
}

Object const* Store::bySidIn(int domain, std::string const& sid) const {
    auto it = byFsp_.find(InDomain{domain, sid});
    return it == byFsp_.end() ? nullptr : get(it->second);
}

std::set<ObjId> const& Store::children(ObjId id) const {
    auto it = children_.find(id);
    return it == children_.end() ? kNone : it->second;
}

std::vector<ObjId> const& Store::memberOf(ObjId id) const {
    static std::vector<ObjId> const none;
    auto it = memberOf_.find(id);
    return it == memberOf_.end() ? none : it->second;
}

bool Store::isDomainLocalSid(Object const& o, int domain) const {
    auto sid = o.first("objectSid");
    if (!sid || domain < 0) return false;
    if (o.cls && o.cls->name == "foreignSecurityPrincipal") return true;
    return sidDomain(*sid) != world.domains[size_t(domain)].sid &&
           *sid != world.domains[size_t(domain)].sid;
}

void Store::index(Object const& o) {
    put(byKey_, std::string_view(o.key), o.id);
    if (auto g = o.first("objectGUID")) put(byGuid_, std::string_view(*g), o.id);
    // foreign principals and BUILTIN groups repeat SIDs in every domain: indexed per domain
    int domain = o.nc >= 0 ? world.ncs[size_t(o.nc)].domain : -1;
    bool isFsp = isDomainLocalSid(o, domain);
    if (auto s = o.first("objectSid")) {
        if (isFsp)
            put(byFsp_, InDomain{domain, *s}, o.id);
        else
            put(bySid_, std::string_view(*s), o.id);
    }
    if (auto s = o.first("sAMAccountName")) put(bySam_, InDomain{domain, *s}, o.id);
    if (auto u = o.first("userPrincipalName")) put(byUpn_, InDomain{-1, *u}, o.id);
    if (o.parent) children_[o.parent].insert(o.id);
    for (ObjId m : o.members) {
        auto& groups = memberOf_[m];
        auto at = std::lower_bound(groups.begin(), groups.end(), o.id);
        if (at == groups.end() || *at != o.id) groups.insert(at, o.id);
    }
}

void Store::unindex(Object const& o) {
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

void Store::install(World w, std::unordered_map<ObjId, Object> objects) {
    objects_.clear();
    byKey_.clear();
    byGuid_.clear();
    bySid_.clear();
    bySam_.clear();
    byUpn_.clear();
    byFsp_.clear();
    children_.clear();
    memberOf_.clear();
    world = std::move(w);
    objects_ = std::move(objects);
    byKey_.reserve(objects_.size());
    byGuid_.reserve(objects_.size());
    bySid_.reserve(objects_.size());
    bySam_.reserve(objects_.size());
    for (auto const& [id, o] : objects_)
        index(o);
}

bool Store::reload(Database& db, std::string& error) {
    std::unordered_map<ObjId, Object> loaded;
    loaded.reserve(size_t(db.objectCount()));
    World w;
    Stamp st;
    auto keep = [&](Object&& o) {
        ObjId id = o.id;
        loaded.insert_or_assign(id, std::move(o));
    };
    if (!db.load(w, keep, st, error)) return false;
    st.lastId = std::max(st.lastId, stamp_.lastId);
    install(std::move(w), std::move(loaded));
    stamp_ = st;
    return true;
}

bool Store::open(std::string const& path, std::string& error) {
    db_ = Database::open(path, error);
    if (db_) reader_ = Database::open(path, error, false);
    // read the version first: a commit racing the load shows as stale next time
    int64_t version = reader_ ? reader_->dataVersion() : -1;
    if (!reader_ || !reload(*reader_, error)) {
        db_.reset();
        reader_.reset();
        return false;
    }
    dataVersion_ = version;
    return true;
}

bool Store::stale() const {
    return reader_ && reader_->dataVersion() != dataVersion_;
}

bool Store::refresh(std::string& error) {
    if (!reader_) return true;
    int64_t version = reader_->dataVersion();
    if (version == dataVersion_) return true;
    if (!catchUp(*reader_, error)) return false;
    dataVersion_ = version;
    return true;
}

bool Store::catchUp(Database& db, std::string& error) {
    Changes ch;
    Stamp st;
    if (!db.changesSince(stamp_.rev, ch, st, error)) return false;
    if (st.rev == stamp_.rev) return true;
    // tombstones already dropped, or a new partition: the indexes are rebuilt whole
    bool reshaped = ch.world && (ch.world->ncs.size() != world.ncs.size() ||
                                 ch.world->domains.size() != world.domains.size());
    if (st.prunedRev > stamp_.rev || st.rev < stamp_.rev || reshaped) return reload(db, error);
    if (ch.world) world = std::move(*ch.world);
    for (ObjId id : ch.removed)
        if (auto it = objects_.find(id); it != objects_.end()) {
            unindex(it->second);
            objects_.erase(it);
        }
    for (Object const& o : ch.changed)
        if (auto it = objects_.find(o.id); it != objects_.end()) unindex(it->second);
    for (Object& o : ch.changed) {
        ObjId id = o.id;
        objects_.insert_or_assign(id, std::move(o));
    }
    for (Object const& o : ch.changed)
        index(objects_.at(o.id));
    st.lastId = std::max(st.lastId, stamp_.lastId);
    stamp_ = st;
    return true;
}

bool Store::lockFile(std::string& error) {
    return !db_ || db_->begin(error);
}

bool Store::catchUpToWrite(std::string& error) {
    if (!db_) return true;
    if (catchUp(*db_, error)) return true;
    db_->rollback();
    return false;
}

void Store::endWrite() {
    if (db_ && db_->inTransaction()) db_->rollback();
}

bool Store::attachAndWriteAll(std::unique_ptr<Database> db, std::string& error) {
    std::vector<Object const*> all;
    for (auto const& [id, o] : objects_)
        all.push_back(&o);
    Stamp next = stamp_;
    next.rev = next.worldRev = stamp_.rev + 1;
    if ((!db->inTransaction() && !db->begin(error)) ||
        !db->write(all, {}, {}, &world, next, error) || !db->commit(error)) {
        db->rollback();
        return false;
    }
    stamp_ = next;
    db_ = std::move(db);
    return true;
}

Store::Transaction::~Transaction() {
    if (!done_) rollback();
}

Object& Store::Transaction::edit(ObjId id) {
    Object& o = store_.objects_.at(id);
    if (!before_.count(id)) {
        before_.emplace(id, o);
        store_.unindex(o);
    }
    return o;
}

Object& Store::Transaction::create(Object obj) {
    ObjId id = obj.id;
    before_.emplace(id, std::nullopt);
    return store_.objects_[id] = std::move(obj);
}

void Store::Transaction::erase(ObjId id) {
    edit(id);
    store_.objects_.erase(id);
}

World& Store::Transaction::editWorld() {
    if (!worldBefore_) worldBefore_ = store_.world;
    return store_.world;
}

bool Store::Transaction::commit(std::string& error) {
    std::vector<Object const*> created, changed;
    std::vector<ObjId> removed;
    for (auto const& [id, old] : before_) {
        auto it = store_.objects_.find(id);
        if (it == store_.objects_.end()) {
            if (old) removed.push_back(id);
            continue;
        }
        it->second.attrs.compact();
        store_.index(it->second);
        (old ? changed : created).push_back(&it->second);
    }
    Database* db = store_.db_.get();
    Stamp next = store_.stamp_;
    next.rev = store_.stamp_.rev + 1;
    if (worldBefore_) next.worldRev = next.rev;
    if (db && ((!db->inTransaction() && !db->begin(error)) ||
               !db->write(created, changed, removed, worldBefore_ ? &store_.world : nullptr, next,
                          error) ||
               !db->commit(error))) {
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
    if (db) store_.stamp_ = next;
    done_ = true;
    return true;
}

void Store::Transaction::rollback() {
    for (auto& [id, old] : before_) {
        store_.objects_.erase(id); // never indexed while the transaction is open
        if (old) store_.index(store_.objects_.emplace(id, std::move(*old)).first->second);
    }
    if (worldBefore_) store_.world = std::move(*worldBefore_);
    done_ = true;
}

} // namespace embedded
