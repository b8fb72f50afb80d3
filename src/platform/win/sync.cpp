/*
 * Implements mutexes, events and threads as shared objects behind integer handles, with all their
 * state guarded by PlatformWaitLock. A wait registers a condition variable on each object it waits
 * for. Whatever signals an object calls Wake, and the wait then tests again under the lock;
 * signals come from ReleaseMutex, SetEvent, a thread ending, or an owning thread exiting.
 * Deadlines follow the clock that CurrentClock returns. Mutex ownership is also recorded per
 * thread, so an ending thread's mutexes become abandoned.
 */
#include "platform/win/sync.h"

#include "platform/win/token.h"

#include "platform/win/lasterror.h"
#include "platform/win/no_destructor.h"
#include "platform/win/process.h"
#include "platform/win/winerror.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

enum class Kind { Mutex, Event, Thread };

// State of every object is guarded by PlatformWaitLock().
struct KernelObject {
    explicit KernelObject(Kind k) : kind(k) {}
    Kind kind;
    // Mutex: owning thread (0: free), recursion count, abandoned by an ended owner.
    DWORD owner = 0;
    unsigned recursion = 0;
    bool abandoned = false;
    // Event: reset mode and state. Thread: signalled once ended.
    bool manualReset = true;
    bool signalled = false;
    // Used only by threads: STILL_ACTIVE until the start routine returns.
    DWORD exitCode = STILL_ACTIVE;
    // Condition variables of the waits in progress on this object; each wait adds its own and
    // removes it before returning.
    std::vector<std::condition_variable*> waiters;

    void Wake() {
        for (auto* cv : waiters)
            cv->notify_all();
    }
};

using ObjectPtr = std::shared_ptr<KernelObject>;

// Handles are table entries, never raw pointers, so a stale or forged handle fails cleanly.
struct HandleTable {
    std::unordered_map<std::uintptr_t, ObjectPtr> objects;
    // Handles count up by 4 from 4, so none is null, and closing one does not return its value for
    // reuse.
    std::uintptr_t next = 4;
};

HandleTable& Table() {
    static NoDestructor<HandleTable> table; // used during unload
    return *table;
}

HANDLE Insert(ObjectPtr obj) {
    HandleTable& t = Table();
    std::uintptr_t h = t.next;
    t.next += 4;
    t.objects.emplace(h, std::move(obj));
    return reinterpret_cast<HANDLE>(h);
}

// Returns a shared reference, so an object stays alive for a wait or thread holding it even after
// CloseHandle. The caller must hold PlatformWaitLock.
ObjectPtr Lookup(HANDLE h) {
    auto& objects = Table().objects;
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(h));
    return it == objects.end() ? nullptr : it->second;
}

// Mutexes a thread owns, so they can be marked abandoned when it ends.
struct OwnedMutexes {
    std::vector<ObjectPtr> list;
};

// Runs as the pthread key's destructor when a thread that took a mutex ends. Only the mutexes it
// still owns are freed, with their recursion cleared, so the next waiter gets WAIT_ABANDONED.
void AbandonOwned(void* p) {
    auto* owned = static_cast<OwnedMutexes*>(p);
    {
        std::lock_guard<std::mutex> guard(PlatformWaitLock());
        DWORD me = GetCurrentThreadId();
        for (auto& m : owned->list)
            if (m->owner == me) {
                m->owner = 0;
                m->recursion = 0;
                m->abandoned = true;
                m->Wake();
            }
    }
    delete owned;
}

pthread_key_t OwnedKey() {
    static pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, AbandonOwned);
        return k;
    }();
    return key;
}

void RememberOwned(ObjectPtr const& m) {
    auto* owned = static_cast<OwnedMutexes*>(pthread_getspecific(OwnedKey()));
    if (owned == nullptr) {
        owned = new OwnedMutexes;
        pthread_setspecific(OwnedKey(), owned);
    }
    auto& list = owned->list;
    DWORD me = GetCurrentThreadId();
    // Drop entries this thread no longer owns so the list stays short.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](ObjectPtr const& o) { return o->owner != me || o == m; }),
               list.end());
    list.push_back(m);
}

// A mutex counts as signalled for its owner as well, which is what lets the owner take it
// recursively.
bool IsSignalledFor(KernelObject const& o, DWORD me) {
    switch (o.kind) {
    case Kind::Mutex:
        return o.owner == 0 || o.owner == me;
    case Kind::Event:
    case Kind::Thread:
        return o.signalled;
    }
    return false;
}

// Takes a signalled object for the waiter; true when it was an abandoned mutex.
bool Acquire(ObjectPtr const& o, DWORD me) {
    switch (o->kind) {
    case Kind::Mutex: {
        bool wasAbandoned = o->abandoned;
        o->abandoned = false;
        if (o->owner == 0) RememberOwned(o);
        o->owner = me;
        ++o->recursion;
        return wasAbandoned;
    }
    case Kind::Event:
        // An auto-reset event lets a single waiter through and returns to unsignalled; a
        // manual-reset one stays signalled for all waiters.
        if (!o->manualReset) o->signalled = false;
        return false;
    case Kind::Thread:
        return false;
    }
    return false;
}

DWORD Fail(DWORD err) {
    SetLastError(err);
    return WAIT_FAILED;
}

} // namespace

