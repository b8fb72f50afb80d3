/*
 * Derives NT hashes from passwords, takes the password out of a unicodePwd value, compares hashes
 * in constant time and overwrites secrets. Temporary UTF-16 copies of a password are zeroed before
 * they are released.
 */
#include "platform/embedded/password.h"

#include "platform/security/crypto.h"
#include "platform/win/codepage.h"

#include <cstdint>

namespace embedded {

std::string md4(std::string_view data) {
    ntlm::Digest16 d = ntlm::Md4(data);
    return std::string(d.begin(), d.end());
}

std::string ntHash(std::string_view utf8) {
    std::u16string wide = AnsiToWide(utf8);
    ntlm::Digest16 d = ntlm::NtHash(wide);
    // The wide copy held the password; it is cleared before the string frees its buffer.
    for (char16_t& c : wide)
        c = 0;
    return std::string(d.begin(), d.end());
}

// Example: the 8 bytes 22 00 61 00 62 00 22 00 are even in length and quoted at both ends; the
// loop reads i = 2 and 4 and gives "ab". Four bytes are just the two quotes and give an empty
// password.
std::optional<std::string> passwordFromUnicodePwd(std::string_view v) {
    if (v.size() < 4 || v.size() % 2) return std::nullopt;
    // Assembles a little-endian UTF-16 code unit from two bytes.
    auto unit = [&](size_t i) { return char16_t(uint8_t(v[i]) | uint8_t(v[i + 1]) << 8); };
    if (unit(0) != u'"' || unit(v.size() - 2) != u'"') return std::nullopt;
    std::u16string wide;
    for (size_t i = 2; i + 2 < v.size(); i += 2)
        wide.push_back(unit(i));
    std::string out = WideToAnsi(wide);
    for (char16_t& c : wide)
        c = 0;
    return out;
}

bool sameHash(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return ntlm::ConstantTimeEqual(reinterpret_cast<uint8_t const*>(a.data()),
                                   reinterpret_cast<uint8_t const*>(b.data()), a.size());
}

void wipe(std::string& s) {
    // Writing through a volatile pointer keeps the zeroing stores from being dropped even though
    // the string is cleared right after.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

} // namespace embedded
