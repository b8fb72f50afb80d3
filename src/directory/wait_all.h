#pragma once
// Waiting for any number of waitable objects at once. The platform's wait takes at most
// MAXIMUM_WAIT_OBJECTS handles, and the worker pool can grow past that, so the handles are
// waited for in groups against one deadline.
#include "platform/win/sync.h"

#include <vector>

// WAIT_OBJECT_0 when every handle is signalled within `timeoutMs` (INFINITE: no limit) on the
// platform clock, WAIT_TIMEOUT when the time ran out first, WAIT_FAILED when a wait failed.
DWORD WaitForAllObjects(std::vector<HANDLE> const& handles, DWORD timeoutMs);

// "WAIT_OBJECT_0", "WAIT_ABANDONED", "WAIT_TIMEOUT", "WAIT_FAILED" or "WAIT_OTHER".
char const* WaitResultName(DWORD result);
