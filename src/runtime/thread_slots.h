#pragma once
// The library's thread-local slots. The first three are allocated at load; the COM slot on
// first use (see OrvThread).
#include "platform/win/tls.h"

#include <atomic>

// Per-thread alternate credentials for authentication and for group changes.
extern std::atomic<DWORD> s_AuthTlsIndex;
extern std::atomic<DWORD> s_GroupChangesTlsIndex;
// The thread's call context.
extern std::atomic<DWORD> s_ContextTlsIndex;
// The thread's OrvThread COM state.
extern std::atomic<DWORD> s_ComTlsIndex;

// The slot's index, allocated now if the library's load has not (a program linking the
// library statically, or a slot freed at unload); TLS_OUT_OF_INDEXES when none is left.
DWORD EnsureThreadSlot(std::atomic<DWORD>& slot);
