// User accounts made and read with OrvUser, on every server: the refusals, the names an
// account gets by default, and an account that can log on at once.
#include "fixture.h"
#include "joined_machine.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvUser.h>
#include <orvlib/orvUserAuthentication.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace behaviour {
namespace {

// Checks OrvUser::addUser and queryUser against each server. It covers which inputs are refused
// and with what records, what account, display, logon and principal names an account gets from its
// common name alone, and that a new account can authenticate at once. NewUser fills only the
// common name, account name and password, so every other name comes from addUser. The tests
// compare the object's fields after addUser with a fresh OrvUser read back by DN or by GUID. On
// Samba, the logon test first joins a machine so the password can be proven against the domain.
constexpr char kPassword[] = "User-Pass-42x";
constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x80071392);

OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

// ASCII-only upper-casing; account names and the DNS domain are compared in this form.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return s;
}

// True when one record has both the code and the key text; matching text under another code does
// not count.
bool HasRecord(OrvStatus const& status, int code, char const* text) {
    for (unsigned i = 0; i < status.entries(); ++i)
        if (status.index(i).getCode() == code && status.index(i).getKeyString() == O(text))
            return true;
    return false;
}

class Users : public OnServer {
protected:
    OrvUser NewUser(std::string const& cn, std::string const& account = "",
                    std::string const& password = kPassword) {
        OrvUser user;
        user.m_commonName = O(cn);
        user.m_accountName = O(account);
        user.m_password = O(password);
        return user;
    }
    // Returns NONE when objectType leaves the type unset, which the refusal test reads as nothing
    // left at that DN.
    TESKAD_TYPE TypeOf(std::string const& dn) {
        TESKAD_TYPE type = TESKAD_TYPE_NONE;
        OrvMan::objectType(O(dn), type);
        return type;
    }
    // The DNS domain upper-cased, as it appears in principal names and in m_domain.
    std::string Dns() const { return Upper(m_server.join.domainDns); }
};

