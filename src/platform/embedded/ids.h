#pragma once
// SIDs, GUIDs and hex as the directory stores them: raw bytes in a std::string, the form
// binary attribute values travel in. Kept here until the shared security primitives land.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace embedded {

std::string hexEncode(std::string_view bytes); // lower case
std::optional<std::string> hexDecode(std::string_view hex);

// SIDs: binary <-> "S-1-5-21-...".
std::optional<std::string> sidFromString(std::string_view text);
std::string sidToString(std::string_view bytes); // "" when the bytes are no SID
bool isSid(std::string_view bytes);
std::string sidWithRid(std::string_view domainSid, uint32_t rid);
uint32_t sidRid(std::string_view sid);
std::string sidDomain(std::string_view sid); // without the last sub-authority
// A SID from "S-1-...", or from the hex of its bytes (as "<SID=...>" may carry it).
std::optional<std::string> sidFromText(std::string_view text);

// GUIDs: 16 bytes in AD's mixed-endian order <-> "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
// Parsing accepts the 36-character form, the braced form, and 32 hex digits in byte order.
std::optional<std::string> guidFromString(std::string_view text);
std::string guidToString(std::string_view bytes);
std::string newGuid();

} // namespace embedded
