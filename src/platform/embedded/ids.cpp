/*
 * Converts SIDs and GUIDs between raw byte strings and their text forms, using the hex helpers for
 * GUID text and hex-encoded SIDs. A binary SID is laid out as revision byte 1, a sub-authority
 * count byte, a 6-byte big-endian authority, then 4-byte little-endian sub-authorities. newGuid
 * fills 16 random bytes and sets the version and variant bits.
 */
#include "platform/embedded/ids.h"

#include "platform/win/ascii.h"
#include "platform/win/random.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace embedded {

namespace {

// Accepts decimal, or hex after a 0x prefix. Leftover characters, an empty string, more than 20
// characters, or a value past uint64 all give nullopt. A bare "0x" is parsed as decimal and fails
// at 'x'.
std::optional<uint64_t> parseNumber(std::string_view s) {
    if (s.empty() || s.size() > 20) return std::nullopt;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

// Writes two lowercase digits per byte, high nibble first: 0xAB becomes "ab".
std::string hexEncode(std::string_view bytes) {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Odd lengths and any character for which AsciiHexValue is negative are rejected.
std::optional<std::string> hexDecode(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = AsciiHexValue(hex[i]), lo = AsciiHexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
    }
    return out;
}

// The length must match the count byte exactly: a count of 4 needs 8 + 16 = 24 bytes.
bool isSid(std::string_view b) {
    return b.size() >= 8 && b[0] == 1 && uint8_t(b[1]) <= 15 &&
           b.size() == 8 + 4 * size_t(uint8_t(b[1]));
}

// "S-1-5-32-544" parses to parts [1,5,32,544] and encodes as 01 02 | 00 00 00 00 00 05 | 20 00 00
// 00 | 20 02 00 00. An empty component such as "S-1--5" fails in parseNumber.
std::optional<std::string> sidFromString(std::string_view text) {
    if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text[1] != '-')
        return std::nullopt;
    text.remove_prefix(2);
    std::vector<uint64_t> parts;
    while (true) {
        size_t dash = text.find('-');
        auto n = parseNumber(text.substr(0, dash));
        if (!n) return std::nullopt;
        parts.push_back(*n);
        if (dash == std::string_view::npos) break;
        text.remove_prefix(dash + 1);
    }
    // revision, authority, then 1..15 sub-authorities
    if (parts.size() < 3 || parts.size() > 17 || parts[0] != 1 || parts[1] > 0xFFFFFFFFFFFFull)
        return std::nullopt;
    std::string out;
    out += char(1);
    out += char(parts.size() - 2);
    // The authority is written as 48 bits, most significant byte first.
    for (int i = 5; i >= 0; --i)
        out += char((parts[1] >> (8 * i)) & 0xFF);
    for (size_t i = 2; i < parts.size(); ++i) {
        // A sub-authority wider than 32 bits fails the whole parse.
        if (parts[i] > 0xFFFFFFFFull) return std::nullopt;
        for (int k = 0; k < 4; ++k)
            out += char((parts[i] >> (8 * k)) & 0xFF);
    }
    return out;
}

std::string sidToString(std::string_view b) {
    if (!isSid(b)) return {};
    uint64_t auth = 0;
    for (int i = 2; i < 8; ++i)
        auth = (auth << 8) | uint8_t(b[i]);
    std::string out = "S-1-";
    // Authorities of 2^32 and above print as 0x plus twelve uppercase hex digits; smaller ones
    // print in decimal.
    if (auth >> 32) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "0x%012llX", static_cast<unsigned long long>(auth));
        out += buf;
    } else {
        out += std::to_string(auth);
    }
    for (size_t i = 8; i + 4 <= b.size(); i += 4) {
        uint32_t v = uint32_t(uint8_t(b[i])) | uint32_t(uint8_t(b[i + 1])) << 8 |
                     uint32_t(uint8_t(b[i + 2])) << 16 | uint32_t(uint8_t(b[i + 3])) << 24;
        out += '-';
        out += std::to_string(v);
    }
    return out;
}

// Appends the rid little-endian and bumps the count byte. The result passes isSid only if the
// input did and had at most 14 sub-authorities.
std::string sidWithRid(std::string_view domainSid, uint32_t rid) {
    std::string out(domainSid);
    out[1] = char(uint8_t(out[1]) + 1);
    for (int k = 0; k < 4; ++k)
        out += char((rid >> (8 * k)) & 0xFF);
    return out;
}

// Returns 0 when there is no sub-authority or the bytes are no SID, which cannot be told apart
// from a real rid of 0.
uint32_t sidRid(std::string_view b) {
    if (!isSid(b) || b.size() < 12) return 0;
    size_t i = b.size() - 4;
    return uint32_t(uint8_t(b[i])) | uint32_t(uint8_t(b[i + 1])) << 8 |
           uint32_t(uint8_t(b[i + 2])) << 16 | uint32_t(uint8_t(b[i + 3])) << 24;
}

// Reverses sidWithRid: it drops the last 4 bytes and lowers the count.
std::string sidDomain(std::string_view b) {
    if (!isSid(b) || b.size() < 12) return {};
    std::string out(b.substr(0, b.size() - 4));
    out[1] = char(uint8_t(out[1]) - 1);
    return out;
}

// The text form is tried first, and only then the hex of SID bytes.
std::optional<std::string> sidFromText(std::string_view text) {
    if (auto s = sidFromString(text)) return s;
    auto bytes = hexDecode(text);
    if (bytes && isSid(*bytes)) return bytes;
    return std::nullopt;
}

// The 32-digit form is decoded in byte order with no swapping. The 36-digit form reverses the
// first three fields: "00112233-4455-6677-…" gives bytes 33 22 11 00 55 44 77 66 ….
std::optional<std::string> guidFromString(std::string_view t) {
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() == 32) {
        return hexDecode(t);
    }
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return std::nullopt;
    std::string hex;
    for (char c : t)
        if (c != '-') hex += c;
    auto b = hexDecode(hex);
    if (!b || b->size() != 16) return std::nullopt;
    std::string& g = *b;
    // first three fields are stored little-endian
    std::swap(g[0], g[3]);
    std::swap(g[1], g[2]);
    std::swap(g[4], g[5]);
    std::swap(g[6], g[7]);
    return g;
}

// Undoes the three field swaps, so this inverts the 36-character parse.
std::string guidToString(std::string_view b) {
    if (b.size() != 16) return {};
    std::string g(b);
    std::swap(g[0], g[3]);
    std::swap(g[1], g[2]);
    std::swap(g[4], g[5]);
    std::swap(g[6], g[7]);
    std::string h = hexEncode(g);
    return h.substr(0, 8) + '-' + h.substr(8, 4) + '-' + h.substr(12, 4) + '-' + h.substr(16, 4) +
           '-' + h.substr(20);
}

std::string newGuid() {
    std::string g(16, '\0');
    GetRandomBytes(g.data(), g.size());
    // Byte 7 is the high byte of the little-endian third field, so its top nibble carries the
    // version.
    g[7] = char((uint8_t(g[7]) & 0x0F) | 0x40); // version 4 (Data3 high byte, little-endian)
    // Sets the top two bits of byte 8 to 10, the RFC 4122 variant.
    g[8] = char((uint8_t(g[8]) & 0x3F) | 0x80);
    return g;
}

} // namespace embedded
