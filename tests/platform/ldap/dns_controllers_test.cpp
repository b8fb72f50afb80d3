// Controllers found through DNS: DNS names them, and each one's rootDSE, read once, says its
// forest, whether it holds the global catalog and its site. A controller that does not answer
// leaves those empty, and the lookup still succeeds.
#include "platform/ldap/ldap_directory.h"

#include "support/tcp_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ldapdir {
namespace {

std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

// A directory joined to another domain, so the test controller's is one found through DNS;
// it reaches other controllers on the port of `port`.
std::shared_ptr<dirsvc::Directory> Elsewhere(int port) {
    LdapOptions options;
    options.url = "ldaps://" + Env("ORV_TEST_DC_IP") + ":" + std::to_string(port);
    options.domainDns = "elsewhere.example.test";
    options.caCertFile = Env("ORV_TEST_LDAP_CACERT");
    options.dnsServer = Env("ORV_TEST_DC_IP");
    options.networkTimeoutSeconds = 1;
    options.machineUser = Env("ORV_TEST_ADMIN_UPN");
    options.machinePassword = Env("ORV_TEST_ADMIN_PASSWORD");
    return OpenLdapDirectory(options);
}

TEST(DnsControllers, TheRootDseFillsWhatDnsDoesNotSay) {
    std::string const ip = Env("ORV_TEST_DC_IP");
    std::string const domain = Env("ORV_TEST_DNS_DOMAIN");
    if (Env("ORV_TEST_LDAP_URI").empty() || ip.empty())
        GTEST_SKIP() << "needs the test controller (ORV_TEST_LDAP_URI)";
    testsupport::TcpProxy relay(ip, ip, 636);
    ASSERT_TRUE(relay.ok());
    auto directory = Elsewhere(relay.port());
    ASSERT_TRUE(directory);
    // Read once: later lookups answer from what was read, even with the controller stalled.
    for (bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "read before" : "first read");
        if (stalled) relay.holdNew(true);
        std::vector<dirsvc::DomainControllerInfo> dcs;
        dirsvc::Result r = directory->domainControllers(domain, dcs);
        ASSERT_TRUE(r.ok()) << r.diagnostic;
        ASSERT_EQ(dcs.size(), 1u);
        EXPECT_EQ(dcs[0].hostName, Env("ORV_TEST_DC_FQDN"));
        EXPECT_EQ(dcs[0].domainDns, domain);
        EXPECT_EQ(dcs[0].forestDns, domain);
        EXPECT_TRUE(dcs[0].globalCatalog);
        EXPECT_EQ(dcs[0].site, "Default-First-Site-Name");
    }

    // A controller that accepts and never answers: DNS's part only.
    testsupport::TcpProxy silent(ip, "", 0);
    ASSERT_TRUE(silent.ok());
    auto unanswered = Elsewhere(silent.port());
    ASSERT_TRUE(unanswered);
    std::vector<dirsvc::DomainControllerInfo> dcs;
    dirsvc::Result r = unanswered->domainControllers(domain, dcs);
    ASSERT_TRUE(r.ok()) << r.diagnostic;
    ASSERT_EQ(dcs.size(), 1u);
    EXPECT_EQ(dcs[0].hostName, Env("ORV_TEST_DC_FQDN"));
    EXPECT_TRUE(dcs[0].forestDns.empty());
    EXPECT_FALSE(dcs[0].globalCatalog);
    EXPECT_TRUE(dcs[0].site.empty());
}

} // namespace
} // namespace ldapdir
