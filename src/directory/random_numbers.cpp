// Random digits for account names and passwords, from a cryptographically secure source.
#include <orvlib/OrvMan.h>

#include "platform/win/random.h"

#include <cstdint>
#include <string>

int OrvMan::randomDigits(int low, int high) {
    if (high <= low) return 0;
    std::uint64_t range = std::uint64_t(std::int64_t(high) - low);
    // Scale the full 32-bit value into the range, so every value of [low, high) can come out.
    return int(std::int64_t(low) + std::int64_t((std::uint64_t(GetRandomNumbers()) * range) >> 32));
}

OrvString OrvMan::stringRandomNumber(int count) {
    if (count <= 0) return OrvString(u"");
    int base = 100000000;
    if (count <= 7) {
        base = 1;
        for (int i = 0; i < count; ++i)
            base *= 10;
    }
    std::string digits = std::string(16, '0') + std::to_string(randomDigits(base, base * 10));
    if (size_t(count) > digits.size()) digits.insert(0, size_t(count) - digits.size(), '0');
    return OrvString(digits.substr(digits.size() - size_t(count)).c_str());
}
