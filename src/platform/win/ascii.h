#pragma once
// ASCII case folding: only the letters A-Z and a-z change; every other byte or code unit,
// UTF-8 bytes and non-ASCII UTF-16 included, is left as it is. Nothing here reads the process
// locale, so a host application's setlocale cannot change how directory names, attribute
// names, keywords or host names compare.
#include <cstddef>
#include <string>
#include <string_view>

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
constexpr char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}
constexpr char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

// For std::string and std::u16string.
template <class Char> void AsciiLowerInPlace(std::basic_string<Char>& s) {
    for (Char& c : s)
        c = AsciiLower(c);
}
template <class Char> void AsciiUpperInPlace(std::basic_string<Char>& s) {
    for (Char& c : s)
        c = AsciiUpper(c);
}

namespace ascii_detail {
template <class Char> std::basic_string<Char> Folded(std::basic_string_view<Char> s, bool upper) {
    std::basic_string<Char> out(s);
    if (upper)
        AsciiUpperInPlace(out);
    else
        AsciiLowerInPlace(out);
    return out;
}
template <class Char>
constexpr bool IEquals(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}
} // namespace ascii_detail

// The value of a hexadecimal digit, -1 for any other character.
inline int AsciiHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::string AsciiLowerCopy(std::string_view s) {
    return ascii_detail::Folded(s, false);
}
inline std::string AsciiUpperCopy(std::string_view s) {
    return ascii_detail::Folded(s, true);
}
inline std::u16string AsciiLowerCopy(std::u16string_view s) {
    return ascii_detail::Folded(s, false);
}
inline std::u16string AsciiUpperCopy(std::u16string_view s) {
    return ascii_detail::Folded(s, true);
}

constexpr bool AsciiIEquals(std::string_view a, std::string_view b) {
    return ascii_detail::IEquals(a, b);
}
constexpr bool AsciiIEquals(std::u16string_view a, std::u16string_view b) {
    return ascii_detail::IEquals(a, b);
}
constexpr bool AsciiIStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && AsciiIEquals(text.substr(0, prefix.size()), prefix);
}
constexpr bool AsciiIStartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && AsciiIEquals(text.substr(0, prefix.size()), prefix);
}

// Orders narrow text as std::string orders the lower-cased copies (bytes as unsigned), without
// making them; transparent, so maps keyed by it can be searched with a string_view.
struct AsciiILess {
    using is_transparent = void;
    constexpr bool operator()(std::string_view a, std::string_view b) const {
        std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i) {
            auto x = static_cast<unsigned char>(AsciiLower(a[i]));
            auto y = static_cast<unsigned char>(AsciiLower(b[i]));
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};
