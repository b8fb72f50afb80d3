#include "platform/embedded/schema.h"

#include "platform/embedded/ids.h"
#include "platform/win/ascii.h"

#include <unordered_map>

namespace embedded {

namespace {

constexpr uint32_t S = kSingle, G = kGc, C = kConstructed, X = kSystemOnly, O = kOperational;

AttributeDef const kAttributes[] = {
    {"accountExpires", Syntax::Int64, S | G, ""},
    {"adminCount", Syntax::Int, S, ""},
    {"adminDescription", Syntax::String, S, ""},
    {"badPasswordTime", Syntax::Int64, S | X, ""},
    {"badPwdCount", Syntax::Int, S | X, ""},
    {"c", Syntax::String, S, ""},
    {"canonicalName", Syntax::String, S | G | C | X | O, ""},
    {"cn", Syntax::String, S | G, ""},
    {"co", Syntax::String, S, ""},
    {"comment", Syntax::String, S, ""},
    {"company", Syntax::String, S, ""},
    {"dc", Syntax::String, S | G, ""},
    {"department", Syntax::String, S, ""},
    {"description", Syntax::String, S | G, ""},
    {"displayName", Syntax::String, S | G, ""},
    {"distinguishedName", Syntax::Dn, S | G | X, ""},
    {"dNSHostName", Syntax::String, S | G, ""},
    {"dnsRoot", Syntax::String, G, ""},
    {"employeeID", Syntax::String, S, ""},
    {"flatName", Syntax::String, S | G, ""},
    {"givenName", Syntax::String, S | G, ""},
    {"groupType", Syntax::Int, S | G, ""},
    {"homeDirectory", Syntax::String, S, ""},
    {"homeDrive", Syntax::String, S, ""},
    {"info", Syntax::String, S, ""},
    {"initials", Syntax::String, S, ""},
    {"instanceType", Syntax::Int, S | G | X, ""},
    {"isCriticalSystemObject", Syntax::Bool, S | X, ""},
    {"isDeleted", Syntax::Bool, S | G | X, ""},
    {"l", Syntax::String, S | G, ""},
    {"lastLogon", Syntax::Int64, S | X, ""},
    {"lastLogonTimestamp", Syntax::Int64, S | X, ""},
    {"lockoutTime", Syntax::Int64, S | G, ""},
    {"logonCount", Syntax::Int, S | X, ""},
    {"mail", Syntax::String, S | G, ""},
    {"managedBy", Syntax::Dn, S | G, ""},
    {"manager", Syntax::Dn, S | G, ""},
    {"maxPwdAge", Syntax::Int64, S, ""},
    {"member", Syntax::Dn, G | kLinked, "bf9679c0-0de6-11d0-a285-00aa003049e2"},
    {"memberOf", Syntax::Dn, G | X | kBackLink, "bf967991-0de6-11d0-a285-00aa003049e2"},
    {"minPwdAge", Syntax::Int64, S, ""},
    {"mobile", Syntax::String, S, ""},
    {"msDS-Behavior-Version", Syntax::Int, S, ""},
    {"msDS-User-Account-Control-Computed", Syntax::Int, S | C | X | O, ""},
    {"name", Syntax::String, S | G | X, ""},
    {"nCName", Syntax::Dn, S | G, ""},
    {"nETBIOSName", Syntax::String, S | G, ""},
    {"nTMixedDomain", Syntax::Int, S, ""},
    {"nTSecurityDescriptor", Syntax::Descriptor, S | G, ""},
    {"objectCategory", Syntax::Dn, S | G, ""},
    {"objectClass", Syntax::String, G, ""},
    {"objectGUID", Syntax::Guid, S | G | X, ""},
    {"objectSid", Syntax::Sid, S | G | X, ""},
    {"operatingSystem", Syntax::String, S | G, ""},
    {"ou", Syntax::String, G, ""},
    {"physicalDeliveryOfficeName", Syntax::String, S | G, ""},
    {"postalCode", Syntax::String, S, ""},
    {"primaryGroupID", Syntax::Int, S | G, ""},
    {"primaryGroupToken", Syntax::Int, S | C | X | O, ""},
    {"profilePath", Syntax::String, S, ""},
    {"pwdLastSet", Syntax::Int64, S, ""},
    {"sAMAccountName", Syntax::String, S | G, "3e0abfd0-126a-11d0-a060-00aa006c33ed"},
    {"sAMAccountType", Syntax::Int, S | G | X, ""},
    {"scriptPath", Syntax::String, S, ""},
    {"securityIdentifier", Syntax::Sid, S | G, ""},
    {"servicePrincipalName", Syntax::String, G, ""},
    {"showInAdvancedViewOnly", Syntax::Bool, S, ""},
    {"sIDHistory", Syntax::Sid, G | X, ""},
    {"sn", Syntax::String, S | G, ""},
    {"st", Syntax::String, S | G, ""},
    {"streetAddress", Syntax::String, S, ""},
    {"systemFlags", Syntax::Int, S | G | X, ""},
    {"telephoneNumber", Syntax::String, S | G, ""},
    {"title", Syntax::String, S, ""},
    {"tokenGroups", Syntax::Sid, C | X | O, ""},
    {"tokenGroupsGlobalAndUniversal", Syntax::Sid, C | X | O, ""},
    {"trustAttributes", Syntax::Int, S | G, ""},
    {"trustDirection", Syntax::Int, S | G, ""},
    {"trustPartner", Syntax::String, S | G, ""},
    {"trustType", Syntax::Int, S | G, ""},
    {"unicodePwd", Syntax::Binary, S | kWriteOnly, ""},
    {"uPNSuffixes", Syntax::String, 0, ""},
    {"url", Syntax::String, 0, ""},
    {"userAccountControl", Syntax::Int, S | G, ""},
    {"userPrincipalName", Syntax::String, S | G, "28630ebb-41d5-11d1-a9c1-0000f80367c1"},
    {"userWorkstations", Syntax::String, S, ""},
    {"uSNChanged", Syntax::Int64, S | X, ""},
    {"uSNCreated", Syntax::Int64, S | X, ""},
    {"whenChanged", Syntax::Time, S | G | X, ""},
    {"whenCreated", Syntax::Time, S | G | X, ""},
    {"wWWHomePage", Syntax::String, S, ""},
};

std::vector<ClassDef> const& classes() {
    static std::vector<ClassDef> const list = {
        {"organizationalUnit",
         {"top", "organizationalUnit"},
         "Organizational-Unit",
         true,
         "bf967aa5-0de6-11d0-a285-00aa003049e2",
         false},
        {"container",
         {"top", "container"},
         "Container",
         true,
         "bf967a8b-0de6-11d0-a285-00aa003049e2",
         false},
        {"group", {"top", "group"}, "Group", false, "bf967a9c-0de6-11d0-a285-00aa003049e2", true},
        {"person",
         {"top", "person"},
         "Person",
         false,
         "bf967aa7-0de6-11d0-a285-00aa003049e2",
         false},
        {"user",
         {"top", "person", "organizationalPerson", "user"},
         "Person",
         false,
         "bf967aba-0de6-11d0-a285-00aa003049e2",
         true},
        {"inetOrgPerson",
         {"top", "person", "organizationalPerson", "user", "inetOrgPerson"},
         "Person",
         false,
         "4828cc14-1437-45bc-9b07-ad6f015e5f28",
         true},
        {"computer",
         {"top", "person", "organizationalPerson", "user", "computer"},
         "Computer",
         false,
         "bf967a86-0de6-11d0-a285-00aa003049e2",
         true},
        {"contact",
         {"top", "person", "organizationalPerson", "contact"},
         "Person",
         false,
         "5cb41ed0-0e4c-11d0-a286-00aa003049e2",
         false},
        {"foreignSecurityPrincipal",
         {"top", "foreignSecurityPrincipal"},
         "Foreign-Security-Principal",
         false,
         "89e31c12-8530-11d0-afda-00c04fd930c9",
         false},
        {"domainDNS",
         {"top", "domain", "domainDNS"},
         "Domain-DNS",
         true,
         "19195a5b-6da0-11d0-afd3-00c04fd930c9",
         false},
        {"builtinDomain",
         {"top", "builtinDomain"},
         "Builtin-Domain",
         true,
         "bf967a81-0de6-11d0-a285-00aa003049e2",
         false},
        {"configuration",
         {"top", "configuration"},
         "Configuration",
         true,
         "bf967a87-0de6-11d0-a285-00aa003049e2",
         false},
        {"crossRefContainer",
         {"top", "crossRefContainer"},
         "Cross-Ref-Container",
         true,
         "ef9e60e0-56f7-11d1-a9c6-0000f80367c1",
         false},
        {"crossRef",
         {"top", "crossRef"},
         "Cross-Ref",
         false,
         "bf967a8d-0de6-11d0-a285-00aa003049e2",
         false},
        {"trustedDomain",
         {"top", "leaf", "trustedDomain"},
         "Trusted-Domain",
         false,
         "bf967ab8-0de6-11d0-a285-00aa003049e2",
         false},
    };
    return list;
}

template <class T>
std::unordered_map<std::string, T const*> indexByName(T const* begin, T const* end) {
    std::unordered_map<std::string, T const*> m;
    for (T const* p = begin; p != end; ++p)
        m.emplace(AsciiLowerCopy(p->name), p);
    return m;
}

} // namespace

AttributeDef const* findAttribute(std::string_view name) {
    static auto const index = indexByName(std::begin(kAttributes), std::end(kAttributes));
    auto it = index.find(AsciiLowerCopy(name));
    return it == index.end() ? nullptr : it->second;
}

ClassDef const* findClass(std::string_view name) {
    static auto const index = indexByName(classes().data(), classes().data() + classes().size());
    auto it = index.find(AsciiLowerCopy(name));
    return it == index.end() ? nullptr : it->second;
}

std::string_view categoryCn(std::string_view nameOrCn) {
    if (ClassDef const* c = findClass(nameOrCn)) return c->category;
    for (ClassDef const& c : classes())
        if (AsciiIEquals(c.category, nameOrCn)) return c.category;
    return {};
}

std::string categoryDn(ClassDef const& cls, std::string_view forestDn) {
    return "CN=" + std::string(cls.category) + ",CN=Schema,CN=Configuration," +
           std::string(forestDn);
}

} // namespace embedded
