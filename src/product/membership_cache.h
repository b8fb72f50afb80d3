#pragma once
// The user cache of one product instance: who is reached by each product group, and what
// each answer depends on, so that a question can tell cheaply whether it is still right.
#include "product/directory_changes.h"
#include "product/tesk_group.h"

#include <orvlib/OrvExpandedUser.h>
#include <orvlib/OrvTeskInstance.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace product {

// One product group's expansion and what it read.
struct ExpansionResult {
    std::set<std::string> groupsSeen;                    // upper-case DNs
    std::set<std::pair<std::string, int>> primaryTokens; // (domain DN, RID)
    std::vector<OrvExpandedUser> users;
    // Reached into another domain or forest, or met a foreign principal no trust resolves:
    // that controller's changes are not seen here.
    bool elsewhere = false;
};

struct CachedUser {
    OrvUser user; // names as the expansion read them, and the four flags
    std::vector<OrvTeskGrant> grants;
};

// What every question reads; never changed once made (a refresh makes a new one).
struct Snapshot {
    Watermark mark;
    std::map<DWORD, ExpansionResult> expansions;       // by product group number
    std::unordered_map<std::string, CachedUser> users; // by GuidKey
    std::unordered_map<std::string, std::string> byDn; // upper-case DN -> GuidKey
    bool Has(DWORD mask) const;
    CachedUser const* FindDn(OrvString const& dn) const;
    CachedUser const* FindGuid(OrvString const& guid) const;
};

class MembershipCache {
public:
    MembershipCache(OrvString const& instanceDn, DWORD setting);
    ~MembershipCache();

    // Makes the cache right for the groups of `mask` as of now (see the file's notes) and
    // hands out the snapshot that answers. `creds` bind the reads of a refresh this call makes.
    OrvStatus Fresh(DWORD mask, std::shared_ptr<OrvInstanceCredentials> const& creds, bool force,
                    std::shared_ptr<Snapshot const>& out, bool* refreshed = nullptr);
    std::shared_ptr<Snapshot const> Current() const;
    void Clear();
    OrvTeskInstance::CacheStats Stats() const;

    // Names read from the directory for users the expansions left without them.
    bool Details(std::string const& guidKey, OrvUser& out) const;
    void KeepDetails(std::string const& guidKey, OrvUser const& user);

private:
    struct Outcome {
        std::uint64_t seq = 0;
        DWORD mask = 0;
        OrvStatus status;
        bool refreshed = false;
    };
    // One check and refresh, made outside the lock.
    OrvStatus Check(DWORD mask, std::shared_ptr<OrvInstanceCredentials> const& creds, bool force,
                    std::shared_ptr<Snapshot const> const& old,
                    std::shared_ptr<Snapshot const>& made, bool& refreshed);
    // The product groups of `mask` whose answers `changes` may have altered.
    DWORD Stale(Snapshot const& old, std::vector<ChangedObject> const& changes) const;
    OrvStatus Expand(DWORD numbers, std::shared_ptr<OrvInstanceCredentials> const& creds,
                     std::map<DWORD, ExpansionResult>& out);

    OrvString const m_instanceDn;
    OrvString const m_domainDn;
    DWORD const m_setting;
    OrvTeskGroup const m_setup;
    OrvTeskGroup const m_config;

    // "s_hMutexUsersInfo": the snapshot, the refresh in flight and the last outcome.
    mutable std::mutex m_lock;
    std::condition_variable m_done;
    std::shared_ptr<Snapshot const> m_snapshot;
    std::uint64_t m_started = 0; // checks begun
    bool m_inFlight = false;
    Outcome m_last;
    OrvTeskInstance::CacheStats m_stats;
    std::map<std::string, OrvUser> m_details;
};

} // namespace product
