#pragma once
// The objects of the world with their indexes (DN, GUID, SID, sAMAccountName per domain,
// userPrincipalName, children, member back links), changed only through a Transaction that
// either commits to the persistent file or restores everything it touched. Other processes
// may share the file. Two connections: readers catch up through one (refresh() when
// stale()); a writer takes the file's write lock on the other (lockFile(), which may wait
// for another process and so comes before the in-process lock), then catchUpToWrite() under
// the exclusive hold, so ids, RIDs and uniqueness are decided against everything committed.
#include "platform/embedded/model.h"
#include "platform/embedded/persist.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace embedded {

class Store {
public:
    World world;

    Object const* get(ObjId id) const;
    Object const* byDn(std::string_view dn) const; // any DN text; nullptr if absent or malformed
    Object const* byKey(std::string const& key) const;
    Object const* byGuid(std::string const& guid) const;
    Object const* bySid(std::string const& sid) const;
    Object const* bySam(int domain, std::string_view sam) const;
    Object const* byUpn(std::string_view upn) const;
    // Objects whose SID is not of their own domain (foreign principals, BUILTIN groups)
    // exist once per domain and are found here, not by bySid.
    Object const* bySidIn(int domain, std::string const& sid) const;
    std::set<ObjId> const& children(ObjId id) const;
    // The groups linking `id` as a member, in id order (a sorted array: an object is in few
    // groups, and a hundred thousand sets would cost more than the links).
    std::vector<ObjId> const& memberOf(ObjId id) const;
    std::unordered_map<ObjId, Object> const& all() const { return objects_; }
    size_t size() const { return objects_.size(); }
    ObjId nextId() { return ++stamp_.lastId; }

    // Persistence: attach a file (loads what it holds) or stay in memory.
    bool open(std::string const& path, std::string& error);
    bool persistent() const { return reader_ != nullptr; }
    // Has anyone committed since the last refresh? Safe under a shared hold.
    bool stale() const;
    // Loads what others committed (exclusive hold).
    bool refresh(std::string& error);
    // The writer's side, one writer at a time: the file's write lock, then (exclusive hold)
    // what others committed before it; endWrite() releases the file (rolling back what was
    // not committed).
    bool lockFile(std::string& error);
    bool catchUpToWrite(std::string& error);
    void endWrite();
    // A fresh world is built in memory and written in one transaction, so a failed build
    // leaves the file empty; the caller holds the write lock across both.
    std::unique_ptr<Database> detach() { return std::move(db_); }
    bool attachAndWriteAll(std::unique_ptr<Database> db, std::string& error);

    class Transaction {
    public:
        explicit Transaction(Store& s) : store_(s) {}
        ~Transaction(); // rolls back unless committed
        Transaction(Transaction const&) = delete;
        Transaction& operator=(Transaction const&) = delete;

        Object& edit(ObjId id); // the object, taken out of the indexes until commit
        Object& create(Object obj);
        void erase(ObjId id);
        World& editWorld();
        // Indexes the touched objects and writes them in one SQLite transaction. On failure
        // everything is restored and the error text is returned.
        bool commit(std::string& error);

    private:
        void rollback();
        Store& store_;
        std::map<ObjId, std::optional<Object>> before_; // nullopt: created here
        std::optional<World> worldBefore_;
        bool done_ = false;
    };

private:
    friend class Transaction;
    void index(Object const& o);
    void unindex(Object const& o);
    bool isDomainLocalSid(Object const& o, int domain) const;
    void install(World w, std::unordered_map<ObjId, Object> objects); // replaces everything
    bool reload(Database& db, std::string& error);
    bool catchUp(Database& db, std::string& error);

    // The indexes' keys view the indexed object's own strings, so an object is indexed only
    // where it lives in objects_, and unindexed before it changes, moves or goes.
    struct InDomain {
        int domain;
        std::string_view text;
    };
    struct ExactHash {
        size_t operator()(InDomain const& k) const;
        bool operator()(InDomain const& a, InDomain const& b) const;
    };
    struct FoldedHash { // ASCII case-insensitive, as names are matched
        size_t operator()(InDomain const& k) const;
        bool operator()(InDomain const& a, InDomain const& b) const;
    };
    using ExactIndex = std::unordered_map<std::string_view, ObjId>;
    using DomainIndex = std::unordered_map<InDomain, ObjId, ExactHash, ExactHash>;
    using FoldedIndex = std::unordered_map<InDomain, ObjId, FoldedHash, FoldedHash>;

    std::unordered_map<ObjId, Object> objects_;
    ExactIndex byKey_, byGuid_, bySid_;
    FoldedIndex bySam_, byUpn_; // byUpn_ in no domain (-1)
    DomainIndex byFsp_;
    std::unordered_map<ObjId, std::set<ObjId>> children_;
    std::unordered_map<ObjId, std::vector<ObjId>> memberOf_;
    Stamp stamp_;                           // the file's state this memory reflects
    int64_t dataVersion_ = -1;              // the reader's data_version when stamp_ was read
    std::unique_ptr<Database> db_, reader_; // the writer's connection and the readers'
};

} // namespace embedded
