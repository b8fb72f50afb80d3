// The directory manager's searches and container queries on every server.
#include "fixture.h"

#include <orvlib/OrvMan.h>

#include "support/printers.h"

#include <algorithm>
#include <set>

namespace behaviour {
namespace {

// Builds an OrvString from the string's C string, so the test's std::string DNs and filters can be
// handed to OrvMan.
OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

// Reads an OrvString back through its conversion to char const*, so results compare directly with
// std::string expectations.
std::string N(OrvString const& s) {
    return static_cast<char const*>(s);
}

// Each test runs once per server parameter and works below the test's own unit m_unit, with object
// names built from m_tag.
class Searches : public OnServer {
protected:
    // A global group named and accounted by this test's tag and `name`.
    HRESULT CreateGroup(std::string const& parent, std::string const& name) {
        // The CN and the sAMAccountName are both the tag plus `name`: with tag "t1" and "g1" that
        // is CN=t1g1 and account t1g1.
        return Create(parent, u"group", "CN=" + m_tag + name,
                      {{u"sAMAccountName", Wide(m_tag + name)}});
    }
};

// g3 lies in the child unit OU=inner, so an expected set of only g1 and g2 shows that querySG does
// not descend into child units.
TEST_P(Searches, QuerySGListsOnlyTheUnitsOwnGroups) {
    ASSERT_EQ(CreateGroup(m_unit, "g1"), S_OK);
    ASSERT_EQ(CreateGroup(m_unit, "g2"), S_OK);
    ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=inner"), S_OK);
    ASSERT_EQ(CreateGroup("OU=inner," + m_unit, "g3"), S_OK);
    OrvRecordA groups;
    ASSERT_TRUE(OrvMan::querySG(O(m_unit), groups).isOK());
    std::set<std::string> names;
    for (unsigned i = 0; i < groups.entries(); ++i) {
        names.insert(N(groups.index(i).getKeyString()));
        // Every group found must be reported with the global-group type code.
        EXPECT_EQ(groups.index(i).getCode(), TESKAD_TYPE_GROUP_GLOBAL);
    }
    EXPECT_EQ(names, (std::set<std::string>{m_tag + "g1", m_tag + "g2"}));
}

// Builds the chain a > b > c, puts group ga in a, and puts group gb and user ub in b.
TEST_P(Searches, RecursiveQueryListsEachParentBeforeItsChildren) {
    std::string a = "OU=a," + m_unit, b = "OU=b," + a;
    ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=a"), S_OK);
    ASSERT_EQ(Create(a, u"organizationalUnit", "OU=b"), S_OK);
    ASSERT_EQ(Create(b, u"organizationalUnit", "OU=c"), S_OK);
    ASSERT_EQ(CreateGroup(a, "ga"), S_OK);
    ASSERT_EQ(CreateGroup(b, "gb"), S_OK);
    ASSERT_EQ(Create(b, u"user", "CN=" + m_tag + "ub", {{u"sAMAccountName", Wide(m_tag + "ub")}}),
              S_OK);
    OrvStringA classes;
    classes.insert(OrvString("organizationalUnit"));
    classes.insert(OrvString("group"));
    OrvRecordA tree;
    // Recursive query restricted to the two listed classes, so the user ub must not appear.
    ASSERT_TRUE(OrvMan::queryContainer(O(m_unit), classes, true, tree).isOK());

    std::vector<std::string> dns;
    for (unsigned i = 0; i < tree.entries(); ++i) {
        std::string dn = N(tree.index(i).getValueString());
        // The parent is everything after the first comma: "OU=b,OU=a,<unit>" gives "OU=a,<unit>".
        // Entries directly below m_unit have no parent in the list, so they are exempt from the
        // check.
        std::string parent = dn.substr(dn.find(',') + 1);
        if (parent != m_unit) {
            // The parent must already have been listed, which shows that parents come before their
            // children.
            EXPECT_NE(std::find(dns.begin(), dns.end(), parent), dns.end()) << dn;
        }
        dns.push_back(dn);
        // The type is chosen by the first letter of the DN: "OU=" means an organizational unit,
        // and "CN=" can only be one of the two groups here.
        EXPECT_EQ(tree.index(i).getCode(), dn[0] == 'O' ? TESKAD_TYPE_OU : TESKAD_TYPE_GROUP_GLOBAL)
            << dn;
    }
    // Order was already checked above, so both lists are sorted to compare them as sets.
    std::sort(dns.begin(), dns.end());
    std::vector<std::string> expected = {a, b, "OU=c," + b, "CN=" + m_tag + "ga," + a,
                                         "CN=" + m_tag + "gb," + b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dns, expected); // the user is filtered out
}

// Makes more than a thousand rows, so the sorted results must extend past the first thousand.
TEST_P(Searches, SortedSearchPastAThousandRows) {
    constexpr int kRows = 1100;
    auto raw = Raw();
    ASSERT_TRUE(raw);
    for (int i = 0; i < kRows; ++i) {
        // Created out of name order, so only the sort puts them in order.
        char name[16];
        // 7 shares no factor with 1100, so i*7+3 mod 1100 visits each number once: i=0 gives
        // c0003, i=1 gives c0010, i=157 gives c0002.
        std::snprintf(name, sizeof name, "c%04d", (i * 7 + 3) % kRows);
        dirsvc::Result r =
            raw->add({"CN=" + std::string(name) + "," + m_unit, {{"objectClass", {"contact"}}}});
        ASSERT_TRUE(r.ok()) << r.diagnostic;
    }
    OrvSearch request;
    request.asynchronous = 0;
    request.filter = "(objectClass=contact)";
    request.sortOn = "cn";
    request.attributes.insert(OrvString("cn"));
    request.attributes.insert(OrvString("objectGUID"));
    OrvRecordA rows;
    OrvStatus status = OrvMan::search(O(m_unit), request, rows);
    ASSERT_TRUE(status.isOK());
    // Each contact yields two records: its cn, then its objectGUID.
    ASSERT_EQ(rows.entries(), 2u * kRows);
    for (int i = 0; i < kRows; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "c%04d", i);
        // The record's code carries the row's position in sorted order, and its value is the name
        // created for that position.
        ASSERT_EQ(rows.index(2 * i).getCode(), i);
        ASSERT_EQ(rows.index(2 * i).getValueString(), OrvString(name));
        // 36 characters is the length of a GUID in its dashed text form.
        ASSERT_EQ(rows.index(2 * i + 1).getValueString().length(), 36u);
    }
}

TEST_P(Searches, SearchBAndFindGroupReturnTheObjectsIdentity) {
    // This name contains a space, parentheses and an asterisk, characters that LDAP filter syntax
    // gives meaning to.
    std::string special = "CN=" + m_tag + " Ops (EU)*," + m_unit;
    std::string dcName = "CN=" + m_tag + "DCAdmins," + m_unit;
    ASSERT_EQ(Create(m_unit, u"group", "CN=" + m_tag + " Ops (EU)*",
                     {{u"sAMAccountName", Wide(m_tag + "ops")}}),
              S_OK);
    ASSERT_EQ(Create(m_unit, u"group", "CN=" + m_tag + "DCAdmins",
                     {{u"sAMAccountName", Wide(m_tag + "dca")}}),
              S_OK);
    for (std::string const& dn : {special, dcName}) {
        OrvRecordB group;
        ASSERT_TRUE(OrvMan::findGroup(O(dn), group).isOK()) << dn;
        EXPECT_EQ(N(group.getValueString()), dn);
        EXPECT_EQ(group.getGuidString().length(), 36u);
        EXPECT_TRUE(group.getSidString().isPrefix(OrvString("S-1-5-21-")));
    }
    OrvRecordB none;
    // A group that does not exist is reported as an error, not as an empty success.
    EXPECT_TRUE(OrvMan::findGroup(O("CN=" + m_tag + "missing," + m_unit), none).isError());

    OrvSearch request;
    request.asynchronous = 0;
    request.filter = O("(sAMAccountName=" + m_tag + "dca)");
    request.attributes.insert(OrvString("cn"));
    OrvRecordB byName;
    // The search is aimed at the domain's NetBIOS name instead of a DN, and a single record comes
    // back with the DN as its value.
    ASSERT_TRUE(OrvMan::searchB(OrvString("CORP"), request, byName).isOK());
    EXPECT_EQ(N(byName.getValueString()), dcName);
    EXPECT_EQ(N(byName.getsAMAccountNameString()), m_tag + "dca");
}

TEST_P(Searches, QueryOUKeepsTheLevelBelowAProductUnit) {
    // Builds Velcor_Tesk > F1, F2; F1 > I1, I2; I1 > deeper.
    std::string root = "OU=Velcor_Tesk," + m_unit;
    std::string f1 = "OU=F1," + root, f2 = "OU=F2," + root;
    ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=Velcor_Tesk"), S_OK);
    ASSERT_EQ(Create(root, u"organizationalUnit", "OU=F1"), S_OK);
    ASSERT_EQ(Create(root, u"organizationalUnit", "OU=F2"), S_OK);
    ASSERT_EQ(Create(f1, u"organizationalUnit", "OU=I1"), S_OK);
    ASSERT_EQ(Create(f1, u"organizationalUnit", "OU=I2"), S_OK);
    ASSERT_EQ(Create("OU=I1," + f1, u"organizationalUnit", "OU=deeper"), S_OK);

    auto units = [](std::string const& target) {
        OrvRecordA out;
        EXPECT_TRUE(OrvMan::queryOU(O(target), 0, out).isOK());
        std::set<std::string> dns;
        for (unsigned i = 0; i < out.entries(); ++i) {
            OrvRecord const& r = out.index(i);
            // Each record's key must be the RDN of its DN, and it must carry a 36-character GUID.
            EXPECT_EQ(N(r.getKeyString()), N(r.getValueString().convertDnRdn()));
            EXPECT_EQ(r.getGuidString().length(), 36u);
            dns.insert(N(r.getValueString()));
        }
        return dns;
    };
    EXPECT_EQ(units(root), (std::set<std::string>{f1, f2}));
    EXPECT_EQ(units(f1), (std::set<std::string>{"OU=I1," + f1, "OU=I2," + f1}));
    // I1 has the child "deeper", yet the query below I1 returns no units.
    EXPECT_EQ(units("OU=I1," + f1), std::set<std::string>{});
    // Above the product tree every unit below the target counts.
    EXPECT_EQ(units(m_unit).size(), 7u);
    // A search that cannot run is an error, not "no units".
    OrvRecordA none;
    EXPECT_TRUE(OrvMan::queryOU(O("OU=Gone," + root), 0, none).isError());
    EXPECT_EQ(none.entries(), 0u);
}

TEST_P(Searches, SearchUsersBelowAUnit) {
    for (char const* n : {"u1", "u2"})
        ASSERT_EQ(Create(m_unit, u"user", "CN=" + m_tag + n,
                         {{u"sAMAccountName", Wide(m_tag + n)},
                          {u"userPrincipalName", Wide(m_tag + n + "@corp.example.test")}}),
                  S_OK);
    OrvRecordA all;
    ASSERT_TRUE(OrvMan::searchUsers(O(m_unit), OrvString(), all).isOK());
    EXPECT_EQ(all.entries(), 2u);

    OrvRecordA one;
    ASSERT_TRUE(OrvMan::searchUsers(O(m_unit), O("(sAMAccountName=" + m_tag + "u2)"), one).isOK());
    ASSERT_EQ(one.entries(), 1u);
    EXPECT_EQ(N(one.index(0).getKeyString()), m_tag + "u2@corp.example.test");
    EXPECT_EQ(N(one.index(0).getValueString()), m_tag + "u2");
    EXPECT_EQ(one.index(0).getMsgString().length(), 36u);

    OrvRecordA none;
    // A filter with unbalanced parentheses makes the call fail and leaves the output empty.
    EXPECT_TRUE(OrvMan::searchUsers(O(m_unit), O(")(objectClass=*"), none).isError());
    EXPECT_EQ(none.entries(), 0u);
}

// The parameter string also names each instance, for example
// Servers/Searches.SortedSearchPastAThousandRows/samba.
INSTANTIATE_TEST_SUITE_P(Servers, Searches, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
