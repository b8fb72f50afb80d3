// Expanding one group on the worker pool: the expansion's life, its work items, and the
// ranged reading of each group's members.
#include "directory/OrvGroup.h"

#include "directory/group_ranges.h"
#include "directory/text.h"
#include "directory/wait_all.h"
#include "platform/ads/dnutil.h"
#include "platform/win/winerror.h"
#include "runtime/expansions.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

// Log tag shared by ProcessTeskGroup and the member search.
char const* const kTeskTag = "OrvGroup::ProcessTeskGroup";
// Page size of each primary-group member search.
constexpr DWORD kPrimaryPageSize = 1000;
// Most primaryGroupID clauses in one filter: 250 tokens take three searches, of 100, 100 and 50.
constexpr int kPrimaryTokensPerSearch = 100;
constexpr DWORD kErrorOperationAborted = 995; // ERROR_OPERATION_ABORTED

} // namespace

// A step of one expansion on the pool. It keeps the expansion alive while queued or running,
// and its end, run or dropped, counts the expansion's work down.
class OrvGroupWorkItem final : public OrvWorkItem {
public:
    // m_top is a shared owner, so the expansion outlives every item that is queued or running.
    OrvGroupWorkItem(Kind kind, std::shared_ptr<OrvGroup> top, OrvGroup* group,
                     std::vector<OrvString> block, bool primaryMembers,
                     std::shared_ptr<MemberFactsMap const> known)
        : m_kind(kind), m_top(std::move(top)), m_group(group), m_block(std::move(block)),
          m_primaryMembers(primaryMembers), m_known(std::move(known)) {}
    // Runs for every item, run or dropped. A dropped item marks the group stopped and sets
    // m_dropped before ItemDone, so ItemDone sees the flag and starts no primary phase.
    ~OrvGroupWorkItem() override {
        // Dropped by a tear-down before it ran: the expansion is not whole.
        if (!m_ran) {
            m_group->FailStopped();
            MutexGuard guard(m_top->m_mutexWorkItems);
            m_top->m_dropped = true;
        }
        m_top->ItemDone();
    }

    Kind kind() const override { return m_kind; }
    // The path reported for the item is its group's DN.
    OrvString const& path() const override { return m_group->DnPath(); }
    void Run() override {
        // m_ran is set before the step, so an item whose step throws is not counted as dropped;
        // Run records its failure through Fail.
        m_ran = true;
        try {
            Step();
        } catch (...) {
            // What the step left undone is lost: the expansion is not whole.
            m_group->Fail(E_UNEXPECTED, OrvString("Group expansion work ended by an error"),
                          m_group->DnPath());
            // The exception is rethrown after it has been recorded on the expansion.
            throw;
        }
    }

private:
    void Step() {
        // GroupRetrieval and SubBlock work on the item's group; UserInfo and PrimaryGroupMembers
        // work on the top group.
        switch (m_kind) {
        case Kind::GroupRetrieval:
            m_group->GetObjectsOfGroupFromAdEx();
            break;
        case Kind::SubBlock:
            m_group->ProcessSubBlockWorkItem(m_block, m_primaryMembers, m_known);
            break;
        case Kind::UserInfo:
            m_top->ProcessUserInfoQueue();
            break;
        case Kind::PrimaryGroupMembers:
            m_top->ProcessPrimaryGroupMembers();
            break;
        }
    }

    Kind const m_kind;
    std::shared_ptr<OrvGroup> const m_top;
    OrvGroup* const m_group; // owned by the expansion's tree, which m_top keeps
    std::vector<OrvString> const m_block;
    bool const m_primaryMembers;
    std::shared_ptr<MemberFactsMap const> const m_known;
    // Tells the destructor whether Run was entered.
    bool m_ran = false;
};

