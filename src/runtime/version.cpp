/*
 * Returns the library's version as a string literal, valid for the whole process.
 */
#include <orvlib/version.h>

extern "C" char const* orvlib_version(void) {
    return "0.1.0";
}
