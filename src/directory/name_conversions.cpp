// Small name conversions: DNS names to DNs, a user's DN to its domain's, name-form tests, and
// the fixed schema GUIDs of the classes the product puts entries on.
#include <orvlib/OrvMan.h>

#include "directory/name_conversions.h"
#include "platform/win/ascii.h"

#include <string>

// Example: "corp.example.test" gives "DC=corp,DC=example,DC=test".
OrvString ConvertFQDNToDNName(OrvString const& dnsName) {
    return dnsName.convertDnsDn();
}

OrvString ConvertUserDNToDomainDN(OrvString const& dn) {
    // The whole DN is lower-cased first, so the "dc=" search is case-insensitive and the result is
    // lower-case: "CN=Ann,DC=Corp,DC=Test" gives "dc=corp,dc=test".
    std::u16string lower = AsciiLowerCopy(dn.view());
    size_t at = lower.find(u"dc=");
    return at == std::u16string::npos ? OrvString()
                                      : OrvString(std::u16string_view(lower).substr(at));
}

bool IsFQDN(OrvString const& name) {
    return name.contains(u'.');
}

bool IsQualifiedUPN(OrvString const& upn, OrvString const& domainPart) {
    return upn.contains(u'@') && domainPart.contains(u'.');
}

OrvString OrvMan::convertFQDNToDNName(OrvString const& dnsName) {
    return ConvertFQDNToDNName(dnsName);
}
OrvString OrvMan::convertUserDNToDomainDN(OrvString const& dn) {
    return ConvertUserDNToDomainDN(dn);
}
bool OrvMan::isFQDN(OrvString const& name) {
    return IsFQDN(name);
}
bool OrvMan::isQualifiedUPN(OrvString const& upn, OrvString const& domainPart) {
    return IsQualifiedUPN(upn, domainPart);
}

// Names are matched without regard to case against three fixed classes; only a match changes
// `guid`.
OrvStatus OrvMan::querySchemaGuid(OrvString const& className, OrvString& guid) {
    static constexpr struct {
        char16_t const* name;
        char const* guid;
    } kClasses[] = {
        {u"Group", "{bf967a9c-0de6-11d0-a285-00aa003049e2}"},
        {u"OrganizationalUnit", "{bf967aa5-0de6-11d0-a285-00aa003049e2}"},
        {u"User", "{bf967aba-0de6-11d0-a285-00aa003049e2}"},
    };
    guid.empty();
    for (auto const& c : kClasses)
        if (className.icompare(OrvString(c.name))) guid = OrvString(c.guid);
    // The status is the same whether or not a class matched; only `guid` shows the result.
    return OrvStatus();
}
