/*
 * Converts between distinguished-name text and a leaf-first list of type/value pairs, and derives
 * keys and names from that list. parseDn unescapes and validates the text. escapeRdnValue and
 * formatDn write a canonical form back, and dnKey lower-cases that form, so spellings that differ
 * only in spacing, escaping or case map to one key. dnKeyOf, siteOfServer and dnsToDn are built on
 * these.
 */
#include "platform/dirsvc/dn.h"

#include "platform/win/ascii.h"

namespace dirsvc {

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only the space character is trimmed; a tab stays and then fails the type check in parseDn.
std::string trimSpaces(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ')
        ++a;
    while (b > a && s[b - 1] == ' ')
        --b;
    return std::string(s.substr(a, b - a));
}

} // namespace

std::optional<std::vector<Rdn>> parseDn(std::string_view text) {
    std::vector<Rdn> out;
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    // Empty or all-blank text is the empty DN, not an error.
    if (i == n) return out;
    while (true) {
        // attribute type
        size_t eq = i;
        while (eq < n && text[eq] != '=' && text[eq] != ',' && text[eq] != '+')
            ++eq;
        // Reaching ',', '+' or the end before any '=' means a type with no value.
        if (eq >= n || text[eq] != '=') return std::nullopt;
        std::string type = trimSpaces(text.substr(i, eq - i));
        if (type.empty()) return std::nullopt;
        for (char& c : type) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
            if (!ok) return std::nullopt;
            // Types are upper-cased whatever case the text used.
            c = AsciiUpper(c);
        }
        // value, with escapes; trailing unescaped blanks are not part of it
        i = eq + 1;
        while (i < n && text[i] == ' ')
            ++i;
        std::string value;
        size_t keep = 0; // length of value up to the last escaped or non-blank char
        if (i < n && text[i] == '#') return std::nullopt; // BER-encoded values are not used
        while (i < n && text[i] != ',') {
            char c = text[i];
            if (c == '+') return std::nullopt;
            if (c == '\\') {
                if (i + 1 >= n) return std::nullopt;
                char d = text[i + 1];
                // "\0A" becomes a byte of value 10. A backslash followed by one of the listed
                // special characters stands for that character.
                if (isHex(d) && i + 2 < n && isHex(text[i + 2])) {
                    value += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                    i += 3;
                } else if (std::string_view(" \"#+,;<>\\=").find(d) != std::string_view::npos) {
                    value += d;
                    i += 2;
                } else {
                    return std::nullopt;
                }
                // An escaped character always counts as part of the value, even an escaped blank
                // at the end.
                keep = value.size();
                continue;
            }
            if (c == '"' || c == ';' || c == '<' || c == '>' || c == '\0') return std::nullopt;
            value += c;
            if (c != ' ') keep = value.size();
            ++i;
        }
        // Cuts unescaped trailing blanks, which the loop copied but did not count in keep.
        value.resize(keep);
        if (value.empty()) return std::nullopt;
        out.push_back({std::move(type), std::move(value)});
        if (i >= n) break;
        ++i; // the comma
        while (i < n && text[i] == ' ')
            ++i;
        // A trailing comma, as in "CN=a,", leaves no RDN after it and is refused.
        if (i >= n) return std::nullopt;
    }
    return out;
}

std::string escapeRdnValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        // A leading '#' and blanks at either end are escaped because parseDn would otherwise
        // reject the '#' or drop the blanks.
        bool special = std::string_view("\"+,;<>\\").find(c) != std::string_view::npos ||
                       (c == '#' && i == 0) || (c == ' ' && (i == 0 || i + 1 == v.size()));
        // Line breaks and NUL are written as two upper-case hex digits, newline as \0A for
        // example, which parseDn decodes back.
        if (c == '\n' || c == '\r' || c == '\0') {
            static char const digits[] = "0123456789ABCDEF";
            out += '\\';
            out += digits[uint8_t(c) >> 4];
            out += digits[uint8_t(c) & 15];
            continue;
        }
        if (special) out += '\\';
        out += c;
    }
    return out;
}

std::string formatDn(std::vector<Rdn> const& rdns, size_t from) {
    std::string out;
    for (size_t i = from; i < rdns.size(); ++i) {
        if (i > from) out += ',';
        out += rdns[i].type;
        out += '=';
        out += escapeRdnValue(rdns[i].value);
    }
    return out;
}

// Because the key goes through parseDn-style canonical formatting, "cn=A,  dc=x" and "CN=a,DC=X"
// both give "cn=a,dc=x". Values are folded too, and folding happens after escaping.
std::string dnKey(std::vector<Rdn> const& rdns, size_t from) {
    return AsciiLowerCopy(formatDn(rdns, from));
}

std::optional<std::string> dnKeyOf(std::string_view text) {
    auto rdns = parseDn(text);
    if (!rdns) return std::nullopt;
    return dnKey(*rdns);
}

std::string siteOfServer(std::string_view serverDn) {
    auto rdns = parseDn(serverDn);
    // Indexes 0 to 3 are the server, Servers, the site and Sites. A fifth RDN is required above
    // them, so a DN that ends at Sites yields "".
    if (!rdns || rdns->size() < 5) return {};
    auto is = [&](size_t i, char const* name) {
        Rdn const& r = (*rdns)[i];
        return r.type == "CN" && AsciiIEquals(r.value, name);
    };
    // The container names match in any case, but the site keeps the case it was written in.
    return is(1, "Servers") && is(3, "Sites") && (*rdns)[2].type == "CN" ? (*rdns)[2].value
                                                                         : std::string();
}

// Each dot-separated label becomes one escaped DC RDN, in the same order; an empty string gives
// "".
std::string dnsToDn(std::string_view dns) {
    std::string out;
    while (!dns.empty()) {
        size_t dot = dns.find('.');
        if (!out.empty()) out += ',';
        out += "DC=";
        out += escapeRdnValue(dns.substr(0, dot));
        if (dot == std::string_view::npos) break;
        dns.remove_prefix(dot + 1);
    }
    return out;
}

} // namespace dirsvc
