// The system information and password checks of a machine, on the demo world and joined to a
// real domain. A joined machine finds its domain's KDC by itself, with no Kerberos
// configuration on the machine, as joined Linux machines do.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

// `orvctl info` names the forest (its root domain), the site and the domain's short name.
void ExpectInfoNames(std::filesystem::path const& dir, std::string const& forest,
                     std::string const& shortName) {
    Outcome o = RunOrvctl(dir, {"info"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    for (std::string const& line :
         {forest + " : forest DNS", std::string("Default-First-Site-Name : site name"),
          shortName + " : domain short name"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
}

TEST(OrvctlInfo, NamesTheForestTheSiteAndTheDomainsShortName) {
    TempState state;
    ExpectInfoNames(state.Root(), "corp.example.test", "CORP");
}

// No KRB5_CONFIG while it lives (and this machine has no /etc/krb5.conf realm for the domain).
class NoKerberosConfiguration {
public:
    NoKerberosConfiguration() {
        if (char const* v = std::getenv("KRB5_CONFIG")) m_old = v;
        unsetenv("KRB5_CONFIG");
    }
    ~NoKerberosConfiguration() {
        if (m_old) setenv("KRB5_CONFIG", m_old->c_str(), 1);
    }
    NoKerberosConfiguration(NoKerberosConfiguration const&) = delete;
    NoKerberosConfiguration& operator=(NoKerberosConfiguration const&) = delete;

private:
    std::optional<std::string> m_old;
};

TEST(OrvctlJoined, FindsTheDomainsKdcAndNamesTheForestSiteAndShortName) {
    if (Env("ORV_TEST_LDAP_URI").empty()) GTEST_SKIP() << "no test controller (ORV_TEST_*)";
    TempState state;
    NoKerberosConfiguration none;
    std::string const domain = Env("ORV_TEST_DNS_DOMAIN"), admin = Env("ORV_TEST_ADMIN_UPN");
    std::string const password = Env("ORV_TEST_ADMIN_PASSWORD");
    std::string const computer = "T" + std::to_string(getpid() % 100000);
    RunOrvctlSteps(
        state.Root(),
        {
            {{"join", Env("ORV_TEST_LDAP_URI"), "--domain", domain, "--user", admin, "--ca-cert",
              Env("ORV_TEST_LDAP_CACERT"), "--computer-name", computer, "--password-fd", "FD"},
             {password},
             0,
             ""},
            {{"auth", admin, "--password-fd", "FD"}, {password}, 0, "authenticated"},
            {{"auth", admin, "--password-fd", "FD"}, {"Wrong-Pass-17"}, 1, "refused"},
        });
    ExpectInfoNames(state.Root(), domain, Env("ORV_TEST_NETBIOS_DOMAIN"));
}

// A join that fails at its last step, the commit of its files, takes away the account it made:
// the machine's next join needs no consent to reuse an account nobody knows the password of.
TEST(OrvctlJoined, AJoinThatFailsLeavesNoAccountBehind) {
    if (Env("ORV_TEST_LDAP_URI").empty()) GTEST_SKIP() << "no test controller (ORV_TEST_*)";
    TempState state;
    std::string const computer = "F" + std::to_string(getpid() % 100000);
    std::vector<std::string> const join = {"join",
                                           Env("ORV_TEST_LDAP_URI"),
                                           "--domain",
                                           Env("ORV_TEST_DNS_DOMAIN"),
                                           "--user",
                                           Env("ORV_TEST_ADMIN_UPN"),
                                           "--ca-cert",
                                           Env("ORV_TEST_LDAP_CACERT"),
                                           "--computer-name",
                                           computer,
                                           "--password-fd",
                                           "FD"};
    // Something in the keytab's place that the commit cannot replace.
    std::filesystem::create_directories(state.State() / "machine.keytab");
    std::filesystem::permissions(state.State(), std::filesystem::perms::owner_all);
    RunOrvctlSteps(state.Root(), {{join, {Env("ORV_TEST_ADMIN_PASSWORD")}, 2, ""}});
    std::filesystem::remove(state.State() / "machine.keytab");
    RunOrvctlSteps(state.Root(), {{join, {Env("ORV_TEST_ADMIN_PASSWORD")}, 0, ""}});
}

} // namespace
