#pragma once
// Local users' passwords as the store keeps them: PBKDF2-HMAC-SHA256 with a random salt,
// never the password itself. Each record carries its own iteration count, so records made
// at an older cost still verify and can be made again at the current one.
#include <optional>
#include <string_view>
#include <vector>

#include <orvlib/wintypes.h>

namespace local {

// The cost of new records, after current guidance for PBKDF2-HMAC-SHA256.
constexpr unsigned kPasswordIterations = 600000;

// Null when no random salt could be had.
std::optional<std::vector<BYTE>> HashPassword(std::string_view password);
// Whether `password` gives `stored`; false for a record it cannot read.
bool PasswordMatches(std::string_view password, std::vector<BYTE> const& stored);
// Runs the full verification of a record no password gives, so that a logon for an account
// that does not exist costs what one for an account that does costs. Always false.
bool DummyPasswordCheck(std::string_view password);
// Whether `stored` was made at a lower cost than new records get.
bool PasswordNeedsRehash(std::vector<BYTE> const& stored);
// How many verifications (real and dummy) this process has run.
unsigned long PasswordVerifications();

// For test programs, which link the library's objects: sets the cost of new records and
// returns the one before. Not exported from the shared library, so no application can lower it.
unsigned SetPasswordIterationsForTesting(unsigned iterations);

} // namespace local
