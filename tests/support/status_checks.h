#pragma once
// Looking into an OrvStatus from a test: does it carry a code, and its records as text for a
// failure message.
#include <orvlib/OrvStatus.h>

#include <string>

inline bool HasCode(OrvStatus const& status, long code) {
    for (unsigned i = 0; i < status.entries(); ++i)
        if (status.index(i).getCode() == code) return true;
    return false;
}

// The status's records, one a line.
inline std::string Records(OrvStatus const& status) {
    std::string out;
    for (unsigned i = 0; i < status.entries(); ++i) {
        OrvRecord const& r = status.index(i);
        out += std::to_string(r.getCode()) + " " + static_cast<char const*>(r.getKeyString()) +
               " | " + static_cast<char const*>(r.getValueString()) + " | " +
               static_cast<char const*>(r.getMsgString()) + "\n";
    }
    return out;
}
