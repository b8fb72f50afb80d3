#pragma once
#include <orvlib/wintypes.h>

// The calling thread's last platform error, as set by the stand-ins that report through it.
DWORD GetLastError();
void SetLastError(DWORD err);
