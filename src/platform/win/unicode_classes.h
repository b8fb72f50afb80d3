#pragma once
// Sorted, disjoint ranges of BMP code points; see scripts/gen-unicode-classes.py.
namespace unicode_classes {
struct CodeRange {
    char16_t first;
    char16_t last;
};
extern const CodeRange kAlpha[];
extern const unsigned kAlphaCount;
extern const CodeRange kDigit[];
extern const unsigned kDigitCount;
} // namespace unicode_classes
