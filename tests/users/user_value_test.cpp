#include <orvlib/OrvUser.h>

#include <gtest/gtest.h>

namespace {

TEST(UserFlags, DecodesEachBitAndClearsTheRest) {
    OrvUser user;
    user.setUserFlags(0x10202);
    EXPECT_TRUE(user.m_accountDisabled);
    EXPECT_TRUE(user.m_normalAccount);
    EXPECT_TRUE(user.m_dontExpirePassword);
    EXPECT_FALSE(user.m_lockedOut);
    EXPECT_FALSE(user.m_cantChangePassword);
    EXPECT_FALSE(user.m_passwordExpired);

    user.setUserFlags(0x40 | 0x800000);
    EXPECT_TRUE(user.m_cantChangePassword);
    EXPECT_TRUE(user.m_userCantChangePassword);
    EXPECT_TRUE(user.m_passwordExpired);
    EXPECT_FALSE(user.m_accountDisabled);
    EXPECT_FALSE(user.m_dontExpirePassword);
}

TEST(UserValue, ClearKeepsIdentityAndResetsTheRest) {
    OrvUser user;
    user.m_commonName = "Ann";
    user.m_password = "secret";
    user.m_guid = "{1}";
    user.m_dn = "CN=Ann,DC=corp";
    user.m_principalName = "ann@corp";
    user.m_primaryGroup = 513;
    user.inSetup(true);
    user.setUserFlags(0x2);
    user.clear();
    EXPECT_EQ(user.m_commonName.length(), 0u);
    EXPECT_EQ(user.m_password.length(), 0u);
    EXPECT_EQ(user.m_guid.length(), 0u);
    EXPECT_FALSE(user.inSetup());
    EXPECT_FALSE(user.m_accountDisabled);
    EXPECT_TRUE(user.m_dontExpirePassword);
    EXPECT_EQ(user.m_dn, OrvString("CN=Ann,DC=corp"));
    EXPECT_EQ(user.m_principalName, OrvString("ann@corp"));
    EXPECT_EQ(user.m_primaryGroup, 513);
}

TEST(CreatedUsers, FoundInAnyCaseAndFirstEntryKept) {
    EXPECT_EQ(OrvUser::createdUserTick("CN=Nobody,DC=corp"), 0u);
    OrvUser::recordCreatedUser("CN=New User,CN=Users,DC=corp", u"LDAP://corp/CN=New User");
    DWORD first = OrvUser::createdUserTick("cn=new user,cn=users,dc=CORP");
    EXPECT_NE(first, 0u);
    OrvUser::recordCreatedUser("CN=NEW USER,CN=Users,DC=corp", u"other");
    EXPECT_EQ(OrvUser::createdUserTick("CN=New User,CN=Users,DC=corp"), first);
}

} // namespace
