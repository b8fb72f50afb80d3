// AuthenticateUser on each server: on the embedded directory the NTLM response is checked
// against the hash it keeps; on a real controller the password is proven with its KDC.
#include "fixture.h"

#include <orvlib/orvUserAuthentication.h>

#include <cstdlib>

namespace behaviour {
namespace {

class Authentication : public OnServer {
protected:
    void SetUp() override {
        OnServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The controller's realm and KDC.
        if (char const* conf = std::getenv("ORV_TEST_KRB5_CONFIG"); conf && GetParam() == "samba")
            setenv("KRB5_CONFIG", conf, 1);
    }

    // A user of this test's unit with a password; its account name is returned.
    std::string User(std::string const& suffix, char16_t const* password, bool enabled = true) {
        std::string account = m_tag + suffix;
        std::string dn = "CN=" + account + "," + m_unit;
        EXPECT_EQ(Create(m_unit, u"user", "CN=" + account,
                         {{u"sAMAccountName", Wide(account)},
                          {u"userPrincipalName", Wide(account + "@" + m_server.join.domainDns)}}),
                  S_OK);
        ComPtr<IADsUser> user;
        EXPECT_EQ(
            ADsOpenObject(Path(dn).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, user),
            S_OK);
        if (!user) return account;
        EXPECT_EQ(user->SetPassword(password), S_OK);
        EXPECT_EQ(user->put_AccountDisabled(enabled ? FALSE : TRUE), S_OK);
        ComPtr<IADs> object;
        EXPECT_EQ(QueryInterface(user, object), S_OK);
        if (object) {
            EXPECT_EQ(object->SetInfo(), S_OK);
        }
        return account;
    }
};

TEST_P(Authentication, ProvesPasswordsAndRefusesTheRest) {
    std::string good = User("a", u"Right-Pass-17");
    std::string off = User("d", u"Right-Pass-17", false);
    std::string const& dns = m_server.join.domainDns;
    std::string const& nb = m_server.join.domainNetBios;
    struct Case {
        std::string domain, user, password;
        bool ok;
    } const cases[] = {
        {dns, good, "Right-Pass-17", true},
        {nb, good, "Right-Pass-17", true},
        {"", nb + "\\" + good, "Right-Pass-17", true},
        {"", good + "@" + dns, "Right-Pass-17", true},
        {dns, good, "Wrong-Pass-17", false},
        {dns, good, "", false},
        {dns, "nobody" + m_tag, "Right-Pass-17", false},
        {dns, off, "Right-Pass-17", false},
        {dns, "*)(sAMAccountName=*", "Right-Pass-17", false},
    };
    for (Case const& c : cases) {
        orvUserAuthentication auth;
        EXPECT_EQ(auth.AuthenticateUser(c.domain, c.user, c.password), c.ok)
            << c.domain << " / " << c.user << " / " << c.password;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Authentication, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
