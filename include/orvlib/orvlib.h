#pragma once
// Umbrella header: every exported class of liborvlib.so.
#include <orvlib/com_error.h>
#include <orvlib/export.h>
#include <orvlib/version.h>
#include <orvlib/wintypes.h>
