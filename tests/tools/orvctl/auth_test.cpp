// Authentication, passwords and account state from the command line, on the demo world:
// exit 0 for yes and done, 1 for refused, disabled or not found, 2 for usage and failures;
// passwords only from descriptors, never shown (except a generated one, the command's product).
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

constexpr char kAlice[] = "CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test";
constexpr char kNobody[] = "CN=Nobody,OU=Staff,DC=corp,DC=example,DC=test";

// Four spellings of the same account all authenticate. A wrong password and an unknown user both
// give 1. A doubled @, no password source, two sources at once, or a password on the command line
// give 2. Each step's second field holds one string per FD argument, in the order given.
TEST(OrvctlAuth, ChecksPasswordsInEveryNameForm) {
    TempState state;
    RunOrvctlSteps(
        state.Root(),
        {
            {{"auth", "alice", "--password-fd", "FD"}, {"Alice-Pass-1"}, 0, "authenticated"},
            {{"auth", "CORP\\alice", "--password-fd", "FD"}, {"Alice-Pass-1"}, 0, ""},
            {{"auth", "alice@corp.example.test", "--password-fd", "FD"}, {"Alice-Pass-1"}, 0, ""},
            {{"auth", "alice", "--domain", "corp.example.test", "--password-fd", "FD"},
             {"Alice-Pass-1"},
             0,
             ""},
            {{"auth", "alice", "--password-fd", "FD"}, {"Wrong-Pass-1"}, 1, "refused"},
            {{"auth", "nobody", "--password-fd", "FD"}, {"Alice-Pass-1"}, 1, "refused"},
            {{"auth", "a@b@corp.example.test", "--password-fd", "FD"}, {"Alice-Pass-1"}, 2, ""},
            {{"auth", "alice"}, {}, 2, ""},
            {{"auth", "alice", "--password-prompt", "--password-fd", "FD"}, {"x"}, 2, ""},
            {{"auth", "alice", "--password", "Alice-Pass-1"}, {}, 2, ""},
            {{"auth", "alice", "Alice-Pass-1"}, {}, 2, ""},
        });
}

// Order matters here. After the change only Alice-Pass-2 works, and a second change that gives the
// old password fails with 2, not 1. A change without a new-password descriptor is a usage error. A
// reset needs no old password and is then the one that authenticates, while a reset of a missing
// account gives 1.
TEST(OrvctlAuth, ChangesAndResetsPasswords) {
    TempState state;
    RunOrvctlSteps(
        state.Root(),
        {
            {{"password", "change", kAlice, "--old-password-fd", "FD", "--new-password-fd", "FD"},
             {"Alice-Pass-1", "Alice-Pass-2"},
             0,
             "changed"},
            {{"auth", "alice", "--password-fd", "FD"}, {"Alice-Pass-2"}, 0, ""},
            {{"auth", "alice", "--password-fd", "FD"}, {"Alice-Pass-1"}, 1, ""},
            // The old password is not hers any more.
            {{"password", "change", kAlice, "--old-password-fd", "FD", "--new-password-fd", "FD"},
             {"Alice-Pass-1", "Alice-Pass-3"},
             2,
             ""},
            {{"password", "change", kAlice, "--old-password-fd", "FD"}, {"Alice-Pass-2"}, 2, ""},
            {{"password", "reset", kAlice, "--password-fd", "FD"}, {"Alice-Pass-4"}, 0, "changed"},
            {{"auth", "alice", "--password-fd", "FD"}, {"Alice-Pass-4"}, 0, ""},
            {{"password", "reset", kNobody, "--password-fd", "FD"}, {"Alice-Pass-5"}, 1, ""},
            {{"password", "reset", kAlice}, {}, 2, ""},
            {{"password", "reset", kAlice, "--password-prompt", "--password-fd", "FD"},
             {"Alice-Pass-5"},
             2,
             ""},
            {{"password", "reset", kAlice, "--password", "Alice-Pass-5"}, {}, 2, ""},
            {{"password"}, {}, 2, ""},
        });
}

// 65 bytes of output means 64 characters plus the trailing newline. A repeat across the three runs
// makes the set insertion return false.
TEST(OrvctlAuth, GeneratesADifferentPasswordEachTime) {
    TempState state;
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        Outcome o = RunOrvctl(state.Root(), {"password", "generate"});
        EXPECT_EQ(o.exitCode, 0) << o.err;
        ASSERT_EQ(o.out.size(), 65u) << o.out;
        EXPECT_EQ(o.out.back(), '\n');
        EXPECT_TRUE(seen.insert(o.out).second);
    }
}

// While Alice is disabled, status answers 1 in both text and JSON, and authentication is refused
// until enable. An unknown account gives 1, an unknown subcommand gives 2, and describe needs both
// a DN and its text.
TEST(OrvctlAuth, DisablesEnablesAndDescribesAccounts) {
    TempState state;
    RunOrvctlSteps(state.Root(),
                   {
                       {{"account", "status", kAlice}, {}, 0, "enabled"},
                       {{"account", "disable", kAlice}, {}, 0, "disabled"},
                       {{"account", "status", kAlice}, {}, 1, "disabled"},
                       {{"account", "status", kAlice, "--json"}, {}, 1, "\"enabled\":false"},
                       {{"auth", "alice", "--password-fd", "FD"}, {"Alice-Pass-1"}, 1, "refused"},
                       {{"account", "enable", kAlice}, {}, 0, "enabled"},
                       {{"account", "status", kAlice, "--json"}, {}, 0, "\"enabled\":true"},
                       {{"auth", "alice", "--password-fd", "FD"}, {"Alice-Pass-1"}, 0, ""},
                       {{"account", "status", kNobody}, {}, 1, ""},
                       {{"account", "disable", kNobody}, {}, 1, ""},
                       {{"account", "frob", kAlice}, {}, 2, ""},
                       {{"describe", kAlice, "Night shift"}, {}, 0, "described"},
                       {{"describe", kNobody, "Night shift"}, {}, 1, ""},
                       {{"describe", kAlice}, {}, 2, ""},
                   });
}

// Each command path, with --help appended, must exit 0 and print "Usage: " followed by exactly the
// words used to call it.
TEST(OrvctlAuth, EveryCommandHasHelp) {
    TempState state;
    std::vector<std::vector<std::string>> const commands = {
        {"auth"},
        {"password"},
        {"password", "change"},
        {"password", "reset"},
        {"password", "generate"},
        {"account"},
        {"account", "enable"},
        {"account", "disable"},
        {"account", "status"},
        {"describe"},
    };
    // args is taken by value, so push_back leaves the table unchanged.
    for (auto args : commands) {
        std::string name = "orvctl";
        for (auto const& a : args)
            name += " " + a;
        SCOPED_TRACE(name);
        args.push_back("--help");
        Outcome o = RunOrvctl(state.Root(), args);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_NE(o.out.find("Usage: " + name), std::string::npos) << o.out;
    }
}

} // namespace
