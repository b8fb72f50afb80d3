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
