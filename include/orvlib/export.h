#pragma once
// Symbols marked ORVLIB_API are the public surface of liborvlib.so; the rest is hidden.
#define ORVLIB_API __attribute__((visibility("default")))
