/*
 * Folds case by binary search in the sorted kFold table, one code unit at a time. UTF-8 is folded
 * by a round trip through UTF-16, so ill-formed bytes come back as U+FFFD.
 */
#include "platform/win/casefold.h"

#include "platform/win/codepage.h"
#include "platform/win/unicode_classes.h"

#include <algorithm>

char16_t FoldCase(char16_t c) {
    using unicode_classes::kFold;
    auto end = kFold + unicode_classes::kFoldCount;
    // kFold must be sorted by from, and any unit missing from the table maps to itself.
    auto it = std::lower_bound(
        kFold, end, c, [](unicode_classes::CaseFold const& f, char16_t v) { return f.from < v; });
    return it != end && it->from == c ? it->to : c;
}

std::u16string FoldCaseCopy(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        c = FoldCase(c);
    return out;
}

std::string FoldCaseCopy(std::string_view text) {
    return WideToAnsi(FoldCaseCopy(AnsiToWide(text)));
}

bool FoldCaseEquals(std::string_view a, std::string_view b) {
    return FoldCaseCopy(a) == FoldCaseCopy(b);
}
