#pragma once
// The objects of the world with their indexes (DN, GUID, SID, sAMAccountName per domain,
// userPrincipalName, children, member back links), changed only through a Transaction that
// either commits to the persistent file or restores everything it touched. Other processes
// may share the file. Each operation reads through a connection and snapshot of its own
// (Reading), after bringing the memory to that snapshot (refresh()); a writer takes the
// file's write lock on the writer's connection (lockFile(), which may wait for another
// process and so comes before the in-process lock), then catchUpToWrite() under the
// exclusive hold, so ids, RIDs and uniqueness are decided against everything committed.
#include "platform/embedded/ids.h"
#include "platform/embedded/model.h"
#include "platform/embedded/persist.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace embedded {

// How the file keys names: ASCII lowered; per domain, behind the domain's index.
std::string folded(std::string_view text);
std::string inDomainKey(int domain, std::string_view text);
// The SID of a user's primary group.
std::optional<std::string> primaryGroupSid(Object const& o);

class Store {
public:
    World world;

    // Objects are found by id or key. A store in memory holds them all; a store on a file holds
    // what its operations read (see Reading) and reads the rest on use, so opening it costs the
    // same whatever its size. A pointer handed out stays valid until the hold ends.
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
    // The object's parent, or nullptr at the top. A parent whose name is not shorter (a parent
    // cycle in a damaged file) is damage: the operation fails instead of walking round.
    Object const* parentOf(Object const& o) const;
    // In id order.
    std::vector<ObjId> children(ObjId id) const;
    bool hasChildren(ObjId id) const;
    // The groups linking `id` as a member, in id order.
    std::vector<ObjId> memberOf(ObjId id) const;
    // The users whose primary group has this SID.
    std::vector<ObjId> primaryGroupOf(std::string const& groupSid) const;
    ObjId nextId() { return ++stamp_.lastId; }

    // Update sequence numbers: every commit takes the next number of the store's one counter
    // (the file's revision, so processes sharing a file share it) and gives it to the objects it
    // writes as their uSNChanged; a deletion moves the counter but leaves no object behind.
    int64_t highestCommittedUsn() const { return stamp_.rev; } // under a hold
    // The store's invocationId (16 bytes): the file's, or one per store in memory.
    std::string const& invocationId() const { return invocationId_; }
    // The objects whose uSNChanged lies in [from, to], in id order.
    std::vector<ObjId> writtenBetween(int64_t from, int64_t to) const;

    // Persistence: attach a file (its world, not its objects) or stay in memory.
    bool open(std::string const& path, std::string& error);
    bool persistent() const { return !path_.empty(); }
    // How many read objects a file's store keeps between operations.
    void setCacheLimit(size_t objects) { cacheLimit_ = objects; }

    // An operation's reads of a file's store: one snapshot on a connection of its own, so
    // every object it reads is of one revision, the revision this memory is at. A read that
    // fails is kept as the operation's error, never taken for an absent object.
    class Reading {
    public:
        explicit Reading(Store const& store, bool writer = false);
        ~Reading();
        Reading(Reading const&) = delete;
        Reading& operator=(Reading const&) = delete;
        // Starts the snapshot: false when the file cannot be read.
        bool begin(int64_t& rev);
        void end(); // ends the snapshot (the connection stays for the next begin)
        bool ok() const { return error_.empty(); }
        std::string const& error() const { return error_; }
        void fail(std::string const& error); // the first failure is kept

    private:
        friend class Store;
        Database* db() { return db_; }
        Store const& store_;
        std::unique_ptr<Database> leased_;
        Database* db_ = nullptr;
        Reading* outer_ = nullptr;
        std::string error_;
    };
    // Whether the memory is at the revision `rev` (read in a snapshot) and holds no more than
    // it should. Safe under a shared hold.
    bool current(int64_t rev) const;
    bool newerThan(int64_t rev) const { return stamp_.rev > rev; } // under a hold
    // Brings the memory to `reading`'s snapshot and sheds read objects beyond the limit
    // (exclusive hold).
    bool refresh(Reading& reading, std::string& error);
    // The writer's side, one writer at a time: the file's write lock, then (exclusive hold)
    // what others committed before it; endWrite() releases the file (rolling back what was
    // not committed).
    bool lockFile(std::string& error);
    bool catchUpToWrite(std::string& error);
    void endWrite();
    // A fresh world is built in memory and written in one transaction, so a failed build
    // leaves the file empty; the caller holds the write lock across both.
    std::unique_ptr<Database> detach();
    bool attachAndWriteAll(std::unique_ptr<Database> db, std::string& error);

