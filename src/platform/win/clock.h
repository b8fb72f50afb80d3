#pragma once
// The clock every sleep, timed wait and tick count of the library goes through. Production
// runs on the real clock; tests install a VirtualClock so that long schedules (pauses,
// retries, tear-down timeouts) run at once and deterministically.
#include <orvlib/wintypes.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

using WORD = std::uint16_t;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr std::uint64_t kNoDeadline = UINT64_MAX;

class PlatformClock {
public:
    virtual ~PlatformClock() = default;
    // Milliseconds on a monotonic scale (the tick count).
    virtual std::uint64_t TickMs() = 0;
    virtual void LocalTime(SYSTEMTIME& out) = 0;
    virtual void SleepMs(DWORD ms) = 0;
    // Blocks on `cv` until it is notified or the tick count reaches `deadline`. `lk` holds
    // PlatformWaitLock(); callers re-check their condition after every return.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                           std::uint64_t deadline) = 0;
};

// The one lock under which waitable objects change state and waiters sleep; a virtual clock
// takes it to wake timed waiters when its time moves. A plain std::mutex, not the annotated
// one: every wait hands it to a std::condition_variable through std::unique_lock, which the
// thread-safety analysis cannot follow, and condition_variable_any would cost each wait.
std::mutex& PlatformWaitLock();

PlatformClock& CurrentClock();
// Installs `clock` (null: the real clock). Install before starting threads that wait.
void InstallClock(std::shared_ptr<PlatformClock> clock);

class VirtualClock : public PlatformClock {
public:
    // Local time of a virtual clock is UTC, starting at `wallStartMs` since the epoch.
    explicit VirtualClock(std::int64_t wallStartMs = 1661328515007, std::uint64_t tickStart = 1000);

    std::uint64_t TickMs() override { return m_now.load(std::memory_order_acquire); }
    void LocalTime(SYSTEMTIME& out) override;
    void SleepMs(DWORD ms) override { Advance(ms); }
    void WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                   std::uint64_t deadline) override;

    // Moves time forward and wakes the timed waiters whose deadline passed.
    void Advance(std::uint64_t ms);
    // When set, a timed wait that would block moves time to its deadline at once.
    void SetAdvanceOnTimedWait(bool on) { m_advanceOnWait.store(on); }
    // Threads currently blocked in a timed wait.
    std::size_t TimedWaiters();
    // Blocks until at least `n` threads are blocked in a timed wait.
    void WaitForTimedWaiters(std::size_t n);

private:
    void AdvanceLocked(std::uint64_t ms);

    std::atomic<std::uint64_t> m_now;
    std::uint64_t const m_tickStart;
    std::int64_t const m_wallStartMs;
    std::atomic<bool> m_advanceOnWait{false};
    // Guarded by PlatformWaitLock().
    struct Waiter {
        std::condition_variable* cv;
        std::uint64_t deadline;
    };
    std::vector<Waiter> m_waiters;
    std::condition_variable m_waitersChanged;
};

// Installs a VirtualClock for the lifetime of the object, then the real clock again.
class ScopedVirtualClock {
public:
    ScopedVirtualClock() : m_clock(std::make_shared<VirtualClock>()) { InstallClock(m_clock); }
    ~ScopedVirtualClock() { InstallClock(nullptr); }
    ScopedVirtualClock(ScopedVirtualClock const&) = delete;
    ScopedVirtualClock& operator=(ScopedVirtualClock const&) = delete;
    VirtualClock& operator*() const { return *m_clock; }
    VirtualClock* operator->() const { return m_clock.get(); }

private:
    std::shared_ptr<VirtualClock> m_clock;
};

DWORD GetTickCount();
std::uint64_t GetTickCount64();
void Sleep(DWORD ms);
void GetLocalTime(SYSTEMTIME* out);
