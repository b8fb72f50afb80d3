// orvctl local and registry on a fresh state directory (the embedded demo world, ORVHOST
// joined to CORP): local accounts, group members one domain group deep, rights, SIDs, logons
// and the exit codes of each.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <unistd.h>
#include <vector>

using json = nlohmann::ordered_json;

namespace {

// Runs orvctl with `password` on a pipe given as --password-fd.
Outcome WithPassword(TempState const& state, std::vector<std::string> args,
                     std::string const& password) {
    // The read end has no close-on-exec flag, so orvctl inherits it through fork and execve and
    // can read it by the number passed below.
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::string line = password + "\n";
    // The whole line is written before orvctl starts, and closing the write end lets orvctl see
    // end of file after it. If pipe or write fails, the empty Outcome has exitCode -1, which fails
    // the callers' exit checks.
    if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    close(fds[1]);
    args.push_back("--password-fd");
    args.push_back(std::to_string(fds[0]));
    Outcome o = RunOrvctl(state.Root(), args);
    // The test closes its own copy of the read end only once the child has ended.
    close(fds[0]);
    return o;
}

} // namespace

TEST(OrvctlLocal, AccountsAreMadeListedAndLoggedOn) {
    TempState state;
    Outcome add = WithPassword(state, {"local", "user", "add", "ann"}, "Ann-Pass-1");
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // Local names are compared without regard to case: "ANN" collides with "ann", so this second
    // add fails with 1.
    EXPECT_EQ(WithPassword(state, {"local", "user", "add", "ANN"}, "x").exitCode, 1);
    EXPECT_EQ(WithPassword(state, {"local", "logon", "ann"}, "Ann-Pass-1").exitCode, 0);
    // A wrong password exits with 1 and says "refused" on stdout.
    Outcome refused = WithPassword(state, {"local", "logon", "ann"}, "wrong");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("refused"), std::string::npos);

    // These rows share one state and run in order. Adding a member a second time and removing one
    // that is not there both succeed with 0. An unknown domain account or group gives 1. A
    // password on the command line or missing arguments give 2. alice is a member of Operators
    // only through CORP/StaffGlobal, and --group makes Operators the group that is-admin asks
    // about.
    RunOrvctlCases(state.Root(),
                   {
                       {{"local", "group", "add", "Operators"}, 0, "added"},
                       {{"local", "group", "add", "operators"}, 1, ""},
                       {{"local", "member", "add", "Operators", "ann"}, 0, "added"},
                       {{"local", "member", "add", "Operators", "ann"}, 0, "added"},
                       {{"local", "member", "add", "Operators", "CORP/StaffGlobal"}, 0, ""},
                       {{"local", "member", "add", "Operators", "CORP/nosuch"}, 1, ""},
                       {{"local", "member", "add", "NoGroup", "ann"}, 1, ""},
                       {{"local", "member", "remove", "Operators", "CORP/bob"}, 0, "removed"},
                       {{"local", "is-member", "Operators", "ann"}, 0, "yes"},
                       {{"local", "is-member", "Operators", "CORP/alice"}, 0, "yes"},
                       {{"local", "is-member", "Users", "CORP/alice"}, 1, "no"},
                       {{"local", "sid", "BUILTIN\\Administrators"}, 0, "S-1-5-32-544"},
                       {{"local", "sid", "CORP\\nosuch"}, 1, ""},
                       {{"local", "admins-name"}, 0, "Administrators"},
                       {{"local", "is-admin", "ann"}, 1, "no"},
                       {{"local", "is-admin", "ANN", "--group", "Operators"}, 0, "yes"},
                       {{"local", "user", "delete", "nobody"}, 1, ""},
                       {{"local", "group", "delete", "Administrators"}, 1, ""},
                       {{"local", "user", "add", "bob", "--password", "x"}, 2, ""},
                       {{"local"}, 2, ""},
                       {{"local", "member", "add", "Operators"}, 2, ""},
                       {{"local", "is-member", "--help"}, 0, "Usage:"},
                       {{"registry", "grant", "--help"}, 0, "Usage:"},
                   });

    // The Operators group is looked up by name in the listing of every local group, and it must
    // belong to ORVHOST.
    Outcome groups = RunOrvctl(state.Root(), {"local", "groups", "--json"});
    ASSERT_EQ(groups.exitCode, 0) << groups.err;
    json const list = json::parse(groups.out);
    std::vector<std::string> operators;
    for (auto const& g : list)
        if (g["name"] == "Operators") {
            EXPECT_EQ(g["domain"], "ORVHOST");
            // Members keep the order in which they were added. A domain member added as
            // "CORP/StaffGlobal" is listed as "CORP\StaffGlobal".
            for (auto const& m : g["members"])
                operators.push_back(m["name"]);
        }
    // Only two entries: the repeated add of ann did not list her twice.
    EXPECT_EQ(operators, (std::vector<std::string>{"ann", "CORP\\StaffGlobal"}));

    // After the delete, the password that worked before is refused, with exit 1.
    EXPECT_EQ(RunOrvctl(state.Root(), {"local", "user", "delete", "ann"}).exitCode, 0);
    EXPECT_EQ(WithPassword(state, {"local", "logon", "ann"}, "Ann-Pass-1").exitCode, 1);
}

