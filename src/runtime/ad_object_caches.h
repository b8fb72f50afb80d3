#pragma once
// Where the process-wide caches and the group-expansion worker pool plug into
// ClearAdObjectCache and ShutdownOrvLib. Each owner registers once when it is first used;
// a registration replaces the previous one of its kind. Callbacks may run during unload,
// so the state they reach must outlive static destruction (NoDestructor singletons).

// In the order ClearAdObjectCache empties them.
enum class AdObjectCache {
    TeskInstances,       // the cached product instances
    GroupExpansion,      // the group-expansion state; also clears the stop flag
    TrustedDomainMap,    // the trusted-domain map
    DomainControllerMap, // the domain-controller map and its entries
};

void RegisterAdObjectCache(AdObjectCache cache, void (*clear)());
void RegisterWorkerPool(void (*raiseStopFlag)(), void (*tearDown)());

// Used by ClearAdObjectCache and ShutdownOrvLib.
void ClearRegisteredAdObjectCaches();
void RaiseWorkerPoolStopFlag();
void TearDownWorkerPool();
