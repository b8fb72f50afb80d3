#pragma once
// Waitable objects with Windows semantics: mutexes (owned by a thread, re-entrant, abandoned
// when the owner ends), manual- and auto-reset events, and threads (signalled when they end).
// Every timed wait goes through the platform clock.
#include "platform/win/clock.h"

#include <orvlib/wintypes.h>

#include <cstddef>

using HANDLE = void*;

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD ERROR_NOT_OWNER = 288;

// Names (shared kernel objects) are not supported: `name` must be null.
HANDLE CreateMutexA(void* attributes, BOOL initialOwner, char const* name);
BOOL ReleaseMutex(HANDLE mutex);
HANDLE CreateEventA(void* attributes, BOOL manualReset, BOOL initialState, char const* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE object);

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, HANDLE const* objects, BOOL waitAll, DWORD milliseconds);

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
// Starts a thread now (creation flags other than 0 are not supported).
HANDLE CreateThread(void* attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
