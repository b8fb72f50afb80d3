/*
 * Holds the schema subset as two fixed tables, attributes in a flat array and classes in a vector
 * built on first use, and answers name lookups against them. Each lookup lowers the asked name
 * with AsciiLowerCopy and probes a hash map from lowered names to table entries, built once by
 * indexByName. Lookups are therefore case-insensitive, and the pointers they return stay valid for
 * the program's life. categoryCn and categoryDn build on findClass and the class list to turn a
 * class name or a category CN into the category CN and its DN under the schema container.
 */
#include "platform/embedded/schema.h"

#include "platform/embedded/ids.h"
#include "platform/win/ascii.h"

#include <unordered_map>

namespace embedded {

namespace {

// One-letter aliases keep the table rows short; a row ORs them, so S | G | X, as on
// distinguishedName, is 0x1 | 0x2 | 0x8 = 0xB: single-valued, in the global catalog's set, set by
// the server only.
constexpr uint32_t S = kSingle, G = kGc, C = kConstructed, X = kSystemOnly, O = kOperational;

// Each row gives the lDAPDisplayName, the syntax, the flags and the schemaIDGUID as text. A row
// without S is multi-valued, such as member, objectClass and servicePrincipalName. uPNSuffixes and
// url carry no flags at all, so they are multi-valued, stored, and outside the global catalog's
// set. Rows are found through findAttribute's hash map, so their order does not affect lookups.
AttributeDef const kAttributes[] = {
    {"accountExpires", Syntax::Int64, S | G, "bf967915-0de6-11d0-a285-00aa003049e2"},
    {"adminCount", Syntax::Int, S, "bf967918-0de6-11d0-a285-00aa003049e2"},
    {"adminDescription", Syntax::String, S, "bf967919-0de6-11d0-a285-00aa003049e2"},
    {"badPasswordTime", Syntax::Int64, S | X, "bf96792d-0de6-11d0-a285-00aa003049e2"},
    {"badPwdCount", Syntax::Int, S | X, "bf96792e-0de6-11d0-a285-00aa003049e2"},
    {"c", Syntax::String, S, "bf967945-0de6-11d0-a285-00aa003049e2"},
    {"canonicalName", Syntax::String, S | G | C | X | O, "9a7ad945-ca53-11d1-bbd0-0080c76670c0"},
    {"cn", Syntax::String, S | G, "bf96793f-0de6-11d0-a285-00aa003049e2"},
    {"co", Syntax::String, S, "f0f8ffa7-1191-11d0-a060-00aa006c33ed"},
    {"comment", Syntax::String, S, "bf967a6a-0de6-11d0-a285-00aa003049e2"},
    {"company", Syntax::String, S, "f0f8ff88-1191-11d0-a060-00aa006c33ed"},
    {"dc", Syntax::String, S | G, "19195a55-6da0-11d0-afd3-00c04fd930c9"},
    {"department", Syntax::String, S, "bf96794f-0de6-11d0-a285-00aa003049e2"},
    {"description", Syntax::String, S | G, "bf967950-0de6-11d0-a285-00aa003049e2"},
    {"displayName", Syntax::String, S | G, "bf967953-0de6-11d0-a285-00aa003049e2"},
    {"distinguishedName", Syntax::Dn, S | G | X, "bf9679e4-0de6-11d0-a285-00aa003049e2"},
    {"dNSHostName", Syntax::String, S | G, "72e39547-7b18-11d1-adef-00c04fd8d5cd"},
    {"dnsRoot", Syntax::String, G, "bf967959-0de6-11d0-a285-00aa003049e2"},
    {"employeeID", Syntax::String, S, "bf967962-0de6-11d0-a285-00aa003049e2"},
    {"flatName", Syntax::String, S | G, "b7b13117-b82e-11d0-afee-0000f80367c1"},
    {"givenName", Syntax::String, S | G, "f0f8ff8e-1191-11d0-a060-00aa006c33ed"},
    {"groupType", Syntax::Int, S | G, "9a9a021e-4a5b-11d1-a9c3-0000f80367c1"},
    {"homeDirectory", Syntax::String, S, "bf967985-0de6-11d0-a285-00aa003049e2"},
    {"homeDrive", Syntax::String, S, "bf967986-0de6-11d0-a285-00aa003049e2"},
    {"info", Syntax::String, S, "bf96793e-0de6-11d0-a285-00aa003049e2"},
    {"initials", Syntax::String, S, "f0f8ff90-1191-11d0-a060-00aa006c33ed"},
    {"instanceType", Syntax::Int, S | G | X, "bf96798c-0de6-11d0-a285-00aa003049e2"},
    {"invocationId", Syntax::Guid, S | X, "bf96798e-0de6-11d0-a285-00aa003049e2"},
    {"isCriticalSystemObject", Syntax::Bool, S | X, "00fbf30d-91fe-11d1-aebc-0000f80367c1"},
    {"isDeleted", Syntax::Bool, S | G | X, "bf96798f-0de6-11d0-a285-00aa003049e2"},
    {"l", Syntax::String, S | G, "bf9679a2-0de6-11d0-a285-00aa003049e2"},
    {"lastLogon", Syntax::Int64, S | X, "bf967997-0de6-11d0-a285-00aa003049e2"},
    {"lastLogonTimestamp", Syntax::Int64, S | X, "c0e20a04-0e5a-4ff3-9482-5efeaecd7060"},
    {"lockoutTime", Syntax::Int64, S | G, "28630ebf-41d5-11d1-a9c1-0000f80367c1"},
    {"logonCount", Syntax::Int, S | X, "bf9679aa-0de6-11d0-a285-00aa003049e2"},
    {"mail", Syntax::String, S | G, "bf967961-0de6-11d0-a285-00aa003049e2"},
    {"managedBy", Syntax::Dn, S | G, "0296c120-40da-11d1-a9c0-0000f80367c1"},
    {"manager", Syntax::Dn, S | G, "bf9679b5-0de6-11d0-a285-00aa003049e2"},
    {"maxPwdAge", Syntax::Int64, S, "bf9679bb-0de6-11d0-a285-00aa003049e2"},
    {"member", Syntax::Dn, G | kLinked, "bf9679c0-0de6-11d0-a285-00aa003049e2"},
    {"memberOf", Syntax::Dn, G | X | kBackLink, "bf967991-0de6-11d0-a285-00aa003049e2"},
    {"minPwdAge", Syntax::Int64, S, "bf9679c2-0de6-11d0-a285-00aa003049e2"},
    {"mobile", Syntax::String, S, "f0f8ffa3-1191-11d0-a060-00aa006c33ed"},
    {"msDS-Behavior-Version", Syntax::Int, S, "d31a8757-2447-4545-8081-3bb610cacbf2"},
    {"msDS-User-Account-Control-Computed", Syntax::Int, S | C | X | O,
     "2cc4b836-b63f-4940-8d23-ea7acf06af56"},
    {"name", Syntax::String, S | G | X, "bf967a0e-0de6-11d0-a285-00aa003049e2"},
    {"nCName", Syntax::Dn, S | G, "bf9679d6-0de6-11d0-a285-00aa003049e2"},
    {"nETBIOSName", Syntax::String, S | G, "bf9679d8-0de6-11d0-a285-00aa003049e2"},
    {"nTMixedDomain", Syntax::Int, S, "3e97891f-8c01-11d0-afda-00c04fd930c9"},
    {"nTSecurityDescriptor", Syntax::Descriptor, S | G, "bf9679e3-0de6-11d0-a285-00aa003049e2"},
    {"objectCategory", Syntax::Dn, S | G, "26d97369-6070-11d1-a9c6-0000f80367c1"},
    {"objectClass", Syntax::String, G, "bf9679e5-0de6-11d0-a285-00aa003049e2"},
    {"objectGUID", Syntax::Guid, S | G | X, "bf9679e7-0de6-11d0-a285-00aa003049e2"},
    {"objectSid", Syntax::Sid, S | G | X, "bf9679e8-0de6-11d0-a285-00aa003049e2"},
    {"operatingSystem", Syntax::String, S | G, "3e978925-8c01-11d0-afda-00c04fd930c9"},
    {"ou", Syntax::String, G, "bf9679f0-0de6-11d0-a285-00aa003049e2"},
    {"physicalDeliveryOfficeName", Syntax::String, S | G, "bf9679f7-0de6-11d0-a285-00aa003049e2"},
    {"postalCode", Syntax::String, S, "bf9679fd-0de6-11d0-a285-00aa003049e2"},
    {"primaryGroupID", Syntax::Int, S | G, "bf967a00-0de6-11d0-a285-00aa003049e2"},
    {"primaryGroupToken", Syntax::Int, S | C | X | O, "c0ed8738-7efd-4481-84d9-66d2db8be369"},
    {"profilePath", Syntax::String, S, "bf967a05-0de6-11d0-a285-00aa003049e2"},
    {"pwdLastSet", Syntax::Int64, S, "bf967a0a-0de6-11d0-a285-00aa003049e2"},
    {"sAMAccountName", Syntax::String, S | G, "3e0abfd0-126a-11d0-a060-00aa006c33ed"},
    {"sAMAccountType", Syntax::Int, S | G | X, "6e7b626c-64f2-11d0-afd2-00c04fd930c9"},
    {"scriptPath", Syntax::String, S, "bf9679a8-0de6-11d0-a285-00aa003049e2"},
    {"securityIdentifier", Syntax::Sid, S | G, "bf967a2f-0de6-11d0-a285-00aa003049e2"},
    {"servicePrincipalName", Syntax::String, G, "f3a64788-5306-11d1-a9c5-0000f80367c1"},
    {"showInAdvancedViewOnly", Syntax::Bool, S, "bf967984-0de6-11d0-a285-00aa003049e2"},
    {"sIDHistory", Syntax::Sid, G | X, "17eb4278-d167-11d0-b002-0000f80367c1"},
    {"sn", Syntax::String, S | G, "bf967a41-0de6-11d0-a285-00aa003049e2"},
    {"st", Syntax::String, S | G, "bf967a39-0de6-11d0-a285-00aa003049e2"},
    {"streetAddress", Syntax::String, S, "f0f8ff84-1191-11d0-a060-00aa006c33ed"},
    {"systemFlags", Syntax::Int, S | G | X, "e0fa1e62-9b45-11d0-afdd-00c04fd930c9"},
    {"telephoneNumber", Syntax::String, S | G, "bf967a49-0de6-11d0-a285-00aa003049e2"},
    {"title", Syntax::String, S, "bf967a55-0de6-11d0-a285-00aa003049e2"},
    {"tokenGroups", Syntax::Sid, C | X | O, "b7c69e6d-2cc7-11d2-854e-00a0c983f608"},
    {"tokenGroupsGlobalAndUniversal", Syntax::Sid, C | X | O,
     "46a9b11d-60ae-405a-b7e8-ff8a58d456d2"},
    {"trustAttributes", Syntax::Int, S | G, "80a67e5a-9f22-11d0-afdd-00c04fd930c9"},
    {"trustDirection", Syntax::Int, S | G, "bf967a5c-0de6-11d0-a285-00aa003049e2"},
    {"trustPartner", Syntax::String, S | G, "bf967a5d-0de6-11d0-a285-00aa003049e2"},
    {"trustType", Syntax::Int, S | G, "bf967a60-0de6-11d0-a285-00aa003049e2"},
    {"unicodePwd", Syntax::Binary, S | kWriteOnly, "bf9679e1-0de6-11d0-a285-00aa003049e2"},
    {"uPNSuffixes", Syntax::String, 0, "032160bf-9824-11d1-aec0-0000f80367c1"},
    {"url", Syntax::String, 0, "9a9a0221-4a5b-11d1-a9c3-0000f80367c1"},
    {"userAccountControl", Syntax::Int, S | G, "bf967a68-0de6-11d0-a285-00aa003049e2"},
    {"userPrincipalName", Syntax::String, S | G, "28630ebb-41d5-11d1-a9c1-0000f80367c1"},
    {"userWorkstations", Syntax::String, S, "bf9679d7-0de6-11d0-a285-00aa003049e2"},
    {"uSNChanged", Syntax::Int64, S | G | X, "bf967a6f-0de6-11d0-a285-00aa003049e2"},
    {"uSNCreated", Syntax::Int64, S | G | X, "bf967a70-0de6-11d0-a285-00aa003049e2"},
    {"whenChanged", Syntax::Time, S | G | X, "bf967a77-0de6-11d0-a285-00aa003049e2"},
    {"whenCreated", Syntax::Time, S | G | X, "bf967a78-0de6-11d0-a285-00aa003049e2"},
    {"wWWHomePage", Syntax::String, S, "bf967a7a-0de6-11d0-a285-00aa003049e2"},
};

// Built as a function-local static on the first call and never changed afterwards, so the pointers
// findClass returns into it stay valid. Each entry reads: name, objectClass chain from top to the
// class, category CN, the container flag, schemaIDGUID, and whether it is a security principal.
std::vector<ClassDef> const& classes() {
    // Several classes share a category: person, user, inetOrgPerson and contact all name Person,
    // so categoryDn gives them one DN. computer has its own Computer category, though its chain
    // runs through user.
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

// Maps each entry's lowered name to a pointer into the table. emplace leaves an existing key
// alone, so if two names fold alike, the earlier entry wins. The pointers borrow the table's
// storage; both callers pass static tables.
template <class T>
std::unordered_map<std::string, T const*> indexByName(T const* begin, T const* end) {
    std::unordered_map<std::string, T const*> m;
    for (T const* p = begin; p != end; ++p)
        m.emplace(AsciiLowerCopy(p->name), p);
    return m;
}

} // namespace

// The index is a function-local static built on the first call from the whole attribute array;
// later calls only hash the lowered name. Example: "samaccountname" and "SAMACCOUNTNAME" both
// reach the sAMAccountName row, whose name keeps the display case; an unknown name returns
// nullptr.
AttributeDef const* findAttribute(std::string_view name) {
    static auto const index = indexByName(std::begin(kAttributes), std::end(kAttributes));
    // The query is lowered the same way as the keys were, which is what makes the match
    // case-insensitive.
    auto it = index.find(AsciiLowerCopy(name));
    return it == index.end() ? nullptr : it->second;
}

// Same scheme over classes(): "USER" finds the user entry. "organizationalPerson" appears only
// inside chains and has no entry of its own, so it returns nullptr.
ClassDef const* findClass(std::string_view name) {
    static auto const index = indexByName(classes().data(), classes().data() + classes().size());
    auto it = index.find(AsciiLowerCopy(name));
    return it == index.end() ? nullptr : it->second;
}

// Tries the text first as a class name, then as a category CN, and either way returns the category
// as the table spells it. Example: "inetOrgPerson" finds that class and gives "Person".
// "foreign-security-principal" is no class name, so the loop matches it case-insensitively and
// returns "Foreign-Security-Principal". No match gives an empty view. The view points into the
// static class list, so it outlives the argument.
std::string_view categoryCn(std::string_view nameOrCn) {
    if (ClassDef const* c = findClass(nameOrCn)) return c->category;
    // Stops at the first class with that category; classes that share a category spell it alike
    // here, so which one matches does not change the result.
    for (ClassDef const& c : classes())
        if (AsciiIEquals(c.category, nameOrCn)) return c.category;
    return {};
}

// Builds the category's DN under the forest's schema container. Example: the user class with
// forestDn "DC=corp,DC=test" gives "CN=Person,CN=Schema,CN=Configuration,DC=corp,DC=test".
// forestDn is appended as given, with no escaping or checks.
std::string categoryDn(ClassDef const& cls, std::string_view forestDn) {
    return "CN=" + std::string(cls.category) + ",CN=Schema,CN=Configuration," +
           std::string(forestDn);
}

} // namespace embedded
