/*
 * Tests thread-local slots: values are per thread, a fresh or reused index reads null, bad indexes
 * fail, allocation stops at kTlsCapacity, and a detach callback sees the slots of the thread that
 * is ending. g_detachIndex and g_marker are shared by OnDetach and the last test.
 */
#include "platform/win/lasterror.h"
#include "platform/win/tls.h"
#include "platform/win/winerror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
int g_marker;
std::atomic<int> g_detachSawMarker{0};
DWORD g_detachIndex = TLS_OUT_OF_INDEXES;
void OnDetach() {
    // Counts only when the ending thread's slot still holds the marker, which shows the callback
    // runs before the slots are cleared.
    if (TlsGetValue(g_detachIndex) == &g_marker) ++g_detachSawMarker;
}
} // namespace

TEST(Tls, ValuesArePerThreadAndANewAllocationReadsNullEverywhere) {
    DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int a = 0, b = 0;
    ASSERT_TRUE(TlsSetValue(index, &a));
    std::thread([&] {
        EXPECT_EQ(TlsGetValue(index), nullptr);
        // ERROR_SUCCESS tells a stored null apart from a failed read, which also returns null.
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        TlsSetValue(index, &b);
        EXPECT_EQ(TlsGetValue(index), &b);
    }).join();
    EXPECT_EQ(TlsGetValue(index), &a);

    // Freed and allocated again (the same index comes back): the old value is gone.
    ASSERT_TRUE(TlsFree(index));
    EXPECT_EQ(TlsGetValue(index), nullptr);
    // After TlsFree, reading the index fails instead of returning a stale value.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD again = TlsAlloc();
    EXPECT_EQ(again, index);
    EXPECT_EQ(TlsGetValue(again), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    TlsFree(again);
}

TEST(Tls, BadIndexesFailWithInvalidParameter) {
    // kTlsCapacity - 1 is in range but still fails here, just like the out-of-range values.
    for (DWORD index : {kTlsCapacity, TLS_OUT_OF_INDEXES, kTlsCapacity - 1}) {
        SetLastError(0);
        EXPECT_FALSE(TlsSetValue(index, &g_marker)) << index;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(TlsFree(index)) << index;
    }
}

TEST(Tls, RunsOutAtTheFixedCapacity) {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
        taken.push_back(index);
    EXPECT_LE(taken.size(), kTlsCapacity);
    // A few indexes are already taken by the process, so fewer than 16 may be missing.
    EXPECT_GT(taken.size(), kTlsCapacity - 16); // only the few the process holds are missing
    EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
    for (DWORD index : taken)
        EXPECT_TRUE(TlsFree(index));
    DWORD index = TlsAlloc();
    EXPECT_NE(index, TLS_OUT_OF_INDEXES);
    TlsFree(index);
}

TEST(Tls, DetachNotificationSeesTheEndingThreadsSlots) {
    g_detachIndex = TlsAlloc();
    TlsRegisterThreadDetach(OnDetach);
    std::thread([] { TlsSetValue(g_detachIndex, &g_marker); }).join();
    // join makes sure the thread, and its detach callback, have finished.
    EXPECT_EQ(g_detachSawMarker.load(), 1);
    TlsFree(g_detachIndex);
}
