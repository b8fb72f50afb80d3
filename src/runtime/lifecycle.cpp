#include "runtime/lifecycle.h"

#include "runtime/ad_object_caches.h"
#include "runtime/expansions.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

void ClearAdObjectCache() {
    LogDebug("OrvTeskGroup::ClearAdObjectCache", "Entering");
    ClearRegisteredAdObjectCaches();
    LogDebug("OrvTeskGroup::ClearAdObjectCache", "Exiting");
}

void ShutdownOrvLib() {
    LogDebug("ShutdownOrvLib", "Entering");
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
