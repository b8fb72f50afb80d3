/*
 * Test helpers that turn hex text into bytes and SID or GUID text into Sid and Guid values.
 */
#pragma once
#include "platform/security/security.h"

#include <string>
#include <string_view>
#include <vector>

namespace sectest {

inline std::vector<BYTE> unhex(std::string_view h) {
    std::vector<BYTE> out;
    // Characters up to '9' count as decimal digits; others are lowercased with | 0x20 and counted
    // from 'a', with no check for non-hex input.
    auto v = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // Reads pairs, so "5c" gives 0x5c; a trailing odd digit is dropped.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<BYTE>(v(h[i]) << 4 | v(h[i + 1])));
    return out;
}

inline sec::Sid sid(char const* text) {
    // The text must parse, since the optional is dereferenced without a check.
    return *sec::Sid::fromString(std::string_view(text));
}
inline sec::Guid guid(char const* text) {
    return *sec::Guid::fromString(std::string_view(text));
}

} // namespace sectest