TEST_P(Users, RefusalsCarryTheirCodesAndTexts) {
    std::string taken = m_tag + "t";
    // An existing account; later cases collide with its common name or its logon name.
    ASSERT_TRUE(NewUser(taken).addUser(O(m_unit)).isOK());
    struct Case {
        char const* what;
        std::string parent, cn, account, password;
        int code;
        char const* text;
        bool accountLeft;
        // Empty unless a row sets it, so rows may leave it out.
        std::string logon = "";
    } const cases[] = {
        {"no parent", "", m_tag + "p", "", kPassword, 146, "Cannot addUser, parent name empty",
         false},
        {"no common name", m_unit, "", "", kPassword, 147, "Cannot addUser, invalid common name",
         false},
        {"bad account name", m_unit, m_tag + "s", "a*b", kPassword, 149,
         "Cannot addUser, SAM account name invalid characters", false},
        // Nothing of it is left for an account name (the server would make one up).
        {"no account name character", m_unit, "*?:|", "", kPassword, 149,
         "Cannot addUser, SAM account name invalid characters", false},
        // Refused after the account was made: it goes again, so a retry finds its name free.
        {"principal name taken", m_unit, m_tag + "x", m_tag + "x", kPassword, 0, "Cannot addUser",
         false, taken},
        {"there already", m_unit, taken, m_tag + "u", kPassword, kAlreadyExists,
         "Cannot addUser; already exists", true},
        {"refused password", m_unit, m_tag + "w", "", "x", 0, "Password is invalid", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OrvUser user = NewUser(c.cn, c.account, c.password);
        // Set before addUser; in the taken row it is the existing account's name, so the new
        // principal name collides.
        user.m_logonName = O(c.logon);
        OrvStatus status = user.addUser(O(c.parent));
        EXPECT_TRUE(status.isError());
        bool found = false;
        for (unsigned i = 0; i < status.entries(); ++i)
            found = found || status.index(i).getKeyString() == O(c.text);
        EXPECT_TRUE(found) << "no record " << c.text;
        // A code of 0 means the row checks only the key text.
        if (c.code != 0) {
            EXPECT_TRUE(HasRecord(status, c.code, c.text));
        }
        // With no common name or parent there is no DN to probe.
        if (c.cn.empty() || c.parent.empty()) continue;
        // Nothing is left behind but the account that was there before.
        EXPECT_EQ(TypeOf("CN=" + c.cn + "," + m_unit),
                  c.accountLeft ? TESKAD_TYPE_USER : TESKAD_TYPE_NONE);
    }
}

TEST_P(Users, NamesComeFromTheCommonNameAndAccountNamesAreCut) {
    // By default the account name is the common name upper-cased. A 25-character account name
    // keeps its first 20 characters, upper-cased.
    struct Case {
        char const* what;
        std::string cn, account, expectedAccount;
    } const cases[] = {
        {"defaults", m_tag + "d", "", Upper(m_tag + "d")},
        // 30 characters, one of them no NetBIOS character: its first 20, filtered, upper-cased.
        {"long common name", m_tag + "a:" + std::string(28 - m_tag.size(), 'c'), "",
         Upper(m_tag + "a" + std::string(20 - m_tag.size() - 2, 'c'))},
        {"long account name", m_tag + "n", m_tag + std::string(25 - m_tag.size(), 'k'),
         Upper(m_tag + std::string(20 - m_tag.size(), 'k'))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the arithmetic: only the long common name is 30 characters, whatever m_tag's
        // length. With a 4-character tag it is tag+"a:"+24 'c'; its first 20 characters are
        // tag+"a:"+14 'c', and dropping ':' leaves tag+"a"+14 'c', upper-cased.
        ASSERT_EQ(c.cn.size() == 30, std::string(c.what) == "long common name");
        OrvUser user = NewUser(c.cn, c.account);
        OrvStatus status = user.addUser(O(m_unit));
        ASSERT_TRUE(status.isOK());
        // addUser writes the names it chose back into the object.
        EXPECT_EQ(user.m_accountName, O(c.expectedAccount));
        EXPECT_EQ(user.m_displayName, O(c.cn));
        EXPECT_EQ(user.m_logonName, O(c.cn));
        EXPECT_EQ(user.m_principalName, O(c.cn + "@" + Dns()));

        // The directory holds the same.
        OrvUser read;
        ASSERT_TRUE(read.queryUser(O("CN=" + c.cn + "," + m_unit), nullptr).isOK());
        EXPECT_EQ(read.m_accountName, O(c.expectedAccount));
        EXPECT_EQ(read.m_displayName, O(c.cn));
        EXPECT_EQ(read.m_commonName, O(c.cn));
        EXPECT_EQ(read.m_logonName, O(c.cn));
        // The domain comes back as the upper-cased DNS name.
        EXPECT_EQ(read.m_domain, O(Dns()));
    }
}

TEST_P(Users, TheNewAccountLogsOnAtOnceAndItsPasswordNeverExpires) {
    std::string cn = m_tag + "on";
    OrvUser user = NewUser(cn);
    user.m_description = O("made by a test");
    user.m_surname = O("Tester");
    ASSERT_TRUE(user.addUser(O(m_unit)).isOK());
    std::string dn = "CN=" + cn + "," + m_unit;
    EXPECT_EQ(user.m_dn, O(dn));
    std::string lower = dn;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    // createdUserTick finds the new DN in either case.
    EXPECT_NE(OrvUser::createdUserTick(O(lower)), 0u);
    EXPECT_NE(OrvUser::createdUserTick(O(Upper(dn))), 0u);

    ComPtr<IADs> account;
    ASSERT_EQ(ADsOpenObject(Path(dn).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, account),
              S_OK);
    VARIANT uac, sn;
    ASSERT_EQ(account->Get(u"userAccountControl", uac), S_OK);
    ASSERT_TRUE(uac.lVal());
    // The new account must have 0x2 and 0x20 clear and 0x10000 set, matching the object's
    // m_accountDisabled and m_dontExpirePassword.
    EXPECT_EQ(*uac.lVal() & 0x2, 0) << "disabled";
    EXPECT_EQ(*uac.lVal() & 0x10000, 0x10000) << "password expires";
    EXPECT_EQ(*uac.lVal() & 0x20, 0) << "password not required";
    EXPECT_FALSE(user.m_accountDisabled);
    EXPECT_TRUE(user.m_dontExpirePassword);
    ASSERT_EQ(account->Get(u"sn", sn), S_OK);
    ASSERT_TRUE(sn.bstr());
    EXPECT_EQ(*sn.bstr(), u"Tester");

    // On a real domain the password is proven with the KDC, which a joined machine trusts.
    std::unique_ptr<JoinedMachine> machine;
    if (GetParam() == "samba") {
        // KRB5_CONFIG is set from ORV_TEST_KRB5_CONFIG only when that variable exists.
        if (char const* conf = std::getenv("ORV_TEST_KRB5_CONFIG")) setenv("KRB5_CONFIG", conf, 1);
        machine = std::make_unique<JoinedMachine>("U" + m_tag);
        std::string message;
        ASSERT_EQ(machine->Join(0, &message), 0) << message;
        ads::JoinRecord join = m_server.join;
        join.computerName = machine->Name();
        // The fixture's join record is copied with the new machine's name and installed.
        ads::SetJoinRecord(join);
    }
    std::string const& dns = m_server.join.domainDns;
    std::string sam = Narrow(std::u16string(user.m_accountName.view()));
    // Authenticates by domain and account name, then by principal name with no domain; the wrong
    // password must fail.
    EXPECT_TRUE(orvUserAuthentication().AuthenticateUser(dns, sam, kPassword));
    EXPECT_TRUE(orvUserAuthentication().AuthenticateUser("", cn + "@" + dns, kPassword));
    EXPECT_FALSE(orvUserAuthentication().AuthenticateUser(dns, sam, "Wrong-Pass-42x"));
}

TEST_P(Users, QueriedByDnAndByGuid) {
    std::string cn = m_tag + "q";
    OrvUser made = NewUser(cn, m_tag + "qa");
    made.m_description = O("queried");
    ASSERT_TRUE(made.addUser(O(m_unit)).isOK());
    ASSERT_GT(made.m_guid.length(), 0u);

    OrvUser byDn, byGuid;
    ASSERT_TRUE(byDn.queryUser(made.m_dn, nullptr).isOK());
    // By GUID, the search starts at the base DN and takes the GUID as a C string.
    ASSERT_TRUE(byGuid.queryUser(O(m_server.baseDn), static_cast<char const*>(made.m_guid)).isOK());
    for (OrvUser* read : {&byDn, &byGuid}) {
        EXPECT_EQ(read->m_dn, made.m_dn);
        EXPECT_EQ(read->m_guid, made.m_guid);
        EXPECT_EQ(read->m_accountName, O(Upper(m_tag + "qa")));
        EXPECT_EQ(read->m_principalName, O(cn + "@" + Dns()));
        EXPECT_EQ(read->m_description, O("queried"));
        EXPECT_EQ(read->m_primaryGroup, 513);
        // SamName is the NetBIOS domain, a backslash, and the upper-cased account name.
        EXPECT_EQ(std::string(read->SamName()),
                  m_server.join.domainNetBios + "\\" + Upper(m_tag + "qa"));
    }

    OrvUser missing;
    // A DN with no object behind it fails the bind, and the status says so under that key.
    OrvStatus status = missing.queryUser(O("CN=nobody" + m_tag + "," + m_unit), nullptr);
    EXPECT_TRUE(status.isError());
    bool bindText = false;
    for (unsigned i = 0; i < status.entries(); ++i)
        bindText = bindText || status.index(i).getKeyString() == O("Cannot Bind User Account");
    EXPECT_TRUE(bindText);
}

// Each test runs once per server, and the parameter is the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Servers, Users, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
