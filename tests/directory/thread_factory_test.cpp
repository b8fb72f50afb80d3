// The worker pool on the virtual clock: growth on every tenth push, tear-down of more workers
// than one platform wait takes, a worker stuck in its work left in place after 30 s, workers
// that outlive their items' exceptions, and the stop flag around a shutdown.
#include "directory/thread_factory.h"

#include "platform/win/clock.h"
#include "runtime/expansions.h"
#include "runtime/lifecycle.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Holds the items that enter it until it is opened.
class Gate {
public:
    void pass() {
        std::unique_lock<std::mutex> lk(m_lock);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lk, [&] { return m_open; });
    }
    void open() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void waitForEntered(int n) {
        std::unique_lock<std::mutex> lk(m_lock);
        m_changed.wait(lk, [&] { return m_entered >= n; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_open = false;
};

class GateItem : public OrvWorkItem {
public:
    explicit GateItem(Gate& gate) : m_gate(gate) {}
    Kind kind() const override { return Kind::SubBlock; }
    OrvString const& path() const override { return m_path; }
    void Run() override { m_gate.pass(); }

private:
    Gate& m_gate;
    OrvString m_path{"CN=gate"};
};

// Counts its own end, run or dropped.
struct Counted : GateItem {
    Counted(Gate& g, std::atomic<int>& ended) : GateItem(g), m_ended(ended) {}
    ~Counted() override { ++m_ended; }
    std::atomic<int>& m_ended;
};

void Queue(Gate& gate, int count) {
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(OrvThreadFactory::QueueClientThread(std::make_shared<GateItem>(gate)));
}

void WaitForWorkersEnded(std::size_t n) {
    while (OrvThreadFactory::WorkersEnded() < n)
        std::this_thread::yield();
}

TEST(ThreadFactory, GrowsWithItsQueueAndTearsDownLeavingAStuckWorker) {
    ScopedVirtualClock clock;
    OrvThreadFactory::TearDown();
    std::size_t const endedBefore = OrvThreadFactory::WorkersEnded();
    std::size_t const leftBefore = OrvThreadFactory::LeftRunning();

    Gate stuck, busy;
    Queue(stuck, 1);
    Queue(busy, 19);
    busy.waitForEntered(19);
    stuck.waitForEntered(1);
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 20u);

    // Pushes 21 to 119: at the tenth ones the queue holds at most 90 items, 18 workers' worth.
    Gate later;
    Queue(later, 99);
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 20u);
    EXPECT_EQ(OrvThreadFactory::WorkQueueSize(), 99u);
    // Push 120 finds 100 queued: 100 / 5 = 20 workers required, 19 counted, one added.
    Queue(later, 1);
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 21u);
    EXPECT_EQ(OrvThreadFactory::QueueHighWaterMark(), 100u);

    // Every added worker takes an item and holds it: the pool grows past one wait's limit.
    Queue(later, 600);
    std::size_t const workers = OrvThreadFactory::FactorySize();
    EXPECT_GT(workers, 64u);

    busy.open();
    later.open();
    std::thread tearDown([] { OrvThreadFactory::TearDown(); });
    clock->WaitForTimedWaiters(1);
    std::uint64_t const waitStarted = clock->TickMs();
    while (OrvThreadFactory::ThreadsBeingTornDown() != 1)
        std::this_thread::yield();
    clock->Advance(OrvThreadFactory::kTearDownWaitMs);
    tearDown.join();
    EXPECT_GE(clock->TickMs() - waitStarted, OrvThreadFactory::kTearDownWaitMs);
    EXPECT_EQ(OrvThreadFactory::LeftRunning(), leftBefore + 1);
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 0u);

    // The stuck worker ends on its own once its call returns.
    stuck.open();
    WaitForWorkersEnded(endedBefore + workers);

    // The next use makes a new pool; a tear-down with every worker idle leaves none behind.
    Gate again;
    again.open();
    Queue(again, 1);
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 20u);
    OrvThreadFactory::TearDown();
    EXPECT_EQ(OrvThreadFactory::LeftRunning(), leftBefore + 1);
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 0u);
}

TEST(ThreadFactory, ItemsNeverStartedAreDroppedByTearDown) {
    Gate hold;
    Queue(hold, 20);
    hold.waitForEntered(20);
    std::atomic<int> ended{0};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(OrvThreadFactory::QueueClientThread(std::make_shared<Counted>(hold, ended)));
    hold.open();
    OrvThreadFactory::TearDown();
    // Run or dropped, every item is released, so its owner learns it is done.
    EXPECT_EQ(ended.load(), 5);
}

