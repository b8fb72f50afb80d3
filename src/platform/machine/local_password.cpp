#include "platform/machine/local_password.h"

#include "platform/security/crypto.h"
#include "platform/win/random.h"

#include <cstdint>

namespace local {

namespace {

// Record: version byte, iterations (4 bytes, little-endian), salt, hash.
constexpr BYTE kVersion = 1;
constexpr unsigned kIterations = 60000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
constexpr std::size_t kRecordSize = 1 + 4 + kSaltSize + kHashSize;

} // namespace

std::optional<std::vector<BYTE>> HashPassword(std::string_view password) {
    std::vector<BYTE> record(kRecordSize);
    record[0] = kVersion;
    for (int i = 0; i < 4; ++i)
        record[1 + i] = static_cast<BYTE>(kIterations >> (8 * i));
    BYTE* salt = record.data() + 5;
    GetRandomBytes(salt, kSaltSize);
    if (!ntlm::Pbkdf2Sha256(password, salt, kSaltSize, kIterations, salt + kSaltSize, kHashSize))
        return std::nullopt;
    return record;
}

bool PasswordMatches(std::string_view password, std::vector<BYTE> const& stored) {
    if (stored.size() != kRecordSize || stored[0] != kVersion) return false;
    unsigned iterations = 0;
    for (int i = 0; i < 4; ++i)
        iterations |= unsigned(stored[1 + i]) << (8 * i);
    if (iterations == 0 || iterations > 10 * kIterations) return false;
    BYTE const* salt = stored.data() + 5;
    BYTE hash[kHashSize];
    if (!ntlm::Pbkdf2Sha256(password, salt, kSaltSize, iterations, hash, kHashSize)) return false;
    return ntlm::ConstantTimeEqual(hash, salt + kSaltSize, kHashSize);
}

} // namespace local