    class Transaction {
    public:
        explicit Transaction(Store& s);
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
        friend class Store;
        void rollback();
        Store& store_;
        std::map<ObjId, std::optional<Object>> before_; // nullopt: created here
        std::optional<World> worldBefore_;
        bool done_ = false;
        bool unreadable_ = false; // an object to edit could not be read: edits go to scratch_
        Object scratch_;
    };

private:
    friend class Transaction;
    void index(Object const& o) const;
    void unindex(Object const& o) const;
    bool isDomainLocalSid(Object const& o, int domain) const;
    bool catchUp(Database& db, std::string& error);
    void forgetAll();       // drops every read object (exclusive hold)
    bool overLimit() const; // under cacheMutex_ or a hold
    void shed();            // what is over the limit (exclusive hold)

    // Keys and links as the file keeps them (store_keys.cpp).
    std::vector<KeyRow> keysOf(Object const& o) const;
    IndexChanges indexChanges(Object const* before, Object const* after) const;
    bool upgradeFormat(Database& db, std::string& error);

    // Reads on use (store_reads.cpp).
    bool onFile() const { return db_ != nullptr; }
    Reading* reading() const; // this thread's, for this store
    bool read(std::function<bool(Database&, std::string&)> const& r) const;
    Object const* cached(ObjId id) const;
    Object const* keep(Object o) const; // the copy kept, which may be another thread's
    template <class Index, class IndexKey, class FileKey>
    Object const* lookup(Index const& index, IndexKey const& key, KeyKind kind,
                         FileKey const& fileKey) const;
    Object const* find(KeyKind kind, std::string const& key) const;
    Object const* touchedNow(ObjId id, bool& touched) const;
    using IdQuery = std::function<bool(Database&, std::vector<ObjId>&, std::string&)>;
    std::vector<ObjId> idsFromFile(IdQuery const& query) const;
    // The same, kept until anything changes.
    using IdLists = std::unordered_map<ObjId, std::vector<ObjId>>;
    std::vector<ObjId> keptIds(IdLists& kept, ObjId id, IdQuery const& query) const;
    // Children are read with their rows: whoever asks for them reads them next.
    std::vector<ObjId> childrenFromFile(ObjId id) const;
    std::unique_ptr<Database> lease(std::string& error) const;
    void giveBack(std::unique_ptr<Database> db) const;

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

    // In memory: every object. On a file: those read since the memory was last shed, which
    // readers under a shared hold add to (guarded by cacheMutex_); nothing is removed but
    // under the exclusive hold, so what an operation was handed stays.
    mutable std::unordered_map<ObjId, Object> objects_;
    mutable ExactIndex byKey_, byGuid_, bySid_;
    mutable FoldedIndex bySam_, byUpn_; // byUpn_ in no domain (-1)
    mutable DomainIndex byFsp_;
    // On a file: children and groups read since anything last changed.
    mutable IdLists childrenRead_, memberOfRead_;
    mutable std::shared_mutex cacheMutex_;
    // In memory only; a file answers these itself.
    mutable std::unordered_map<ObjId, std::set<ObjId>> children_;
    mutable std::unordered_map<ObjId, std::vector<ObjId>> memberOf_;
    Transaction* txn_ = nullptr; // the open write's, whose objects the file does not show yet
    size_t cacheLimit_ = 131072;
    Stamp stamp_; // the file's state this memory reflects
    std::string path_;
    std::string invocationId_ = newGuid();
    std::unique_ptr<Database> db_; // the writer's connection
    mutable std::mutex poolMutex_;
    mutable std::vector<std::unique_ptr<Database>> idle_; // readers' connections not in use
};

} // namespace embedded
