// The pieces of a search that need no directory: column texts, refused preferences, filter
// fragments and account rows.
#include <orvlib/OrvMan.h>

#include "directory/filter_clause.h"
#include "directory/search_column.h"
#include "directory/search_preferences.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace {

// Builds an octet-string value by moving the bytes in; the SID, GUID and certificate cases below
// all use it.
ADSVALUE Octets(std::vector<BYTE> bytes) {
    ADSVALUE v;
    v.dwType = ADSTYPE_OCTET_STRING;
    v.OctetString = std::move(bytes);
    return v;
}

// The count is read from the member after the move, so it always matches the values the column
// holds; an empty list gives a count of zero.
ADS_SEARCH_COLUMN Column(std::u16string name, ADSTYPE type, std::vector<ADSVALUE> values) {
    ADS_SEARCH_COLUMN c;
    c.pszAttrName = std::move(name);
    c.dwADsType = type;
    c.pADsValues = std::move(values);
    c.dwNumValues = static_cast<DWORD>(c.pADsValues.size());
    return c;
}

// S-1-5-21-1-2-<rid>
std::vector<BYTE> Sid(BYTE rid) {
    return {1, 4, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, rid, 0, 0, 0};
}

// The cases show what ColumnText picks. For objectSid it takes the last value, so Sid(7), Sid(9)
// gives the RID 9. For userCertificate and description it takes the first value. OBJECTGUID shows
// the GUID name is matched whatever its case. A two-byte objectGUID is not read as a GUID and
// comes out as plain hex "0102". A column with no values gives empty text.
TEST(SearchColumn, TextByNameAndType) {
    // ba7a96bf-... in AD's byte order gives bf967aba-0de6-11d0-a285-00aa003049e2.
    std::vector<BYTE> guid = {0xba, 0x7a, 0x96, 0xbf, 0xe6, 0x0d, 0xd0, 0x11,
                              0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2};
    ADSVALUE text;
    text.dwType = ADSTYPE_CASE_IGNORE_STRING;
    text.CaseIgnoreString = u"first";
    // A copy keeps ADSTYPE_CASE_IGNORE_STRING, so only the string differs from the first value.
    ADSVALUE second = text;
    second.CaseIgnoreString = u"second";
    ADSVALUE number;
    number.dwType = ADSTYPE_INTEGER;
    number.Integer = 66048;
    ADSVALUE large;
    large.dwType = ADSTYPE_LARGE_INTEGER;
    large.LargeInteger = 132000000000000000LL;
    ADSVALUE flag;
    flag.dwType = ADSTYPE_BOOLEAN;
    flag.Boolean = TRUE;
    struct Case {
        ADS_SEARCH_COLUMN column;
        char const* text;
    } const cases[] = {
        {Column(u"objectSid", ADSTYPE_OCTET_STRING, {Octets(Sid(7)), Octets(Sid(9))}),
         "S-1-5-21-1-2-9"},
        {Column(u"OBJECTGUID", ADSTYPE_OCTET_STRING, {Octets(guid)}),
         "bf967aba-0de6-11d0-a285-00aa003049e2"},
        {Column(u"objectGUID", ADSTYPE_OCTET_STRING, {Octets({1, 2})}), "0102"},
        {Column(u"userCertificate", ADSTYPE_OCTET_STRING, {Octets({0x01, 0xab}), Octets({2})}),
         "01ab"},
        {Column(u"description", ADSTYPE_CASE_IGNORE_STRING, {text, second}), "first"},
        {Column(u"userAccountControl", ADSTYPE_INTEGER, {number}), "66048"},
        {Column(u"pwdLastSet", ADSTYPE_LARGE_INTEGER, {large}), "132000000000000000"},
        {Column(u"isCriticalSystemObject", ADSTYPE_BOOLEAN, {flag}), "true"},
        {Column(u"description", ADSTYPE_CASE_IGNORE_STRING, {}), ""},
    };
    // The attribute name is streamed as the failure message. The two description cases share a
    // name, so their expected text tells them apart.
    for (Case const& c : cases)
        EXPECT_EQ(ColumnText(c.column), OrvString(c.text))
            << static_cast<char const*>(OrvString(c.column.pszAttrName));
}

// With nothing set, only the cache-results preference is built, set to FALSE. Set options follow
// it in the fixed order asynchronous, sort, scope, timeout. This is not the order of assignment:
// timeout is assigned before scope but lands after it.
TEST(SearchPreferences, OnlyTheOptionsSetInOrderAfterCacheResults) {
    OrvSearch request;
    std::vector<ADS_SEARCHPREF_INFO> prefs = BuildSearchPreferences(request);
    ASSERT_EQ(prefs.size(), 1u);
    EXPECT_EQ(prefs[0].dwSearchPref, ADS_SEARCHPREF_CACHE_RESULTS);
    EXPECT_EQ(prefs[0].vValue.Boolean, FALSE);

    // Zero still counts as set: prefs[1] below is the asynchronous preference.
    request.asynchronous = 0;
    request.sortOn = u"cn";
    request.timeout = 30;
    request.scope = 1;
    prefs = BuildSearchPreferences(request);
    ASSERT_EQ(prefs.size(), 5u);
    EXPECT_EQ(prefs[1].dwSearchPref, ADS_SEARCHPREF_ASYNCHRONOUS);
    EXPECT_EQ(prefs[1].vValue.dwType, ADSTYPE_BOOLEAN);
    EXPECT_EQ(prefs[2].dwSearchPref, ADS_SEARCHPREF_SORT_ON);
    // The sort key carries just the attribute name, with an empty reserved part and no reverse
    // order.
    EXPECT_EQ(prefs[2].vValue.ProvSpecific.pszAttrType, u"cn");
    EXPECT_TRUE(prefs[2].vValue.ProvSpecific.pszReserved.empty());
    EXPECT_EQ(prefs[2].vValue.ProvSpecific.fReverseorder, FALSE);
    EXPECT_EQ(prefs[3].dwSearchPref, ADS_SEARCHPREF_SEARCH_SCOPE);
    EXPECT_EQ(prefs[4].dwSearchPref, ADS_SEARCHPREF_TIMEOUT);
    EXPECT_EQ(prefs[4].vValue.Integer, 30u);
}

