/*
 * Tests the Win32 wait objects and clock: mutex recursion, ownership and abandonment, auto- and
 * manual-reset events, waits on several handles, argument errors, and timeouts measured on a
 * virtual clock. Handle closes its handle on scope exit and converts to HANDLE, so it can go
 * straight into the API calls. Tests that move time use ScopedVirtualClock and synchronise with
 * its waiter count before they advance it.
 */
#include "platform/win/clock.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"
#include "platform/win/winerror.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() { CloseHandle(h); }
    operator HANDLE() const { return h; }
};
} // namespace

// The main thread takes the mutex twice, so it stays owned until it has been released twice.
// Another thread can neither take it nor release it (ERROR_NOT_OWNER), and a third release fails.
TEST(Mutex, IsRecursiveAndOnlyItsOwnerReleasesIt) {
    Handle m(CreateMutexA(nullptr, FALSE, nullptr));
    ASSERT_NE(m.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT); }).join();
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        ReleaseMutex(m);
    }).join();
}

TEST(Mutex, OwnerEndingWithoutReleaseAbandonsIt) {
    Handle m(CreateMutexA(nullptr, FALSE, nullptr));
    // The thread ends while it still owns the mutex.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0); }).join();
    // The next waiter gets WAIT_ABANDONED and becomes the owner, so it must release the mutex.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // abandoned only once
    ReleaseMutex(m);
}

TEST(Event, AutoResetReleasesOneWaitManualResetStaysSignalled) {
    Handle autoEv(CreateEventA(nullptr, FALSE, TRUE, nullptr));
    // The auto-reset event starts signalled, and the first wait consumes that signal.
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);

    Handle manual(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
}

TEST(Wait, AnyGivesTheLowestSignalledIndexAllNeedsEveryObject) {
    Handle a(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Handle b(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    Handle c(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    HANDLE set[] = {a, b, c};
    // a is unsignalled and b is signalled, so the lowest signalled index is 1.
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, set, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(3, set, TRUE, 0), WAIT_OBJECT_0);
}

// Each case must give WAIT_FAILED with its own error: a zero count, one handle over
// MAXIMUM_WAIT_OBJECTS, one handle listed twice in a wait-all, a closed handle, and a null array.
TEST(Wait, BadArgumentsFail) {
    Handle ev(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    HANDLE twice[] = {ev, ev};
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
    for (auto& h : many)
        h = ev;
    struct Case {
        DWORD count;
        HANDLE const* handles;
        BOOL all;
        DWORD err;
    } cases[] = {
        {0, twice, FALSE, ERROR_INVALID_PARAMETER},
        {MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, ERROR_INVALID_PARAMETER},
        {2, twice, TRUE, ERROR_INVALID_PARAMETER},
        {1, &closed, FALSE, ERROR_INVALID_HANDLE},
        {1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.err);
    }
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A name with the "Global\\" prefix is refused.
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Global\\named"), nullptr);
}

TEST(Wait, TimeoutsRunOnTheVirtualClock) {
    ScopedVirtualClock clock;
    Handle ev(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD result = 0;
    std::uint64_t start = GetTickCount64();
    std::thread waiter([&] { result = WaitForSingleObject(ev, 30000); });
    // Blocks until the waiter is in its timed wait, so the advances can't happen before the wait
    // starts.
    clock->WaitForTimedWaiters(1);
    clock->Advance(29999);
    EXPECT_EQ(clock->TimedWaiters(), 1u); // not due yet
    // 29999 + 1 reaches the 30000 ms deadline exactly, and the waiter then ends with WAIT_TIMEOUT.
    clock->Advance(1);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount64() - start, 30000u);

    // Signalled before the deadline: no time passes.
    std::thread signaller([&] {
        clock->WaitForTimedWaiters(1);
        SetEvent(ev);
    });
    EXPECT_EQ(WaitForSingleObject(ev, 30000), WAIT_OBJECT_0);
    signaller.join();
    // The wait ended on the signal, so the clock still stands 30000 ms after start.
    EXPECT_EQ(GetTickCount64() - start, 30000u);

    // Single-threaded timeout paths: the wait jumps to its deadline.
    ResetEvent(ev);
    // With no other thread left to advance the clock, a timed wait moves the clock to its own
    // deadline: 30000 + 120000 = 150000.
    clock->SetAdvanceOnTimedWait(true);
    EXPECT_EQ(WaitForSingleObject(ev, 120000), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount64() - start, 150000u);
}

TEST(Clock, SleepAndLocalTimeFollowTheVirtualClock) {
    ScopedVirtualClock clock;
    DWORD before = GetTickCount();
    // On the virtual clock, Sleep advances time by exactly 2000 ms instead of waiting.
    Sleep(2000);
    EXPECT_EQ(GetTickCount() - before, 2000u);
    SYSTEMTIME st{};
    GetLocalTime(&st);
    // 08-24-2022 08:08:35:007 at the start, two seconds later now.
    EXPECT_EQ(st.wYear, 2022);
    EXPECT_EQ(st.wMonth, 8);
    EXPECT_EQ(st.wDay, 24);
    EXPECT_EQ(st.wHour, 8);
    EXPECT_EQ(st.wMinute, 8);
    // 35 s at the start plus the 2 s slept gives 37, and the milliseconds stay at 7.
    EXPECT_EQ(st.wSecond, 37);
    EXPECT_EQ(st.wMilliseconds, 7);
}

TEST(Thread, HandleSignalsWhenTheThreadEnds) {
    // These are static because a lambda without captures can't capture them; only such a lambda
    // converts to the thread function pointer.
    static HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    static DWORD exitValue = 7;
    DWORD tid = 0;
    Handle t(CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            WaitForSingleObject(gate, INFINITE);
            return *static_cast<DWORD*>(p);
        },
        &exitValue, 0, &tid));
    ASSERT_NE(t.h, nullptr);
    EXPECT_NE(tid, 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // The thread is held at the gate, so it reports STILL_ACTIVE and its handle is unsignalled.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // The thread's return value, 7 read through its parameter, becomes the exit code.
    EXPECT_EQ(code, 7u);
    CloseHandle(gate);
}
