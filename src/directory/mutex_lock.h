#pragma once
// Holds one of the library's platform mutexes for a scope: waits without limit and releases
// on every path out. A failed wait is logged and the work goes on, as the callers of the
// maps always did.
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"
#include "runtime/log.h"

class MutexLock {
public:
    MutexLock(HANDLE mutex, char const* name, char const* tag) : m_mutex(mutex) {
        DWORD wait = WaitForSingleObject(m_mutex, INFINITE);
        m_owned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        if (wait != WAIT_OBJECT_0)
            LogError(tag, "WaitForSingleObject(%s) returned %lu lastError: %lu", name,
                     static_cast<unsigned long>(wait), static_cast<unsigned long>(GetLastError()));
    }
    ~MutexLock() {
        if (m_owned) ReleaseMutex(m_mutex);
    }
    MutexLock(MutexLock const&) = delete;
    MutexLock& operator=(MutexLock const&) = delete;

private:
    HANDLE m_mutex;
    bool m_owned = false;
};
