/*
 * Provides the building blocks of NTLM. MD4 is computed in this file, with the padding done by Md4
 * and the compression by Md4State::block. HMAC-MD5, PBKDF2-SHA256 and random bytes come from
 * OpenSSL. NtHash feeds the UTF-16LE bytes from Utf16Le into Md4, and NtowfV2 keys HMAC-MD5 with
 * that hash. Local buffers holding password-derived bytes are zeroed before they go out of scope.
 */
#include "platform/security/crypto.h"

#include "platform/win/ascii.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace ntlm {

namespace {

// RFC 1320.
struct Md4State {
    // These four words are the chaining state; each block call folds one 64-byte block into them.
    uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

    static uint32_t rol(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

    void block(uint8_t const* p) {
        uint32_t x[16];
        // Each message word is read little-endian: byte 4*i is the lowest byte.
        for (int i = 0; i < 16; ++i)
            x[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                   uint32_t(p[4 * i + 3]) << 24;
        // The saved state is added back after the three rounds.
        uint32_t aa = a, bb = b, cc = c, dd = d;
        auto f = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (~x1 & z); };
        auto g = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (x1 & z) | (y & z); };
        auto h = [](uint32_t x1, uint32_t y, uint32_t z) { return x1 ^ y ^ z; };
        static constexpr int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
        for (int i = 0; i < 16; ++i) {
            uint32_t t = a + f(b, c, d) + x[i];
            // Each step updates the value in a and rotates the registers, so the next step's a is
            // this step's d.
            a = d, d = c, c = b, b = rol(t, r1[i % 4]);
        }
        static constexpr int k2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
        for (int i = 0; i < 16; ++i) {
            uint32_t t = a + g(b, c, d) + x[k2[i]] + 0x5a827999;
            a = d, d = c, c = b, b = rol(t, r2[i % 4]);
        }
        static constexpr int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        for (int i = 0; i < 16; ++i) {
            uint32_t t = a + h(b, c, d) + x[k3[i]] + 0x6ed9eba1;
            a = d, d = c, c = b, b = rol(t, r3[i % 4]);
        }
        a += aa, b += bb, c += cc, d += dd;
        // The copied message words are wiped, since they may hold password bytes.
        std::memset(x, 0, sizeof x);
    }
};

} // namespace

Digest16 Md4(std::string_view data) {
    Md4State st;
    // The largest multiple of 64 that fits in the input; the remainder goes into the tail.
    size_t full = data.size() / 64 * 64;
    for (size_t i = 0; i < full; i += 64)
        st.block(reinterpret_cast<uint8_t const*>(data.data()) + i);
    uint8_t tail[128] = {0};
    size_t rest = data.size() - full;
    std::memcpy(tail, data.data() + full, rest);
    tail[rest] = 0x80;
    // The tail needs one block if the remainder leaves room for the 0x80 marker and 8 length
    // bytes. Example: 55 bytes gives 64, with the length at 56..63; 60 bytes gives 128, with the
    // length at 120..127.
    size_t tailLen = rest < 56 ? 64 : 128;
    // The message length in bits is stored little-endian in the last 8 bytes of the padding.
    uint64_t bits = uint64_t(data.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLen - 8 + i] = uint8_t(bits >> (8 * i));
    for (size_t i = 0; i < tailLen; i += 64)
        st.block(tail + i);
    std::memset(tail, 0, sizeof tail);
    Digest16 out;
    uint32_t words[4] = {st.a, st.b, st.c, st.d};
    for (int i = 0; i < 16; ++i)
        out[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    return out;
}

Digest16 HmacMd5(std::string_view key, std::string_view data) {
    Digest16 out{};
    unsigned len = 0;
    // EVP_md5 yields 16 bytes, exactly the size of out.
    HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<unsigned char const*>(data.data()), data.size(), out.data(), &len);
    return out;
}

std::string Utf16Le(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        // Each code unit is written low byte first. Surrogate pairs pass through as two
        // independent units.
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

Digest16 NtHash(std::u16string_view password) {
    std::string bytes = Utf16Le(password);
    Digest16 h = Md4(bytes);
    // The plain UTF-16 password bytes are wiped once hashed.
    std::memset(bytes.data(), 0, bytes.size());
    return h;
}

Digest16 NtowfV2(Digest16 const& ntHash, std::u16string_view user, std::u16string_view domain) {
    // Only the user name goes through AsciiUpperCopy; the domain is appended as given, then the
    // whole is encoded.
    std::u16string who = AsciiUpperCopy(user);
    who.append(domain);
    return HmacMd5(std::string_view(reinterpret_cast<char const*>(ntHash.data()), ntHash.size()),
                   Utf16Le(who));
}

bool Pbkdf2Sha256(std::string_view password, uint8_t const* salt, size_t saltSize,
                  unsigned iterations, uint8_t* out, size_t outSize) {
    // Returns true only when OpenSSL reports 1. All sizes and the iteration count are narrowed to
    // int for the call.
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltSize), static_cast<int>(iterations), EVP_sha256(),
                             static_cast<int>(outSize), out) == 1;
}

bool RandomBytes(uint8_t* out, size_t n) {
    return RAND_bytes(out, static_cast<int>(n)) == 1;
}

bool ConstantTimeEqual(uint8_t const* a, uint8_t const* b, size_t n) {
    // Every byte pair is XORed and ORed into diff with no early exit. n of 0 compares equal.
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace ntlm
