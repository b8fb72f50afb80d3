/*
 * Tracks COM initialisation per thread with a thread-local count and mode, plus a process-wide
 * count of threads in the multithreaded apartment. CoInitializeEx and CoUninitialize keep both up
 * to date. CoCheckInitialized reads both, so a thread that never initialised still passes while
 * any other thread is in the multithreaded apartment.
 */
#include "platform/win/com.h"

#include <atomic>

namespace {
// Threads currently in the multithreaded apartment.
std::atomic<unsigned> g_mtaThreads{0};

struct ComThreadState {
    unsigned initCount = 0;
    bool multithreaded = false;
    // A thread that ends without uninitialising leaves the apartment with it.
    ~ComThreadState() {
        if (initCount > 0 && multithreaded) --g_mtaThreads;
    }
};
thread_local ComThreadState t_com;
} // namespace

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
    DWORD const known =
        COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
    if (reserved != nullptr || (coInit & ~known) != 0) return E_INVALIDARG;
    // COINIT_MULTITHREADED is zero, so the multithreaded mode is the absence of the
    // apartment-threaded bit.
    bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
    if (t_com.initCount > 0) {
        if (multithreaded != t_com.multithreaded) return RPC_E_CHANGED_MODE;
        ++t_com.initCount;
        return S_FALSE;
    }
    t_com.initCount = 1;
    t_com.multithreaded = multithreaded;
    if (multithreaded) ++g_mtaThreads;
    return S_OK;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (t_com.initCount == 0) return;
    // Only the call that brings the count to zero leaves the apartment; calls beyond the count are
    // ignored.
    if (--t_com.initCount == 0 && t_com.multithreaded) --g_mtaThreads;
}

HRESULT CoCheckInitialized() {
    return t_com.initCount > 0 || g_mtaThreads.load() > 0 ? S_OK : CO_E_NOTINITIALIZED;
}
