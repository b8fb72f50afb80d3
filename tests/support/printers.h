#pragma once
// Readable gtest output for the library's value types.
#include <orvlib/OrvString.h>

#include <ostream>

inline void PrintTo(OrvString const& s, std::ostream* os) {
    *os << '"' << static_cast<char const*>(s) << '"';
}

inline std::ostream& operator<<(std::ostream& os, OrvString const& s) {
    return os << static_cast<char const*>(s);
}
