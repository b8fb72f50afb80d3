#pragma once
// ShutdownOrvLib and ClearAdObjectCache, exported as C functions.
#include <orvlib/lifecycle.h>