TEST(ThreadFactory, AWorkerOutlivesAnItemsException) {
    OrvThreadFactory::TearDown();
    std::size_t const endedBefore = OrvThreadFactory::WorkersEnded();
    struct Throwing : GateItem {
        using GateItem::GateItem;
        void Run() override { throw std::runtime_error("item failed"); }
    };
    Gate open;
    open.open();
    // One throwing item for each of the 20 workers, then one that must still find a worker.
    for (int i = 0; i < OrvThreadFactory::kInitialWorkers; ++i)
        ASSERT_TRUE(OrvThreadFactory::QueueClientThread(std::make_shared<Throwing>(open)));
    std::atomic<int> probe{0};
    ASSERT_TRUE(OrvThreadFactory::QueueClientThread(std::make_shared<Counted>(open, probe)));
    while (probe == 0 &&
           OrvThreadFactory::WorkersEnded() < endedBefore + OrvThreadFactory::kInitialWorkers)
        std::this_thread::yield();
    EXPECT_EQ(probe.load(), 1);
    EXPECT_EQ(OrvThreadFactory::WorkersEnded(), endedBefore);
    OrvThreadFactory::TearDown();
}

// A worker still finishing its item when the pool is torn down: what it queues next is dropped,
// and no new pool is made for it.
TEST(ThreadFactory, AWorkerOfATornDownPoolQueuesNothingAndMakesNoPool) {
    ScopedVirtualClock clock;
    OrvThreadFactory::TearDown();
    struct Chaining : GateItem {
        Chaining(Gate& g, std::atomic<int>& dropped, std::optional<bool>& queued)
            : GateItem(g), m_dropped(dropped), m_queued(queued) {}
        void Run() override {
            GateItem::Run();
            Gate next;
            next.open();
            m_queued =
                OrvThreadFactory::QueueClientThread(std::make_shared<Counted>(next, m_dropped));
        }
        std::atomic<int>& m_dropped;
        std::optional<bool>& m_queued;
    };
    Gate gate;
    std::atomic<int> dropped{0};
    std::optional<bool> queued;
    ASSERT_TRUE(
        OrvThreadFactory::QueueClientThread(std::make_shared<Chaining>(gate, dropped, queued)));
    gate.waitForEntered(1);
    std::thread tearDown([] { OrvThreadFactory::TearDown(); });
    clock->WaitForTimedWaiters(1);
    while (OrvThreadFactory::ThreadsBeingTornDown() != 1)
        std::this_thread::yield();
    gate.open(); // its worker queues its next step, then ends
    tearDown.join();
    ASSERT_TRUE(queued.has_value());
    EXPECT_FALSE(*queued);
    EXPECT_EQ(dropped.load(), 1);
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 0u);
    OrvThreadFactory::TearDown();
}

// While the stop flag is up nothing is queued; it stays up after the pool is torn down, and
// comes down when a caller starts the pool again.
TEST(ThreadFactory, TheStopFlagRefusesWorkUntilACallerStartsThePoolAgain) {
    Gate open;
    open.open();
    Queue(open, 1);
    OrvThreadFactory::RaiseStopFlag();
    std::atomic<int> dropped{0};
    EXPECT_FALSE(OrvThreadFactory::QueueClientThread(std::make_shared<Counted>(open, dropped)));
    EXPECT_EQ(dropped.load(), 1);
    OrvThreadFactory::TearDown();
    EXPECT_TRUE(OrvThreadFactory::StopRequested());

    Queue(open, 1);
    EXPECT_FALSE(OrvThreadFactory::StopRequested());
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 20u);
    OrvThreadFactory::TearDown();
}

// Another thread emptying the caches while a shutdown waits for running expansions does not
// lower the stop flag under it.
TEST(ThreadFactory, EmptyingTheCachesDuringAShutdownLeavesTheStopFlagUp) {
    ScopedVirtualClock clock;
    Gate open;
    open.open();
    Queue(open, 1); // the pool has registered its stop flag with the caches
    std::optional<ExpansionInProgress> running;
    running.emplace();
    bool stopped = false;
    std::thread other([&] {
        clock->WaitForTimedWaiters(1);
        ClearAdObjectCache();
        stopped = OrvThreadFactory::StopRequested();
        running.reset();
    });
    ShutdownOrvLib();
    other.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 0u);
}

} // namespace
