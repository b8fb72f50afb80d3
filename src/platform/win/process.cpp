#include "platform/win/process.h"

#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <cstring>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The id is asked for on every mutex wait and log line: ask the kernel once per thread.
// A forked child's thread has a new id, so the child forgets the cached one.
thread_local DWORD t_threadId = 0;

void forgetThreadId() {
    t_threadId = 0;
}

} // namespace

DWORD GetCurrentThreadId() {
    if (t_threadId == 0) {
        static int const registered = pthread_atfork(nullptr, nullptr, forgetThreadId);
        (void)registered;
        t_threadId = static_cast<DWORD>(syscall(SYS_gettid));
    }
    return t_threadId;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

DWORD GetModuleFileNameA(void* module, char* fileName, DWORD size) {
    if (module != nullptr || fileName == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    DWORD len = static_cast<DWORD>(n);
    if (len >= size) {
        std::memcpy(fileName, path, size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path, len);
    fileName[len] = '\0';
    SetLastError(ERROR_SUCCESS);
    return len;
}
