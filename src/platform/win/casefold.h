#pragma once
// Unicode simple case folding of the BMP, one code unit to one: how the machine's account
// names compare ("ADMINISTRATORS", "administrators" and "Administrators" are one name, and so
// are "JÜRGEN" and "jürgen"). A fixed table, never the process locale.
#include <string>
#include <string_view>

char16_t FoldCase(char16_t c);
std::u16string FoldCaseCopy(std::u16string_view text);
// UTF-8 text, folded the same way.
std::string FoldCaseCopy(std::string_view text);
bool FoldCaseEquals(std::string_view a, std::string_view b);
