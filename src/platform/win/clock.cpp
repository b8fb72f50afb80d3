/*
 * Routes every tick count, sleep, local-time read and timed wait through one process-wide
 * PlatformClock pointer, which is the real clock unless a test installs another. CurrentClock
 * loads the pointer without a lock, while InstallClock swaps it under installLock and keeps the
 * owning shared_ptr in the holder. VirtualClock keeps its own time in m_now and a list of timed
 * waiters that is changed under PlatformWaitLock. This lets Advance notify the condition variables
 * of the waiters whose deadline has passed.
 */
#include "platform/win/clock.h"

#include "platform/win/annotated_mutex.h"
#include "platform/win/no_destructor.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

void FromTm(std::tm const& tm, int ms, SYSTEMTIME& out) {
    out.wYear = static_cast<WORD>(tm.tm_year + 1900);
    out.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out.wDay = static_cast<WORD>(tm.tm_mday);
    out.wHour = static_cast<WORD>(tm.tm_hour);
    out.wMinute = static_cast<WORD>(tm.tm_min);
    out.wSecond = static_cast<WORD>(tm.tm_sec);
    out.wMilliseconds = static_cast<WORD>(ms);
}

class RealClock : public PlatformClock {
public:
    std::uint64_t TickMs() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Seconds and nanoseconds become whole milliseconds, truncated: 5 s plus 1,999,999 ns
        // gives 5001.
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
               static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
    }
    void LocalTime(SYSTEMTIME& out) override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        // localtime_r applies the host time zone, while the virtual clock uses gmtime_r and so
        // reports UTC.
        localtime_r(&ts.tv_sec, &tm);
        FromTm(tm, static_cast<int>(ts.tv_nsec / 1000000), out);
    }
    void SleepMs(DWORD ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                   std::uint64_t deadline) override {
        if (deadline == kNoDeadline) {
            cv.wait(lk);
            return;
        }
        std::uint64_t now = TickMs();
        // A deadline already reached returns without blocking. Otherwise the wait covers only the
        // remaining time: now 1200 and deadline 1500 waits 300 ms.
        if (now < deadline) cv.wait_for(lk, std::chrono::milliseconds(deadline - now));
    }
};

// Never destroyed: waits may still run while the process unloads the library.
struct ClockHolder {
    Mutex installLock;
    std::shared_ptr<PlatformClock> installed GUARDED_BY(installLock);
    // Points either at real or at the object that installed owns, so it stays valid as long as
    // that shared_ptr is held.
    std::atomic<PlatformClock*> current;
    RealClock real;
    ClockHolder() : current(&real) {}
};

ClockHolder& Holder() {
    static NoDestructor<ClockHolder> holder;
    return *holder;
}

} // namespace

std::mutex& PlatformWaitLock() {
    static NoDestructor<std::mutex> lock;
    return *lock;
}

PlatformClock& CurrentClock() {
    return *Holder().current.load(std::memory_order_acquire);
}

void InstallClock(std::shared_ptr<PlatformClock> clock) {
    ClockHolder& h = Holder();
    MutexGuard guard(h.installLock);
    // A null clock selects the embedded real clock. current is switched before installed is
    // replaced, so the previous clock is released only after new loads already see the new
    // pointer.
    h.current.store(clock ? clock.get() : &h.real, std::memory_order_release);
    h.installed = std::move(clock);
}

VirtualClock::VirtualClock(std::int64_t wallStartMs, std::uint64_t tickStart)
    : m_now(tickStart), m_tickStart(tickStart), m_wallStartMs(wallStartMs) {}

void VirtualClock::LocalTime(SYSTEMTIME& out) {
    // Wall time moves with the tick count: with tickStart 1000 and TickMs 3500, wallStartMs gains
    // 2500 ms.
    std::int64_t wall = m_wallStartMs + static_cast<std::int64_t>(TickMs() - m_tickStart);
    std::time_t secs = static_cast<std::time_t>(wall / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    FromTm(tm, static_cast<int>(wall % 1000), out);
}

void VirtualClock::AdvanceLocked(std::uint64_t ms) {
    // Runs with PlatformWaitLock held, so the load-add-store pair cannot interleave with another
    // Advance. Each woken waiter then removes its own entry.
    m_now.store(m_now.load() + ms, std::memory_order_release);
    std::uint64_t now = m_now.load();
    for (Waiter const& w : m_waiters)
        if (w.deadline <= now) w.cv->notify_all();
}

void VirtualClock::Advance(std::uint64_t ms) {
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    AdvanceLocked(ms);
}

void VirtualClock::WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                             std::uint64_t deadline) {
    std::uint64_t now = TickMs();
    // With advance-on-wait set, a timed wait moves time itself instead of blocking: now 1000 and
    // deadline 1250 advances by 250 and notifies any other waiters it overtakes. Untimed waits
    // always block.
    if (now >= deadline) return;
    if (deadline != kNoDeadline && m_advanceOnWait.load()) {
        AdvanceLocked(deadline - now);
        return;
    }
    // The waiter registers before blocking, and m_waitersChanged wakes WaitForTimedWaiters.
    // cv.wait releases the lock so that Advance can take it.
    m_waiters.push_back({&cv, deadline});
    m_waitersChanged.notify_all();
    cv.wait(lk);
    // Only the first entry with this cv is erased, so two waiters sharing one cv each remove one
    // entry.
    auto it = std::find_if(m_waiters.begin(), m_waiters.end(),
                           [&](Waiter const& w) { return w.cv == &cv; });
    if (it != m_waiters.end()) m_waiters.erase(it);
}

std::size_t VirtualClock::TimedWaiters() {
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    return static_cast<std::size_t>(
        std::count_if(m_waiters.begin(), m_waiters.end(),
                      [](Waiter const& w) { return w.deadline != kNoDeadline; }));
}

void VirtualClock::WaitForTimedWaiters(std::size_t n) {
    std::unique_lock<std::mutex> lk(PlatformWaitLock());
    // The predicate is checked again whenever any waiter registers in WaitUntil.
    m_waitersChanged.wait(lk, [&] {
        return static_cast<std::size_t>(
                   std::count_if(m_waiters.begin(), m_waiters.end(),
                                 [](Waiter const& w) { return w.deadline != kNoDeadline; })) >= n;
    });
}

DWORD GetTickCount() {
    // Truncates to 32 bits, so the value wraps after 2^32 ms; GetTickCount64 does not wrap.
    return static_cast<DWORD>(CurrentClock().TickMs());
}
std::uint64_t GetTickCount64() {
    return CurrentClock().TickMs();
}
void Sleep(DWORD ms) {
    CurrentClock().SleepMs(ms);
}
void GetLocalTime(SYSTEMTIME* out) {
    // A null out pointer is ignored.
    if (out) CurrentClock().LocalTime(*out);
}
