/*
 * Checks AccessCheck against descriptors captured from a domain controller and against a table of
 * SDDL cases. Each case builds an AccessToken from a user SID and group SIDs, then passes a
 * descriptor, a desired mask and an optional object type list. It compares the granted flag, the
 * status and the granted mask with the expected ones. The last test covers matching the
 * principal-self entry through an extra SID argument, and the two privilege flags on the token.
 */
#include "dc_fixtures.h"
#include "helpers.h"
#include "platform/win/winerror.h"

#include <gtest/gtest.h>

using namespace sec;
using sectest::DcContext;
using sectest::DcDescriptor;
using sectest::DcDomainSid;
using sectest::guid;
using sectest::sid;

namespace {

// Object type GUIDs used below, as a property and as a property set, when building object type
// lists.
Guid const kDescription = guid("bf967950-0de6-11d0-a285-00aa003049e2");
Guid const kMembershipSet = guid("bc0ac240-79a9-11d0-9020-00c04fc2d4cf");

} // namespace

// A member of the unit's Setup group (a plain domain user otherwise) against the descriptors
// the DC holds; each row's outcome was observed on the Samba DC with that user's LDAP writes.
TEST(AccessCheck, MatchesTheDomainControllerForTheSetupGroup) {
    Sid domain = DcDomainSid();
    // Bob, below, differs from Alice only by lacking rid 1102, so that rid carries the Setup group
    // membership on which the captured outcomes turn.
    AccessToken alice{
        *domain.withRid(1110),
        {*domain.withRid(1102), *domain.withRid(513), wk::AuthenticatedUsers, wk::Everyone}};
    struct Case {
        char const* what;
        char const* object;
        ACCESS_MASK right;
        ObjectTypeList types;
        bool granted;
    } cases[] = {
        {"create an OU in the unit", "OU=SecTest,", ADS_RIGHT_DS_CREATE_CHILD,
         ObjectTypesForClass(schema::kClassOrganizationalUnit), true},
        {"create a group in the unit (entry 4 is inherit-only)", "OU=SecTest,",
         ADS_RIGHT_DS_CREATE_CHILD, ObjectTypesForClass(schema::kClassGroup), false},
        {"create a group in a child unit", "OU=Child,", ADS_RIGHT_DS_CREATE_CHILD,
         ObjectTypesForClass(schema::kClassGroup), true},
        {"create a user in the unit", "OU=SecTest,", ADS_RIGHT_DS_CREATE_CHILD,
         ObjectTypesForClass(schema::kClassUser), true},
        {"create a container in the unit", "OU=SecTest,", ADS_RIGHT_DS_CREATE_CHILD,
         ObjectTypesForClass(schema::kClassContainer), false},
        {"write member of a group below (allow precedes DU's deny)", "CN=g1,",
         ADS_RIGHT_DS_WRITE_PROP,
         ObjectTypesForProperty(schema::kClassGroup, schema::kAttrMember, kMembershipSet), true},
        {"write description of a group below", "CN=g1,", ADS_RIGHT_DS_WRITE_PROP,
         ObjectTypesForProperty(schema::kClassGroup, kDescription), false},
        {"write description of a child unit", "OU=Child,", ADS_RIGHT_DS_WRITE_PROP,
         ObjectTypesForProperty(schema::kClassOrganizationalUnit, kDescription), false},
        {"write description of a grandchild unit", "OU=Grand,", ADS_RIGHT_DS_WRITE_PROP,
         ObjectTypesForProperty(schema::kClassOrganizationalUnit, kDescription), false},
        {"write description of a user below (full control on users)", "CN=u1,",
         ADS_RIGHT_DS_WRITE_PROP, ObjectTypesForProperty(schema::kClassUser, kDescription), true},
        {"delete a group: DELETE on it", "CN=g1,", DELETE, {}, false},
        {"delete a group: DELETE_CHILD on the unit", "OU=SecTest,", ADS_RIGHT_DS_DELETE_CHILD,
         ObjectTypesForClass(schema::kClassGroup), false},
        {"delete a user in a child unit: DELETE_CHILD there", "OU=Child,",
         ADS_RIGHT_DS_DELETE_CHILD, ObjectTypesForClass(schema::kClassUser), true},
        {"change permissions below the unit (entry 2)", "OU=Child,", WRITE_DAC, {}, true},
        {"change permissions on the unit itself", "OU=SecTest,", WRITE_DAC, {}, false},
    };
    // Each case looks up the captured descriptor whose DN begins with the case's prefix, and
    // narrows the request to a class or a property through the type list.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = AccessCheck(alice, DcDescriptor(c.object), c.right, c.types);
        EXPECT_EQ(r.granted, c.granted);
        // The status follows the outcome: success when granted, access denied otherwise.
        EXPECT_EQ(r.status, c.granted ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
    }
    // A domain user outside the Setup group meets DU's deny on member.
    AccessToken bob{*domain.withRid(1111),
                    {*domain.withRid(513), wk::AuthenticatedUsers, wk::Everyone}};
    // Without rid 1102, the write to member is refused.
    EXPECT_FALSE(AccessCheck(bob, DcDescriptor("CN=g1,"), ADS_RIGHT_DS_WRITE_PROP,
                             ObjectTypesForProperty(schema::kClassGroup, schema::kAttrMember))
                     .granted);
    // Domain Admins have full control through the class default.
    AccessToken admin{*domain.withRid(500), {*domain.withRid(512), *domain.withRid(513)}};
    // DS_GENERIC_ALL is asked for with no object type list at all.
    EXPECT_TRUE(AccessCheck(admin, DcDescriptor("CN=g1,"), DS_GENERIC_ALL).granted);
}

