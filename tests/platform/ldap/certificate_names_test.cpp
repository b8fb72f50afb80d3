// A controller found through DNS is connected at the address DNS gave, but its certificate is
// checked against its host name: real controllers' certificates rarely name their address.
#include "platform/ldap/ldap_directory.h"

#include "support/temp_state.h"
#include "support/tls_relay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ldapdir {
namespace {

std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

TEST(CertificateNames, AControllerFoundThroughDnsIsCheckedByItsName) {
    std::string const ip = Env("ORV_TEST_DC_IP");
    std::string const host = Env("ORV_TEST_DC_FQDN");
    if (Env("ORV_TEST_LDAP_URI").empty() || ip.empty() || host.empty())
        GTEST_SKIP() << "needs the test controller (ORV_TEST_LDAP_URI)";
    TempState temp;
    std::string const dir = temp.Tmp().string();
    struct {
        std::string certified; // the one name the certificate carries
        bool accepted;
    } const cases[] = {{host, true}, {"other.example.test", false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.certified);
        ASSERT_TRUE(testsupport::MakeCertificate(dir, c.certified));
        // In front of the controller's LDAPS, with the throwaway certificate.
        testsupport::TlsRelay relay(ip, dir + "/" + c.certified + ".pem",
                                    dir + "/" + c.certified + ".key", ip, 636);
        ASSERT_TRUE(relay.ok());
        LdapOptions options;
        options.url = "ldaps://" + ip + ":" + std::to_string(relay.port());
        options.domainDns = Env("ORV_TEST_DNS_DOMAIN");
        options.caCertFile = dir + "/ca.pem";
        options.dnsServer = ip;
        options.networkTimeoutSeconds = 10;
        options.machineUser = Env("ORV_TEST_ADMIN_UPN");
        options.machinePassword = Env("ORV_TEST_ADMIN_PASSWORD");
        std::string error;
        auto directory = OpenLdapDirectory(options, &error);
        ASSERT_TRUE(directory) << error;
        dirsvc::Endpoint controller;
        controller.host = host;
        controller.serverBind = true;
        std::shared_ptr<dirsvc::Connection> connection;
        dirsvc::Result r = directory->connect(controller, {}, connection);
        EXPECT_EQ(r.ok(), c.accepted) << r.code << " " << r.diagnostic;
        if (!r.ok()) continue;
        dirsvc::SearchRequest root;
        root.scope = dirsvc::Scope::Base;
        root.attributes = {"dnsHostName"};
        dirsvc::SearchResult found;
        EXPECT_TRUE(connection->search(root, found).ok());
    }
}

} // namespace
} // namespace ldapdir
