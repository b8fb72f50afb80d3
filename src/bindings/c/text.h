#pragma once
// The C functions' text limits and the UTF-8 encoding of their outputs.
#include <orvlib/OrvString.h>

#include <cstddef>
#include <string>

namespace capi {

// The longest input, in UTF-16 units (the original working buffer held 510 with the
// terminator).
inline constexpr unsigned kMaxInputUnits = 509;
// Callers' output buffers hold 511 bytes: 510 of UTF-8 and the terminator.
inline constexpr std::size_t kMaxOutputBytes = 510;

// `utf8` = `text` as UTF-8; false when that is longer than kMaxOutputBytes.
bool EncodeOutput(OrvString const& text, std::string& utf8);
// Cuts UTF-8 text to at most kMaxOutputBytes, after a whole character.
void CutToFit(std::string& utf8);

} // namespace capi
