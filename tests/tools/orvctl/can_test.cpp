// The product's question from the command line, on the embedded demo world: yes with the
// group path that grants it, no, the user not found, and usage errors.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// kAcme lies two units below kRoot and exists only after the tree add steps in the test.
std::string const kRoot = "OU=Velcor_Tesk,DC=corp,DC=example,DC=test";
std::string const kEast = "OU=East," + kRoot;
std::string const kAcme = "OU=acme," + kEast;
std::string const kAlice = "CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test";

} // namespace

// Alice is refused until she joins East_Config, a group in the East unit, and the yes then names
// that group. The CORP\alice form gets no for setup, an unknown user gives 1 and an unknown action
// gives 2.
TEST(OrvctlCan, AnswersWithTheGroupPath) {
    TempState state;
    std::string const facilityConfig = "CN=East_Config," + kEast;
    RunOrvctlCases(state.Root(),
                   {
                       {{"tree", "add", "DC=corp,DC=example,DC=test"}, 0, ""},
                       {{"tree", "add", kRoot, "East"}, 0, ""},
                       {{"tree", "add", kEast, "acme"}, 0, ""},
                       {{"can", kAlice, "configure", kAcme}, 1, "no\tnot a member"},
                       {{"member", "add", facilityConfig, kAlice}, 0, ""},
                       {{"can", kAlice, "configure", kAcme}, 0, "yes\t" + facilityConfig + "\n"},
                       {{"can", "CORP\\alice", "setup", kAcme}, 1, "no\tnot a member"},
                       {{"can", "CORP\\nobody", "setup", kAcme}, 1, ""},
                       {{"can", kAlice, "delete", kAcme}, 2, ""},
                       {{"can", "--help"}, 0, "Usage:"},
                   });
    // Runs after the table, so Alice's membership still holds and the JSON path starts at the
    // group that grants it.
    Outcome json = RunOrvctl(state.Root(), {"can", kAlice, "configure", kAcme, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    auto answer = nlohmann::json::parse(json.out);
    EXPECT_EQ(answer["allowed"], true);
    EXPECT_EQ(answer["reason"], "group");
    ASSERT_FALSE(answer["path"].empty());
    EXPECT_EQ(answer["path"][0], facilityConfig);
}
