#pragma once
// Holds one of the library's platform mutexes for a scope: waits without limit and releases
// on every path out. A failed wait is logged, and the caller must not touch what the mutex
// guards: check owned().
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
    bool owned() const { return m_owned; }
    MutexLock(MutexLock const&) = delete;
    MutexLock& operator=(MutexLock const&) = delete;

private:
    HANDLE m_mutex;
    bool m_owned = false;
};
