// Creating and deleting objects from the command line, on the embedded directory.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(OrvctlObjects, AddListAndDelete) {
    TempState state;
    std::string const staff = "OU=Staff,DC=corp,DC=example,DC=test";
    std::string const unit = "OU=Tool Unit," + staff;
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        char const* out; // a part of stdout
    } const steps[] = {
        {{"add-ou", staff, "Tool Unit", "--description", "made by the tool"}, 0, unit.c_str()},
        {{"add-group", unit, "ToolGroup", "--scope", "domain-local"}, 0, "CN=ToolGroup,OU=Tool"},
        {{"add-group", unit, "ToolGroup"}, 0, "CN=ToolGroup"}, // there already: success
        {{"add-group", unit, "x", "--scope", "planetary"}, 2, ""},
        {{"add-ou", staff, std::string(65, 'n')}, 2, ""},
        {{"ls", unit}, 0, "ToolGroup\tCN=ToolGroup,OU=Tool Unit"},
        {{"rm", unit}, 2, ""}, // it has a child
        {{"rm", unit, "--tree"}, 0, unit.c_str()},
        {{"ls", unit}, 1, ""},
        {{"rm", unit}, 1, ""}, // gone
    };
    for (auto const& s : steps) {
        std::string line;
        for (auto const& a : s.args)
            line += a + " ";
        SCOPED_TRACE(line);
        Outcome o = RunOrvctl(state.Root(), s.args);
        EXPECT_EQ(o.exitCode, s.exitCode) << o.err;
        EXPECT_NE(o.out.find(s.out), std::string::npos) << o.out;
    }
}
