#pragma once
// OrvGroup: the one routine every directory operation binds its objects through, and the
// expansion of one group through its nesting on the worker pool. An expansion reads the
// group's "member" values in ranges and what it needs of each range's members in one search,
// classifies them in parallel sub-blocks (users, security groups, foreign security
// principals) and expands each nested group once as a child
// OrvGroup; the top group of an expansion holds what is shared: the groups already seen, the
// users reached, the foreign principals met and the count of work still to do.
#include "directory/group_members.h"
#include "directory/thread_factory.h"
#include "platform/ads/adsi.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/sync.h"

#include <orvlib/OrvExpandedUser.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class OrvInstanceCredentials;

class OrvGroup {
public:
    // Binds `dnEx` (or the object with `guid` in its domain) for `iid`: through a known
    // controller of `serverDnEx`'s domain first, then serverless. Returns the last platform
    // result, or E_FAIL.
    static HRESULT getAdObject(OrvInstanceCredentials* instance, IID iid, ComPtr<IUnknown>& out,
                               OrvString const& dnEx, OrvString const* guid = nullptr,
                               OrvString const* serverDnEx = nullptr);

    template <class I>
    static HRESULT getAdObject(OrvInstanceCredentials* instance, ComPtr<I>& out,
                               OrvString const& dnEx, OrvString const* guid = nullptr,
                               OrvString const* serverDnEx = nullptr) {
        ComPtr<IUnknown> any;
        HRESULT hr = getAdObject(instance, I::kIid, any, dnEx, guid, serverDnEx);
        out = hr < 0 ? nullptr : std::dynamic_pointer_cast<I>(any);
        return hr;
    }

    // Whether `memberDn` is a direct member of the group (nesting is not followed).
    static OrvStatus isSGMember(OrvString const& groupDn, OrvString const& memberDn,
                                OrvInstanceCredentials* instance, bool& member);

    // ---- Expansion ----
    static constexpr DWORD kDefaultBlockSize = 512;
    static constexpr DWORD kDefaultSmallBlockSize = 64;
    static constexpr DWORD kUserInfoWaitMs = 120000;

    // A top group to expand: `groupNumber` is the product group's number, given to every user
    // it reaches; `kindName` names it in the log ("CONFIG_ROOT", ...); values are read in
    // ranges of `blockSize` and classified in sub-blocks of `smallBlockSize`.
    static std::shared_ptr<OrvGroup> NewExpansion(OrvString const& dn, DWORD groupNumber,
                                                  char const* kindName,
                                                  OrvInstanceCredentials* instance,
                                                  DWORD blockSize = kDefaultBlockSize,
                                                  DWORD smallBlockSize = kDefaultSmallBlockSize);
    virtual ~OrvGroup();
    OrvGroup(OrvGroup const&) = delete;
    OrvGroup& operator=(OrvGroup const&) = delete;

    // Before Start: a group (a linked product group) this expansion must not expand.
    void InsertGroupIntoTopGroupCache(OrvString const& dn, bool& inserted);
    // Queues the group-retrieval request on the pool; false when the pool cannot take it.
    bool Start();
    // Signalled when nothing of the expansion is left to do.
    HANDLE FinishedEvent() const { return m_eventFinished; }
    // Waits for several expansions together, in groups of the platform's wait limit.
    static DWORD WaitForChildThreads(std::vector<std::shared_ptr<OrvGroup>> const& groups,
                                     DWORD timeoutMs);

    // After the expansion finished: its failures (an empty status when it read everything),
    // the users it reached (by GUID) and the foreign principals it could not resolve.
    OrvStatus Status() const;
    std::vector<OrvExpandedUser> Users() const;
    std::vector<OrvString> OrphanedFsps() const;
    // What the answer depends on: the groups it saw (upper-case DNs, the pre-seeded ones
    // included) and the primary group tokens (domain DN, RID) of the groups it read.
    std::set<std::string> GroupsSeen() const;
    std::set<std::pair<std::string, int>> PrimaryTokens() const;
    // Frees the child groups of a finished expansion ("Clearing %d child objects").
    void FreeChildren();

    // ---- The work items' steps ----
    void GetObjectsOfGroupFromAdEx();
    OrvStatus ProcessTeskGroup();
    // `known`: what the group's member search read of the members, when it ran.
    void ProcessSubBlockWorkItem(std::vector<OrvString> const& block, bool primaryMembers,
                                 std::shared_ptr<MemberFactsMap const> const& known);
    void ProcessUserInfoQueue();

