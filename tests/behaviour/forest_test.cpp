// The trusted forest's controllers: found by the directory (from DNS SRV records on a real
// controller) and reached by the domain's name with the credentials the caller gives.
#include "fixture.h"

#include "platform/ldap/dc_locator.h"
#include "platform/win/ascii.h"

#include <cstdlib>

namespace behaviour {
namespace {

// Reads an environment variable, treating an unset one as empty text, so a missing setting shows
// up as an empty name or a failed comparison instead of a null pointer.
std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

class Forest : public OnServer {
protected:
    // The base SetUp runs first. When it has skipped or failed, returning early keeps the partner
    // check from reading a server that was never set up. A server without a partner forest skips
    // every test in this suite.
    void SetUp() override {
        OnServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!m_server.partner) GTEST_SKIP() << "no partner forest (test-dc TEST_DC_PARTNER_IP)";
    }
};

// The joined controller's DNS answers the DC locator for its own domain and the trusted one.
TEST_P(Forest, TheControllersDnsLocatesBothForests) {
    // The locator asks a DNS server for SRV records, and only the real controller setup provides
    // one.
    if (GetParam() == "embedded") GTEST_SKIP() << "the embedded directory needs no DNS";
    ldapdir::LocatorOptions options;
    options.nameServer = Env("ORV_TEST_DNS_SERVER");
    struct {
        std::string domain, host, address;
    } const cases[] = {
        {Env("ORV_TEST_DNS_DOMAIN"), Env("ORV_TEST_DC_FQDN"), Env("ORV_TEST_DC_IP")},
        {Env("ORV_TEST_PARTNER_DNS_DOMAIN"), Env("ORV_TEST_PARTNER_DC_FQDN"),
         Env("ORV_TEST_PARTNER_DC_IP")},
    };
    // Each domain must resolve to exactly one controller, on port 389, with exactly the one
    // address the environment names; SCOPED_TRACE tags any failure with the domain being looked
    // up.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.domain);
        std::vector<ldapdir::SrvTarget> found;
        dirsvc::Result r = ldapdir::LocateDomainControllers(c.domain, options, found);
        ASSERT_TRUE(r.ok()) << r.diagnostic;
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].host, c.host);
        EXPECT_EQ(found[0].port, 389);
        EXPECT_EQ(found[0].addresses, std::vector<std::string>{c.address});
    }
    // An unknown domain must report no such object, not an empty success.
    std::vector<ldapdir::SrvTarget> none;
    EXPECT_EQ(ldapdir::LocateDomainControllers("nowhere.example.test", options, none).code,
              dirsvc::LdapNoSuchObject);
}

TEST_P(Forest, ATrustedDomainIsReachedByItsNameAsTheCallerSays) {
    TrustedForest const& partner = *m_server.partner;
    std::vector<dirsvc::DomainControllerInfo> dcs;
    // The directory finds the partner's controllers from its DNS name. A name it cannot resolve
    // fails and leaves the list empty.
    dirsvc::Result r = m_server.directory->domainControllers(partner.dns, dcs);
    ASSERT_TRUE(r.ok()) << r.diagnostic;
    ASSERT_FALSE(dcs.empty());
    EXPECT_EQ(dcs[0].hostName, "dc1." + partner.dns);
    std::vector<dirsvc::DomainControllerInfo> none;
    EXPECT_FALSE(m_server.directory->domainControllers("nowhere.example.test", none).ok());
    EXPECT_TRUE(none.empty());

    // Each case binds as the partner's administrator, either through the domain name or through
    // the controller's host name with a server bind. A wrong password must be refused with invalid
    // credentials.
    struct Case {
        char const* name;
        std::string host;
        bool serverBind;
        std::u16string password;
        int code;
    } const cases[] = {
        {"the domain", partner.dns, false, partner.password, dirsvc::LdapSuccess},
        {"its controller", "dc1." + partner.dns, true, partner.password, dirsvc::LdapSuccess},
        {"a wrong password", partner.dns, false, u"Wrong-Pass-1", dirsvc::LdapInvalidCredentials},
    };
    // Turns the DNS name into a base DN by replacing each dot with ",DC=". For example,
    // DC=corp.example.test becomes DC=corp,DC=example,DC=test; the loop ends because the
    // replacement holds no dot.
    std::string base = "DC=" + partner.dns;
    for (size_t dot; (dot = base.find('.')) != std::string::npos;)
        base.replace(dot, 1, ",DC=");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        dirsvc::Endpoint where;
        where.host = c.host;
        where.serverBind = c.serverBind;
        dirsvc::Credentials who;
        who.kind = dirsvc::Credentials::Kind::Simple;
        who.user = Narrow(partner.admin);
        who.password = Narrow(c.password);
        std::shared_ptr<dirsvc::Connection> connection;
        r = m_server.directory->connect(where, who, connection);
        ASSERT_EQ(r.code, c.code) << r.diagnostic;
        // Only a successful bind goes on. Whichever name was used, the connection must land on the
        // partner's controller, compared without regard to case.
        if (!r.ok()) continue;
        EXPECT_TRUE(AsciiIEquals(connection->serverHost(), "dc1." + partner.dns))
            << connection->serverHost();
        // Searching under the partner's base shows that the connection reads the trusted forest,
        // finding its known user under CN=Users.
        dirsvc::SearchRequest find;
        find.base = base;
        find.filter = "(sAMAccountName=" + partner.user + ")";
        find.attributes = {"userPrincipalName"};
        dirsvc::SearchResult found;
        ASSERT_TRUE(connection->search(find, found).ok());
        ASSERT_EQ(found.entries.size(), 1u);
        EXPECT_EQ(found.entries[0].dn, "CN=Paula Park,CN=Users," + base);
    }
}

// Each test runs once per server kind and is named by the parameter.
INSTANTIATE_TEST_SUITE_P(Servers, Forest, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
