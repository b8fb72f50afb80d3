// Every command exits 0 when done, 1 when the answer is "no", 2 on a usage error or failure
// (and says why); a successful command writes nothing on stderr, where it is not a terminal
// not even its progress line.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<std::string> args;
    int exitCode;
    char const* out; // a part of stdout
};

std::string Joined(std::vector<std::string> const& args) {
    std::string text = "orvctl";
    for (auto const& a : args)
        text += " " + a;
    return text;
}

} // namespace

TEST(OrvctlExitCodes, Table) {
    TempState state;
    char const* corp = "DC=corp,DC=example,DC=test";
    Case const cases[] = {
        {{"version"}, 0, "orvlib "},
        {{}, 0, "System Information"}, // no command: demo
        {{"--help"}, 0, "Usage: orvctl"},
        {{"find", "--help"}, 0, "Usage: orvctl find"},
        {{"find", "CORP\\orvsvc"}, 0, "Account : CORP\\orvsvc"},
        {{"ls", corp, "--recursive"}, 0, "orvsvc\tCN=orvsvc,CN=Users,"},
        {{"find", "CORP\\nosuch"}, 1, ""},
        {{"find", "{00000000-0000-0000-0000-000000000001}"}, 1, ""},
        {{"ls", "DC=nope,DC=example,DC=test"}, 1, ""},
        {{"name", "nosuch"}, 1, ""},
        {{"frob"}, 2, ""},
        {{"find"}, 2, ""},
        {{"find", "a", "b"}, 2, ""},
        {{"name", "x", "--type", "13"}, 2, ""},
        {{"search", corp, "(cn=*)"}, 2, ""}, // no attribute
        {{"ls", corp, "--bogus"}, 2, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        Outcome o = RunOrvctl(state.Root(), c.args);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
        if (c.exitCode == 0) {
            EXPECT_EQ(o.err, "");
        } else if (c.exitCode == 2) {
            EXPECT_NE(o.err, "") << "a usage error or failure says why";
        }
    }
}

// An option that names something, given empty, is a usage error that changes nothing: it
// never falls back to the default it stands in for (delete --as "" ran as the process).
TEST(OrvctlExitCodes, EmptyNamesAreUsageErrors) {
    TempState state;
    std::string const corp = "DC=corp,DC=example,DC=test";
    std::string const ou = "OU=Keep," + corp;
    ASSERT_EQ(RunOrvctl(state.Root(), {"add", "ou", corp, "Keep"}).exitCode, 0);
    std::vector<std::string> const cases[] = {
        {"delete", ou, "--as", ""},
        {"delete", ou, "--tree", "--as", ""},
        {"delete", ""},
        {"ls", corp, "--class", ""},
        {"search", corp, "(cn=*)", "cn", "--sort", ""},
        {"add", "group", corp, "G1", "--account", ""},
        {"join", "ldap://127.0.0.1", "--domain", "", "--user", "admin"},
        {"join", "ldap://127.0.0.1", "--domain", "corp.example.test", "--user", ""},
        {"local", "is-admin", "someone", "--group", ""},
    };
    for (auto const& args : cases) {
        SCOPED_TRACE(Joined(args));
        Outcome o = RunOrvctl(state.Root(), args);
        EXPECT_EQ(o.exitCode, 2) << o.out;
        EXPECT_NE(o.err.find("empty"), std::string::npos) << o.err;
    }
    EXPECT_EQ(RunOrvctl(state.Root(), {"ls", ou}).exitCode, 0) << "the unit is still there";
    // Free text may be empty.
    EXPECT_EQ(RunOrvctl(state.Root(), {"add", "ou", corp, "Blank", "--description", ""}).exitCode,
              0);
}
