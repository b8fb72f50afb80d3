/*
 * Parses ADsPath text into an AdsPath and builds the text back from one. ParseAdsPath converts the
 * wide text to ANSI, strips the "LDAP:" or "GC:" prefix, and then picks the namespace,
 * server-only, schema, RootDSE or DN form from what follows "//". DN objects have "\/" unescaped
 * and pass through NormaliseExtendedDn, so GUID and SID forms are stored in one spelling. format
 * reverses this with bindPrefix and EscapeDnForPath, so a parsed DN comes back out with its
 * slashes escaped again. The slash scanners treat a backslash as escaping whichever character
 * follows it.
 */
#include "platform/ads/adspath.h"

#include "platform/security/guid.h"
#include "platform/security/sid.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"

#include <algorithm>

namespace ads {
namespace {

// Index of the first "/" not escaped by a backslash, or npos.
size_t firstUnescapedSlash(std::string const& s) {
    // A backslash skips the character after it, so "a\/b/c" gives 4, the second slash.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == '/') return i;
    }
    return std::string::npos;
}

// Only "\/" loses its backslash; other escapes stay for the DN, so "a\/b\,c" becomes "a/b\,c".
std::string unescapeSlashes(std::string const& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '/') {
            out += '/';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Accepts letters, digits and ".-_:", so "dc1.corp.test:389" passes; an empty name is refused.
bool validServer(std::string const& s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
               c == ':';
    });
}

} // namespace

std::optional<std::string> NormaliseExtendedDn(std::string const& dn) {
    // Text not starting with "<", the empty string included, is not an extended form and is
    // returned unchanged.
    if (dn.empty() || dn.front() != '<') return dn;
    if (dn.back() != '>') return std::nullopt;
    // Drops the angle brackets; the "GUID=" or "SID=" tag is matched in any case.
    std::string inner = dn.substr(1, dn.size() - 2);
    if (AsciiIStartsWith(inner, "GUID=")) {
        auto g = sec::Guid::fromString(std::string_view(inner).substr(5));
        if (!g) return std::nullopt;
        return "<GUID=" + g->toOctetString() + ">";
    }
    if (AsciiIStartsWith(inner, "SID=")) {
        std::string v = inner.substr(4);
        // A value starting with "S-" is read as the string form of a SID, anything else as hex;
        // both are written back as hex.
        auto s = AsciiIStartsWith(v, "S-") ? sec::Sid::fromString(v) : sec::Sid::fromHex(v);
        if (!s) return std::nullopt;
        return "<SID=" + s->toHex() + ">";
    }
    // Any other bracketed tag is refused rather than passed through.
    return std::nullopt;
}

std::string EscapeDnForPath(std::string const& dn) {
    std::string out;
    // "CN=a/b" becomes "CN=a\/b", while "CN=a\/b" and "CN=a\,b" are copied as they are; a lone
    // trailing backslash is copied through the last branch.
    for (size_t i = 0; i < dn.size(); ++i) {
        // A backslash already escaping the next character keeps it; a bare "/" gets one.
        if (dn[i] == '\\' && i + 1 < dn.size()) {
            out += dn[i];
            out += dn[++i];
        } else if (dn[i] == '/') {
            out += "\\/";
        } else {
            out += dn[i];
        }
    }
    return out;
}

std::string AdsPath::bindPrefix() const {
    std::string p = providerPrefix() + "//";
    if (!server.empty()) p += server + "/";
    return p;
}

std::u16string AdsPath::format() const {
    switch (kind) {
    case Kind::Namespace:
        return AnsiToWide(providerPrefix());
    case Kind::RootDse:
        return AnsiToWide(bindPrefix() + "RootDSE");
    case Kind::ServerOnly:
        return AnsiToWide(providerPrefix() + "//" + server);
    case Kind::Schema:
        // For Schema, dn holds the class name, not a DN.
        return AnsiToWide(bindPrefix() + "schema/" + dn);
    case Kind::Dn:
        break;
    }
    return AnsiToWide(bindPrefix() + EscapeDnForPath(dn));
}

std::optional<AdsPath> ParseAdsPath(std::u16string const& wide) {
    std::string path = WideToAnsi(wide);
    AdsPath p;
    std::string rest;
    // Provider names are case-sensitive, as ADSI's program ids are.
    if (path.rfind("LDAP:", 0) == 0) {
        p.provider = AdsPath::Provider::Ldap;
        rest = path.substr(5);
    } else if (path.rfind("GC:", 0) == 0) {
        p.provider = AdsPath::Provider::Gc;
        rest = path.substr(3);
    } else {
        return std::nullopt;
    }
    // "LDAP:" or "GC:" with nothing after it is the namespace object.
    if (rest.empty()) {
        p.kind = AdsPath::Kind::Namespace;
        return p;
    }
    // Anything else after the colon must start with "//".
    if (rest.rfind("//", 0) != 0) return std::nullopt;
    rest = rest.substr(2);
    if (rest.empty()) {
        // "GC://" is the forest; "LDAP://" alone names the joined domain's head.
        p.kind = AdsPath::Kind::ServerOnly;
        return p;
    }
    // Drops the seven characters of "schema/"; an empty class name or one containing "/", "=" or
    // "," is refused, so "schema/user" gives "user".
    auto schemaPath = [&p](std::string const& object) {
        std::string cls = object.substr(7);
        if (cls.empty() || cls.find_first_of("/=,") != std::string::npos) return false;
        p.kind = AdsPath::Kind::Schema;
        p.dn = cls;
        return true;
    };
    // "schema/" right after "//" is a serverless schema path.
    if (AsciiIStartsWith(rest, "schema/")) {
        if (!schemaPath(rest)) return std::nullopt;
        return p;
    }
    size_t slash = firstUnescapedSlash(rest);
    std::string object = rest;
    if (slash != std::string::npos) {
        std::string server = rest.substr(0, slash);
        if (server.find('=') == std::string::npos && server.find('<') == std::string::npos) {
            if (!validServer(server)) return std::nullopt;
            p.server = server;
            object = rest.substr(slash + 1);
        }
    } else if (object.find('=') == std::string::npos && !AsciiIEquals(object, "rootDSE")) {
        if (!validServer(object)) return std::nullopt;
        p.server = object;
        p.kind = AdsPath::Kind::ServerOnly;
        return p;
    }
    if (object.empty()) {
        p.kind = AdsPath::Kind::ServerOnly;
        return p;
    }
    if (AsciiIStartsWith(object, "schema/")) {
        if (!schemaPath(object)) return std::nullopt;
        return p;
    }
    if (AsciiIEquals(object, "rootDSE")) {
        p.kind = AdsPath::Kind::RootDse;
        return p;
    }
    std::string dn = unescapeSlashes(object);
    auto normal = NormaliseExtendedDn(dn);
    if (!normal) return std::nullopt;
    // An unescaped "/" left in the object part is not a DN.
    if (normal->front() != '<' && firstUnescapedSlash(object) != std::string::npos)
        return std::nullopt;
    // The normalised text must contain "=", which the normalised GUID and SID forms do.
    if (normal->find('=') == std::string::npos) return std::nullopt;
    p.kind = AdsPath::Kind::Dn;
    p.dn = *normal;
    return p;
}

} // namespace ads
