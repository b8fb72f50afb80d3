// Every process that loads the library uses the directory the join record names, from its
// first directory operation on, without asking for it: a program that only links the library
// tells who it acts as and which computer it is.
#include "joined_machine.h"

#include <orvlib/join.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

namespace behaviour {
namespace {

struct Probe {
    int status = -1;
    std::string out;
};

Probe RunProbe() {
    Probe p;
    FILE* f = popen(ORVLIB_LIBRARY_PROBE " 2>/dev/null", "r");
    if (!f) return p;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        p.out.append(buf, n);
    int status = pclose(f);
    p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return p;
}

constexpr char kDemoMachine[] = "user=CN=orvsvc,CN=Users,DC=corp,DC=example,DC=test\n"
                                "computer=CN=ORVHOST,CN=Computers,DC=corp,DC=example,DC=test\n"
                                "domain=corp.example.test\n";

class JoinedProcess : public ::testing::TestWithParam<std::string> {};

TEST_P(JoinedProcess, AnswersFromTheJoinedDirectoryWithoutBeingAsked) {
    if (GetParam() == "embedded") {
        TempState fresh;
        Probe p = RunProbe();
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out, kDemoMachine);
        return;
    }
    if (Env("ORV_TEST_LDAP_URI").empty()) GTEST_SKIP() << "no test controller (ORV_TEST_*)";
    static int counter = 0;
    JoinedMachine machine("P" + std::to_string(getpid() % 100000) + "X" +
                          std::to_string(++counter));
    std::string message;
    ASSERT_EQ(machine.Join(0, &message), 0) << message;
    Probe p = RunProbe();
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "user=" + Env("ORV_TEST_ADMIN_DN") + "\ncomputer=" + machine.Dn() +
                         "\ndomain=" + Env("ORV_TEST_DNS_DOMAIN") + "\n");

    char text[256];
    ASSERT_EQ(orvlib_leave_domain(text, sizeof text), 0) << text;
    p = RunProbe();
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, kDemoMachine);
}

INSTANTIATE_TEST_SUITE_P(Servers, JoinedProcess, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
