/*
 * Runs LDAP filters against the directory opened by the Embedded fixture and checks which accounts
 * come back. It covers equality, substring, bitwise, ordering and approximate matches, as well as
 * SIDs and GUIDs given as escaped bytes or as text. It also covers in-chain membership through
 * nested groups and through a cycle.
 */
#include "support/embedded_fixture.h"

#include <algorithm>

namespace embedded::test {

class FilterMatch : public Embedded {};

// Which accounts of the small world a filter finds under OU=Tesk.
TEST_F(FilterMatch, FindsWhatActiveDirectoryFinds) {
    auto c = admin();
    std::string tesk = std::string("OU=Tesk,") + kCorp;
    struct Case {
        char const* filter;
        std::vector<std::string> names;
    };
    // groupType -2147483646 and 2147483650 are the same 32-bit pattern (2147483650 - 2^32 =
    // -2147483646), so both spellings must find Staff. The empty result for the negated absent
    // attribute follows LDAP's three-valued logic: the comparison is undefined, not false, and
    // negation keeps it undefined.
    std::vector<Case> cases = {
        {"(objectCategory=person)", {"alice", "bob"}},
        {"(objectClass=user)", {"alice", "bob"}},
        {"(objectCategory=group)", {"Staff"}},
        {"(&(objectCategory=person)(objectClass=user)(sAMAccountName=ALICE))", {"alice"}},
        {"(sAMAccountName=a*)", {"alice"}},
        {"(sAMAccountName=*o*)", {"bob"}},
        {"(|(sAMAccountName=bob)(cn=staff))", {"bob", "Staff"}},
        {"(!(objectClass=group))", {}}, // the units too; narrowed below
        {"(userAccountControl:1.2.840.113556.1.4.803:=65536)", {"alice"}},
        {"(userAccountControl:1.2.840.113556.1.4.804:=65538)", {"alice"}},
        {"(groupType:1.2.840.113556.1.4.803:=2147483648)", {"Staff"}},
        {"(groupType=-2147483646)", {"Staff"}},
        {"(groupType=2147483650)", {"Staff"}},
        {"(userAccountControl>=600)", {"alice"}},
        {"(userAccountControl<=600)", {"bob"}},
        {"(sAMAccountName~=bob)", {"bob"}},
        {"(memberOf=CN=Staff,OU=Tesk,DC=corp,DC=example,DC=test)", {"alice"}},
        {"(member=CN=Alice,OU=Tesk,DC=corp,DC=example,DC=test)", {"Staff"}},
        {"(userPrincipalName=alice@corp.example.test)", {"alice"}},
        {"(noSuchAttribute=1)", {}},
        {"(!(noSuchAttribute=1))", {}},
        {"(primaryGroupID=513)", {"alice", "bob"}},
    };
    for (auto const& k : cases) {
        std::string filter = k.filter;
        // On its own this filter also matches the units and other non-group objects. Requiring a
        // sAMAccountName narrows it to accounts, and the expected list is replaced to match.
        if (filter == "(!(objectClass=group))")
            filter = "(&(sAMAccountName=*)(!(objectClass=group)))";
        auto found = find(*c, tesk, filter, dirsvc::Scope::Subtree, {"sAMAccountName"});
        std::vector<std::string> names;
        // Entries without a sAMAccountName are skipped, so only accounts are counted.
        for (auto const& e : found)
            if (auto a = e.find("sAMAccountName")) names.push_back(a->values[0]);
        // Both lists are sorted, so the order in which the search returns entries does not matter.
        std::sort(names.begin(), names.end());
        auto want = k.names;
        if (std::string(k.filter) == "(!(objectClass=group))") want = {"alice", "bob"};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << k.filter;
    }
}

TEST_F(FilterMatch, MatchesBinaryAndStringSidsAndGuids) {
    auto c = admin();
    auto alice = find(*c, kCorp, "(sAMAccountName=alice)", dirsvc::Scope::Subtree,
                      {"objectSid", "objectGUID"});
    ASSERT_EQ(alice.size(), 1u);
    std::string sid = alice[0].find("objectSid")->values[0];
    std::string guid = alice[0].find("objectGUID")->values[0];
    // Each byte becomes a backslash and two hex digits, the filter escape for binary values. This
    // way a zero byte or a parenthesis inside a SID or GUID cannot end the value early.
    auto escape = [](std::string const& bytes) {
        std::string out;
        char buf[4];
        for (unsigned char b : bytes) {
            std::snprintf(buf, sizeof buf, "\\%02x", b);
            out += buf;
        }
        return out;
    };
    EXPECT_EQ(find(*c, kCorp, "(objectSid=" + escape(sid) + ")").size(), 1u);
    EXPECT_EQ(find(*c, kCorp, "(objectGUID=" + escape(guid) + ")").size(), 1u);
    // The SID in its S- text form must find exactly one object, as the byte form does.
    EXPECT_EQ(find(*c, kCorp, "(objectSid=S-1-5-21-100-200-300-500)").size(), 1u);
}

TEST_F(FilterMatch, InChainFollowsNestingAndSurvivesCycles) {
    auto c = admin();
    std::string tesk = std::string("OU=Tesk,") + kCorp;
    std::string outer = "CN=Outer," + tesk, staff = "CN=Staff," + tesk, alice = "CN=Alice," + tesk;
    // Outer is created with groupType -2147483640 (universal, per the comment below) and then
    // given Staff as a member.
    ASSERT_TRUE(add(*c, outer, {{"objectClass", {"group"}}, {"groupType", {"-2147483640"}}}).ok());
    ASSERT_TRUE(c->modify(change(outer, {{dirsvc::ModOp::Add, "member", {staff}}})).ok());
    // a global group cannot hold a universal one
    EXPECT_EQ(c->modify(change(staff, {{dirsvc::ModOp::Add, "member", {outer}}})).code,
              dirsvc::LdapUnwillingToPerform);
    // Members of Outer at any depth: Staff directly, and Alice through Staff.
    auto byChain = find(*c, tesk, "(memberOf:1.2.840.113556.1.4.1941:=" + outer + ")");
    EXPECT_EQ(byChain.size(), 2u); // Staff and Alice
    // The reverse walk finds every group holding Alice at any depth: Staff directly, and Outer
    // through Staff.
    auto holders = find(*c, tesk, "(member:1.2.840.113556.1.4.1941:=" + alice + ")");
    EXPECT_EQ(holders.size(), 2u); // Staff and Outer
    // universal groups may hold each other: a cycle
    std::string u2 = "CN=U2," + tesk;
    ASSERT_TRUE(
        add(*c, u2,
            {{"objectClass", {"group"}}, {"groupType", {"-2147483640"}}, {"member", {outer}}})
            .ok());
    // Outer and U2 now hold each other, so the chain search must stop on already-visited groups
    // instead of looping.
    ASSERT_TRUE(c->modify(change(outer, {{dirsvc::ModOp::Add, "member", {u2}}})).ok());
    // Outer, Staff, Alice, and U2 itself through the cycle
    EXPECT_EQ(find(*c, tesk, "(memberOf:1.2.840.113556.1.4.1941:=" + u2 + ")").size(), 4u);
}

} // namespace embedded::test
