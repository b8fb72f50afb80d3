/*
 * Holds the clear callbacks that cache owners register, one slot per AdObjectCache value, plus the
 * worker pool's stop-flag and teardown callbacks, and runs them on request. Slots start null, and
 * a null slot is skipped.
 */
#include "runtime/ad_object_caches.h"

#include <atomic>

namespace {
using Callback = void (*)();
constexpr int kCaches = 4;
std::atomic<Callback> g_clear[kCaches] = {};
std::atomic<Callback> g_raiseStopFlag{nullptr};
std::atomic<Callback> g_tearDown{nullptr};

void Run(std::atomic<Callback> const& slot) {
    if (Callback cb = slot.load()) cb();
}
} // namespace

void RegisterAdObjectCache(AdObjectCache cache, void (*clear)()) {
    int i = static_cast<int>(cache);
    // An out-of-range enum value is silently ignored.
    if (i >= 0 && i < kCaches) g_clear[i] = clear;
}

void RegisterWorkerPool(void (*raiseStopFlag)(), void (*tearDown)()) {
    g_raiseStopFlag = raiseStopFlag;
    g_tearDown = tearDown;
}

void ClearRegisteredAdObjectCaches() {
    for (auto const& slot : g_clear)
        Run(slot);
}

void RaiseWorkerPoolStopFlag() {
    Run(g_raiseStopFlag);
}
void TearDownWorkerPool() {
    Run(g_tearDown);
}
