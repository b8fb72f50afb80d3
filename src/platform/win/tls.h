#pragma once
// Thread-local slots with the original's fixed capacity, so running out (TLS_OUT_OF_INDEXES)
// can happen. A newly allocated slot reads null on every thread.
#include <orvlib/wintypes.h>

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;
constexpr DWORD TLS_MINIMUM_AVAILABLE = 64;
constexpr DWORD kTlsCapacity = 1088;

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
// Returns null with the last error ERROR_INVALID_PARAMETER for an index not allocated, null
// with ERROR_SUCCESS for a slot that holds nothing.
void* TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, void* value);

// Called on a thread that ends after having set a slot, while its slots are still readable:
// this platform's thread-detach notification.
void TlsRegisterThreadDetach(void (*callback)());
