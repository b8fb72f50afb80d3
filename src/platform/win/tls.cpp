/*
 * Thread-local slots built from a process-wide table of per-index generations and, on each thread,
 * a vector of entries that pair a value with the generation it was stored under. TlsAlloc and
 * TlsFree move a generation on under the lock, while TlsGetValue and TlsSetValue compare it with
 * the thread's entry, so a value from an earlier allocation of an index reads as null. A thread's
 * vector is made on its first TlsSetValue and handed to a pthread key, whose destructor runs the
 * detach callbacks and then frees it.
 */
#include "platform/win/tls.h"

#include "platform/win/annotated_mutex.h"
#include "platform/win/lasterror.h"
#include "platform/win/no_destructor.h"
#include "platform/win/winerror.h"

#include <atomic>
#include <pthread.h>
#include <vector>

namespace {

// Odd generation: allocated. Each TlsAlloc/TlsFree moves it on, so a value a thread stored
// under an earlier allocation of the index no longer shows. The generations change under the
// lock but are read without it (every TlsGetValue), hence atomics rather than guarded.
struct SlotTable {
    Mutex lock;
    std::atomic<std::uint32_t> generation[kTlsCapacity] = {};
    std::vector<void (*)()> detachCallbacks GUARDED_BY(lock);
};

SlotTable& Table() {
    static NoDestructor<SlotTable> table; // slots are used during unload
    return *table;
}

struct Entry {
    std::uint32_t generation;
    void* value;
};

struct ThreadSlots {
    std::vector<Entry> entries;
};

// Trivially destructible, so it stays usable until the thread's key destructor runs.
thread_local ThreadSlots* t_slots = nullptr;

// This is the key destructor. The callbacks are copied out so they run without the lock, and
// t_slots stays set until they return, so they can still read this thread's values.
void OnThreadExit(void* p) {
    std::vector<void (*)()> callbacks;
    {
        SlotTable& t = Table();
        MutexGuard guard(t.lock);
        callbacks = t.detachCallbacks;
    }
    for (auto cb : callbacks)
        cb();
    t_slots = nullptr;
    delete static_cast<ThreadSlots*>(p);
}

pthread_key_t ExitKey() {
    static pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, OnThreadExit);
        return k;
    }();
    return key;
}

bool Allocated(DWORD index, std::uint32_t& generation) {
    if (index >= kTlsCapacity) return false;
    generation = Table().generation[index].load(std::memory_order_acquire);
    return (generation & 1u) != 0;
}

} // namespace

DWORD TlsAlloc() {
    SlotTable& t = Table();
    MutexGuard guard(t.lock);
    // Takes the lowest free index. An even generation means free, and adding one makes it odd.
    for (DWORD i = 0; i < kTlsCapacity; ++i) {
        std::uint32_t g = t.generation[i].load(std::memory_order_relaxed);
        if ((g & 1u) == 0) {
            t.generation[i].store(g + 1, std::memory_order_release);
            SetLastError(ERROR_SUCCESS);
            return i;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
    SlotTable& t = Table();
    MutexGuard guard(t.lock);
    std::uint32_t g;
    if (!Allocated(index, g)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t.generation[index].store(g + 1, std::memory_order_release);
    return TRUE;
}

void* TlsGetValue(DWORD index) {
    std::uint32_t g;
    if (!Allocated(index, g)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    if (t_slots == nullptr || index >= t_slots->entries.size()) return nullptr;
    Entry const& e = t_slots->entries[index];
    // Example: index 3 is allocated at generation 1, and a thread sets it, storing entry
    // generation 1. TlsFree makes it 2 and TlsAlloc makes it 3, so this finds 1 != 3 and returns
    // null.
    return e.generation == g ? e.value : nullptr;
}

BOOL TlsSetValue(DWORD index, void* value) {
    std::uint32_t g;
    if (!Allocated(index, g)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (t_slots == nullptr) {
        t_slots = new ThreadSlots;
        pthread_setspecific(ExitKey(), t_slots);
    }
    auto& entries = t_slots->entries;
    // Padding entries carry generation 0, which is even and so never equals an allocated
    // generation.
    if (index >= entries.size()) entries.resize(index + 1, Entry{0, nullptr});
    entries[index] = Entry{g, value};
    return TRUE;
}

void TlsRegisterThreadDetach(void (*callback)()) {
    SlotTable& t = Table();
    MutexGuard guard(t.lock);
    t.detachCallbacks.push_back(callback);
}
