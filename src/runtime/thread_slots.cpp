/*
 * Defines the four slot indices, each starting unallocated, and allocates one on demand with
 * double-checked locking: a load without the lock first, then a recheck under a mutex, so two
 * threads never both allocate the same slot.
 */
#include "runtime/thread_slots.h"

#include <mutex>

std::atomic<DWORD> s_AuthTlsIndex{TLS_OUT_OF_INDEXES};
std::atomic<DWORD> s_GroupChangesTlsIndex{TLS_OUT_OF_INDEXES};
std::atomic<DWORD> s_ContextTlsIndex{TLS_OUT_OF_INDEXES};
std::atomic<DWORD> s_ComTlsIndex{TLS_OUT_OF_INDEXES};

DWORD EnsureThreadSlot(std::atomic<DWORD>& slot) {
    DWORD index = slot.load();
    if (index != TLS_OUT_OF_INDEXES) return index;
    static std::mutex allocating;
    std::lock_guard lock(allocating);
    index = slot.load();
    if (index == TLS_OUT_OF_INDEXES) {
        // A failed TlsAlloc returns TLS_OUT_OF_INDEXES, and storing that lets a later call try
        // again.
        index = TlsAlloc();
        slot.store(index);
    }
    return index;
}
