#pragma once
// Local users' passwords as the store keeps them: PBKDF2-HMAC-SHA256 with a random salt,
// never the password itself.
#include <optional>
#include <string_view>
#include <vector>

#include <orvlib/wintypes.h>

namespace local {

// Null when no random salt could be had.
std::optional<std::vector<BYTE>> HashPassword(std::string_view password);
// Whether `password` gives `stored`; false for a record it cannot read.
bool PasswordMatches(std::string_view password, std::vector<BYTE> const& stored);

} // namespace local
