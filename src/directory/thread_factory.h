#pragma once
// OrvThreadFactory: the process-wide pool of worker threads that expands groups, fed from one
// first-in first-out work queue. One factory object per worker. The pool starts with 20
// workers on first use and grows with its queue (one worker per five queued items, looked at
// on every tenth push); it never shrinks before tear-down.
#include "platform/win/sync.h"

#include <orvlib/OrvString.h>

#include <atomic>
#include <cstddef>
#include <memory>

// One unit of work for the pool. Destroying an item, run or not, is how its owner learns
// that it is done: a torn-down pool drops what it had queued.
class OrvWorkItem {
public:
    enum class Kind { GroupRetrieval, SubBlock, UserInfo, PrimaryGroupMembers };

    virtual ~OrvWorkItem() = default;
    virtual Kind kind() const = 0;
    // The DN path the item works on, for the log.
    virtual OrvString const& path() const = 0;
    virtual void Run() = 0;

    DWORD queuedAt = 0; // tick count when it was queued
};

struct OrvThreadPool;

class OrvThreadFactory {
public:
    static constexpr int kInitialWorkers = 20;
    static constexpr std::size_t kItemsPerWorker = 5;
    static constexpr unsigned kPushesPerGrowthCheck = 10;
    static constexpr DWORD kTearDownWaitMs = 30000;

    virtual ~OrvThreadFactory();
    OrvThreadFactory(OrvThreadFactory const&) = delete;
    OrvThreadFactory& operator=(OrvThreadFactory const&) = delete;

    // Creates the pool once (again after a tear-down, lowering the stop flag); false when it
    // could not be made, when a shutdown is under way, or on a worker's thread (only callers
    // make a pool).
    static bool Initialize();
    // Adds `count` workers to the running pool.
    static void ConstructFactories(int count);
    // Queues one item and wakes the workers. A caller's item creates the pool first when there
    // is none; a worker's goes to the worker's own pool. False, the item dropped, when no pool
    // could run it: the stop flag is up or the pool was torn down.
    static bool QueueClientThread(std::shared_ptr<OrvWorkItem> item);
    static void ExpandIfNecessary();
    static void ExpandIfNecessaryEx();
    // Stops the workers and deletes those that ended within 30 s; one still running is left.
    static void TearDown();
    static DWORD ThreadFactoryProc(void* parameter);

    // The library's stop flag: running expansions end at their next range and nothing more is
    // queued. Lowering it does nothing while a shutdown is under way.
    static void RaiseStopFlag();
    static void ClearStopFlag();
    static bool StopRequested();

    // What the pool holds now (statistics and tests).
    static std::size_t FactorySize();   // workers of the running pool
    static std::size_t LeftRunning();   // workers left in place by tear-downs
    static std::size_t WorkQueueSize(); // items waiting
    static std::size_t QueueHighWaterMark();
    static std::size_t WorkersEnded(); // workers whose thread procedure returned
    // Threads a tear-down under way waits for that have not ended yet.
    static std::size_t ThreadsBeingTornDown();

private:
    OrvThreadFactory(std::shared_ptr<OrvThreadPool> pool, int index, std::size_t queueSizeAtBirth);
    // Starts `count` workers; the caller holds the pool's s_hMutexFactories. Returns how many
    // started.
    static int AddWorkers(std::shared_ptr<OrvThreadPool> const& pool, int count,
                          std::size_t queued);
    std::shared_ptr<OrvWorkItem> PopWorkItem();
    void Process(OrvWorkItem& item);

    std::shared_ptr<OrvThreadPool> const m_pool; // a worker left by a tear-down keeps its own
    int const m_index;
    std::size_t const m_workQueueSizeAtBirth;
    HANDLE m_thread = nullptr;
    HANDLE m_event = nullptr; // manual reset: wakes or stops this worker
    // Statistics, touched by this worker's thread only.
    int m_groupThreads = 0, m_blockThreads = 0, m_userInfoThreads = 0;
    unsigned long m_totalStartMs = 0;
};
