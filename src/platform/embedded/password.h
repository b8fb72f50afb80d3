#pragma once
// Password hashing. Only hashes are ever stored: the NT hash (MD4 of the UTF-16LE password),
// which the NTLM package needs to check responses; the hashing itself is the package's.
#include <optional>
#include <string>
#include <string_view>

namespace embedded {

std::string md4(std::string_view data);
std::string ntHash(std::string_view passwordUtf8);
// The unicodePwd value: the password in double quotes, UTF-16LE. Gives the UTF-8 password.
std::optional<std::string> passwordFromUnicodePwd(std::string_view value);
// Constant-time comparison of two hashes.
bool sameHash(std::string_view a, std::string_view b);
// Overwrites a string holding a secret before it is released.
void wipe(std::string& secret);

} // namespace embedded
