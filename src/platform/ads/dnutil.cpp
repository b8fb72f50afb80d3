/*
 * Works on escaped LDAP DN text. SplitDn splits at unescaped commas and trims blanks, and
 * FirstRdn, ParentDn, DomainDnOf and DnsNameOfDn are built from its parts. RdnValue removes
 * escapes from a single component, and DnOfDnsName builds a DC= DN from dotted labels. The two
 * filter escapers write bytes as backslash and two lower-case hex digits.
 */
#include "platform/ads/dnutil.h"

#include "platform/ads/syntax.h"
#include "platform/win/ascii.h"

#include <cstdio>

namespace ads {
namespace {
std::string trim(std::string const& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(' ');
    // A trailing escaped blank belongs to the value.
    if (e + 1 < s.size() && e > 0 && s[e] == '\\') ++e;
    return s.substr(b, e - b + 1);
}
} // namespace

// An empty DN gives no parts, while a trailing comma adds an empty last part: "a," gives {"a",
// ""}.
std::vector<std::string> SplitDn(std::string const& dn) {
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i < dn.size(); ++i) {
        char c = dn[i];
        if (c == '\\' && i + 1 < dn.size()) {
            cur += c;
            cur += dn[++i];
        } else if (c == ',') {
            parts.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty() || !parts.empty()) parts.push_back(trim(cur));
    return parts;
}

std::string FirstRdn(std::string const& dn) {
    auto parts = SplitDn(dn);
    return parts.empty() ? std::string() : parts.front();
}

// Parts are rejoined without blanks: "CN=a, OU=b, DC=c" gives "OU=b,DC=c", and a single RDN gives
// "".
std::string ParentDn(std::string const& dn) {
    auto parts = SplitDn(dn);
    std::string out;
    for (size_t i = 1; i < parts.size(); ++i)
        out += (i > 1 ? "," : "") + parts[i];
    return out;
}

// Keeps the last unbroken run of DC= parts, since any other part clears it: "DC=x,CN=a,DC=y,DC=z"
// gives "DC=y,DC=z".
std::string DomainDnOf(std::string const& dn) {
    auto parts = SplitDn(dn);
    std::string out;
    bool in = false;
    for (auto const& p : parts) {
        // Needs more than three characters, so a bare "DC=" with no value counts as a non-DC part.
        bool dc = p.size() > 3 && AsciiIEquals(p.substr(0, 3), "DC=");
        if (dc && !in) {
            in = true;
            out.clear();
        } else if (!dc) {
            in = false;
            out.clear();
        }
        if (in) out += (out.empty() ? "" : ",") + p;
    }
    return out;
}

// "CN=u,DC=corp,DC=test" gives "corp.test".
std::string DnsNameOfDn(std::string const& dn) {
    std::string out;
    for (auto const& p : SplitDn(DomainDnOf(dn)))
        out += (out.empty() ? "" : ".") + RdnValue(p);
    return out;
}

// Empty labels are skipped, so "corp..test." gives "DC=corp,DC=test"; a trailing dot leaves start
// equal to the size, one empty label, and then the break.
std::string DnOfDnsName(std::string const& dns) {
    std::string out;
    size_t start = 0;
    while (start <= dns.size()) {
        size_t dot = dns.find('.', start);
        std::string label =
            dns.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!label.empty()) out += (out.empty() ? "DC=" : ",DC=") + label;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}

// Takes the text after the first "=" (the whole string if there is none). A backslash and two hex
// digits become that byte, another escaped character loses its backslash, and a lone trailing
// backslash stays.
std::string RdnValue(std::string const& rdn) {
    size_t eq = rdn.find('=');
    std::string v = eq == std::string::npos ? rdn : rdn.substr(eq + 1);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
            if (i + 2 < v.size() && hex(v[i + 1]) && hex(v[i + 2])) {
                out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += v[++i];
            }
        } else {
            out += v[i];
        }
    }
    return out;
}

// Escapes only the five characters RFC 4515 requires, so "a*b" becomes "a\2ab"; buf holds the
// three characters plus the terminator.
std::string EscapeFilterValue(std::string const& value) {
    std::string out;
    for (char c : value) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "\\%02x", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// Escapes every byte, for binary values: bytes 0x01 0xff give "\01\ff".
std::string EscapeFilterBytes(std::string const& bytes) {
    std::string out;
    for (char c : bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "\\%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

} // namespace ads
