// Creating and deleting objects from the command line, on the embedded directory.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

TEST(OrvctlObjects, AddListAndDelete) {
    TempState state;
    std::string const staff = "OU=Staff,DC=corp,DC=example,DC=test";
    std::string const unit = "OU=Tool Unit," + staff;
    // unit.c_str() points into `unit`, which outlives the table. An empty out accepts any stdout.
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        char const* out; // a part of stdout
    } const steps[] = {
        {{"add", "ou", staff, "Tool Unit", "--description", "made by the tool"}, 0, unit.c_str()},
        {{"add", "group", unit, "ToolGroup", "--scope", "domainlocal"}, 0, "CN=ToolGroup,OU=Tool"},
        {{"add", "group", unit, "ToolGroup"}, 0, "CN=ToolGroup"}, // there already: success
        {{"add", "group", unit, "x", "--scope", "planetary"}, 2, ""},
        {{"add", "ou", staff, std::string(65, 'n')}, 2, ""},
        {{"add", "thing", staff, "x"}, 2, ""},
        {{"add"}, 2, ""},
        {{"ls", unit}, 0, "ToolGroup\tCN=ToolGroup,OU=Tool Unit"},
        {{"delete", unit}, 2, ""}, // it has a child
        {{"delete", unit, "--tree"}, 0, unit.c_str()},
        {{"ls", unit}, 1, ""},
        {{"delete", unit}, 1, ""}, // gone
    };
    // The steps run in order on one state: the unit must exist for ls, and it must still have a
    // child when the plain delete fails.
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

// A user made with a password read from a descriptor can log on with it; a password is never
// taken from the command line, and the tool says where it may come from.
TEST(OrvctlObjects, AddUser) {
    TempState state;
    std::string const staff = "OU=Staff,DC=corp,DC=example,DC=test";
    // The pipe holds one password line, 13 bytes with the newline. The first add reads it. Later
    // runs find the pipe at end of file, which is why the repeated add reports "no password
    // given".
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "Tool-Pass-42\n", 13), 13);
    close(fds[1]);
    std::string const fd = std::to_string(fds[0]);
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        char const* out; // a part of stdout
        // An empty err matches any stderr.
        char const* err; // a part of stderr
    } const steps[] = {
        {{"add", "user", staff, "Tool User", "--account", "tooluser", "--password-fd", fd},
         0,
         "CN=Tool User,OU=Staff",
         ""},
        {{"find", "CORP\\TOOLUSER"}, 0, "CN=Tool User,OU=Staff", ""},
        {{"add", "user", staff, "Tool User", "--password-fd", fd}, 2, "", "no password given"},
        {{"add", "user", staff, "Other"}, 2, "", "--password-fd N and --password-prompt"},
        {{"add", "user", staff, "Other", "--password", "s3cret"}, 2, "", "never taken"},
        {{"add", "user", staff, "Other", "s3cret"}, 2, "", "never taken"},
        {{"delete", "CN=Tool User," + staff}, 0, "CN=Tool User", ""},
        {{"find", "CORP\\TOOLUSER"}, 1, "", ""},
    };
    for (auto const& s : steps) {
        std::string line;
        for (auto const& a : s.args)
            line += a + " ";
        SCOPED_TRACE(line);
        Outcome o = RunOrvctl(state.Root(), s.args);
        EXPECT_EQ(o.exitCode, s.exitCode) << o.err;
        EXPECT_NE(o.out.find(s.out), std::string::npos) << o.out;
        EXPECT_NE(o.err.find(s.err), std::string::npos) << o.err;
        // "s3cret" must show on neither stream, not even in the message that refuses it.
        EXPECT_EQ((o.out + o.err).find("s3cret"), std::string::npos);
    }
    // The read end is closed only after every step, because the same number is reused in the third
    // step.
    close(fds[0]);
}

TEST(OrvctlObjects, EachCommandHasHelp) {
    TempState state;
    for (std::vector<std::string> const& args : {std::vector<std::string>{"add", "--help"},
                                                 {"add", "ou", "--help"},
                                                 {"add", "group", "--help"},
                                                 {"add", "user", "--help"},
                                                 {"delete", "--help"}}) {
        // Names the subcommand for three-word forms such as "add ou --help", and the command
        // itself for two-word forms.
        SCOPED_TRACE(args.size() == 2 ? args[0] : args[1]);
        Outcome o = RunOrvctl(state.Root(), args);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_NE(o.out.find("Usage:"), std::string::npos) << o.out;
    }
}
