// The authentication service's directory layer against the embedded demo world.
#include <orvlib/orvUserAuthentication.h>

#include "platform/dirsvc/faults.h"
#include "support/ads_world.h"

#include <gtest/gtest.h>

namespace {

using Auth = orvUserAuthentication;

class AuthDirectory : public adstest::World {};

// searchAD returns one row per result, keyed row0, row1 and so on, with each attribute's values as
// text: GUIDs as 36 characters without braces, SIDs in S-1-5 form, and numbers in decimal.
TEST_F(AuthDirectory, SearchTurnsValuesIntoText) {
    Auth auth;
    AttributeTable table;
    // With a NetBIOS name as the base, searchAD returns false; the DNS name below works.
    EXPECT_FALSE(auth.searchAD("CORP", {"sAMAccountName"}, "(sAMAccountName=alice)", table, false));
    ASSERT_TRUE(auth.searchAD(
        "corp.example.test",
        {"sAMAccountName", "objectGUID", "objectSid", "userAccountControl", "distinguishedName"},
        "(sAMAccountName=alice)", table, false));
    ASSERT_EQ(table.size(), 1u);
    AttributeRow const& row = table.at("row0");
    EXPECT_EQ(row.at("sAMAccountName"), std::vector<std::string>{"alice"});
    EXPECT_EQ(row.at("distinguishedName"),
              std::vector<std::string>{"CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test"});
    EXPECT_EQ(row.at("userAccountControl"), std::vector<std::string>{"66048"});
    ASSERT_EQ(row.at("objectGUID").size(), 1u);
    EXPECT_EQ(row.at("objectGUID")[0].size(), 36u);
    EXPECT_EQ(row.at("objectSid")[0].rfind("S-1-5-21-1004336348-1177238915-682003330-", 0), 0u);

    // Rows are keyed in the order the directory returns them; a DN base works too.
    AttributeTable staff;
    ASSERT_TRUE(auth.searchAD("OU=Staff,DC=corp,DC=example,DC=test", {"sAMAccountName"},
                              "(objectCategory=person)", staff, true));
    EXPECT_EQ(staff.size(), 2u);
    EXPECT_TRUE(staff.count("row0") && staff.count("row1"));
    AttributeTable none;
    // No match returns false rather than an empty success.
    EXPECT_FALSE(auth.searchAD("corp.example.test", {"sAMAccountName"}, "(sAMAccountName=nobody)",
                               none, false));
}

// Only the first Connect fails, so the successful search shows that searchAD opened another
// connection after the failure.
TEST_F(AuthDirectory, SearchFallsBackToLdapWhenTheGlobalCatalogWillNotOpen) {
    auto faulty = std::make_shared<dirsvc::FaultyDirectory>(m_directory);
    ads::SetDirectory(faulty);
    faulty->failNext(dirsvc::Operation::Connect, 1, dirsvc::LdapServerDown);
    Auth auth;
    AttributeTable table;
    EXPECT_TRUE(auth.searchAD("corp.example.test", {"sAMAccountName"}, "(sAMAccountName=bob)",
                              table, false));
}

// Checks translations between the forest's NetBIOS, DNS and DN forms; an unknown NetBIOS name
// gives an empty string rather than an error.
TEST_F(AuthDirectory, ForestNamesAndTranslations) {
    EXPECT_EQ(Auth::getCurrentLDAPBindingDomain(), "DC=corp,DC=example,DC=test");
    EXPECT_EQ(Auth::convertNetbiosDNtoDistinguishedDN("CORP"), "DC=corp,DC=example,DC=test");
    EXPECT_EQ(Auth::convertNetbiosDNtoDistinguishedDN("EMEA"),
              "DC=emea,DC=corp,DC=example,DC=test");
    EXPECT_EQ(Auth::convertNetbiosDNtoDistinguishedDN("NOSUCH"), "");
    EXPECT_EQ(Auth::convertNetbiosDNtoDistinguishedDN("corp.example.test"),
              "DC=corp,DC=example,DC=test");
    auto suffixes = Auth::getAllUPNSuffixes();
    std::vector<std::pair<std::string, bool>> expected = {
        {"corp.example.test", false}, {"emea.corp.example.test", false}, {"example.test", true}};
    // Only the first two suffixes are sorted, because the test does not rely on their order; min
    // keeps the sort in range if fewer come back.
    std::sort(suffixes.begin(), suffixes.begin() + std::min<size_t>(2, suffixes.size()));
    EXPECT_EQ(suffixes, expected);
}

// Dates are looked up by the user's braced GUID, and the result row is keyed by that same braced
// text; userPasswordExpires reads as the fixed not-set value when nothing makes the password
// expire.
TEST_F(AuthDirectory, UserDatesWithoutExpiryReadAsNotSet) {
    Auth auth;
    AttributeTable found;
    ASSERT_TRUE(
        auth.searchAD("corp.example.test", {"objectGUID"}, "(sAMAccountName=alice)", found, false));
    std::string guid = found.at("row0").at("objectGUID")[0];
    AttributeTable dates;
    ASSERT_GE(auth.GetADUserAttributes("CORP", "{" + guid + "}", dates), 0);
    AttributeRow const& row = dates.at("{" + guid + "}");
    EXPECT_EQ(row.at("userPasswordExpires"), std::vector<std::string>{"116444736000000000"});
    EXPECT_EQ(row.at("accountExpires").size(), 1u);
    // An unknown GUID gives a negative result.
    EXPECT_LT(auth.GetADUserAttributes("corp.example.test", "00000000-0000-0000-0000-000000000001",
                                       dates),
              0);
}

} // namespace