// AddPreferenceErrors adds one entry for each preference whose dwStatus is not ADS_STATUS_S_OK, in
// the preferences' order. A status it does not name, such as 7, gets the unknown-error text. The
// path passed in becomes each entry's value.
TEST(SearchPreferences, EachRefusedPreferenceGivesOneError) {
    // Four default preferences; only their dwStatus matters here.
    std::vector<ADS_SEARCHPREF_INFO> prefs(4);
    prefs[0].dwStatus = ADS_STATUS_S_OK;
    prefs[1].dwStatus = ADS_STATUS_INVALID_SEARCHPREF;
    prefs[2].dwStatus = ADS_STATUS_INVALID_SEARCHPREFVALUE;
    prefs[3].dwStatus = 7;
    OrvStatus status;
    AddPreferenceErrors(prefs, OrvString("DC=x"), status);
    EXPECT_TRUE(status.isError());
    ASSERT_EQ(status.entries(), 3u);
    EXPECT_EQ(status.index(0).getKeyString(), OrvString("Search preference not supported"));
    EXPECT_EQ(status.index(1).getKeyString(), OrvString("Search preference value not valid"));
    EXPECT_EQ(status.index(2).getKeyString(), OrvString("Search preference unknown error"));
    EXPECT_EQ(status.index(2).getValueString(), OrvString("DC=x"));
}

// A clause must be exactly one parenthesised item, so leading or trailing spaces and two items
// side by side are refused. Hex escapes must be two hex digits: \29\28 passes, while \zz and \2
// fail. An unescaped "(" inside a value fails. "&" with no operands and "!" with two operands
// fail, as do an empty attribute and "()".
TEST(FilterClause, OnlyOneWellFormedItemIsAccepted) {
    struct Case {
        char const* clause;
        bool accepted;
    } const cases[] = {
        {"(cn=a)", true},
        {"(cn=*)", true},
        {"(cn=a*b*c)", true},
        {"(cn~=smith)", true},
        {"(whenChanged>=20240101000000.0Z)", true},
        {"(userAccountControl:1.2.840.113556.1.4.803:=2)", true},
        {"(|(cn=a)(cn=b))", true},
        {"(!(cn=a))", true},
        {"(cn=a\\29\\28)", true},
        {"", false},
        {")(objectClass=*", false},
        {"(a=b)(c=d)", false},
        {"(a=b", false},
        {"a=b", false},
        {" (a=b)", false},
        {"(a=b) ", false},
        {"(cn=a(b)", false},
        {"(cn=a\\zz)", false},
        {"(cn=a\\2)", false},
        {"(&)", false},
        {"(!(a=b)(c=d))", false},
        {"(=b)", false},
        {"()", false},
    };
    for (Case const& c : cases) {
        std::string why;
        EXPECT_EQ(IsOneFilterItem(c.clause, why), c.accepted) << c.clause;
        // why is filled exactly when a clause is refused, so an accepted clause must leave it
        // empty.
        EXPECT_EQ(why.empty(), c.accepted) << c.clause << ": " << why;
    }
}

// updateSearchList appends one row per table row after whatever the list already holds, taking
// rows in key order. Each row takes the first value of distinguishedName, sAMAccountName and
// userPrincipalName. A missing attribute gives an empty field, as in row1.
TEST(SearchList, OneAccountRowPerResultRowInKeyOrder) {
    AttributeTable table;
    table["row0"] = {{"distinguishedName", {"CN=a,DC=x"}},
                     {"sAMAccountName", {"a", "ignored"}},
                     {"userPrincipalName", {"a@x"}}};
    table["row1"] = {{"distinguishedName", {"CN=b,DC=x"}}};
    // The existing entry shows the list is appended to, not replaced.
    std::vector<OrvAccountRow> list{{"kept", "", ""}};
    OrvMan::updateSearchList(table, &list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (OrvAccountRow{"kept", "", ""}));
    EXPECT_EQ(list[1], (OrvAccountRow{"CN=a,DC=x", "a", "a@x"}));
    EXPECT_EQ(list[2], (OrvAccountRow{"CN=b,DC=x", "", ""}));
    OrvMan::updateSearchList(table, nullptr); // nothing to fill, nothing to crash on
}

} // namespace
