/*
 * Converts GUIDs between their 16 stored octets and text. fromString fills the storage bytes
 * either straight from the octet form or, for the registry form, through kTextPos; toString walks
 * the same table the other way. The wide and braced variants only wrap these two, and Data1 to
 * Data3 are read little-endian from the stored bytes.
 */
#include "platform/security/guid.h"

#include "platform/security/textutil.h"

#include <cstring>
#include <functional>

namespace sec {

// Copies 16 bytes from p with no length check, so the caller must supply 16 readable bytes;
// fromBytes ensures this by rejecting any span of another size.
Guid Guid::fromBytes16(BYTE const* p) {
    Guid g;
    std::memcpy(g.b_.data(), p, 16);
    return g;
}

std::optional<Guid> Guid::fromBytes(std::span<BYTE const> bytes) {
    if (bytes.size() != 16) return std::nullopt;
    return fromBytes16(bytes.data());
}

std::uint32_t Guid::data1() const {
    return detail::getLe32(b_.data());
}
std::uint16_t Guid::data2() const {
    return detail::getLe16(b_.data() + 4);
}
std::uint16_t Guid::data3() const {
    return detail::getLe16(b_.data() + 6);
}

namespace {
// Text position of each storage byte in the 36-character form (two hex digits each).
constexpr int kTextPos[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
} // namespace

std::optional<Guid> Guid::fromString(std::string_view t) {
    Guid g;
    // The octet form is taken in storage order, with byte i coming from characters 2i and 2i+1 and
    // no table involved.
    if (t.size() == 32) { // octet form
        for (int i = 0; i < 16; ++i) {
            int hi = detail::hexValue(t[2 * i]), lo = detail::hexValue(t[2 * i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            g.b_[i] = static_cast<BYTE>(hi << 4 | lo);
        }
        return g;
    }
    if (t.size() == 38) {
        if (t.front() != '{' || t.back() != '}') return std::nullopt;
        t = t.substr(1, 36);
    }
    // Only the four dashes are checked here. Every other one of the 36 positions is covered by
    // kTextPos and must be a hex digit.
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return std::nullopt;
    // Storage bytes 0 to 3 come from text positions 6, 4, 2 and 0, so Data1 reads most significant
    // byte first in text but is stored little-endian. Bytes 8 to 15 keep the text order.
    for (int i = 0; i < 16; ++i) {
        int p = kTextPos[i];
        int hi = detail::hexValue(t[p]), lo = detail::hexValue(t[p + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        g.b_[i] = static_cast<BYTE>(hi << 4 | lo);
    }
    return g;
}

std::optional<Guid> Guid::fromString(std::u16string_view text) {
    std::string narrow;
    if (!detail::asciiFromWide(text, narrow)) return std::nullopt;
    return fromString(std::string_view(narrow));
}

std::string Guid::toString() const {
    static char const digits[] = "0123456789abcdef";
    // Filling with '-' leaves the dashes at 8, 13, 18 and 23, the only positions kTextPos never
    // overwrites.
    std::string s(36, '-');
    for (int i = 0; i < 16; ++i) {
        s[kTextPos[i]] = digits[b_[i] >> 4];
        s[kTextPos[i] + 1] = digits[b_[i] & 15];
    }
    return s;
}

std::u16string Guid::toWString() const {
    return detail::wideFromAscii(toString());
}
std::string Guid::toBracedString() const {
    return "{" + toString() + "}";
}
std::u16string Guid::toBracedWString() const {
    return detail::wideFromAscii(toBracedString());
}

std::string Guid::toOctetString() const {
    return detail::encodeHex(std::vector<BYTE>(b_.begin(), b_.end()));
}

std::size_t GuidHash::operator()(Guid const& g) const noexcept {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, g.bytes().data(), 8);
    std::memcpy(&b, g.bytes().data() + 8, 8);
    return std::hash<std::uint64_t>{}(a * 31 + b);
}

} // namespace sec
