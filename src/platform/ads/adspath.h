#pragma once
// ADsPath parsing. Forms: "LDAP:" (the namespace), "LDAP://" [server "/"] object, "GC:",
// "GC://" [server "/"] [object], where object is a DN (a "/" inside it escaped as "\/"),
// "<GUID=...>", "<SID=...>" or "RootDSE" (any case). A lone name after "//" with no "=" names
// a server or domain and binds its domain head (LDAP) or the whole forest (GC).
#include <orvlib/wintypes.h>

#include <optional>
#include <string>

namespace ads {

struct AdsPath {
    enum class Provider { Ldap, Gc };
    enum class Kind { Namespace, Dn, RootDse, ServerOnly, Schema };
    Provider provider = Provider::Ldap;
    Kind kind = Kind::Dn;
    std::string server; // host[:port] or a domain's DNS name; empty: serverless
    // For Kind::Schema: the class name ("LDAP://host/schema/user").
    // For Kind::Dn: the LDAP DN, "\/" unescaped; "<GUID=...>" and "<SID=...>" are normalised
    // to their hex storage forms.
    std::string dn;

    std::string providerPrefix() const { return provider == Provider::Gc ? "GC:" : "LDAP:"; }
    // "LDAP://" or "LDAP://server/", the front of every path built from this one.
    std::string bindPrefix() const;
    std::u16string format() const; // the path, "/" in the DN escaped again
};

// Null when the text is not a path this provider understands.
std::optional<AdsPath> ParseAdsPath(std::u16string const& path);
// An escaped DN's "/" -> "\/" for use inside a path.
std::string EscapeDnForPath(std::string const& dn);
// "<GUID=...>" / "<SID=...>" in any accepted form -> the hex form; other DNs unchanged;
// null for a malformed extended form.
std::optional<std::string> NormaliseExtendedDn(std::string const& dn);

} // namespace ads
