/*
 * Declares the C function that returns the library's version text.
 */
#pragma once
#include <orvlib/export.h>

extern "C" ORVLIB_API char const* orvlib_version(void);
