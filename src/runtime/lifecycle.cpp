#include "runtime/lifecycle.h"

#include "runtime/ad_object_caches.h"
#include "runtime/expansions.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <atomic>

namespace {
std::atomic<int> g_shutdowns{0};

struct ShutdownScope {
    ShutdownScope() { ++g_shutdowns; }
    ~ShutdownScope() { --g_shutdowns; }
};
} // namespace

bool ShutdownUnderWay() {
    return g_shutdowns.load() > 0;
}

void ClearAdObjectCache() {
    LogDebug("OrvTeskGroup::ClearAdObjectCache", "Entering");
    ClearRegisteredAdObjectCaches();
    LogDebug("OrvTeskGroup::ClearAdObjectCache", "Exiting");
}

void ShutdownOrvLib() {
    LogDebug("ShutdownOrvLib", "Entering");
    ShutdownScope underWay; // the stop flag raised below stays up until it ends
    [[maybe_unused]] unsigned long mark = InitLogTime();
    ClearAdObjectCache();
    RaiseWorkerPoolStopFlag();
    // Gives running expansions time to see the stop flag before the pool is torn down; an
    // idle library does not wait.
    WaitForExpansionsToEnd(2000);
    TearDownWorkerPool();
    OrvThread::releaseSlot();
    LogDebug("ShutdownOrvLib", "Exiting");
}
