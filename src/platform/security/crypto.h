#pragma once
// The hashes NTLM is built on. MD4 is written here because OpenSSL 3 keeps it in its legacy
// provider; MD5/HMAC-MD5 and random bytes come from libcrypto.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ntlm {

using Digest16 = std::array<uint8_t, 16>;

Digest16 Md4(std::string_view data);
Digest16 HmacMd5(std::string_view key, std::string_view data);
// NT hash of a password: MD4 over its UTF-16LE form.
Digest16 NtHash(std::u16string_view password);
// NTOWFv2: HMAC-MD5 keyed with the NT hash over UTF-16LE(UPPER(user) + domain).
Digest16 NtowfV2(Digest16 const& ntHash, std::u16string_view user, std::u16string_view domain);
bool RandomBytes(uint8_t* out, size_t n);
// PBKDF2-HMAC-SHA256: a slow, salted hash for passwords kept on this machine.
bool Pbkdf2Sha256(std::string_view password, uint8_t const* salt, size_t saltSize,
                  unsigned iterations, uint8_t* out, size_t outSize);
// Comparison whose time does not depend on where the inputs differ.
bool ConstantTimeEqual(uint8_t const* a, uint8_t const* b, size_t n);
std::string Utf16Le(std::u16string_view text);

} // namespace ntlm
