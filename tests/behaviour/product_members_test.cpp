// The members of a unit's product groups, on every server: users join and leave each kind of
// group, the listing shows the group's users, and a request aimed at no group changes nothing.
#include "product_tree.h"
#include "support/status_checks.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvTesk.h>

#include <set>
#include <string>

namespace behaviour {
namespace {

constexpr char16_t kPassword[] = u"Group-Member-Pass-42";

using ProductMembers = ProductTree;

// The DNs of the group's users as the product lists them, upper case.
std::set<std::string> ListedUsers(std::string const& unit, TESKAD_SG kind) {
    // users gets one record per user member, with the DN as its value. Each DN is upper-cased to
    // match Members and Upper(user).
    OrvRecordA users;
    OrvStatus status = OrvTesk::getTeskSGMembersUsers(O(unit), kind, users);
    EXPECT_TRUE(status.isOK()) << Records(status);
    std::set<std::string> dns;
    for (unsigned i = 0; i < users.entries(); ++i)
        dns.insert(Upper(S(users.index(i).getValueString())));
    return dns;
}

// For each kind of group at instance and facility level, one user is added and removed. The test
// checks the group's direct members and the users-only listing, and that repeating either call
// still reports OK.
TEST_P(ProductMembers, AUserJoinsAndLeavesEachKindOfGroup) {
    CreateUser("m", kPassword);
    std::string const user = Dn("m");
    struct Case {
        std::string unit;
        TESKAD_SG kind;
    } const cases[] = {
        {m_acme, SG_CONFIG}, {m_acme, SG_SETUP}, {m_acme, SG_SERVICE},
        {m_east, SG_CONFIG}, {m_east, SG_SETUP},
    };
    for (Case const& c : cases) {
        std::string const group = GroupDn(c.unit, c.kind);
        SCOPED_TRACE(group);
        // The group may already hold members, such as nested groups, so changes are compared
        // against this snapshot and not against an empty set.
        std::set<std::string> const before = Members(group);
        OrvString groupDn;
        OrvStatus added = OrvTesk::addTeskSGMember(O(c.unit), c.kind, O(user), groupDn);
        ASSERT_TRUE(added.isOK()) << Records(added);
        // The DN reported must be the one formSecurityGroupDN gives for the same unit and kind.
        EXPECT_EQ(S(groupDn), group);
        std::set<std::string> with = before;
        with.insert(Upper(user));
        EXPECT_EQ(Members(group), with);
        // Users only: the groups nested into it are not listed.
        EXPECT_EQ(ListedUsers(c.unit, c.kind), std::set<std::string>{Upper(user)});
        // Once more: already there, and still there once.
        EXPECT_TRUE(OrvTesk::addTeskSGMember(O(c.unit), c.kind, O(user), groupDn).isOK());

        OrvStatus removed = OrvTesk::removeTeskSGMember(O(c.unit), c.kind, O(user));
        ASSERT_TRUE(removed.isOK()) << Records(removed);
        EXPECT_EQ(Members(group), before);
        EXPECT_TRUE(ListedUsers(c.unit, c.kind).empty());
        // Not a member any more: removing it again is done as well.
        EXPECT_TRUE(OrvTesk::removeTeskSGMember(O(c.unit), c.kind, O(user)).isOK());
    }
}

// Each case has one faulty input. Both add and remove must fail with the expected first code, and
// acme's Config and Setup groups must end as they began.
TEST_P(ProductMembers, ARequestForNoGroupChangesNothing) {
    CreateUser("n", kPassword);
    std::string const user = Dn("n");
    std::string const groupInInstance = GroupDn(m_acme, SG_CONFIG);
    // Stored as an int, like the other expected codes it sits beside.
    constexpr int kNoSuchObject = static_cast<int>(0x80072030);
    struct Case {
        char const* what;
        std::string unit;
        int kind;
        std::string member;
        int addCode, removeCode; // of the status's first record
    } const cases[] = {
        {"a kind that names no group", m_acme, 7, user, ORV_ERR_SG_TYPE_ILLEGAL,
         ORV_ERR_SG_TYPE_ILLEGAL},
        {"a negative kind", m_acme, -1, user, ORV_ERR_SG_TYPE_ILLEGAL, ORV_ERR_SG_TYPE_ILLEGAL},
        {"a unit outside the tree", m_unit, SG_CONFIG, user, ORV_ERR_TESK_OU_NAME_INVALID,
         ORV_ERR_TESK_OU_NAME_INVALID},
        {"a group, not a unit", groupInInstance, SG_CONFIG, user, ORV_ERR_TESK_OU_NAME_INVALID,
         ORV_ERR_TESK_OU_NAME_INVALID},
        {"a facility's Service group", m_east, SG_SERVICE, user, kNoSuchObject, kNoSuchObject},
        {"no member", m_acme, SG_CONFIG, "", ORV_ERR_ADD_MEMBER_BLANK, ORV_ERR_REMOVE_MEMBER_BLANK},
    };
    // These snapshots are taken before any case runs, so the final checks catch a change made by
    // any of them.
    std::set<std::string> const config = Members(GroupDn(m_acme, SG_CONFIG));
    std::set<std::string> const setup = Members(GroupDn(m_acme, SG_SETUP));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const kind = static_cast<TESKAD_SG>(c.kind);
        OrvString groupDn;
        OrvStatus added = OrvTesk::addTeskSGMember(O(c.unit), kind, O(c.member), groupDn);
        ASSERT_TRUE(added.isError());
        EXPECT_EQ(added.index(0).getCode(), c.addCode) << Records(added);
        OrvStatus removed = OrvTesk::removeTeskSGMember(O(c.unit), kind, O(c.member));
        ASSERT_TRUE(removed.isError());
        EXPECT_EQ(removed.index(0).getCode(), c.removeCode) << Records(removed);
        OrvRecordA users;
        // The blank-member case names a real group whose listing would succeed, so the listing
        // checks apply only to the other cases.
        if (c.member.empty()) continue;
        // For a bad unit or kind the listing must fail as well and return no records.
        EXPECT_TRUE(OrvTesk::getTeskSGMembersUsers(O(c.unit), kind, users).isError());
        EXPECT_EQ(users.entries(), 0u);
    }
    EXPECT_EQ(Members(GroupDn(m_acme, SG_CONFIG)), config);
    EXPECT_EQ(Members(GroupDn(m_acme, SG_SETUP)), setup);
}

// At the root, a facility and an instance, the Setup record gives the group's CN as its key and
// its DN as its value.
TEST_P(ProductMembers, TheSetupGroupOfEachLevel) {
    for (std::string const& unit : {m_root, m_east, m_acme}) {
        SCOPED_TRACE(unit);
        OrvRecord group;
        ASSERT_TRUE(OrvTesk::getTeskSgSetup(O(unit), group).isOK());
        EXPECT_EQ(S(group.getValueString()), GroupDn(unit, SG_SETUP));
        EXPECT_EQ("CN=" + S(group.getKeyString()) + "," + unit, GroupDn(unit, SG_SETUP));
    }
    // none starts with non-empty strings, so the check below shows the failed call clears the
    // value and does not leave it in place.
    OrvRecord none(O("x"), O("y"));
    OrvStatus outside = OrvTesk::getTeskSgSetup(O(m_unit), none);
    ASSERT_TRUE(HasCode(outside, ORV_ERR_TESK_OU_NAME_INVALID));
    EXPECT_EQ(none.getValueString().length(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, ProductMembers, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
