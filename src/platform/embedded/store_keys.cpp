// The keys and links a file keeps beside its rows, so that an object is found without
// reading the others: the same keys the in-memory indexes use.
#include "platform/embedded/ids.h"
#include "platform/embedded/store.h"
#include "platform/win/ascii.h"

#include <algorithm>

namespace embedded {

// Lowers each character with AsciiLower, leaving the length unchanged: "Alice" gives "alice".
std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

// Domain index, a colon, then the text: domain 2 and "alice" give "2:alice".
std::string inDomainKey(int domain, std::string_view text) {
    return std::to_string(domain) + ":" + std::string(text);
}

// The user's SID with its RID replaced by primaryGroupID: primaryGroupID 513 gives the domain's
// SID with RID 513. Gives nothing for a non-user, for an object without objectSid, or when
// primaryGroupID is not above zero.
std::optional<std::string> primaryGroupSid(Object const& o) {
    auto sid = o.first("objectSid");
    int64_t rid = o.integer("primaryGroupID", 0);
    if (!sid || rid <= 0 || !o.isA("user")) return std::nullopt;
    return sidWithRid(sidDomain(*sid), uint32_t(rid));
}

std::vector<KeyRow> Store::keysOf(Object const& o) const {
    std::vector<KeyRow> out{{KeyKind::Dn, o.key, o.id}};
    if (auto g = o.first("objectGUID")) out.push_back({KeyKind::Guid, *g, o.id});
    // Outside every naming context the domain is -1, so that object's per-domain keys start with
    // "-1:".
    int domain = o.nc >= 0 ? world.ncs[size_t(o.nc)].domain : -1;
    if (auto s = o.first("objectSid")) {
        // A SID not of the object's own domain exists once per domain, so it is keyed per domain,
        // the way bySidIn finds it.
        if (isDomainLocalSid(o, domain))
            out.push_back({KeyKind::SidIn, inDomainKey(domain, *s), o.id});
        else
            out.push_back({KeyKind::Sid, *s, o.id});
    }
    // Matched without case inside its domain: "Alice" in domain 0 is keyed "0:alice".
    if (auto s = o.first("sAMAccountName"))
        out.push_back({KeyKind::Sam, inDomainKey(domain, folded(*s)), o.id});
    if (auto u = o.first("userPrincipalName")) out.push_back({KeyKind::Upn, folded(*u), o.id});
    if (auto pg = primaryGroupSid(o)) out.push_back({KeyKind::PrimaryGroup, *pg, o.id});
    // Sorted for the set differences in indexChanges and the binary search in find.
    std::sort(out.begin(), out.end());
    return out;
}

// Only the rows that differ are written. A create (before null) adds every key and link, an erase
// (after null) drops them all, and changing sAMAccountName from "a" to "b" in domain 0 drops "0:a"
// and adds "0:b" only.
IndexChanges Store::indexChanges(Object const* before, Object const* after) const {
    IndexChanges out;
    std::vector<KeyRow> was = before ? keysOf(*before) : std::vector<KeyRow>();
    std::vector<KeyRow> is = after ? keysOf(*after) : std::vector<KeyRow>();
    std::set_difference(was.begin(), was.end(), is.begin(), is.end(),
                        std::back_inserter(out.dropKeys));
    std::set_difference(is.begin(), is.end(), was.begin(), was.end(),
                        std::back_inserter(out.addKeys));
    // Sorted and made unique, so a member listed twice yields one link row.
    auto links = [](Object const* o) {
        std::vector<LinkRow> l;
        if (o)
            for (ObjId m : o->members)
                l.push_back({m, o->id});
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
        return l;
    };
    std::vector<LinkRow> wasLinked = links(before), isLinked = links(after);
    std::set_difference(wasLinked.begin(), wasLinked.end(), isLinked.begin(), isLinked.end(),
                        std::back_inserter(out.dropLinks));
    std::set_difference(isLinked.begin(), isLinked.end(), wasLinked.begin(), wasLinked.end(),
                        std::back_inserter(out.addLinks));
    return out;
}

// A file of an older layout has rows without keys or links: they are written once, under the
// file's write lock, in batches so that a large store is never held whole.
bool Store::upgradeFormat(Database& db, std::string& error) {
    if (db.format() >= kStoreFormat) return true;
    if (!db.begin(error)) return false;
    auto fail = [&] {
        db.rollback();
        return false;
    };
    std::optional<World> w;
    Stamp st;
    if (db.format() >= kStoreFormat) { // another process did it while this one waited
        db.rollback();
        return true;
    }
    if (!db.world(w, st, error)) return fail();
    // keysOf takes domains from world.ncs, so the file's world stands in for the memory's while
    // the rows are read, and the memory's is swapped back before returning.
    World saved = std::move(world);
    world = w ? std::move(*w) : World();
    IndexChanges batch;
    auto flush = [&] {
        bool ok = db.write({}, {}, {}, batch, nullptr, st, error);
        batch = {};
        return ok;
    };
    bool ok = db.eachObject(
        [&](Object&& o) {
            IndexChanges one = indexChanges(nullptr, &o);
            batch.addKeys.insert(batch.addKeys.end(), one.addKeys.begin(), one.addKeys.end());
            batch.addLinks.insert(batch.addLinks.end(), one.addLinks.begin(), one.addLinks.end());
            // Writes the batch every 50000 keys so that it stays bounded in size.
            return batch.addKeys.size() < 50000 || flush();
        },
        error);
    world = std::move(saved);
    // The last batch, the format mark and all earlier batches commit together, so any failure
    // leaves the file in its old layout.
    if (!ok || !flush() || !db.setFormat(error) || !db.commit(error)) return fail();
    return true;
}

} // namespace embedded
