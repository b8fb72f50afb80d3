#pragma once
// C runtime stand-ins with fixed, locale-independent rules:
// - _wcsupr upper-cases as the original runtime does in its default locale: only the ASCII
//   letters a-z change;
// - iswalpha16 is true for Unicode letters (general category L*), iswalnum16 for letters and
//   decimal digits (Nd); code units outside the BMP's letters (surrogates included) are neither.
#include <orvlib/wintypes.h>

#include <cstddef>

WCHAR* _wcsupr(WCHAR* text);
bool iswalpha16(WCHAR c);
bool iswdigit16(WCHAR c);
inline bool iswalnum16(WCHAR c) {
    return iswalpha16(c) || iswdigit16(c);
}
std::size_t wcslen16(WCHAR const* text);
