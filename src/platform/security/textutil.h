/*
 * Byte, hex and number helpers for the security sources. get* reads little-endian values from raw
 * pointers with no bounds check, so the caller must guarantee 2 or 4 readable bytes. put* appends
 * to a vector. set* overwrites bytes already in it. parseNumber consumes a bounded number from the
 * front of a view. The ASCII helpers narrow and widen strings.
 */
#pragma once
// Small byte and text helpers shared by the security sources (internal).
#include <orvlib/wintypes.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sec::detail {

inline std::uint16_t getLe16(BYTE const* p) {
    // Bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t getLe32(BYTE const* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void putLe16(std::vector<BYTE>& out, std::uint16_t v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
inline void putLe32(std::vector<BYTE>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Writes in place without growing the vector, so at+1 (at+3 for setLe32) must be below out.size().
inline void setLe16(std::vector<BYTE>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<BYTE>(v);
    out[at + 1] = static_cast<BYTE>(v >> 8);
}
inline void setLe32(std::vector<BYTE>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// Returns -1 for anything that is not a hex digit, so callers test for >= 0.
inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal or 0x-hex number at the front of `t` (at least one digit), no larger than
// `max`, and removes it.
inline bool parseNumber(std::string_view& t, std::uint64_t& value, std::uint64_t max) {
    value = 0;
    std::size_t i = 0;
    // The hex prefix is taken only when a character follows it. "0x" alone therefore parses as
    // decimal 0 and leaves "x" in t.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        i = 2;
        std::size_t start = i;
        while (i < t.size() && hexValue(t[i]) >= 0) {
            value = value * 16 + std::uint64_t(hexValue(t[i]));
            // Fails as soon as the running value passes max. With max 0xFF, "256" fails on its
            // third digit. Leading zeros are accepted, so "0005" gives 5.
            if (value > max) return false;
            ++i;
        }
        if (i == start) return false;
    } else {
        std::size_t start = i;
        while (i < t.size() && isDigit(t[i])) {
            value = value * 10 + std::uint64_t(t[i] - '0');
            if (value > max) return false;
            ++i;
        }
        if (i == start) return false;
    }
    // The view is consumed only on success. A failure leaves t untouched, though value may hold a
    // partial result.
    t.remove_prefix(i);
    return true;
}

inline std::string encodeHex(std::vector<BYTE> const& b) {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(b.size() * 2);
    for (BYTE x : b) {
        out.push_back(digits[x >> 4]);
        out.push_back(digits[x & 15]);
    }
    return out;
}
inline bool decodeHex(std::string_view hex, std::vector<BYTE>& out) {
    // Odd lengths fail. An empty string decodes to an empty vector and succeeds.
    if (hex.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<BYTE>(hi << 4 | lo));
    }
    return true;
}

// Security text is ASCII; anything else in wide input is refused rather than guessed at.
inline bool asciiFromWide(std::u16string_view w, std::string& out) {
    out.clear();
    out.reserve(w.size());
    for (char16_t c : w) {
        // Any unit above 0x7F fails, surrogates included, and out then holds only the prefix read
        // so far.
        if (c > 0x7F) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}
inline std::u16string wideFromAscii(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace sec::detail
