#include "runtime/orv_thread.h"

#include "platform/win/annotated_mutex.h"
#include "platform/win/com.h"
#include "platform/win/no_destructor.h"
#include "platform/win/process.h"
#include "runtime/log.h"
#include "runtime/thread_slots.h"

#include <atomic>
#include <new>

namespace {

// Process-wide and never cleared: once set, COM is the process's business, not the threads'.
std::atomic<bool> s_bTopLevelCom{false};

Mutex& ComSlotLock() {
    static NoDestructor<Mutex> lock;
    return *lock;
}

// The thread's own OrvThread, kept apart from the slot: a slot freed at unload hides the
// values other threads stored, and each thread must still free what it made.
thread_local OrvThread* t_made = nullptr;

// A thread that ends takes its OrvThread with it.
void DeleteEndingThreadState() {
    delete t_made;
    t_made = nullptr;
    DWORD index = s_ComTlsIndex;
    if (index != TLS_OUT_OF_INDEXES) TlsSetValue(index, nullptr);
}

DWORD ComSlot() {
    DWORD index = s_ComTlsIndex.load();
    if (index != TLS_OUT_OF_INDEXES) return index;
    MutexGuard guard(ComSlotLock());
    static bool detachRegistered GUARDED_BY(ComSlotLock()) = false;
    if (!detachRegistered) {
        TlsRegisterThreadDetach(DeleteEndingThreadState);
        detachRegistered = true;
    }
    // Two threads' first calls must not allocate two slots.
    if (s_ComTlsIndex.load() == TLS_OUT_OF_INDEXES) s_ComTlsIndex = TlsAlloc();
    return s_ComTlsIndex.load();
}

} // namespace

OrvThread::OrvThread() : processId(GetCurrentProcessId()), threadId(GetCurrentThreadId()) {}

OrvThread* OrvThread::current(bool create) {
    DWORD index = create ? ComSlot() : s_ComTlsIndex.load();
    if (index == TLS_OUT_OF_INDEXES) return nullptr;
    auto* thread = static_cast<OrvThread*>(TlsGetValue(index));
    if (thread != nullptr || !create) return thread;
    delete t_made; // made under a slot freed since
    t_made = thread = new (std::nothrow) OrvThread;
    if (thread != nullptr && !TlsSetValue(index, thread)) {
        delete thread; // the slot went away under us (shutdown)
        t_made = thread = nullptr;
    }
    return thread;
}

HRESULT OrvThread::InitComEx(char const* name) {
    if (s_bTopLevelCom.load()) return 0;
    OrvThread* thread = current(true);
    if (thread != nullptr && thread->comInitialised) return 0;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (thread != nullptr) {
        thread->comInitialised = true;
        thread->comNeedsUninit = hr >= 0;
    }
    if (hr != 0 && IsLog()) {
        unsigned long mark = 0;
        LogTime(mark, "OrvThread::InitComEx",
                "%s hr: 0x%X %s processId: %ld threadId: %ld CoInitializeEx(NULL, %s)",
                hr < 0 ? "FAILED" : "SUCCEEDED", static_cast<unsigned>(hr), name ? name : "",
                static_cast<long>(GetCurrentProcessId()), static_cast<long>(GetCurrentThreadId()),
                "COINIT_MULTITHREADED");
    }
    return hr;
}

void OrvThread::releaseSlot() {
    MutexGuard guard(ComSlotLock());
    DWORD index = s_ComTlsIndex.load();
    if (index == TLS_OUT_OF_INDEXES) return;
    delete t_made;
    t_made = nullptr;
    TlsSetValue(index, nullptr);
    TlsFree(index);
    s_ComTlsIndex = TLS_OUT_OF_INDEXES;
}

void UninitCom() {
    if (s_bTopLevelCom.load()) return;
    OrvThread* thread = OrvThread::current(false);
    if (thread == nullptr || !thread->comInitialised) return;
    // A failed CoInitializeEx is not balanced: that would undo the caller's own initialisation.
    if (thread->comNeedsUninit) CoUninitialize();
    thread->comInitialised = false;
    thread->comNeedsUninit = false;
}

HRESULT InitComTopLevel(char const* name) {
    s_bTopLevelCom = true;
    HRESULT hr = CoInitialize(nullptr);
    if (hr != 0)
        LogInfo("InitComTopLevel", "%s ::CoInitialize(NULL) FAILED hr: 0x%X", name ? name : "",
                static_cast<unsigned>(hr));
    return hr;
}

bool IsTopLevelCom() {
    return s_bTopLevelCom.load();
}