    OrvString const& DnPath() const { return m_dnPath; }

private:
    OrvGroup(OrvString const& dn, OrvGroup* parent, OrvGroup* top, DWORD groupNumber,
             char const* kindName, OrvInstanceCredentials* instance, DWORD blockSize,
             DWORD smallBlockSize);
    static std::shared_ptr<OrvGroup> AllocateOrvGroup(OrvString const& dn, OrvGroup* parent);

    // Hands values of the group to sub-block work items of the small block size.
    void ProcessSubBlock(std::vector<OrvString> values, bool primaryMembers,
                         std::shared_ptr<MemberFactsMap const> known = nullptr);
    // What one search reads of `members` (a range of the group's); null when it failed.
    std::shared_ptr<MemberFactsMap const> SearchMembers(std::vector<OrvString> const& members);
    // What the sub-block needs of one member: from the search when it read it, else bound.
    bool MemberOf(OrvString const& dn, MemberFactsMap const* known, MemberFacts& out);
    // The users whose primary group is one of the expanded groups (the directory never lists
    // them as members), once every group has been read.
    void ProcessPrimaryGroupMembers();
    HRESULT SearchPrimaryMembers(OrvString const& domainDn, std::map<int, OrvGroup*> const& groups,
                                 std::map<OrvGroup*, std::vector<OrvString>>& out);
    OrvGroup* AddChild(OrvString const& dn, bool foreign);
    void StartChildThreads(std::vector<OrvGroup*> const& children);
    void AddFsp(OrvString const& dn);
    void AddUserToQueue(OrvExpandedUser user);
    bool PopFromUsersQueue(OrvExpandedUser& user);
    bool Queue(OrvWorkItem::Kind kind, OrvGroup* group, std::vector<OrvString> block = {},
               bool primaryMembers = false, std::shared_ptr<MemberFactsMap const> known = nullptr);
    void Fail(HRESULT hr, OrvString const& text, OrvString const& dn);
    // The stop flag ended work of the expansion: what it hands back is not whole.
    void FailStopped();
    std::vector<OrvString> PathFromTop() const;

    // Counting of the expansion's queued work, kept by the top group.
    void ItemQueued();
    void ItemDone();
    friend class OrvGroupWorkItem;

    OrvString const m_dnPath;
    OrvGroup* const m_parent;
    OrvGroup* const m_pTopGroup; // this group for a top group
    int const m_level;
    // Set for a top group and copied by its children.
    DWORD const m_groupNumber;
    std::string const m_kindName;
    OrvInstanceCredentials* const m_instance;
    DWORD const m_blockSize;
    DWORD const m_smallBlockSize;
    // Reached through a foreign principal (itself or a group above it); set before it is queued.
    bool m_throughForeign = false;

    Mutex m_mutexProtectChildren;
    std::vector<std::shared_ptr<OrvGroup>> m_children GUARDED_BY(m_mutexProtectChildren);

    // The rest is used on the top group only.
    std::weak_ptr<OrvGroup> m_self;
    Mutex m_mutexProtectGroups;
    std::set<std::string> m_groupsSeen GUARDED_BY(m_mutexProtectGroups); // upper-case DNs
    Mutex m_hMutexFsp;
    std::vector<OrvString> m_fsps GUARDED_BY(m_hMutexFsp);
    Mutex m_hMutexQueueUsers;
    std::deque<OrvExpandedUser> m_queueUsers GUARDED_BY(m_hMutexQueueUsers);
    std::size_t m_queueUsersHighWaterMark GUARDED_BY(m_hMutexQueueUsers) = 0;
    bool m_userInfoQueued GUARDED_BY(m_hMutexQueueUsers) = false;
    std::map<std::string, OrvExpandedUser> m_users GUARDED_BY(m_hMutexQueueUsers); // by GUID
    Mutex m_mutexWorkItems;
    unsigned m_pendingItems GUARDED_BY(m_mutexWorkItems) = 0;
    // primaryGroupToken of each group read, and whether their users have been looked up.
    // Keyed by domain DN and token: a token is a RID, unique only within its domain.
    std::map<std::pair<std::string, int>, OrvGroup*> m_primaryTokens GUARDED_BY(m_mutexWorkItems);
    bool m_primaryPhase GUARDED_BY(m_mutexWorkItems) = false;
    bool m_dropped GUARDED_BY(m_mutexWorkItems) = false; // a tear-down dropped some of its work
    bool m_started GUARDED_BY(m_mutexWorkItems) = false;
    OrvStatus m_status GUARDED_BY(m_mutexWorkItems);
    int m_blocks GUARDED_BY(m_mutexWorkItems) = 0;
    HANDLE m_eventUserInfoThreadFinished = nullptr; // manual reset; set while none is running
    HANDLE m_eventFinished = nullptr;               // manual reset
};
