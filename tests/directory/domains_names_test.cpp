// Name conversions that need no directory: schema GUIDs and the user lookups' helpers.
#include <orvlib/OrvMan.h>

#include "directory/name_conversions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts through OrvString's char const* conversion, so EXPECT_EQ compares text and prints
// readable values on failure.
std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}

// Class names match in any case, and an unknown or empty name still returns OK. In that case the
// GUID must be set to empty text, overwriting the "stale" value it starts with.
TEST(DomainsNames, QuerySchemaGuidKnowsThreeClassesInAnyCase) {
    struct {
        char const* name;
        char const* guid;
    } const cases[] = {
        {"Group", "{bf967a9c-0de6-11d0-a285-00aa003049e2}"},
        {"organizationalunit", "{bf967aa5-0de6-11d0-a285-00aa003049e2}"},
        {"USER", "{bf967aba-0de6-11d0-a285-00aa003049e2}"},
        {"computer", ""},
        {"", ""},
    };
    for (auto const& c : cases) {
        OrvString guid("stale");
        EXPECT_TRUE(OrvMan::querySchemaGuid(OrvString(c.name), guid).isOK()) << c.name;
        EXPECT_EQ(S(guid), c.guid) << c.name;
    }
}

// Each case pairs a converter with its input and expected output. FQDN labels become DC= parts in
// order. The user-DN conversion keeps the text from the first dc= on, lower-cased, so
// "...,DC=corp,DC=Example,DC=test" gives "dc=corp,dc=example,dc=test". A DN without dc= gives
// empty text.
TEST(DomainsNames, DomainDnConversions) {
    auto const fqdn = &ConvertFQDNToDNName;
    auto const user = &ConvertUserDNToDomainDN; // lower case, from the first dc=
    struct {
        OrvString (*convert)(OrvString const&);
        char const* in;
        char const* out;
    } const cases[] = {
        {fqdn, "corp.example.test", "DC=corp,DC=example,DC=test"},
        {fqdn, "local", "DC=local"},
        {fqdn, "", ""},
        {user, "CN=Alice Archer,OU=Staff,DC=corp,DC=Example,DC=test", "dc=corp,dc=example,dc=test"},
        {user, "cn=x,dc=emea,dc=corp", "dc=emea,dc=corp"},
        {user, "CN=no domain,OU=here", ""},
        {user, "", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(S(c.convert(OrvString(c.in))), c.out) << c.in;
}

// A dotted name counts as an FQDN. A UPN is qualified only when it is in name@domain form with a
// dotted domain, so "alice@CORP" and "CORP\\alice" both fail.
TEST(DomainsNames, NameFormTests) {
    EXPECT_TRUE(IsFQDN(OrvString("corp.example.test")));
    EXPECT_FALSE(IsFQDN(OrvString("CORP")));
    EXPECT_TRUE(
        IsQualifiedUPN(OrvString("alice@corp.example.test"), OrvString("corp.example.test")));
    EXPECT_FALSE(IsQualifiedUPN(OrvString("alice@CORP"), OrvString("CORP")));
    EXPECT_FALSE(IsQualifiedUPN(OrvString("CORP\\alice"), OrvString("corp.example.test")));
}

} // namespace
