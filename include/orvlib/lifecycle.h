#pragma once
// Library-wide operations callable at any time.
#include <orvlib/export.h>

extern "C" {
// Ends the library's background work and releases per-process state; also runs at unload.
ORVLIB_API void ShutdownOrvLib();
// Empties the process-wide directory caches; they refill on next use.
ORVLIB_API void ClearAdObjectCache();
}
