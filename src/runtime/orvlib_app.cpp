/*
 * Runs the library's load and unload steps and keeps their outcome for later callers. InitInstance
 * installs the platform wiring, starts the log if its level is still -1, then allocates the three
 * load-time thread slots. On the first allocation failure it frees whatever it got, stores the
 * failure status under a mutex and clears the loaded flag; on success it clears any stored status
 * and sets the flag. ExitInstance frees the slots, resets their indices, clears the flag and shuts
 * the library down. loadStatus and loaded read that shared state from any thread.
 */
#include "runtime/orvlib_app.h"

#include "core/status_codes.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/lasterror.h"
#include "platform/win/no_destructor.h"
#include "platform/wiring/defaults.h"
#include "runtime/call_context.h"
#include "runtime/lifecycle.h"
#include "runtime/log.h"
#include "runtime/thread_slots.h"

#include <atomic>

namespace {

// Set only by a successful InitInstance and cleared by a failed one or by ExitInstance; atomic, so
// loaded() can be read without taking the failure mutex.
std::atomic<bool> g_loaded{false};

// Why the last load failed, if it did.
struct LoadFailure {
    Mutex lock;
    OrvStatus status GUARDED_BY(lock);
};

LoadFailure& Failure() {
    // A function-local static, so its construction on first call is thread-safe even if two
    // threads ask at once.
    static NoDestructor<LoadFailure> failure;
    return *failure;
}

// A failed load keeps no slots.
void FreeSlots() {
    // Runs only after a TlsAlloc failure, so slots not yet reached still hold TLS_OUT_OF_INDEXES
    // and are skipped. If the third allocation fails, the first two are freed and all three end
    // reset.
    for (auto* slot : {&s_AuthTlsIndex, &s_GroupChangesTlsIndex, &s_ContextTlsIndex}) {
        if (slot->load() != TLS_OUT_OF_INDEXES) TlsFree(slot->load());
        *slot = TLS_OUT_OF_INDEXES;
    }
}

} // namespace

bool COrvlib::InitInstance() {
    // The directory backends and built-in modules, before anything can reach them.
    wiring::InstallPlatform();
    OrvLog& log = OrvLog::instance();
    // A level of -1 triggers initialisation with an empty string; any other level leaves the log
    // as it is.
    if (log.level.load() == -1) log.initialize(OrvString());
    // The mark is handed to LogTime below to time the load.
    unsigned long mark = InitLogTime();

    for (auto* slot : {&s_AuthTlsIndex, &s_GroupChangesTlsIndex, &s_ContextTlsIndex}) {
        *slot = TlsAlloc();
        if (slot->load() == TLS_OUT_OF_INDEXES) {
            OrvStatus status;
            // GetLastError is read as an argument here, right after TlsAlloc and before LogStatus
            // can change it.
            status.addError(static_cast<int>(GetLastError()), status_text::kInitializationFailed,
                            "TlsAlloc");
            LogStatus("COrvlib::InitInstance", status,
                      u"Failure creating a Thread-Local-Storage entry : Got TLS_OUT_OF_INDEXES "
                      u"error");
            // Frees the earlier slots so a retried load starts from none.
            FreeSlots();
            LoadFailure& failure = Failure();
            // Written under the lock because loadStatus may copy the status from another thread at
            // the same time.
            MutexGuard guard(failure.lock);
            failure.status = status;
            g_loaded = false;
            return false;
        }
    }

    OrvCallContext* context = OrvCallContext::open("COrvlib::InitInstance");
    LogDebug("COrvlib::InitInstance", "Entering");
    if (IsLog())
        LogTime(mark, "COrvlib::InitInstance", "orvlib build time: %s", __DATE__ " " __TIME__);
    LogDebug("COrvlib::InitInstance", "Exiting");
    OrvCallContext::close(context);
    {
        LoadFailure& failure = Failure();
        MutexGuard guard(failure.lock);
        // Clears a failure left by an earlier failed load, so loadStatus reports none.
        failure.status.clear();
    }
    g_loaded = true;
    return true;
}

int COrvlib::ExitInstance() {
    OrvCallContext* context = OrvCallContext::open("COrvlib::ExitInstance");
    LogDebug("COrvlib::ExitInstance", "Entering");
    BOOL freed = TlsFree(s_AuthTlsIndex);
    // The context slot is freed only if the auth slot was; freed is then true only when both calls
    // succeeded.
    if (freed) freed = TlsFree(s_ContextTlsIndex);
    // A freed index may be handed out again: nothing may read a slot through it any more.
    // The group-change slot goes too, so loading and unloading again leaks none.
    TlsFree(s_GroupChangesTlsIndex);
    s_AuthTlsIndex = TLS_OUT_OF_INDEXES;
    s_GroupChangesTlsIndex = TLS_OUT_OF_INDEXES;
    // When freed is false the context index is left as it was.
    if (freed) s_ContextTlsIndex = TLS_OUT_OF_INDEXES;
    if (!freed) {
        OrvStatus status;
        status.addError(static_cast<int>(GetLastError()), status_text::kCleanupFailed, "TlsFree");
        LogStatus("COrvlib::ExitInstance", status,
                  u"Failure removing a Thread-Local-Storage entry");
    }
    // Cleared before ShutdownOrvLib, so loaded() already reports false while the library shuts
    // down.
    g_loaded = false;
    ShutdownOrvLib();
    LogDebug("COrvlib::ExitInstance", "Exiting");
    // The framework's own exit step runs last, inside the call context, and its result is what
    // ExitInstance returns.
    int result = ExitInstanceBase();
    OrvCallContext::close(context);
    return result;
}

OrvStatus COrvlib::loadStatus() {
    LoadFailure& failure = Failure();
    MutexGuard guard(failure.lock);
    // Returns a copy made under the lock, so the caller holds no reference into the shared status.
    return failure.status;
}

bool COrvlib::loaded() {
    return g_loaded.load();
}
