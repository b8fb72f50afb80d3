// AuthenticateUser on the embedded demo world, with the log at DEBUG.
#include <orvlib/orvUserAuthentication.h>

#include "platform/ads/environment.h"
#include "platform/embedded/embedded.h"
#include "platform/win/com.h"
#include "support/logged_world.h"

#include <gtest/gtest.h>

namespace {

// Builds a unicodePwd value: the password is wrapped in double quotes and each byte is followed by
// a zero byte, which is UTF-16LE for ASCII text; "ab" gives the 8 bytes quote,0,a,0,b,0,quote,0.
std::string utf16Quoted(std::string const& password) {
    std::string out;
    for (char c : "\"" + password + "\"") {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Puts a user with an expired password and an enabled Guest with a password into the demo world,
// so the test can show that both are refused even with the right password.
class Authenticate : public LoggedWorld {
protected:
    void SetUp() override {
        LoggedWorld::SetUp();
        // A fatal failure in the base SetUp only returns from it, so without this check the setup
        // below would run against a world that never came up.
        if (HasFatalFailure()) return;
        // A user whose password must be changed: it has expired.
        dirsvc::Credentials admin;
        admin.kind = dirsvc::Credentials::Kind::Simple;
        admin.user = "CORP\\Administrator";
        admin.password = "Corp-Admin-1";
        std::shared_ptr<dirsvc::Connection> c;
        dirsvc::Endpoint where;
        where.host = "corp.example.test";
        // The changes are made over a simple bind as the domain administrator.
        ASSERT_TRUE(m_directory->connect(where, admin, c).ok());
        dirsvc::AddRequest add;
        add.dn = "CN=Xavier,OU=Staff,DC=corp,DC=example,DC=test";
        add.attributes = {{"objectClass", {"user"}},
                          {"sAMAccountName", {"xavier"}},
                          {"userPrincipalName", {"xavier@corp.example.test"}},
                          {"unicodePwd", {utf16Quoted("Xavier-Pass-1")}},
                          {"userAccountControl", {"512"}}};
        ASSERT_TRUE(c->add(add).ok());
        dirsvc::ModifyRequest expire;
        expire.dn = add.dn;
        // Setting pwdLastSet to 0 is what puts xavier's password in the expired state.
        expire.mods = {{dirsvc::ModOp::Replace, "pwdLastSet", {"0"}}};
        ASSERT_TRUE(c->modify(expire).ok());
        // The domain's Guest, enabled with a password.
        dirsvc::ModifyRequest guest;
        guest.dn = "CN=Guest,CN=Users,DC=corp,DC=example,DC=test";
        guest.mods = {{dirsvc::ModOp::Replace, "unicodePwd", {utf16Quoted("Guest-Pass-1")}},
                      {dirsvc::ModOp::Replace, "userAccountControl", {"512"}}};
        ASSERT_TRUE(c->modify(guest).ok());
    }
};

// Each domain and user form must authenticate only with its own password. Afterwards the collected
// log must show that the calls were logged yet hold none of the four good passwords.
TEST_F(Authenticate, GoodPasswordsOnlyAndNeverInTheLog) {
    struct Case {
        char const* domain;
        char const* user;
        char const* password;
        bool ok;
    } cases[] = {
        {"corp.example.test", "alice", "Alice-Pass-1", true},
        {"CORP", "alice", "Alice-Pass-1", true},
        {"", "CORP\\alice", "Alice-Pass-1", true},
        {"", "alice@corp.example.test", "Alice-Pass-1", true},
        {"DC=corp,DC=example,DC=test", "bob", "Bob-Pass-1", true},
        {"EMEA", "erik", "Erik-Pass-1", true},
        // a trusted forest's user by its NetBIOS domain name
        {"PARTNER", "paula", "Paula-Pass-1", true},
        {"", "PARTNER\\paula", "Paula-Pass-1", true},
        {"PARTNER", "paula", "Erik-Pass-1", false},
        {"CORP", "alice", "Bob-Pass-1", false},     // wrong password
        {"CORP", "alice", "", false},               // empty password: refused before any call
        {"CORP", "nobody", "Alice-Pass-1", false},  // unknown user
        {"CORP", "Guest", "", false},               // no password
        {"CORP", "Guest", "Guest-Pass-1", false},   // the domain's Guest, enabled
        {"CORP", "xavier", "Xavier-Pass-1", false}, // expired password
        {"CORP", "*)(objectClass=*", "x", false},
        {"NOSUCH", "alice", "Alice-Pass-1", false},
    };
    // A new object is made for each case, so no state from an earlier attempt carries over.
    for (auto const& c : cases) {
        orvUserAuthentication auth;
        EXPECT_EQ(auth.AuthenticateUser(c.domain, c.user, c.password), c.ok)
            << c.domain << " " << c.user << " " << c.password;
    }
    std::string all;
    for (auto const& line : LogLines())
        all += line + "\n";
    // Without this check, an empty log would make the absence checks below pass trivially.
    EXPECT_NE(all.find("AuthenticateNormalizedUser"), std::string::npos); // the log was on
    for (char const* secret : {"Alice-Pass-1", "Bob-Pass-1", "Erik-Pass-1", "Xavier-Pass-1"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

} // namespace
