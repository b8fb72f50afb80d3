#pragma once
// ShutdownOrvLib and ClearAdObjectCache, exported as C functions.
#include <orvlib/lifecycle.h>

// True from the start of a ShutdownOrvLib to its end, on any thread.
bool ShutdownUnderWay();
