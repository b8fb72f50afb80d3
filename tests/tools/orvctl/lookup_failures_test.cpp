// find and user tell an object that is not there (exit 1) from a lookup that could not be
// made (exit 2, saying why): a damaged store, a controller nobody reaches, a refused bind.
#include "orvctl_process.h"
#include "support/tcp_proxy.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

// Each name through each command: every run ends with `exitCode`, and a failure says why.
void ExpectLookups(std::filesystem::path const& dir, std::vector<std::string> const& names,
                   int exitCode, char const* state,
                   std::vector<char const*> const& commands = {"find", "user"}) {
    for (char const* command : commands) {
        for (std::string const& name : names) {
            SCOPED_TRACE(std::string(state) + ": orvctl " + command + " " + name);
            Outcome o = RunOrvctl(dir, {command, name});
            EXPECT_EQ(o.exitCode, exitCode) << o.err;
            if (exitCode == 2) {
                EXPECT_NE(o.err, "") << "a failure says why";
            }
        }
    }
}

TEST(OrvctlLookupFailures, ADamagedStoreIsAFailureNotAnAbsentObject) {
    TempState state;
    std::string const base = "DC=corp,DC=example,DC=test";
    std::vector<std::string> const absent = {"CORP\\nosuch", "nosuch@corp.example.test",
                                             "CN=Nosuch,CN=Users," + base,
                                             "00000000-0000-0000-0000-000000000001"};
    ExpectLookups(state.Root(), absent, 1, "a sound store");
    // A domain nobody knows names no account: not a namesake in the current domain, and not
    // an outage.
    ExpectLookups(state.Root(), {"NOSUCH\\alice", "alice@nosuch.example.test"}, 1,
                  "an unknown domain");

    // The store was in use: emptied, it is damage, never an empty directory.
    std::filesystem::resize_file(state.State() / "directory.db", 0);
    std::vector<std::string> all = absent;
    all.insert(all.end(), {"CORP\\alice", "alice@corp.example.test", "alice",
                           "CN=Alice Archer,OU=Staff," + base});
    ExpectLookups(state.Root(), all, 2, "a damaged store");
}

// On the test controller: joined through a relay that then goes away, and joined as an account
// whose password then changes under the join.
TEST(OrvctlLookupFailures, AnUnreachableControllerOrARefusedBindIsAFailure) {
    if (Env("ORV_TEST_LDAP_URI").empty()) GTEST_SKIP() << "no test controller (ORV_TEST_*)";
    TempState state;
    std::string const ip = Env("ORV_TEST_DC_IP"), domain = Env("ORV_TEST_DNS_DOMAIN");
    std::string const base = Env("ORV_TEST_BASE_DN"), netbios = Env("ORV_TEST_NETBIOS_DOMAIN");
    std::string const tag = std::to_string(getpid() % 100000);
    std::string const account = "lk" + tag, dn = "CN=" + account + ",CN=Users," + base;
    std::string const first = "First-Pass-17" + tag, second = "Second-Pass-17" + tag;
    std::vector<std::string> const names = {netbios + "\\" + account, account + "@" + domain, dn};
    std::vector<std::string> const absent = {netbios + "\\nosuch" + tag,
                                             "CN=nosuch" + tag + ",CN=Users," + base};
    auto join = [&](std::string const& url, std::string const& user, std::string const& computer,
                    std::string const& password) {
        return OrvctlStep{{"join", url, "--domain", domain, "--user", user, "--ca-cert",
                           Env("ORV_TEST_LDAP_CACERT"), "--computer-name", computer,
                           "--password-fd", "FD"},
                          {password},
                          0,
                          ""};
    };

    {
        testsupport::TcpProxy relay(ip, ip, 636);
        ASSERT_TRUE(relay.ok());
        std::string const url = "ldaps://" + ip + ":" + std::to_string(relay.port());
        RunOrvctlSteps(
            state.Root(),
            {join(url, Env("ORV_TEST_ADMIN_UPN"), "LA" + tag, Env("ORV_TEST_ADMIN_PASSWORD")),
             {{"add", "user", "CN=Users," + base, account, "--password-fd", "FD"}, {first}, 0, ""},
             // The account joins machines of its own below.
             {{"member", "add", "CN=Domain Admins,CN=Users," + base, dn}, {}, 0, ""}});
        ASSERT_FALSE(::testing::Test::HasFailure());
        ExpectLookups(state.Root(), names, 0, "joined");
        ExpectLookups(state.Root(), absent, 1, "joined");
    }
    // find may still answer from the global catalog, which listens on a port of its own.
    ExpectLookups(state.Root(), names, 2, "the controller gone", {"user"});

    RunOrvctlSteps(state.Root(),
                   {join(Env("ORV_TEST_LDAP_URI"), account + "@" + domain, "LB" + tag, first),
                    {{"password", "reset", dn, "--password-fd", "FD"}, {second}, 0, ""}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ExpectLookups(state.Root(), names, 2, "the join's password changed");
    ExpectLookups(state.Root(), absent, 2, "the join's password changed");
}

} // namespace
