#pragma once
// Sorted, disjoint ranges of BMP code points and the BMP's simple case folding; see
// scripts/gen-unicode-classes.py.
namespace unicode_classes {
struct CodeRange {
    char16_t first;
    char16_t last;
};
extern const CodeRange kAlpha[];
extern const unsigned kAlphaCount;
extern const CodeRange kDigit[];
extern const unsigned kDigitCount;
// A code unit and the one it folds to, ordered by the first.
struct CaseFold {
    char16_t from;
    char16_t to;
};
extern const CaseFold kFold[];
extern const unsigned kFoldCount;
} // namespace unicode_classes
