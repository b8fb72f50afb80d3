// The user lookups' operations that need no directory: name splitting, the DN built from a
// name, error rows, and the account-state rules on a table row.
#include <orvlib/OrvMan.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Turns an OrvString into std::string through its char const* conversion for comparisons.
std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}

// getUserName takes the account part of DOMAIN\name, name@domain or a bare name. getUserDNName
// puts that account as CN in front of the base DN and escapes a comma in it. normalizeUser always
// returns {domain, account}.
TEST(UserNames, SplitsNamesWithoutTheDirectory) {
    struct {
        char const* name;
        char const* account;
        char const* domain; // normalizeUser's domain part
        char const* dn;     // getUserDNName in DC=corp,DC=example,DC=com
    } const cases[] = {
        {"CORP\\jsmith", "jsmith", "CORP", "CN=jsmith,DC=corp,DC=example,DC=com"},
        {"jsmith@corp.example.com", "jsmith", "corp.example.com",
         "CN=jsmith,DC=corp,DC=example,DC=com"},
        {"jsmith", "jsmith", "", "CN=jsmith,DC=corp,DC=example,DC=com"},
        // The account name is a value of the DN, escaped.
        {"CORP\\smith,j", "smith,j", "CORP", "CN=smith\\,j,DC=corp,DC=example,DC=com"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OrvString account, dn;
        ASSERT_TRUE(OrvMan::getUserName(OrvString(c.name), account).isOK());
        EXPECT_EQ(S(account), c.account);
        ASSERT_TRUE(
            OrvMan::getUserDNName(OrvString("DC=corp,DC=example,DC=com"), OrvString(c.name), dn)
                .isOK());
        EXPECT_EQ(S(dn), c.dn);
        std::vector<std::string> parts = OrvMan::normalizeUser(c.name);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0], c.domain);
        // With no domain part, normalizeUser leaves the account empty too, so bare "jsmith" gives
        // {"", ""}.
        EXPECT_EQ(parts[1], *c.domain ? c.account : "");
    }
    // A name with two backslashes is refused with code 165, and the output DN keeps the value
    // passed in; it is written only on success.
    OrvString dn("unchanged");
    OrvStatus st = OrvMan::getUserDNName(OrvString("DC=corp"), OrvString("CORP\\a\\b"), dn);
    ASSERT_TRUE(st.isError());
    EXPECT_EQ(st.index(0).getCode(), 165);
    EXPECT_EQ(S(dn), "unchanged");
}

// addErrorToResults returns a changed copy and leaves its argument untouched.
// addErrorToResultsInPlace appends to the table given. Errors build up in order under one "Error"
// attribute, and other attributes are kept.
TEST(UserNames, ErrorsAreAddedToTheRowOfTheKey) {
    AttributeTable table{{"row0", {{"sAMAccountName", {"alice"}}}}};
    AttributeTable copy = OrvMan::addErrorToResults(table, "row0", "first");
    EXPECT_EQ(table["row0"].count("Error"), 0u);
    OrvMan::addErrorToResultsInPlace(copy, "row0", "second");
    EXPECT_EQ(copy["row0"]["Error"], (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(copy["row0"]["sAMAccountName"], std::vector<std::string>{"alice"});
}

// A count of 100 ns intervals since 1601 for `days` from now.
std::string FromNow(int days) {
    using namespace std::chrono;
    // Nanoseconds since 1970, shifted by whole days; days = -1 moves back 86,400 s, which is
    // 864,000,000,000 units of 100 ns after the division.
    auto since1970 =
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()) + hours(24) * days;
    return std::to_string(std::uint64_t(since1970.count() / 100) +
                          orvUserAuthentication::m_ftNotSet);
}

// A failure returns code 130 keyed "OrvMan::verifyAccount", with the message as value, and the
// same message is appended to the row's Error. A row without userPasswordExpires is refused. A row
// without accountExpires is checked on the password alone. A value that is not a number, or does
// not fit 64 bits, gives the generic message.
TEST(UserNames, AccountStateRules) {
    // notSet is the value that is rendered as 1970-01-01 below, and both dates accept it as
    // usable.
    std::string const notSet = "116444736000000000";
    std::string const past = "125911584000000000"; // 2000-01-01
    struct {
        char const* what;
        AttributeRow row;
        char const* error; // empty: usable
    } const cases[] = {
        {"dates not set", {{"userPasswordExpires", {notSet}}, {"accountExpires", {notSet}}}, ""},
        {"account never expires (0)",
         {{"userPasswordExpires", {FromNow(30)}}, {"accountExpires", {"0"}}},
         ""},
        {"account never expires (as the directory writes it)",
         {{"userPasswordExpires", {notSet}}, {"accountExpires", {"9223372036854775807"}}},
         ""},
        {"account never expires (hex)",
         {{"userPasswordExpires", {notSet}}, {"accountExpires", {"0x7FFFFFFFFFFFFFFF"}}},
         ""},
        {"account expires later",
         {{"userPasswordExpires", {notSet}}, {"accountExpires", {FromNow(2)}}},
         ""},
        {"no dates", {{"accountExpires", {"0"}}}, "User Attributes not found"},
        {"password expired", {{"userPasswordExpires", {past}}}, "User password has expired"},
        {"account expired",
         {{"userPasswordExpires", {notSet}}, {"accountExpires", {FromNow(-1)}}},
         "User account has expired"},
        {"deleted",
         {{"userPasswordExpires", {notSet}}, {"isDeleted", {"TRUE"}}},
         "User has been marked for deletion"},
        {"not a number",
         {{"userPasswordExpires", {"12x"}}},
         "Error encountered but no cause reported"},
        {"too large",
         {{"userPasswordExpires", {"99999999999999999999"}}},
         "Error encountered but no cause reported"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        AttributeTable table{{"guid", c.row}};
        OrvStatus st = OrvMan::verifyAccount("guid", table);
        // Empty expected text means a usable account; if one fails, the first entry's message is
        // shown.
        if (!*c.error) {
            EXPECT_TRUE(st.isOK()) << S(st.index(0).getValueString());
            continue;
        }
        ASSERT_TRUE(st.isError());
        EXPECT_EQ(st.index(0).getCode(), 130);
        EXPECT_EQ(S(st.index(0).getKeyString()), "OrvMan::verifyAccount");
        EXPECT_EQ(S(st.index(0).getValueString()), c.error);
        EXPECT_EQ(table["guid"]["Error"], std::vector<std::string>{c.error});
    }

    // "Never" is no date, however it is written: nothing is added to the value.
    for (std::string never : {"0", "9223372036854775807", "0x7FFFFFFFFFFFFFFF"}) {
        AttributeTable table{
            {"k", {{"userPasswordExpires", {notSet}}, {"accountExpires", {never}}}}};
        // A never-expiring value passes and gains no rendered date beside it.
        EXPECT_TRUE(OrvMan::verifyAccount("k", table).isOK()) << never;
        EXPECT_EQ(table["k"]["accountExpires"], std::vector<std::string>{never});
    }

    // The dates checked are added to the row as UTC calendar text.
    AttributeTable table{{"k", {{"userPasswordExpires", {notSet}}, {"accountExpires", {past}}}}};
    // This account has expired, and the status is ignored; the point is that both dates still get
    // their rendered text appended after the raw value.
    OrvMan::verifyAccount("k", table);
    EXPECT_EQ(table["k"]["userPasswordExpires"],
              (std::vector<std::string>{notSet, "1970-01-01 00:00:00.000"}));
    EXPECT_EQ(table["k"]["accountExpires"],
              (std::vector<std::string>{past, "2000-01-01 00:00:00.000"}));
}

} // namespace
