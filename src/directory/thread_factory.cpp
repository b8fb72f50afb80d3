// The worker pool: creation, queueing, growth, the worker loop and tear-down.
#include "directory/thread_factory.h"

#include "directory/wait_all.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/no_destructor.h"
#include "runtime/ad_object_caches.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <deque>
#include <exception>
#include <vector>

// One generation of the pool. A worker left running by a tear-down keeps its generation, so
// it never touches the queue of a pool made after it.
struct OrvThreadPool {
    // Held only to push or pop one item; a plain lock, as no wait on it needs a time limit.
    Mutex s_hMutexWorkQueue;
    HANDLE s_hMutexFactories = nullptr;
    // Auto reset, set on every push: it wakes one idle worker per item, not all of them (a
    // worker drains the queue before it waits again).
    HANDLE workEvent = nullptr;
    std::atomic<bool> running{true};
    std::deque<std::shared_ptr<OrvWorkItem>> workQueue GUARDED_BY(s_hMutexWorkQueue);
    std::size_t popsSinceEmpty GUARDED_BY(s_hMutexWorkQueue) = 0;
    unsigned pushes GUARDED_BY(s_hMutexWorkQueue) = 0;
    // Guarded by s_hMutexFactories.
    std::vector<OrvThreadFactory*> factories;
    std::size_t highWaterMark = 0;
};

namespace {

char const* const kProcTag = "OrvThreadFactory::ThreadFactoryProc";

struct PoolRegistry {
    Mutex lock;
    std::shared_ptr<OrvThreadPool> current GUARDED_BY(lock);
    std::vector<OrvThreadFactory*> left GUARDED_BY(lock); // never deleted: still running
    std::vector<HANDLE> tearingDown GUARDED_BY(lock);     // threads a tear-down waits for
};

PoolRegistry& Registry() {
    static NoDestructor<PoolRegistry> registry; // reached during unload
    return *registry;
}

// The stop flag. Lowered only under its lock and only while no shutdown is under way, so a
// lowering that races a shutdown is ordered before the shutdown raises it.
struct StopFlag {
    Mutex lock;
    std::atomic<bool> raised{false};
};

StopFlag& Stop() {
    static NoDestructor<StopFlag> flag; // reached during unload
    return *flag;
}

// False (the flag stays up) while a shutdown is under way.
bool LowerStopFlag() {
    StopFlag& stop = Stop();
    MutexGuard guard(stop.lock);
    if (ShutdownUnderWay()) return false;
    stop.raised = false;
    return true;
}

std::atomic<std::size_t> g_workersEnded{0};

// The worker the calling thread runs, if it is one: workers queue on their own pool only.
thread_local OrvThreadFactory* t_worker = nullptr;

std::shared_ptr<OrvThreadPool> CurrentPool() {
    PoolRegistry& r = Registry();
    MutexGuard guard(r.lock);
    return r.current;
}

// Holds a platform mutex for a scope; `owned` is false when the wait failed.
class PlatformMutexHold {
public:
    explicit PlatformMutexHold(HANDLE mutex) : m_mutex(mutex) {
        DWORD w = WaitForSingleObject(mutex, INFINITE);
        owned = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED_0;
    }
    ~PlatformMutexHold() {
        if (owned) ReleaseMutex(m_mutex);
    }
    PlatformMutexHold(PlatformMutexHold const&) = delete;
    PlatformMutexHold& operator=(PlatformMutexHold const&) = delete;
    bool owned = false;

private:
    HANDLE m_mutex;
};

} // namespace

OrvThreadFactory::OrvThreadFactory(std::shared_ptr<OrvThreadPool> pool, int index,
                                   std::size_t queueSizeAtBirth)
    : m_pool(std::move(pool)), m_index(index), m_workQueueSizeAtBirth(queueSizeAtBirth) {}

OrvThreadFactory::~OrvThreadFactory() {
    if (m_thread) CloseHandle(m_thread);
    if (m_event) CloseHandle(m_event);
}

