/*
 * Tests the static orvUserAuthentication helpers that need no directory: DN and DNS domain names,
 * GUID text and octet strings, LDAP account filters built from UPN, down-level or GUID input,
 * domain normalisation, lookups in AttributeTable rows, splitting, and the not-set expiry time.
 * Malformed names are checked through the OrvAuthFailure they throw and its message.
 */
#include <orvlib/orvUserAuthentication.h>

#include <gtest/gtest.h>

namespace {

using Auth = orvUserAuthentication;

// Only the DC components make up the DNS name, so CN and OU parts drop out; text that is not a DN
// comes back as it is.
TEST(AuthNameForms, DomainNameConversions) {
    EXPECT_EQ(Auth::convertDistinguishedNameToFQDN("DC=corp,DC=example,DC=com"),
              "corp.example.com");
    EXPECT_EQ(Auth::convertDistinguishedNameToFQDN("CN=u,OU=x,DC=corp,DC=com"), "corp.com");
    EXPECT_EQ(Auth::convertDistinguishedNameToFQDN("corp.example.com"), "corp.example.com");
    EXPECT_EQ(Auth::convertDomainTextToDistName("corp.example.com"), "DC=corp,DC=example,DC=com");
}

// The octet form byte-reverses the first three groups and keeps the rest: bf967aba becomes
// ba7a96bf, 0de6 becomes e60d and 11d0 becomes d011. Braces are optional, and malformed input
// gives an empty string.
TEST(AuthNameForms, GuidOctetForms) {
    std::string const text = "bf967aba-0de6-11d0-a285-00aa003049e2";
    std::string const octet = "ba7a96bfe60dd011a28500aa003049e2";
    EXPECT_EQ(Auth::convertGuidToOctet(text), octet);
    EXPECT_EQ(Auth::convertGuidToOctet("{" + text + "}"), octet);
    EXPECT_EQ(Auth::convertOctetToGuid(octet, false), text);
    EXPECT_EQ(Auth::convertOctetToGuid(octet, true), "{" + text + "}");
    EXPECT_EQ(Auth::convertOctetToGuid("abc", false), "");
    EXPECT_EQ(Auth::convertGuidToOctet("not a guid"), "");
}

// Results are {account, domain, filter}. The filter escapes *, ( and ) as \2a, \28 and \29 so that
// caller text stays a value, while the account keeps the raw text. A GUID becomes its octet bytes,
// each written as \xx.
TEST(AuthNameForms, AccountNameQueries) {
    struct Case {
        char const* upn;
        char const* downLevel;
        char const* guid;
        std::vector<std::string> expected;
    } cases[] = {
        {"jdoe@corp.example.test",
         "",
         "",
         {"jdoe", "corp.example.test", "(&(userPrincipalName=jdoe@corp.example.test))"}},
        {"", "CORP\\jdoe", "", {"jdoe", "CORP", "(&(sAMAccountName=jdoe))"}},
        {"", "jdoe", "", {"jdoe", "", "(&(sAMAccountName=jdoe))"}},
        {"",
         "",
         "{bf967aba-0de6-11d0-a285-00aa003049e2}",
         {"", "",
          "(&(objectGUID=\\ba\\7a\\96\\bf\\e6\\0d\\d0\\11\\a2\\85\\00\\aa\\00\\30\\49\\e2))"}},
        // Caller text never changes the filter's structure.
        {"",
         "*)(objectClass=*",
         "",
         {"*)(objectClass=*", "", "(&(sAMAccountName=\\2a\\29\\28objectClass=\\2a))"}},
        {"a*@x.com", "", "", {"a*", "x.com", "(&(userPrincipalName=a\\2a@x.com))"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Auth::generateAccountNameQuery(c.upn, c.downLevel, c.guid), c.expected)
            << c.upn << c.downLevel;

    // These inputs are refused: a UPN domain with no dot or with a second @, a NetBIOS domain with
    // a dot or a second backslash, and a 21-character account.
    struct Bad {
        char const* upn;
        char const* downLevel;
        char const* message;
    } bad[] = {
        {"jdoe@corp", "", "Malformed User Principle Name (UPN)"},
        {"a@b@c.com", "", "Malformed User Principle Name (UPN)"},
        {"", "corp.example\\jdoe", "Malformed NetBIOS Name (NB)"},
        {"", "CORP\\a\\b", "Malformed NetBIOS Name (NB)"},
        {"", "CORP\\abcdefghijklmnopqrstu", "Invalid sAMAccountName"},
    };
    // A case that does not throw is reported by ADD_FAILURE; an exception of any other type fails
    // the test.
    for (auto const& b : bad) {
        try {
            Auth::generateAccountNameQuery(b.upn, b.downLevel, "");
            ADD_FAILURE() << b.upn << b.downLevel;
        } catch (OrvAuthFailure const& f) {
            EXPECT_STREQ(f.what(), b.message);
        }
    }
}

// Returns {domain, user}: a DN domain becomes its DNS name, and a domain inside the user name is
// split off.
TEST(AuthNameForms, NormalizeDomain) {
    struct Case {
        char const* domain;
        char const* user;
        std::vector<std::string> expected;
    } cases[] = {
        {"DC=corp,DC=example,DC=test", "jdoe", {"corp.example.test", "jdoe"}},
        {"", "CORP\\jdoe", {"CORP", "jdoe"}},
        {"", "jdoe@corp.example.test", {"corp.example.test", "jdoe"}},
        {"EMEA", "CORP\\jdoe", {"EMEA", "jdoe"}}, // the given domain wins
        {"corp.example.test", "jdoe", {"corp.example.test", "jdoe"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Auth::normalizeDomain(c.domain, c.user), c.expected) << c.user;
}

TEST(AuthAttributeTable, RowsAndValues) {
    AttributeTable table;
    table["row0"] = {{"distinguishedName", {"CN=a,DC=corp,DC=test"}},
                     {"userPrincipalName", {"a@corp.test"}}};
    table["row1"] = {{"distinguishedName", {"CN=b,DC=emea,DC=test"}},
                     {"userPrincipalName", {"b@emea.test"}},
                     {"memberOf", {"g1", "g2", "g3"}}};
    AttributeRow row;
    std::string key, value;
    // The row is found even though "dc=EMEA" differs in case and is only part of the value.
    ASSERT_TRUE(Auth::findRowbyAttribute(table, "distinguishedName", "dc=EMEA", row, key));
    EXPECT_EQ(key, "row1");
    EXPECT_FALSE(Auth::findRowbyAttribute(table, "distinguishedName", "dc=nowhere", row, key));
    // Returns the next index to read, or -1 once the last value is read or the index is past the
    // end: index 0 gives g1 and 1, and index 2 gives g3 and -1.
    EXPECT_EQ(Auth::getAttributeFromRow(row, "memberOf", value, 0), 1);
    EXPECT_EQ(value, "g1");
    EXPECT_EQ(Auth::getAttributeFromRow(row, "memberOf", value, 1), 2);
    EXPECT_EQ(Auth::getAttributeFromRow(row, "memberOf", value, 2), -1);
    EXPECT_EQ(value, "g3");
    EXPECT_EQ(Auth::getAttributeFromRow(row, "memberOf", value, 3), -1);
    EXPECT_EQ(value, "g3"); // unchanged
    EXPECT_EQ(Auth::getAttributeFromResults(table, "", "userPrincipalName", value, 0), -1);
    EXPECT_EQ(value, "a@corp.test"); // empty key: the first row
    EXPECT_EQ(
        Auth::getAttributeFromResultsByDomain(table, "emea.test", "distinguishedName", value, 0),
        -1);
    EXPECT_EQ(value, "CN=b,DC=emea,DC=test");
    // Unlike a row index past the end, an unmatched domain clears value.
    EXPECT_EQ(
        Auth::getAttributeFromResultsByDomain(table, "nowhere", "distinguishedName", value, 0), -1);
    EXPECT_EQ(value, "");
    // A trailing separator yields a final empty field.
    EXPECT_EQ(Auth::split("a\\b\\", '\\'), (std::vector<std::string>{"a", "b", ""}));
}

// The not-set time itself never counts as expired.
TEST(AuthExpiry, NotSetNeverExpires) {
    EXPECT_FALSE(Auth::isExpired(Auth::m_ftNotSet));
    EXPECT_TRUE(Auth::isExpired(Auth::m_ftNotSet + 1));   // long past
    EXPECT_FALSE(Auth::isExpired(0x7FFFFFFFFFFFFFFFULL)); // far future
}

} // namespace
