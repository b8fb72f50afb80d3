/*
 * Character tests and case mapping that do not depend on the locale. ASCII is decided inline, and
 * other code units by a binary search in sorted range tables of letters and digits.
 */
#include "platform/win/crt.h"

#include "platform/win/ascii.h"
#include "platform/win/unicode_classes.h"

#include <algorithm>
#include <string>

namespace {
bool inRanges(unicode_classes::CodeRange const* ranges, unsigned count, WCHAR c) {
    if (c < 0x80) return false; // callers handle ASCII before the table
    auto end = ranges + count;
    // upper_bound finds the first range starting above c, so only the range before it can hold c.
    // With ranges 0x100-0x17F and 0x180-0x24F, c=0x150 lands on the second and is checked against
    // the first; the ranges must be sorted and must not overlap.
    auto it = std::upper_bound(
        ranges, end, c, [](WCHAR v, unicode_classes::CodeRange const& r) { return v < r.first; });
    return it != ranges && c <= (it - 1)->last;
}
} // namespace

WCHAR* _wcsupr(WCHAR* text) {
    if (text)
        for (WCHAR* p = text; *p; ++p)
            *p = AsciiUpper(*p);
    return text;
}

bool iswalpha16(WCHAR c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return inRanges(unicode_classes::kAlpha, unicode_classes::kAlphaCount, c);
}

bool iswdigit16(WCHAR c) {
    if (c < 0x80) return c >= u'0' && c <= u'9';
    return inRanges(unicode_classes::kDigit, unicode_classes::kDigitCount, c);
}

std::size_t wcslen16(WCHAR const* text) {
    return text ? std::char_traits<char16_t>::length(text) : 0;
}