bool OrvThreadFactory::Initialize() {
    // Only callers make a pool: a worker still finishing after a tear-down must not start one
    // in a library that is being unloaded.
    if (t_worker) return false;
    PoolRegistry& r = Registry();
    MutexGuard guard(r.lock);
    if (r.current) return true;
    // The library starts working again after a shutdown: its stop flag comes down, unless a
    // shutdown is still under way.
    if (!LowerStopFlag()) {
        LogInfo("OrvThreadFactory::Initialize", "shutdown under way: no pool is made");
        return false;
    }
    auto pool = std::make_shared<OrvThreadPool>();
    pool->s_hMutexFactories = CreateMutexA(nullptr, FALSE, nullptr);
    pool->workEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!pool->s_hMutexFactories || !pool->workEvent) {
        for (HANDLE h : {pool->s_hMutexFactories, pool->workEvent})
            if (h) CloseHandle(h);
        LogError("OrvThreadFactory::Initialize", "FAILED to create the pool's mutexes and event");
        return false;
    }
    LogInfo("OrvThreadFactory::Initialize", "Creating %d ThreadFactory instances", kInitialWorkers);
    LogInfo("OrvThreadFactory::Initialize", "ConstructFactories(%d)", kInitialWorkers);
    int made;
    {
        PlatformMutexHold hold(pool->s_hMutexFactories);
        made = AddWorkers(pool, kInitialWorkers, 0);
    }
    if (made == 0) {
        // A pool without workers would hold its items for ever.
        CloseHandle(pool->s_hMutexFactories);
        CloseHandle(pool->workEvent);
        LogError("OrvThreadFactory::Initialize", "FAILED to start any worker thread");
        return false;
    }
    RegisterWorkerPool(&OrvThreadFactory::RaiseStopFlag, &OrvThreadFactory::TearDown);
    RegisterAdObjectCache(AdObjectCache::GroupExpansion, &OrvThreadFactory::ClearStopFlag);
    r.current = pool;
    return true;
}

int OrvThreadFactory::AddWorkers(std::shared_ptr<OrvThreadPool> const& pool, int count,
                                 std::size_t queued) {
    int made = 0;
    for (; made < count; ++made) {
        auto* f = new OrvThreadFactory(pool, static_cast<int>(pool->factories.size()), queued);
        f->m_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        f->m_thread =
            f->m_event ? CreateThread(nullptr, 0, &ThreadFactoryProc, f, 0, nullptr) : nullptr;
        if (!f->m_thread) {
            delete f;
            break;
        }
        pool->factories.push_back(f);
    }
    return made;
}

void OrvThreadFactory::ConstructFactories(int count) {
    std::shared_ptr<OrvThreadPool> pool = CurrentPool();
    if (!pool || count <= 0) return;
    std::size_t queued;
    {
        MutexGuard queue(pool->s_hMutexWorkQueue);
        queued = pool->workQueue.size();
    }
    PlatformMutexHold hold(pool->s_hMutexFactories);
    if (!hold.owned || !pool->running) return;
    int made = AddWorkers(pool, count, queued);
    LogInfo("OrvThreadFactory::ConstructFactories", "Constructed %d Factory threads", made);
}

bool OrvThreadFactory::QueueClientThread(std::shared_ptr<OrvWorkItem> item) {
    char const* const tag = "OrvThreadFactory::QueueClientThread";
    if (!item) return false;
    std::shared_ptr<OrvThreadPool> pool;
    if (t_worker) {
        pool = t_worker->m_pool;
    } else if (Initialize()) {
        pool = CurrentPool();
    }
    if (!pool) return false;
    // Dropping the item (on return) tells its owner that its work was not done.
    if (StopRequested()) {
        LogInfo(tag, "die command received: not queued %s", static_cast<char const*>(item->path()));
        return false;
    }
    bool checkGrowth = false;
    try {
        MutexGuard hold(pool->s_hMutexWorkQueue);
        // Checked under the queue's mutex: a tear-down empties the queue under it after it
        // stopped the pool, so nothing pushed here is left behind.
        if (!pool->running) {
            LogInfo(tag, "pool torn down: not queued %s", static_cast<char const*>(item->path()));
            return false;
        }
        item->queuedAt = GetTickCount();
        LogDebug(tag, "Added OrvGroup Sub-block %s to the queue for processing",
                 static_cast<char const*>(item->path()));
        pool->workQueue.push_back(std::move(item));
        checkGrowth = ++pool->pushes % kPushesPerGrowthCheck == 0;
        SetEvent(pool->workEvent);
    } catch (...) {
        LogError(tag, "Caught Exception. Continue execution");
        return false;
    }
    // Growth creates threads: not while the queue is held.
    if (checkGrowth) ExpandIfNecessary();
    return true;
}

void OrvThreadFactory::ExpandIfNecessary() {
    ExpandIfNecessaryEx();
}

