#pragma once
// Identity of the calling thread and process.
#include <orvlib/wintypes.h>

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// The full path of the process image (module must be null). Too small a buffer receives the
// truncated, terminated path and ERROR_INSUFFICIENT_BUFFER, as on the original system.
DWORD GetModuleFileNameA(void* module, char* fileName, DWORD size);
