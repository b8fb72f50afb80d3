// AuthenticateUser on each server: on the embedded directory the NTLM response is checked
// against the hash it keeps; on a real controller the password is proven with its KDC.
#include "joined_server.h"

#include <orvlib/OrvMan.h>
#include <orvlib/orvUserAuthentication.h>

#include "platform/dirsvc/faults.h"
#include "platform/sspi/kdc_config.h"
#include "platform/wiring/kdc_locator.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace behaviour {
namespace {

using Authentication = OnJoinedServer;

TEST_P(Authentication, ProvesPasswordsAndRefusesTheRest) {
    std::string good = CreateUser("a", u"Right-Pass-17");
    std::string off = CreateUser("d", u"Right-Pass-17", false);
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

// On a real domain the groups come from a read of the account's tokenGroups after the KDC
// vouched for the password: a logon whose groups could not be read is refused, not granted
// with no groups.
TEST_P(Authentication, RefusesALogonWhoseGroupsCannotBeRead) {
    if (GetParam() != "samba") GTEST_SKIP() << "the embedded server checks logons itself";
    std::string user = CreateUser("g", u"Right-Pass-17");
    auto faulty = std::make_shared<dirsvc::FaultyDirectory>(m_server.directory);
    ads::SetDirectory(faulty);
    std::string const& dns = m_server.join.domainDns;
    faulty->failReadsOf("tokenGroups", 1, dirsvc::LdapBusy, "busy");
    EXPECT_FALSE(orvUserAuthentication().AuthenticateUser(dns, user, "Right-Pass-17"));
    EXPECT_TRUE(orvUserAuthentication().AuthenticateUser(dns, user, "Right-Pass-17"));
}

// With no Kerberos configuration at all, the joined machine asks its controller, and a KDC
// nobody reaches is an error ("no authority"), never a refused password.
TEST_P(Authentication, FindsTheKdcByItselfAndAnUnreachableOneIsAnError) {
    if (GetParam() != "samba") GTEST_SKIP() << "the embedded server checks logons itself";
    std::string const principal = CreateUser("k", u"Right-Pass-17") + "@" + m_server.join.domainDns;
    std::optional<std::string> config;
    if (char const* v = std::getenv("KRB5_CONFIG")) config = v;
    unsetenv("KRB5_CONFIG");
    krb::KdcSource const nobody = [](std::string const&) {
        return std::vector<std::string>{"127.0.0.1:9"};
    };
    struct Case {
        krb::KdcSource source;
        char const* password;
        unsigned code; // of the status's last entry; 0: clean
    } const cases[] = {
        {wiring::JoinedKdcs, "Right-Pass-17", 0},
        {wiring::JoinedKdcs, "Wrong-Pass-17", 0x8007052E},
        {nobody, "Right-Pass-17", 0x80090311},
    };
    krb::KdcSource const before = krb::SetKdcSource(nullptr);
    for (Case const& c : cases) {
        krb::SetKdcSource(c.source);
        OrvStatus status = OrvMan::authenticateUser(OrvString(principal.c_str()),
                                                    OrvString(c.password), OrvString());
        unsigned code =
            status.entries() ? unsigned(status.index(status.entries() - 1).getCode()) : 0;
        EXPECT_EQ(code, c.code) << c.password << " code " << std::hex << c.code;
        EXPECT_EQ(status.isError(), c.code != 0);
    }
    krb::SetKdcSource(before);
    if (config) setenv("KRB5_CONFIG", config->c_str(), 1);
}

// A user of the trusted forest, named in each way a caller may name her.
TEST_P(Authentication, ATrustedForestsUser) {
    if (!m_server.partner) GTEST_SKIP() << "no partner forest (test-dc TEST_DC_PARTNER_IP)";
    // The account is looked up at the partner's controller as the process, and Samba refuses
    // binds of another forest's accounts (AD passes them through the trust).
    if (GetParam() == "samba") GTEST_SKIP() << "Samba has no cross-forest binds";
    TrustedForest const& partner = *m_server.partner;
    struct Case {
        std::string domain, user, password;
        bool ok;
    } const cases[] = {
        {partner.netBios, partner.user, partner.userPassword, true},
        {"", partner.netBios + "\\" + partner.user, partner.userPassword, true},
        {partner.dns, partner.user, partner.userPassword, true},
        {partner.netBios, partner.user, "Wrong-Pass-17", false},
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
