#pragma once
// Case folding of directory text: ASCII only, as LDAP attribute names and host names need.
#include <string>
#include <string_view>

namespace dirsvc {

inline std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace dirsvc