void OrvThreadFactory::ExpandIfNecessaryEx() {
    char const* const tag = "OrvThreadFactory::ExpandIfNecessaryEx";
    std::shared_ptr<OrvThreadPool> pool = CurrentPool();
    if (!pool) return;
    std::size_t queued;
    {
        MutexGuard queue(pool->s_hMutexWorkQueue);
        queued = pool->workQueue.size();
    }
    long required = static_cast<long>(queued / kItemsPerWorker);
    long size;
    {
        PlatformMutexHold hold(pool->s_hMutexFactories);
        size = static_cast<long>(pool->factories.size()) - 1;
    }
    long added = required > size ? required - size : 0;
    if (added > 0) {
        ConstructFactories(static_cast<int>(added));
        LogInfo(tag, "Added %d additional factory threads", static_cast<int>(added));
    }
    LogInfo(tag, "Threads Required: %d, Factory Size: %d, Work Queue Size: %d, Threads Added: %d",
            static_cast<int>(required), static_cast<int>(size), static_cast<int>(queued),
            static_cast<int>(added));
    PlatformMutexHold hold(pool->s_hMutexFactories);
    if (queued > pool->highWaterMark) {
        LogInfo(tag, "Adjusting the Queue size high watermark level. Old value: %d, New value: %d ",
                static_cast<int>(pool->highWaterMark), static_cast<int>(queued));
        pool->highWaterMark = queued;
    }
}

std::shared_ptr<OrvWorkItem> OrvThreadFactory::PopWorkItem() {
    MutexGuard hold(m_pool->s_hMutexWorkQueue);
    if (m_pool->workQueue.empty()) {
        m_pool->popsSinceEmpty = 0;
        LogDebug(kProcTag, "Thread Factory index: %d no work needed", m_index);
        return nullptr;
    }
    std::shared_ptr<OrvWorkItem> item = std::move(m_pool->workQueue.front());
    m_pool->workQueue.pop_front();
    ++m_pool->popsSinceEmpty;
    // Pushes made while no worker waited set the event once: hand the wake-up on while
    // items are left.
    if (!m_pool->workQueue.empty()) SetEvent(m_pool->workEvent);
    return item;
}

void OrvThreadFactory::Process(OrvWorkItem& item) {
    unsigned long tookToStart = GetTickCount() - item.queuedAt;
    m_totalStartMs += tookToStart;
    char const* path = item.path();
    switch (item.kind()) {
    case OrvWorkItem::Kind::UserInfo:
        ++m_userInfoThreads;
        LogDebug(kProcTag, "Processing User Info request. Group DN: %s", path);
        break;
    case OrvWorkItem::Kind::SubBlock:
        ++m_blockThreads;
        LogDebug(kProcTag, "Processing sub-block request. Group DN: %s", path);
        break;
    case OrvWorkItem::Kind::GroupRetrieval:
    case OrvWorkItem::Kind::PrimaryGroupMembers:
        ++m_groupThreads;
        LogDebug(kProcTag, "Processing group retrieval request. Group DN: %s", path);
        break;
    }
    // An item's exception ends that item, not the worker: a worker that ended here would
    // still be counted, so growth would never replace it.
    try {
        item.Run();
    } catch (...) {
        LogError(kProcTag, "Caught exception. Item ended for Thread Factory (%d) path: %s", m_index,
                 path);
    }
}

DWORD OrvThreadFactory::ThreadFactoryProc(void* parameter) {
    auto* self = static_cast<OrvThreadFactory*>(parameter);
    OrvThreadPool& pool = *self->m_pool;
    LogInfo(kProcTag, "Thread Factory thread started. index: %d workQueueSizeAtBirth: %d",
            self->m_index, static_cast<int>(self->m_workQueueSizeAtBirth));
    OrvThread::InitComEx(kProcTag);
    t_worker = self;
    try {
        while (pool.running) {
            HANDLE wake[2] = {self->m_event, pool.workEvent};
            if (WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_FAILED) break;
            while (pool.running) {
                std::shared_ptr<OrvWorkItem> item = self->PopWorkItem();
                if (!item) break;
                self->Process(*item);
            }
        }
    } catch (...) {
        LogError(kProcTag, "Caught exception. Exiting Thread Processing for Thread Factory (%d)",
                 self->m_index);
    }
    int items = self->m_groupThreads + self->m_blockThreads + self->m_userInfoThreads;
    LogInfo(kProcTag,
            "Thread Statistics --> Thread Factory (%d) - GroupThreads: %d, BlockThreads: %d, "
            "UserInfoThreads: %d, averageThreadCreationTime: %d",
            self->m_index, self->m_groupThreads, self->m_blockThreads, self->m_userInfoThreads,
            items ? static_cast<int>(self->m_totalStartMs / static_cast<unsigned long>(items)) : 0);
    UninitCom();
    ++g_workersEnded;
    return 0;
}

