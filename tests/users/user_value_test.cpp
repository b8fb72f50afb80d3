/*
 * Tests OrvUser as a value: how setUserFlags decodes bits, what clear keeps, and whether the
 * password is gone from the object's own bytes after clear and after destruction. It also tests
 * the process-wide record of created users, looked up by DN in any letter case.
 */
#include <orvlib/OrvUser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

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

    // A second call replaces every flag: disabled and don't-expire, set by the first value, now
    // read false.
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
    // After clear, dontExpirePassword reads true even though 0x2 did not set it, while the DN,
    // principal name and primary group survive.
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

// Whether `size` bytes at `p` hold `text` (its UTF-16 and its UTF-8 bytes).
bool Holds(void const* p, size_t size, std::u16string const& text) {
    // The narrow form keeps the low byte of each char16_t, which equals the UTF-8 bytes for the
    // ASCII text used here.
    std::string narrow(text.begin(), text.end());
    auto has = [&](void const* what, size_t n) { return memmem(p, size, what, n) != nullptr; };
    return has(text.data(), text.size() * sizeof(char16_t)) || has(narrow.data(), narrow.size());
}

// A password short enough to live inside the value itself: nothing of it stays behind.
TEST(UserValue, PasswordIsWipedOnClearAndDestruction) {
    std::u16string const password = u"Pw4-Key";
    std::u16string const tail = password.substr(1); // an emptied string ends at its first char
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        // Placement new into a local buffer lets the test inspect the object's bytes after clear,
        // or after the destructor has run.
        alignas(OrvUser) unsigned char storage[sizeof(OrvUser)];
        OrvUser* user = new (storage) OrvUser;
        user->m_password = OrvString(password);
        ASSERT_STREQ(static_cast<char const*>(user->m_password), "Pw4-Key"); // its narrow copy
        ASSERT_TRUE(Holds(storage, sizeof storage, tail));
        if (destroy)
            user->~OrvUser();
        else
            user->clear();
        EXPECT_FALSE(Holds(storage, sizeof storage, tail));
        // On the clear path the object is still alive and must still be destroyed.
        if (!destroy) user->~OrvUser();
    }
}

TEST(CreatedUsers, FoundInAnyCaseAndFirstEntryKept) {
    EXPECT_EQ(OrvUser::createdUserTick("CN=Nobody,DC=corp"), 0u);
    OrvUser::recordCreatedUser("CN=New User,CN=Users,DC=corp", u"LDAP://corp/CN=New User");
    DWORD first = OrvUser::createdUserTick("cn=new user,cn=users,dc=CORP");
    EXPECT_NE(first, 0u);
    // A second record for the same DN in another letter case leaves the first tick in place.
    OrvUser::recordCreatedUser("CN=NEW USER,CN=Users,DC=corp", u"other");
    EXPECT_EQ(OrvUser::createdUserTick("CN=New User,CN=Users,DC=corp"), first);
}

} // namespace