// A group without a top is its own top. Its level is the parent's plus one, or 0 at the root. Zero
// block sizes take the defaults, and a null kind name becomes "UNKNOWN".
OrvGroup::OrvGroup(OrvString const& dn, OrvGroup* parent, OrvGroup* top, DWORD groupNumber,
                   char const* kindName, OrvInstanceCredentials* instance, DWORD blockSize,
                   DWORD smallBlockSize)
    : m_dnPath(dn), m_parent(parent), m_pTopGroup(top ? top : this),
      m_level(parent ? parent->m_level + 1 : 0), m_groupNumber(groupNumber),
      m_kindName(kindName ? kindName : "UNKNOWN"), m_instance(instance),
      m_blockSize(blockSize ? blockSize : kDefaultBlockSize),
      m_smallBlockSize(smallBlockSize ? smallBlockSize : kDefaultSmallBlockSize) {
    // Only a root group creates events. Both are manual-reset: the user-info event starts
    // signalled and the finished event starts unsignalled.
    if (!parent) {
        m_eventUserInfoThreadFinished = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        m_eventFinished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
}

OrvGroup::~OrvGroup() {
    // Children are freed first. Each handle is closed only if it was created.
    FreeChildren();
    if (m_eventUserInfoThreadFinished) CloseHandle(m_eventUserInfoThreadFinished);
    if (m_eventFinished) CloseHandle(m_eventFinished);
}

std::shared_ptr<OrvGroup> OrvGroup::NewExpansion(OrvString const& dn, DWORD groupNumber,
                                                 char const* kindName,
                                                 OrvInstanceCredentials* instance, DWORD blockSize,
                                                 DWORD smallBlockSize) {
    std::shared_ptr<OrvGroup> top(new OrvGroup(dn, nullptr, nullptr, groupNumber, kindName,
                                               instance, blockSize, smallBlockSize));
    // The weak self lets Queue lock the expansion. A group not made here has no m_self, and its
    // Queue returns false.
    top->m_self = top;
    return top;
}

std::shared_ptr<OrvGroup> OrvGroup::AllocateOrvGroup(OrvString const& dn, OrvGroup* parent) {
    constexpr int kTries = 5;
    // Up to five tries on std::exception; null after the fifth. A child takes the parent's top,
    // number, kind, instance and block sizes.
    for (int tries = 1; tries <= kTries; ++tries) {
        try {
            return std::shared_ptr<OrvGroup>(new OrvGroup(
                dn, parent, parent->m_pTopGroup, parent->m_groupNumber, parent->m_kindName.c_str(),
                parent->m_instance, parent->m_blockSize, parent->m_smallBlockSize));
        } catch (std::exception const& e) {
            LogError("OrvGroup::AllocateOrvGroup", "%s %s tries: %d/%d path: %s", "exception",
                     e.what(), tries, kTries, N(dn));
        }
    }
    return nullptr;
}

bool OrvGroup::Start() {
    OrvGroup* top = m_pTopGroup;
    // Only a top group that has its finished event can start.
    if (top != this || !m_eventFinished) return false;
    {
        MutexGuard guard(m_mutexWorkItems);
        // m_started is checked and set under the mutex, so a second Start returns false.
        if (m_started) return false;
        m_started = true;
    }
    BeginExpansion();
    bool inserted = false;
    // The root's DN goes into the top group's cache before any work is queued.
    InsertGroupIntoTopGroupCache(m_dnPath, inserted);
    // Counted as one item until the first is queued, so the count cannot reach zero early.
    ItemQueued();
    // Queue counts its own item. The extra count held around it is released by the ItemDone below,
    // which can end the expansion if nothing was queued.
    bool queued = Queue(OrvWorkItem::Kind::GroupRetrieval, this);
    ItemDone();
    return queued;
}

void OrvGroup::ItemQueued() {
    OrvGroup* top = m_pTopGroup;
    // The count always lives on the top group, under its mutex, whichever group calls.
    MutexGuard guard(top->m_mutexWorkItems);
    ++top->m_pendingItems;
}

void OrvGroup::ItemDone() {
    OrvGroup* top = m_pTopGroup;
    bool finished = false, primaryPhase = false;
    {
        MutexGuard guard(top->m_mutexWorkItems);
        // When the count reaches zero, either the primary phase starts once or the expansion
        // finishes.
        if (--top->m_pendingItems == 0) {
            // Every group has been read: their primary members next, then the end. Not after
            // the stop flag or dropped work: a tear-down dropping items must not queue more.
            if (!top->m_primaryPhase && !top->m_primaryTokens.empty() && !top->m_dropped &&
                !OrvThreadFactory::StopRequested()) {
                top->m_primaryPhase = true;
                // Example: the last read ends and the count goes 1→0; the phase takes it to 1,
                // Queue to 2, ItemDone to 1. When the primary item ends, it reaches 0 again and,
                // since the phase has already run, the expansion finishes.
                top->m_pendingItems = 1; // held until the phase is queued
                primaryPhase = true;
            } else {
                finished = true;
            }
        }
    }
    if (primaryPhase) {
        top->Queue(OrvWorkItem::Kind::PrimaryGroupMembers, top);
        top->ItemDone();
        return;
    }
    if (finished) {
        // The event is signalled outside the mutex, then EndExpansion runs.
        SetEvent(top->m_eventFinished);
        EndExpansion();
    }
}

bool OrvGroup::Queue(OrvWorkItem::Kind kind, OrvGroup* group, std::vector<OrvString> block,
                     bool primaryMembers, std::shared_ptr<MemberFactsMap const> known) {
    // If the expansion is already gone, nothing is counted or queued.
    std::shared_ptr<OrvGroup> top = m_pTopGroup->m_self.lock();
    if (!top) return false;
    // The item is counted before it is handed over, so a fast run cannot take the count to zero
    // first.
    ItemQueued();
    auto item = std::make_shared<OrvGroupWorkItem>(kind, std::move(top), group, std::move(block),
                                                   primaryMembers, std::move(known));
    if (OrvThreadFactory::QueueClientThread(std::move(item))) return true;
    // A refused item is recorded on the expansion's status and false is returned.
    Fail(E_FAIL, OrvString("Cannot queue group expansion work"), group->m_dnPath);
    return false;
}

void OrvGroup::Fail(HRESULT hr, OrvString const& text, OrvString const& dn) {
    OrvGroup* top = m_pTopGroup;
    // Failures from every group land in the top group's one status, under the work mutex, so they
    // pile up.
    MutexGuard guard(top->m_mutexWorkItems);
    top->m_status.isError(hr);
    top->m_status.appendText(text, dn);
}

void OrvGroup::FailStopped() {
    // ERROR_OPERATION_ABORTED as an HRESULT, with this group's DN.
    Fail(HRESULT_FROM_WIN32(kErrorOperationAborted), OrvString("die command received"), m_dnPath);
}

std::vector<OrvString> OrvGroup::PathFromTop() const {
    std::vector<OrvString> path;
    // Walks up through the parents, inserting each at the front: root R, child A and then this
    // group B give [R, A, B].
    for (OrvGroup const* g = this; g; g = g->m_parent)
        path.insert(path.begin(), g->m_dnPath);
    return path;
}

void OrvGroup::GetObjectsOfGroupFromAdEx() {
    char const* const tag = "OrvGroup::GetObjectsOfGroupFromAdEx";
    // COM is initialised on the worker thread before binding.
    OrvThread::InitComEx(tag);
    unsigned long mark = InitLogTime();
    // The returned status is not used here, because the failures are already recorded through
    // Fail.
    ProcessTeskGroup();
    // The counts below are read one mutex at a time for logging only, so together they need not be
    // consistent.
    int children, blocks;
    {
        MutexGuard guard(m_mutexProtectChildren);
        children = static_cast<int>(m_children.size());
    }
    {
        MutexGuard guard(m_pTopGroup->m_mutexWorkItems);
        blocks = m_pTopGroup->m_blocks;
    }
    int fsps;
    {
        MutexGuard guard(m_pTopGroup->m_hMutexFsp);
        fsps = static_cast<int>(m_pTopGroup->m_fsps.size());
    }
    int groups;
    {
        MutexGuard guard(m_pTopGroup->m_mutexProtectGroups);
        groups = static_cast<int>(m_pTopGroup->m_groupsSeen.size());
    }
    LogInfo(tag, "%s children: %d fsp: %d groups: %d blocks: %d DnPath: %s",
            m_pTopGroup->m_kindName.c_str(), children, fsps, groups, blocks, N(m_dnPath));
    // The user count is read only when logging is on.
    if (IsLog()) {
        int users;
        {
            MutexGuard guard(m_pTopGroup->m_hMutexQueueUsers);
            users = static_cast<int>(m_pTopGroup->m_users.size());
        }
        LogTime(mark, tag,
                "Sub-Group thread time children: %d users: %d groups: %d blocks: %d DnPath: %s",
                children, users, groups, blocks, N(m_dnPath));
    }
}

OrvStatus OrvGroup::ProcessTeskGroup() {
    OrvStatus status;
    unsigned long mark = InitLogTime();
    LogDebug(kTeskTag, "Calling OrvGroup::getAdObject() for group: %s", N(m_dnPath));
    ComPtr<IDirectoryObject> group;
    // The group is bound as IDirectoryObject with the instance credentials.
    HRESULT hr = getAdObject(m_instance, group, m_dnPath);
    // A success code with no object is treated as E_FAIL.
    if (hr < 0 || !group) {
        LogError(kTeskTag,
                 "Returned OrvGroup::getAdObject(IID_IDirectoryObject FAILED to bind for dn: %s",
                 N(m_dnPath));
        status.isError(hr < 0 ? hr : E_FAIL);
        status.appendText(OrvString("Cannot see SecurityGroup members; no bind to object"),
                          m_dnPath);
        // The failure is also recorded on the expansion, because the work item ignores this return
        // value.
        Fail(hr < 0 ? hr : E_FAIL, OrvString("Cannot see SecurityGroup members; no bind to object"),
             m_dnPath);
        return status;
    }
    // low is the first index of the next member range.
    DWORD low = 0;
    int total = 0, times = 0, dispatched = 0;
    int primaryGroupToken = 0;
    for (;;) {
        if (OrvThreadFactory::StopRequested()) {
            LogInfo(kTeskTag, "die command received");
            LogInfo(kTeskTag, "Terminating User Info Thread");
            // Before returning, the user-info thread's event is waited on for at most
            // kUserInfoWaitMs.
            WaitForSingleObject(m_pTopGroup->m_eventUserInfoThreadFinished, kUserInfoWaitMs);
            status.isError(HRESULT_FROM_WIN32(kErrorOperationAborted));
            status.appendText(OrvString("die command received"), m_dnPath);
            FailStopped();
            return status;
        }
        MemberRange range;
        hr = ReadMemberRange(group, low, m_blockSize, kTeskTag, m_dnPath, range,
                             times == 0 ? &primaryGroupToken : nullptr);
        ++times;
        if (hr < 0) {
            status.isError(hr);
            status.appendText(OrvString("Cannot see SecurityGroup members"), m_dnPath);
            Fail(hr, OrvString("Cannot see SecurityGroup members"), m_dnPath);
            break;
        }
        // No range means the end. At low 0 that means the group has no members.
        if (!range.found) {
            if (low == 0) LogDebug(kTeskTag, "group has no members. DN: %s", N(m_dnPath));
            break;
        }
        // One member search per range serves all of its sub-blocks. Null makes each member get
        // bound on its own.
        std::shared_ptr<MemberFactsMap const> known = SearchMembers(range.values);
        LogDebug(kTeskTag, "Calling ProcessSubBlock()");
        total += static_cast<int>(range.values.size());
        // Rounded-up division: 1500 values in small blocks of 200 give 8 blocks.
        dispatched +=
            static_cast<int>((range.values.size() + m_smallBlockSize - 1) / m_smallBlockSize);
        ProcessSubBlock(std::move(range.values), false, known);
        LogDebug(kTeskTag, "Total attribute count: %d", total);
        if (range.last) break;
        // The next range starts after the last index read: a range ending at 1499 moves low to
        // 1500.
        low = range.high + 1;
    }
    // Users whose primary group this is are looked up once for the whole expansion.
    if (status.isOK() && primaryGroupToken != 0) {
        MutexGuard guard(m_pTopGroup->m_mutexWorkItems);
        m_pTopGroup->m_primaryTokens.emplace(
            std::make_pair(ads::DomainDnOf(N(m_dnPath)), primaryGroupToken), this);
    }
    char when[32];
    // The elapsed milliseconds are formatted for the summary line.
    std::snprintf(when, sizeof when, "%lu ms", InitLogTime() - mark);
    LogInfo(kTeskTag,
            "Dispatched blocks: %d totalItemCount: %d  blockSize: %d times: %d ( %s) group: %s",
            dispatched, total, static_cast<int>(m_blockSize), times, when, N(m_dnPath));
    return status;
}

void OrvGroup::ProcessPrimaryGroupMembers() {
    char const* const tag = "OrvGroup::ProcessPrimaryGroupMembers";
    OrvThread::InitComEx(tag);
    // After a stop request no search is made; the expansion is only marked stopped.
    if (OrvThreadFactory::StopRequested()) {
        FailStopped();
        return;
    }
    // A primary group ID is a RID of the user's own domain: one search per domain.
    std::map<std::string, std::map<int, OrvGroup*>> byDomain;
    {
        // The tokens are copied under the mutex and grouped by domain, so the searches run without
        // holding it.
        MutexGuard guard(m_mutexWorkItems);
        for (auto const& [key, group] : m_primaryTokens)
            byDomain[key.first][key.second] = group;
    }
    for (auto const& [domain, groups] : byDomain) {
        std::map<OrvGroup*, std::vector<OrvString>> members;
        // A failing domain is recorded and the remaining domains are still searched.
        HRESULT hr = SearchPrimaryMembers(OrvString(domain.c_str()), groups, members);
        if (hr < 0) {
            LogError(tag, "FAILED hr: 0x%X domain: %s", static_cast<unsigned>(hr), domain.c_str());
            Fail(hr, OrvString("Cannot find the users of a primary group"),
                 OrvString(domain.c_str()));
            continue;
        }
        for (auto& [group, dns] : members)
            group->ProcessSubBlock(std::move(dns), true);
    }
}

HRESULT OrvGroup::SearchPrimaryMembers(OrvString const& domainDn,
                                       std::map<int, OrvGroup*> const& groups,
                                       std::map<OrvGroup*, std::vector<OrvString>>& out) {
    ComPtr<IDirectorySearch> search;
    HRESULT hr = BindDomainSearch(m_instance, domainDn, kPrimaryPageSize, search);
    if (hr < 0) return hr;
    std::u16string attrs[] = {u"distinguishedName", u"primaryGroupID"};
    auto token = groups.begin();
    // Each pass builds an OR filter of up to kPrimaryTokensPerSearch tokens.
    while (token != groups.end()) {
        // Tokens are numbers: nothing from outside goes into the filter.
        std::string filter = "(|";
        for (int n = 0; n < kPrimaryTokensPerSearch && token != groups.end(); ++n, ++token)
            filter += "(primaryGroupID=" + std::to_string(token->first) + ")";
        filter += ")";
        ADS_SEARCH_HANDLE handle = 0;
        if ((hr = search->ExecuteSearch(OrvString(filter.c_str()).w_str(), attrs, 2, &handle)) < 0)
            return hr;
        // The loop ends at S_ADS_NOMORE_ROWS or at the first error.
        for (hr = search->GetFirstRow(handle); hr >= 0 && hr != S_ADS_NOMORE_ROWS;
             hr = search->GetNextRow(handle)) {
            ADS_SEARCH_COLUMN dn, id;
            // A row without a DN is skipped. A row without an ID frees only its DN column.
            if (search->GetColumn(handle, attrs[0], &dn) < 0) continue;
            if (search->GetColumn(handle, attrs[1], &id) >= 0) {
                if (!dn.pADsValues.empty() && !id.pADsValues.empty()) {
                    // The row's primaryGroupID is mapped back to its group; an ID missing from the
                    // map is ignored.
                    auto g = groups.find(static_cast<int>(id.pADsValues[0].Integer));
                    if (g != groups.end())
                        out[g->second].push_back(OrvString(dn.pADsValues[0].DNString));
                }
                search->FreeColumn(&id);
            }
            search->FreeColumn(&dn);
        }
        search->CloseSearchHandle(handle);
        // A row error stops the remaining batches, after the handle has been closed.
        if (hr < 0) return hr;
    }
    return S_OK;
}

std::shared_ptr<MemberFactsMap const>
OrvGroup::SearchMembers(std::vector<OrvString> const& members) {
    auto known = std::make_shared<MemberFactsMap>();
    HRESULT hr = SearchGroupMembers(m_instance, m_dnPath, members, *known);
    // On failure null is returned instead of a partial map.
    if (hr >= 0) return known;
    // Each member is then bound on its own, as the search would have left any it missed.
    LogInfo(kTeskTag, "member search FAILED hr: 0x%X group: %s", static_cast<unsigned>(hr),
            N(m_dnPath));
    return nullptr;
}

void OrvGroup::ProcessSubBlock(std::vector<OrvString> values, bool primaryMembers,
                               std::shared_ptr<MemberFactsMap const> known) {
    // Cuts the values into chunks: 450 values with a small block size of 200 give [0,200),
    // [200,400) and [400,450).
    for (size_t first = 0; first < values.size(); first += m_smallBlockSize) {
        size_t end = std::min(values.size(), first + m_smallBlockSize);
        std::vector<OrvString> block(values.begin() + static_cast<long>(first),
                                     values.begin() + static_cast<long>(end));
        {
            MutexGuard guard(m_pTopGroup->m_mutexWorkItems);
            // The block is counted before it is queued, even when queuing then fails.
            ++m_pTopGroup->m_blocks;
        }
        // Stops at the first refused item and drops the rest of the values. Queue has already
        // recorded the failure.
        if (!Queue(OrvWorkItem::Kind::SubBlock, this, std::move(block), primaryMembers, known))
            return;
    }
}

OrvStatus OrvGroup::Status() const {
    OrvGroup* top = m_pTopGroup;
    MutexGuard guard(top->m_mutexWorkItems);
    // Returns a copy of the top group's status, taken under its mutex.
    return top->m_status;
}

void OrvGroup::FreeChildren() {
    {
        // Work still queued or running refers to the children.
        MutexGuard guard(m_pTopGroup->m_mutexWorkItems);
        // While any work is pending, nothing is freed; the call only logs.
        if (m_pTopGroup->m_pendingItems != 0) {
            LogError("OrvGroup::FreeChildren", "expansion still running: %s", N(m_dnPath));
            return;
        }
    }
    std::vector<std::shared_ptr<OrvGroup>> children;
    {
        MutexGuard guard(m_mutexProtectChildren);
        if (m_children.empty()) return;
        // The children are swapped out under the mutex and released when the local vector goes out
        // of scope, outside the lock.
        children.swap(m_children);
    }
    LogDebug("OrvGroup::FreeChildren", "Clearing %d child objects",
             static_cast<int>(children.size()));
}

DWORD OrvGroup::WaitForChildThreads(std::vector<std::shared_ptr<OrvGroup>> const& groups,
                                    DWORD timeoutMs) {
    std::vector<HANDLE> events;
    // Null entries and groups without a finished event are skipped. When none is left,
    // WAIT_OBJECT_0 is returned at once.
    for (auto const& g : groups)
        if (g && g->m_eventFinished) events.push_back(g->m_eventFinished);
    if (events.empty()) return WAIT_OBJECT_0;
    // More than the platform's wait limit are waited for in groups, never refused.
    DWORD result = WaitForAllObjects(events, timeoutMs);
    LogInfo("OrvGroup::WaitForChildThreads", "%s count: %d", WaitResultName(result),
            static_cast<int>(events.size()));
    return result;
}
