// Joining a real domain: the bind is proved before anything is recorded, the password is
// kept sealed, and the recorded directory opens bound as the joined account.
#include "fixture.h"

#include "platform/wiring/join_record.h"

#include <orvlib/join.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace behaviour {
namespace {

class Join : public OnServer {
protected:
    void SetUp() override {
        if (GetParam() != "samba") GTEST_SKIP() << "joining needs a real controller";
        OnServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        char dir[] = "/tmp/orvlib-join.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        m_home = dir;
        char const* old = std::getenv("ORVLIB_HOME");
        m_oldHome = old ? old : "";
        setenv("ORVLIB_HOME", m_home.c_str(), 1);
    }
    void TearDown() override {
        if (m_home.empty()) return OnServer::TearDown();
        if (m_oldHome.empty())
            unsetenv("ORVLIB_HOME");
        else
            setenv("ORVLIB_HOME", m_oldHome.c_str(), 1);
        std::filesystem::remove_all(m_home);
        OnServer::TearDown();
    }
    static std::string Env(char const* name) { return std::getenv(name) ? std::getenv(name) : ""; }

    std::string m_home, m_oldHome;
};

TEST_P(Join, RecordsTheDomainOnlyAfterABind) {
    std::string url = Env("ORV_TEST_LDAP_URI"), domain = Env("ORV_TEST_DNS_DOMAIN");
    std::string user = Env("ORV_TEST_ADMIN_UPN"), password = Env("ORV_TEST_ADMIN_PASSWORD");
    std::string ca = Env("ORV_TEST_LDAP_CACERT");
    char message[512];

    EXPECT_EQ(orvlib_join_domain(url.c_str(), domain.c_str(), user.c_str(), "wrong-Passw0rd",
                                 ca.c_str(), message, sizeof message),
              1326)
        << message;
    std::optional<wiring::JoinRecordData> record;
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    EXPECT_FALSE(record);

    ASSERT_EQ(orvlib_join_domain(url.c_str(), domain.c_str(), user.c_str(), password.c_str(),
                                 ca.c_str(), message, sizeof message),
              0)
        << message;
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->url, url);
    EXPECT_EQ(record->password, password);
    // Sealed at rest: the store never holds the password as written.
    std::string bytes;
    if (FILE* f = std::fopen((m_home + "/machine.db").c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.append(buf, n);
        std::fclose(f);
    }
    EXPECT_EQ(bytes.find(password), std::string::npos);

    std::string error;
    auto directory = wiring::OpenJoinedDirectory(&error);
    ASSERT_TRUE(directory) << error;
    std::shared_ptr<dirsvc::Connection> c;
    dirsvc::Result bound = directory->connect({}, dirsvc::Credentials{}, c);
    ASSERT_TRUE(bound.ok()) << bound.diagnostic;
    EXPECT_EQ(c->serverHost(), Env("ORV_TEST_DC_FQDN"));

    ASSERT_EQ(orvlib_leave_domain(message, sizeof message), 0) << message;
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    EXPECT_FALSE(record);
}

// Other domains' controllers are asked of the DNS server the record names, else of the
// joined controller (which serves DNS for the domains it trusts).
TEST_P(Join, TheRecordNamesTheDnsServerAskedForOtherDomains) {
    if (Env("ORV_TEST_PARTNER_DNS_DOMAIN").empty())
        GTEST_SKIP() << "no partner forest (test-dc TEST_DC_PARTNER_IP)";
    wiring::JoinRecordData record;
    record.url = Env("ORV_TEST_LDAP_URI");
    record.domain = Env("ORV_TEST_DNS_DOMAIN");
    record.account = Env("ORV_TEST_ADMIN_UPN");
    record.password = Env("ORV_TEST_ADMIN_PASSWORD");
    struct {
        std::string dnsServer;
        bool found;
    } const cases[] = {
        {"", true},           // the controller
        {"127.0.0.9", false}, // nothing answers there
        {Env("ORV_TEST_PARTNER_DNS_SERVER"), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dnsServer);
        record.dnsServer = c.dnsServer;
        ASSERT_EQ(wiring::WriteJoinRecord(record), 0u);
        std::string error;
        auto directory = wiring::OpenJoinedDirectory(&error);
        ASSERT_TRUE(directory) << error;
        std::vector<dirsvc::DomainControllerInfo> dcs;
        EXPECT_EQ(directory->domainControllers(Env("ORV_TEST_PARTNER_DNS_DOMAIN"), dcs).ok(),
                  c.found);
    }

    // Not an address: refused, and the record stays as it was.
    record.dnsServer = "dns.corp.example.test";
    EXPECT_EQ(wiring::WriteJoinRecord(record), 87u);
    std::optional<wiring::JoinRecordData> kept;
    ASSERT_EQ(wiring::ReadJoinRecord(kept), 0u);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->dnsServer, Env("ORV_TEST_PARTNER_DNS_SERVER"));
}

INSTANTIATE_TEST_SUITE_P(Servers, Join, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
