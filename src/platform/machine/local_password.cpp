#include "platform/machine/local_password.h"

#include "platform/security/crypto.h"
#include "platform/win/random.h"

#include <atomic>
#include <cstdint>

namespace local {

namespace {

// Record: version byte, iterations (4 bytes, little-endian), salt, hash.
constexpr BYTE kVersion = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
constexpr std::size_t kRecordSize = 1 + 4 + kSaltSize + kHashSize;
// A record asking for more is damaged or forged: it would only tie up the thread.
constexpr unsigned kMaxIterations = 10 * kPasswordIterations;

std::atomic<unsigned> s_iterations{kPasswordIterations};
std::atomic<unsigned long> s_verifications{0};

unsigned IterationsOf(std::vector<BYTE> const& stored) {
    if (stored.size() != kRecordSize || stored[0] != kVersion) return 0;
    unsigned iterations = 0;
    for (int i = 0; i < 4; ++i)
        iterations |= unsigned(stored[1 + i]) << (8 * i);
    return iterations <= kMaxIterations ? iterations : 0;
}

std::vector<BYTE> Header(unsigned iterations) {
    std::vector<BYTE> record(kRecordSize);
    record[0] = kVersion;
    for (int i = 0; i < 4; ++i)
        record[1 + i] = static_cast<BYTE>(iterations >> (8 * i));
    return record;
}

// Derives the hash of `password` under the record's salt and count; false when it cannot.
bool Derive(std::string_view password, std::vector<BYTE> const& record, unsigned iterations,
            BYTE* out) {
    ++s_verifications;
    return ntlm::Pbkdf2Sha256(password, record.data() + 5, kSaltSize, iterations, out, kHashSize);
}

} // namespace

std::optional<std::vector<BYTE>> HashPassword(std::string_view password) {
    unsigned iterations = s_iterations.load();
    std::vector<BYTE> record = Header(iterations);
    BYTE* salt = record.data() + 5;
    GetRandomBytes(salt, kSaltSize);
    if (!ntlm::Pbkdf2Sha256(password, salt, kSaltSize, iterations, salt + kSaltSize, kHashSize))
        return std::nullopt;
    return record;
}

bool PasswordMatches(std::string_view password, std::vector<BYTE> const& stored) {
    unsigned iterations = IterationsOf(stored);
    if (iterations == 0) return false;
    BYTE hash[kHashSize];
    if (!Derive(password, stored, iterations, hash)) return false;
    return ntlm::ConstantTimeEqual(hash, stored.data() + 5 + kSaltSize, kHashSize);
}

bool DummyPasswordCheck(std::string_view password) {
    // A zero salt and hash: the derivation runs in full and its result is thrown away.
    unsigned iterations = s_iterations.load();
    std::vector<BYTE> record = Header(iterations);
    BYTE hash[kHashSize];
    Derive(password, record, iterations, hash);
    return false;
}

bool PasswordNeedsRehash(std::vector<BYTE> const& stored) {
    return IterationsOf(stored) < s_iterations.load();
}

unsigned long PasswordVerifications() {
    return s_verifications.load();
}

unsigned SetPasswordIterationsForTesting(unsigned iterations) {
    return s_iterations.exchange(iterations);
}

} // namespace local
