#include "platform/win/process.h"

#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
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
