// Every network step is bounded: a peer that accepts and never answers (a hung controller, a
// firewall that swallows the traffic) is given up with the timeout code, and a port nobody
// listens on is a server that is down.
#include "platform/ldap/ldap_directory.h"

#include "support/tcp_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ldapdir {
namespace {

// The loopback address this run may use (a developer's own when several work at once).
std::string Loopback() {
    char const* ip = std::getenv("ORV_TEST_DC_IP");
    return ip && *ip ? ip : "127.0.0.1";
}

dirsvc::Result ConnectTo(std::string const& url, dirsvc::Credentials const& who) {
    LdapOptions options;
    options.url = url;
    options.domainDns = "corp.example.test";
    options.networkTimeoutSeconds = 1;
    options.operationTimeoutSeconds = 1;
    options.machineUser = "orvsvc@corp.example.test";
    options.machinePassword = "Never-Answered-41";
    std::string error;
    auto directory = OpenLdapDirectory(options, &error);
    if (!directory) return dirsvc::Result::error(dirsvc::LdapParamError, error);
    std::shared_ptr<dirsvc::Connection> connection;
    return directory->connect({}, who, connection);
}

TEST(Timeouts, APeerThatNeverAnswersIsGivenUp) {
    dirsvc::Credentials user;
    user.kind = dirsvc::Credentials::Kind::Simple;
    user.user = "someone@corp.example.test";
    user.password = "Never-Answered-41";
    struct {
        char const* scheme;
        char const* step;
    } const cases[] = {
        {"ldaps", "the TLS handshake"},
        {"ldap", "the StartTLS request"},
    };
    for (auto const& c : cases) {
        for (dirsvc::Credentials const* who : {&user, static_cast<dirsvc::Credentials*>(nullptr)}) {
            SCOPED_TRACE(std::string(c.step) + (who ? ", a user's bind" : ", the process's"));
            testsupport::TcpProxy silent(Loopback(), "", 0);
            ASSERT_TRUE(silent.ok());
            std::string url =
                std::string(c.scheme) + "://" + Loopback() + ":" + std::to_string(silent.port());
            dirsvc::Result r = ConnectTo(url, who ? *who : dirsvc::Credentials{});
            EXPECT_EQ(r.code, dirsvc::LdapTimeout) << r.diagnostic;
        }
    }
}

TEST(Timeouts, APortNobodyListensOnIsAServerThatIsDown) {
    int port = 0;
    {
        testsupport::TcpProxy gone(Loopback(), "", 0);
        ASSERT_TRUE(gone.ok());
        port = gone.port();
    }
    for (char const* scheme : {"ldaps", "ldap"}) {
        SCOPED_TRACE(scheme);
        std::string url = std::string(scheme) + "://" + Loopback() + ":" + std::to_string(port);
        EXPECT_EQ(ConnectTo(url, dirsvc::Credentials{}).code, dirsvc::LdapServerDown);
    }
}

TEST(Timeouts, ARecordWithoutPositiveTimeoutsIsRefused) {
    for (int bad : {0, -1}) {
        LdapOptions options;
        options.url = "ldaps://" + Loopback();
        options.networkTimeoutSeconds = bad;
        std::string error;
        EXPECT_EQ(OpenLdapDirectory(options, &error), nullptr) << bad;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace ldapdir
