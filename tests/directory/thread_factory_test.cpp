// The worker pool on the virtual clock: growth on every tenth push, tear-down of more workers
// than one platform wait takes, and a worker stuck in its work left in place after 30 s.
#include "directory/thread_factory.h"

#include "platform/win/clock.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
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
    struct Counted : GateItem {
        Counted(Gate& g, std::atomic<int>& dropped) : GateItem(g), m_dropped(dropped) {}
        ~Counted() override { ++m_dropped; }
        std::atomic<int>& m_dropped;
    };
    std::atomic<int> ended{0};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(OrvThreadFactory::QueueClientThread(std::make_shared<Counted>(hold, ended)));
    hold.open();
    OrvThreadFactory::TearDown();
    // Run or dropped, every item is released, so its owner learns it is done.
    EXPECT_EQ(ended.load(), 5);
}

} // namespace
