#pragma once
// Code-page conversions for the value classes, raising _com_error as the originals do.
#include <string>
#include <string_view>

namespace core {
std::u16string narrowToWide(char const* text);
std::string wideToNarrow(std::u16string_view text);
} // namespace core
