// Random digits for account names and passwords, from a cryptographically secure source.
#include <orvlib/OrvMan.h>

#include "platform/win/random.h"

#include <cstdint>
#include <string>

int OrvMan::randomDigits(int low, int high) {
    if (high <= low) return 0;
    std::uint64_t const range = std::uint64_t(std::int64_t(high) - low);
    // Rejection sampling: only the largest multiple of the range below 2^32 maps evenly.
    std::uint64_t const limit = (std::uint64_t(1) << 32) - (std::uint64_t(1) << 32) % range;
    std::uint64_t r;
    do
        r = GetRandomNumbers();
    while (r >= limit);
    return int(std::int64_t(low) + std::int64_t(r % range));
}

OrvString OrvMan::stringRandomNumber(int count) {
    // Every one of the `count` digits is drawn on its own.
    std::string digits;
    for (int i = 0; i < count; ++i)
        digits += char('0' + randomDigits(0, 10));
    return OrvString(digits.c_str());
}