void OrvThreadFactory::TearDown() {
    char const* const tag = "OrvThreadFactory::TearDown";
    std::shared_ptr<OrvThreadPool> pool;
    {
        PoolRegistry& r = Registry();
        MutexGuard guard(r.lock);
        pool = std::move(r.current);
        r.current = nullptr;
    }
    if (!pool) {
        LogInfo(tag, "Factory size is 0. No clean up required");
        return;
    }
    pool->running = false;
    std::vector<OrvThreadFactory*> left;
    {
        LogInfo(tag, "Waiting for factor mutex: s_hMutexFactories");
        PlatformMutexHold hold(pool->s_hMutexFactories);
        if (pool->factories.empty()) LogInfo(tag, "Factory size is 0. No clean up required");
        std::vector<HANDLE> threads;
        for (OrvThreadFactory* f : pool->factories) {
            LogDebug(tag, "Signaling event %d", f->m_index);
            SetEvent(f->m_event);
            threads.push_back(f->m_thread);
        }
        LogInfo(tag, "Tearing down %d threads", static_cast<int>(threads.size()));
        LogInfo(tag, "Waiting for factory threads to complete");
        {
            PoolRegistry& r = Registry();
            MutexGuard guard(r.lock);
            r.tearingDown = threads;
        }
        // More than the platform's 64 handles are waited for in groups (never refused).
        DWORD waited =
            threads.empty() ? WAIT_OBJECT_0 : WaitForAllObjects(threads, kTearDownWaitMs);
        {
            PoolRegistry& r = Registry();
            MutexGuard guard(r.lock);
            r.tearingDown.clear();
        }
        if (waited != WAIT_OBJECT_0) LogInfo(tag, "%s", WaitResultName(waited));
        for (OrvThreadFactory* f : pool->factories) {
            if (WaitForSingleObject(f->m_thread, 0) == WAIT_OBJECT_0) {
                delete f;
            } else {
                LogError(tag,
                         "FAILED -- can't delete factory thread object -- processing thread for "
                         "Thread Facctory (%d) will continue running",
                         f->m_index);
                left.push_back(f);
            }
        }
        pool->factories.clear();
    }
    if (!left.empty()) {
        PoolRegistry& r = Registry();
        MutexGuard guard(r.lock);
        r.left.insert(r.left.end(), left.begin(), left.end());
    }
    // Items never started are dropped outside the queue's mutex: dropping one tells its owner.
    std::deque<std::shared_ptr<OrvWorkItem>> dropped;
    {
        MutexGuard hold(pool->s_hMutexWorkQueue);
        dropped.swap(pool->workQueue);
    }
    dropped.clear();
    LogInfo(tag, "Clearing mutexes and event handlers");
    // A worker left running holds this generation and finds its handles closed: its waits fail
    // and it ends.
    CloseHandle(pool->s_hMutexFactories);
    CloseHandle(pool->workEvent);
}

void OrvThreadFactory::RaiseStopFlag() {
    StopFlag& stop = Stop();
    MutexGuard guard(stop.lock);
    stop.raised = true;
}
void OrvThreadFactory::ClearStopFlag() {
    if (!LowerStopFlag())
        LogDebug("OrvThreadFactory::ClearStopFlag", "shutdown under way: the stop flag stays up");
}
bool OrvThreadFactory::StopRequested() {
    return Stop().raised;
}

std::size_t OrvThreadFactory::FactorySize() {
    std::shared_ptr<OrvThreadPool> pool = CurrentPool();
    if (!pool) return 0;
    PlatformMutexHold hold(pool->s_hMutexFactories);
    return pool->factories.size();
}

std::size_t OrvThreadFactory::LeftRunning() {
    PoolRegistry& r = Registry();
    MutexGuard guard(r.lock);
    return r.left.size();
}

std::size_t OrvThreadFactory::ThreadsBeingTornDown() {
    PoolRegistry& r = Registry();
    MutexGuard guard(r.lock);
    std::size_t running = 0;
    for (HANDLE h : r.tearingDown)
        if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) ++running;
    return running;
}

std::size_t OrvThreadFactory::WorkQueueSize() {
    std::shared_ptr<OrvThreadPool> pool = CurrentPool();
    if (!pool) return 0;
    MutexGuard hold(pool->s_hMutexWorkQueue);
    return pool->workQueue.size();
}

std::size_t OrvThreadFactory::QueueHighWaterMark() {
    std::shared_ptr<OrvThreadPool> pool = CurrentPool();
    if (!pool) return 0;
    PlatformMutexHold hold(pool->s_hMutexFactories);
    return pool->highWaterMark;
}

std::size_t OrvThreadFactory::WorkersEnded() {
    return g_workersEnded;
}