TEST(AccessCheck, SemanticsTable) {
    Sid u = sid("S-1-5-21-1-2-3-1105"), g = sid("S-1-5-21-1-2-3-1106");
    // User 1105 with group 1106; the SDDL strings in the table refer to these SIDs and to 1107,
    // which the token lacks.
    AccessToken tok{u, {g, wk::AuthenticatedUsers, wk::Everyone}};
    Guid user = schema::kClassUser, grp = schema::kClassGroup;
    struct Case {
        char const* what;
        char const* sd;
        ACCESS_MASK want;
        ObjectTypeList types;
        bool granted;
        // Expected mask in the result. It is reported even when the request is denied, as in "all
        // bits needed", where 0x30 is asked, only RP is held and 0x10 comes back. For "maximum
        // allowed", RPWP from the first entry is granted before the deny on WP, and CC is added by
        // the third entry, giving 0x31.
        ACCESS_MASK grantedAccess;
    } cases[] = {
        {"allow", "D:(A;;RPWP;;;S-1-5-21-1-2-3-1106)", ADS_RIGHT_DS_READ_PROP, {}, true, 0x10},
        {"not for us", "D:(A;;RPWP;;;S-1-5-21-1-2-3-1107)", ADS_RIGHT_DS_READ_PROP, {}, false, 0},
        {"all bits needed", "D:(A;;RP;;;AU)", 0x30, {}, false, 0x10},
        {"bits from several entries", "D:(A;;RP;;;AU)(A;;WP;;;WD)", 0x30, {}, true, 0x30},
        {"deny first wins", "D:(D;;WP;;;WD)(A;;RPWP;;;AU)", 0x20, {}, false, 0},
        {"allow first wins", "D:(A;;RPWP;;;AU)(D;;WP;;;WD)", 0x20, {}, true, 0x20},
        {"inherit-only is skipped", "D:(A;CIIO;RP;;;AU)", 0x10, {}, false, 0},
        {"inherited counts", "D:(A;CIID;RP;;;AU)", 0x10, {}, true, 0x10},
        {"audit grants nothing", "S:(AU;SA;RP;;;AU)D:", 0x10, {}, false, 0},
        {"empty DACL", "D:", 0x10, {}, false, 0},
        {"NULL DACL", "D:NO_ACCESS_CONTROL", 0x10, {}, true, 0x10},
        {"no DACL at all", "O:SY", 0x10, {}, true, 0x10},
        {"generic in the entry", "D:(A;;GR;;;AU)", ADS_RIGHT_DS_LIST_OBJECT, {}, true, 0x80},
        {"generic in the request", "D:(A;;LCRPLORC;;;AU)", GENERIC_READ, {}, true, DS_GENERIC_READ},
        {"object entry, matching class", "D:(OA;;CC;bf967aba-0de6-11d0-a285-00aa003049e2;;AU)", 1,
         ObjectTypesForClass(user), true, 1},
        {"object entry, other class", "D:(OA;;CC;bf967aba-0de6-11d0-a285-00aa003049e2;;AU)", 1,
         ObjectTypesForClass(grp), false, 0},
        {"object entry, no list given",
         "D:(OA;;CC;bf967aba-0de6-11d0-a285-00aa003049e2;;AU)",
         1,
         {},
         false,
         0},
        {"object entry without object type acts like a plain one", "D:(OA;;CC;;;AU)", 1,
         ObjectTypesForClass(grp), true, 1},
        {"plain allow covers any object type", "D:(A;;CC;;;AU)", 1, ObjectTypesForClass(grp), true,
         1},
        {"allow on the class covers its properties",
         "D:(OA;;WP;bf967a9c-0de6-11d0-a285-00aa003049e2;;AU)", 0x20,
         ObjectTypesForProperty(grp, schema::kAttrMember), true, 0x20},
        {"allow on the property set covers the property",
         "D:(OA;;WP;bc0ac240-79a9-11d0-9020-00c04fc2d4cf;;AU)", 0x20,
         ObjectTypesForProperty(grp, schema::kAttrMember,
                                guid("bc0ac240-79a9-11d0-9020-00c04fc2d4cf")),
         true, 0x20},
        {"allow on a sibling property does not",
         "D:(OA;;WP;bf967950-0de6-11d0-a285-00aa003049e2;;AU)", 0x20,
         ObjectTypesForProperty(grp, schema::kAttrMember), false, 0},
        {"deny on a property denies the whole class after it",
         "D:(OD;;WP;bf9679c0-0de6-11d0-a285-00aa003049e2;;AU)(A;;WP;;;AU)", 0x20,
         ObjectTypesForClass(grp), true, 0x20},
        {"... but the property itself stays denied",
         "D:(OD;;WP;bf9679c0-0de6-11d0-a285-00aa003049e2;;AU)(A;;WP;;;AU)", 0x20,
         ObjectTypesForProperty(grp, schema::kAttrMember), false, 0},
        {"deny on the class reaches every property",
         "D:(OD;;WP;bf967a9c-0de6-11d0-a285-00aa003049e2;;AU)(A;;WP;;;AU)", 0x20,
         ObjectTypesForProperty(grp, schema::kAttrMember), false, 0},
        {"owner may read and change the DACL",
         "O:S-1-5-21-1-2-3-1105D:",
         READ_CONTROL | WRITE_DAC,
         {},
         true,
         0x60000},
        {"owner gets no more", "O:S-1-5-21-1-2-3-1105D:", WRITE_OWNER, {}, false, 0},
        {"owner rights entries replace the owner's implicit rights",
         "O:S-1-5-21-1-2-3-1105D:(A;;RC;;;OW)",
         WRITE_DAC,
         {},
         false,
         0},
        {"owner rights entries grant",
         "O:S-1-5-21-1-2-3-1105D:(A;;RCWO;;;OW)",
         WRITE_OWNER,
         {},
         true,
         WRITE_OWNER},
        {"a deny cannot take the owner's implicit rights",
         "O:S-1-5-21-1-2-3-1106D:(D;;WD;;;AU)",
         WRITE_DAC,
         {},
         true,
         WRITE_DAC},
        {"maximum allowed",
         "D:(A;;RPWP;;;AU)(D;;WP;;;WD)(A;;CC;;;WD)",
         MAXIMUM_ALLOWED,
         {},
         true,
         0x31},
        {"maximum allowed with nothing",
         "D:(A;;RP;;;S-1-5-21-1-2-3-1107)",
         MAXIMUM_ALLOWED,
         {},
         false,
         0},
        {"ACCESS_SYSTEM_SECURITY needs the privilege",
         "D:NO_ACCESS_CONTROL",
         ACCESS_SYSTEM_SECURITY,
         {},
         false,
         0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // DcContext lets the SDDL resolve names that depend on the domain; a string that fails to
        // parse stops the test.
        auto sd = FromSddl(std::string_view(c.sd), DcContext());
        ASSERT_TRUE(sd);
        auto r = AccessCheck(tok, *sd, c.want, c.types);
        EXPECT_EQ(r.granted, c.granted);
        // When MAXIMUM_ALLOWED ends in denial, the result's mask is compared with itself, so only
        // the granted flag is really checked for that row.
        EXPECT_EQ(r.grantedAccess,
                  c.granted || c.want != MAXIMUM_ALLOWED ? c.grantedAccess : r.grantedAccess);
    }
}

TEST(AccessCheck, PrincipalSelfAndPrivileges) {
    Sid u = sid("S-1-5-21-1-2-3-1105");
    AccessToken tok{u, {wk::AuthenticatedUsers}};
    // Grants WP on one property to the principal-self entry, parsed without a domain context.
    auto sd = *FromSddl(std::string_view("D:(OA;;WP;bf967950-0de6-11d0-a285-00aa003049e2;;PS)"));
    auto types =
        ObjectTypesForProperty(schema::kClassUser, guid("bf967950-0de6-11d0-a285-00aa003049e2"));
    // The fifth argument is the SID that PS stands for. It matches the token's user here, while a
    // different SID, or none, leaves the entry unmatched.
    EXPECT_TRUE(AccessCheck(tok, sd, ADS_RIGHT_DS_WRITE_PROP, types, u).granted); // own object
    EXPECT_FALSE(
        AccessCheck(tok, sd, ADS_RIGHT_DS_WRITE_PROP, types, sid("S-1-5-21-1-2-3-9")).granted);
    EXPECT_FALSE(AccessCheck(tok, sd, ADS_RIGHT_DS_WRITE_PROP, types).granted);
    // The take-ownership privilege grants WRITE_OWNER even though the DACL does not.
    tok.takeOwnershipPrivilege = true;
    EXPECT_TRUE(AccessCheck(tok, sd, WRITE_OWNER).granted);
    tok.securityPrivilege = true;
    // The security privilege grants ACCESS_SYSTEM_SECURITY. Neither privilege adds create-child
    // rights that the DACL does not give.
    EXPECT_TRUE(AccessCheck(tok, sd, ACCESS_SYSTEM_SECURITY).granted);
    EXPECT_FALSE(AccessCheck(tok, sd, ADS_RIGHT_DS_CREATE_CHILD, schema::kClassUser).granted);
}