HANDLE CreateMutexA(void*, BOOL initialOwner, char const* name) {
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto obj = std::make_shared<KernelObject>(Kind::Mutex);
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    if (initialOwner) Acquire(obj, GetCurrentThreadId());
    SetLastError(ERROR_SUCCESS);
    return Insert(std::move(obj));
}

BOOL ReleaseMutex(HANDLE mutex) {
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    ObjectPtr o = Lookup(mutex);
    if (!o || o->kind != Kind::Mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->owner != GetCurrentThreadId()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // A recursively taken mutex needs one release per acquisition; only the last one frees it and
    // wakes the waiters.
    if (--o->recursion == 0) {
        o->owner = 0;
        o->Wake();
    }
    return TRUE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, char const* name) {
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto obj = std::make_shared<KernelObject>(Kind::Event);
    obj->manualReset = manualReset != FALSE;
    obj->signalled = initialState != FALSE;
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    SetLastError(ERROR_SUCCESS);
    return Insert(std::move(obj));
}

namespace {
BOOL SetEventState(HANDLE event, bool state) {
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    ObjectPtr o = Lookup(event);
    if (!o || o->kind != Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    o->signalled = state;
    if (state) o->Wake();
    return TRUE;
}
} // namespace

BOOL SetEvent(HANDLE event) {
    return SetEventState(event, true);
}
BOOL ResetEvent(HANDLE event) {
    return SetEventState(event, false);
}

BOOL CloseHandle(HANDLE object) {
    // Logon tokens are handles too, kept in their own table.
    if (CloseTokenHandle(object)) return TRUE;
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    // Erasing drops only the table's reference; a running thread or an ongoing wait still holding
    // the object keeps it alive.
    if (Table().objects.erase(reinterpret_cast<std::uintptr_t>(object)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, HANDLE const* objects, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    PlatformClock& clock = CurrentClock();
    std::unique_lock<std::mutex> lk(PlatformWaitLock());
    std::vector<ObjectPtr> objs;
    objs.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        ObjectPtr o = Lookup(objects[i]);
        if (!o) return Fail(ERROR_INVALID_HANDLE);
        // Waiting for all of a set that names an object twice is refused, as on the original.
        if (waitAll && std::find(objs.begin(), objs.end(), o) != objs.end())
            return Fail(ERROR_INVALID_PARAMETER);
        objs.push_back(std::move(o));
    }
    // With a tick of 5000 and a 200 ms timeout, the deadline is 5200.
    std::uint64_t deadline = milliseconds == INFINITE ? kNoDeadline : clock.TickMs() + milliseconds;
    DWORD me = GetCurrentThreadId();
    // One condition variable serves the whole wait and is registered on every object, so a signal
    // on any of them wakes it. It lives in this stack frame, so it must be removed from every list
    // before returning.
    std::condition_variable cv;
    for (auto& o : objs)
        o->waiters.push_back(&cv);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        if (waitAll) {
            bool all = std::all_of(objs.begin(), objs.end(),
                                   [&](ObjectPtr const& o) { return IsSignalledFor(*o, me); });
            if (all) {
                result = WAIT_OBJECT_0;
                for (DWORD i = 0; i < count; ++i)
                    if (Acquire(objs[i], me)) result = WAIT_ABANDONED_0;
                break;
            }
        } else {
            // The first signalled object in the caller's order wins. With indexes 1 and 2 both
            // signalled, the result is WAIT_OBJECT_0 + 1.
            auto it = std::find_if(objs.begin(), objs.end(),
                                   [&](ObjectPtr const& o) { return IsSignalledFor(*o, me); });
            if (it != objs.end()) {
                DWORD i = static_cast<DWORD>(it - objs.begin());
                result = (Acquire(*it, me) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                break;
            }
        }
        // The timeout is checked only after testing the objects, so an object that is already
        // signalled wins over an expired deadline; a zero timeout tests once and never blocks.
        if (milliseconds == 0 || clock.TickMs() >= deadline) {
            result = WAIT_TIMEOUT;
            break;
        }
        // WaitUntil releases the lock while it waits. After any wake the loop tests every object
        // again, so spurious or unrelated wakes do no harm.
        clock.WaitUntil(lk, cv, deadline);
    }
    for (auto& o : objs) {
        auto& w = o->waiters;
        w.erase(std::find(w.begin(), w.end(), &cv));
    }
    return result;
}

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
    if (start == nullptr || creationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto obj = std::make_shared<KernelObject>(Kind::Thread);
    HANDLE h;
    {
        std::lock_guard<std::mutex> guard(PlatformWaitLock());
        h = Insert(obj);
    }
    // The future makes CreateThread wait until the new thread reports its own id from
    // GetCurrentThreadId.
    std::promise<DWORD> started;
    auto id = started.get_future();
    try {
        // The thread holds its own reference to the object, so closing the handle early does not
        // destroy what the thread signals.
        std::thread([obj, start, parameter, started = std::move(started)]() mutable {
            started.set_value(GetCurrentThreadId());
            DWORD rc = start(parameter);
            std::lock_guard<std::mutex> guard(PlatformWaitLock());
            obj->exitCode = rc;
            obj->signalled = true;
            obj->Wake();
        }).detach();
    } catch (std::system_error const&) {
        // std::thread throws system_error when it cannot start; the handle already inserted is
        // removed again.
        CloseHandle(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD tid = id.get();
    if (threadId) *threadId = tid;
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    ObjectPtr o = Lookup(thread);
    if (!o || o->kind != Kind::Thread || exitCode == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = o->exitCode;
    return TRUE;
}
