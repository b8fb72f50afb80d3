#include "platform/embedded/password.h"

#include <cstdint>
#include <cstring>

namespace embedded {

namespace {

uint32_t rotl(uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

// RFC 1320.
void md4Block(uint32_t st[4], unsigned char const* p) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    auto f = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (~x1 & z); };
    auto g = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (x1 & z) | (y & z); };
    auto h = [](uint32_t x1, uint32_t y, uint32_t z) { return x1 ^ y ^ z; };
    static int const r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; ++i) {
        uint32_t t = a + f(b, c, d) + x[i];
        a = d, d = c, c = b, b = rotl(t, r1[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        int k = (i % 4) * 4 + i / 4;
        uint32_t t = a + g(b, c, d) + x[k] + 0x5A827999u;
        a = d, d = c, c = b, b = rotl(t, r2[i % 4]);
    }
    static int const order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        uint32_t t = a + h(b, c, d) + x[order3[i]] + 0x6ED9EBA1u;
        a = d, d = c, c = b, b = rotl(t, r3[i % 4]);
    }
    st[0] += a, st[1] += b, st[2] += c, st[3] += d;
}

} // namespace

std::string md4(std::string_view data) {
    uint32_t st[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    size_t n = data.size();
    size_t full = n / 64 * 64;
    for (size_t i = 0; i < full; i += 64)
        md4Block(st, reinterpret_cast<unsigned char const*>(data.data()) + i);
    unsigned char tail[128] = {};
    size_t rest = n - full;
    std::memcpy(tail, data.data() + full, rest);
    tail[rest] = 0x80;
    size_t tailLen = rest + 9 <= 64 ? 64 : 128;
    uint64_t bits = uint64_t(n) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLen - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    md4Block(st, tail);
    if (tailLen == 128) md4Block(st, tail + 64);
    std::string out(16, '\0');
    for (int i = 0; i < 16; ++i)
        out[i] = char(st[i / 4] >> (8 * (i % 4)));
    return out;
}

std::string ntHash(std::string_view utf8) {
    std::string le; // UTF-16LE
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        uint32_t cp = c;
        int len = 1;
        if (c >= 0xF0)
            len = 4, cp = c & 0x07;
        else if (c >= 0xE0)
            len = 3, cp = c & 0x0F;
        else if (c >= 0xC0)
            len = 2, cp = c & 0x1F;
        if (i + len > utf8.size()) len = 1, cp = 0xFFFD;
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (uint8_t(utf8[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            uint32_t hi = 0xD800 + (cp >> 10), lo = 0xDC00 + (cp & 0x3FF);
            le += char(hi & 0xFF), le += char(hi >> 8), le += char(lo & 0xFF), le += char(lo >> 8);
        } else {
            le += char(cp & 0xFF), le += char(cp >> 8);
        }
    }
    std::string h = md4(le);
    wipe(le);
    return h;
}

std::optional<std::string> passwordFromUnicodePwd(std::string_view v) {
    if (v.size() < 4 || v.size() % 2) return std::nullopt;
    auto unit = [&](size_t i) { return uint16_t(uint8_t(v[i]) | uint8_t(v[i + 1]) << 8); };
    if (unit(0) != '"' || unit(v.size() - 2) != '"') return std::nullopt;
    std::string out;
    for (size_t i = 2; i + 2 < v.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 4 < v.size()) {
            uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool sameHash(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

void wipe(std::string& s) {
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

} // namespace embedded
