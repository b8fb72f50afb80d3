// Authentication, password changes, enabled state and description of directory users through
// the directory manager, on each server.
#include "joined_server.h"

#include <orvlib/OrvMan.h>

#include <string>

namespace behaviour {
namespace {

// Checks OrvMan's authentication, password change and reset, enabled flag and description writes
// against each server through the OnJoinedServer fixture. Each test makes a user with CreateUser,
// acts on it by DN or by name, and proves the effect by authenticating again or by reading the
// attribute back over ADSI. Authenticates turns a status into true or false, and it fails the test
// when a refusal is anything but kLogonFailure, so a wrong password cannot be mistaken for a
// broken lookup.
constexpr int kLogonFailure = static_cast<int>(0x8007052E);

class UserPasswords : public OnJoinedServer {
protected:
    // Clean, or the logon failure and nothing else.
    bool Authenticates(std::string const& name, char const* password,
                       std::string const& domain = {}) {
        // The domain is empty by default, leaving the name to carry its own domain.
        OrvStatus st = OrvMan::authenticateUser(OrvString(name.c_str()), OrvString(password),
                                                OrvString(domain.c_str()));
        if (st.isOK()) return true;
        // Only the last record's code is checked; the first record's key goes into the failure
        // message.
        EXPECT_EQ(st.index(st.entries() - 1).getCode(), kLogonFailure)
            << name << ": " << static_cast<char const*>(st.index(0).getKeyString());
        return false;
    }
    std::string Description(std::string const& dn) {
        ComPtr<IADs> object;
        EXPECT_EQ(
            ADsOpenObject(Path(dn).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, object),
            S_OK);
        VARIANT value;
        // A failed open was already recorded by EXPECT_EQ. A missing object, a failed Get or a
        // value with no string all read as empty.
        if (!object || object->Get(u"description", value) < 0 || !value.bstr()) return {};
        return Narrow(*value.bstr());
    }
};

TEST_P(UserPasswords, AuthenticatesEveryFormOfTheName) {
    std::string account = CreateUser("a", u"Right-Pass-23");
    ASSERT_FALSE(HasFailure());
    std::string const& dns = m_server.join.domainDns;
    std::string const& nb = m_server.join.domainNetBios;
    std::string const baseDn = m_server.baseDn;
    // The bare name; a leading separator with nothing before it; the principal name; NetBIOS with
    // either separator; and the bare name with the base DN given as the domain.
    struct Case {
        std::string name, domain;
    } const cases[] = {
        {account, ""},
        {"\\" + account, ""},
        {"/" + account, ""},
        {account + "@" + dns, ""},
        {nb + "\\" + account, ""},
        {nb + "/" + account, ""},
        {account, baseDn},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name + " in " + c.domain);
        EXPECT_TRUE(Authenticates(c.name, "Right-Pass-23", c.domain));
        EXPECT_FALSE(Authenticates(c.name, "Wrong-Pass-23", c.domain));
    }
    // An unknown account must fail with the same logon-failure code.
    EXPECT_FALSE(Authenticates("nobody" + m_tag, "Right-Pass-23"));
}

TEST_P(UserPasswords, AChangedOrResetPasswordReplacesTheOldOne) {
    std::string account = CreateUser("c", u"First-Pass-23");
    ASSERT_FALSE(HasFailure());
    OrvString const dn(Dn("c").c_str());
    // The user must change the password at next logon: a real domain's minimum password age
    // would otherwise refuse a change so soon after it was set.
    dirsvc::ModifyRequest mustChange;
    mustChange.dn = Dn("c");
    mustChange.mods = {{dirsvc::ModOp::Replace, "pwdLastSet", {"0"}}};
    auto raw = Raw();
    ASSERT_TRUE(raw && raw->modify(mustChange).ok());

    // Three arguments make a change, which must prove the old password.
    OrvStatus st =
        OrvMan::changePassword(dn, OrvString("First-Pass-23"), OrvString("Second-Pass-23"));
    ASSERT_TRUE(st.isOK()) << static_cast<char const*>(st.index(0).getMsgString());
    EXPECT_TRUE(Authenticates(account, "Second-Pass-23"));
    EXPECT_FALSE(Authenticates(account, "First-Pass-23"));

    // A change that does not prove the password changes nothing.
    EXPECT_TRUE(OrvMan::changePassword(dn, OrvString("First-Pass-23"), OrvString("Stolen-Pass-23"))
                    .isError());
    EXPECT_FALSE(Authenticates(account, "Stolen-Pass-23"));

    // Two arguments reset the password with no old one to prove.
    st = OrvMan::changePassword(dn, OrvString("Third-Pass-23"));
    ASSERT_TRUE(st.isOK()) << static_cast<char const*>(st.index(0).getMsgString());
    EXPECT_TRUE(Authenticates(account, "Third-Pass-23"));
    EXPECT_FALSE(Authenticates(account, "Second-Pass-23"));
}

TEST_P(UserPasswords, ADisabledAccountCannotAuthenticateUntilEnabled) {
    std::string account = CreateUser("e", u"Right-Pass-23");
    ASSERT_FALSE(HasFailure());
    OrvString const dn(Dn("e").c_str());
    bool enabled = false;
    ASSERT_TRUE(OrvMan::isUserAccountEnabled(dn, enabled).isOK());
    EXPECT_TRUE(enabled);

    // The flag means "disabled".
    ASSERT_TRUE(OrvMan::setUserAccountEnabled(dn, 1).isOK());
    ASSERT_TRUE(OrvMan::isUserAccountEnabled(dn, enabled).isOK());
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(Authenticates(account, "Right-Pass-23"));

    ASSERT_TRUE(OrvMan::setUserAccountEnabled(dn, 0).isOK());
    ASSERT_TRUE(OrvMan::isUserAccountEnabled(dn, enabled).isOK());
    EXPECT_TRUE(enabled);
    // Enabling again restores logon with the unchanged password.
    EXPECT_TRUE(Authenticates(account, "Right-Pass-23"));
}

TEST_P(UserPasswords, TheDescriptionIsWrittenAndCleared) {
    CreateUser("d", u"Right-Pass-23");
    ASSERT_FALSE(HasFailure());
    std::string const dn = Dn("d");
    // The non-ASCII letter checks that the value makes the round trip through the directory
    // exactly as Narrow renders it.
    ASSERT_TRUE(
        OrvMan::changeUserDescription(OrvString(dn.c_str()), OrvString("Night shift, é")).isOK());
    EXPECT_EQ(Description(dn), Narrow(u"Night shift, \u00e9"));
    // Cleared, and cleared again when there is none.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // An empty OrvString clears the description; the second pass shows that clearing an absent
        // description still succeeds.
        ASSERT_TRUE(OrvMan::changeUserDescription(OrvString(dn.c_str()), OrvString()).isOK());
        EXPECT_EQ(Description(dn), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, UserPasswords, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