TEST(OrvctlLocal, NestingIsFollowedOneDomainGroupDeep) {
    TempState state;
    // PartnerAccess holds StaffGlobal, which holds alice: two groups deep.
    RunOrvctlCases(state.Root(),
                   {
                       {{"local", "member", "add", "Users", "CORP/PartnerAccess"}, 0, ""},
                       {{"local", "is-member", "Users", "CORP/StaffGlobal"}, 0, "yes"},
                       {{"local", "is-member", "Users", "CORP/alice"}, 1, "no"},
                   });
    // With --json, "no" still exits with 1, and it is written as isMember false.
    Outcome o = RunOrvctl(state.Root(), {"local", "is-member", "Users", "CORP/alice", "--json"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(json::parse(o.out)["isMember"], false);
}

TEST(OrvctlLocal, RightsAndRegistryGrants) {
    TempState state;
    // Removing a right is accepted even right after an unrelated add. A misspelt right name is a
    // usage error (2), while an unknown account or registry key is a failed lookup (1).
    RunOrvctlCases(state.Root(),
                   {
                       {{"local", "rights", "CORP\\alice"}, 0, ""},
                       {{"local", "right", "add", "CORP\\alice", "SeServiceLogonRight"}, 0, ""},
                       {{"local", "right", "remove", "CORP\\alice", "SeBatchLogonRight"}, 0, ""},
                       {{"local", "right", "add", "CORP\\nosuch", "SeServiceLogonRight"}, 1, ""},
                       {{"local", "right", "add", "CORP\\alice", "SeNoSuchRight"}, 2, ""},
                       {{"local", "rights", "CORP\\nosuch"}, 1, ""},
                       {{"registry", "grant", "CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test",
                         "MACHINE\\Software\\NoSuchKey"},
                        1,
                        ""},
                   });
    Outcome rights = RunOrvctl(state.Root(), {"local", "rights", "CORP\\alice", "--json"});
    ASSERT_EQ(rights.exitCode, 0) << rights.err;
    // Exactly one right is left after the add and remove above.
    EXPECT_EQ(json::parse(rights.out), json::array({"SeServiceLogonRight"}));
}

// Well-known names resolve before this machine's accounts, so none may take one (nor the
// computer's name): a right given to "Everyone" goes to everyone.
TEST(OrvctlLocal, WellKnownNamesComeFirstAndAreNotTaken) {
    TempState state;
    // The password is given so that the refusal (1) comes from the name and not from a missing
    // password.
    EXPECT_EQ(WithPassword(state, {"local", "user", "add", "Everyone"}, "Pass-1-x").exitCode, 1);
    RunOrvctlCases(state.Root(),
                   {
                       {{"local", "group", "add", "system"}, 1, ""},
                       {{"local", "group", "add", "ORVHOST"}, 1, ""},
                       {{"local", "right", "add", "Everyone", "SeDenyNetworkLogonRight"}, 0, ""},
                       {{"local", "sid", "Everyone"}, 0, "S-1-1-0"},
                   });
    // Asking in lower case finds the right that was granted to "Everyone".
    Outcome rights = RunOrvctl(state.Root(), {"local", "rights", "everyone", "--json"});
    ASSERT_EQ(rights.exitCode, 0) << rights.err;
    EXPECT_EQ(json::parse(rights.out), json::array({"SeDenyNetworkLogonRight"}));
}
