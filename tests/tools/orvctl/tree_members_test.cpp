// A product unit's group members and the instance's rights on this machine from the command
// line, on the embedded demo world: members named in each form the tool takes, the listing,
// the registry grants and the Administrators group, with the exit codes of each.
#include "orvctl_process.h"
#include "support/key_security.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <string>

namespace {

// kGone is never built, since the layout holds only "East: acme", so it names a unit that does not
// exist; kAlice and kBob are the DNs the user names below resolve to.
std::string const kRoot = "OU=Velcor_Tesk,DC=corp,DC=example,DC=test";
std::string const kEast = "OU=East," + kRoot;
std::string const kAcme = "OU=acme," + kEast;
std::string const kGone = "OU=gone," + kEast;
std::string const kAlice = "CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test";
std::string const kBob = "CN=Bob Baker,OU=Staff,DC=corp,DC=example,DC=test";

// BuildTree asserts inside a void function, so its callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop the test when the build fails.
void BuildTree(TempState const& state) {
    std::string layout = (state.Tmp() / "tree.txt").string();
    std::ofstream(layout) << "East: acme\n";
    Outcome built = RunOrvctl(state.Root(), {"tree", "build", layout});
    ASSERT_EQ(built.exitCode, 0) << built.err;
}

// The DNs the listing gives.
std::set<std::string> Listed(TempState const& state, std::string const& kind) {
    // The --json listing is an array of users; only their dn fields are kept, in a set, so order
    // does not matter.
    Outcome o = RunOrvctl(state.Root(), {"tree", "members", kAcme, "--kind", kind, "--json"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    std::set<std::string> dns;
    for (auto const& user : nlohmann::json::parse(o.out))
        dns.insert(user["dn"].get<std::string>());
    return dns;
}

// The members of the local Administrators group, as JSON text.
std::string Administrators(TempState const& state) {
    Outcome o = RunOrvctl(state.Root(), {"local", "groups", "--json"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // S-1-5-32-544 is the well-known SID of the built-in Administrators group; its members come
    // back as dumped JSON text so before and after can be compared as strings, and an empty string
    // when no such group is listed.
    for (auto const& g : nlohmann::json::parse(o.out))
        if (g["sid"] == "S-1-5-32-544") return g["members"].dump();
    return {};
}

} // namespace

TEST(OrvctlTreeMembers, MembersJoinAndLeaveInEveryNameForm) {
    TempState state;
    ASSERT_NO_FATAL_FAILURE(BuildTree(state));
    std::string const members = "members";
    // Adding someone already there and removing someone not there both exit 0; an unknown user or
    // missing unit exits 1; a facility, the domain, a bad kind, a missing or unknown action or
    // --json with add exit 2.
    RunOrvctlCases(
        state.Root(),
        {
            {{"tree", members, kAcme, "--kind", "config"}, 0, ""},
            {{"tree", members, kAcme, "--kind", "config", "add", "CORP\\alice"},
             0,
             "added\t" + kAlice + "\tCN=East_acme_Config," + kAcme},
            {{"tree", members, kAcme, "--kind", "setup", "add", "CORP/bob"}, 0, kBob},
            {{"tree", members, kAcme, "--kind", "service", "add", "bob@corp.example.test"},
             0,
             kBob},
            {{"tree", members, kAcme, "--kind", "Config", "add", kBob}, 0, kBob},
            {{"tree", members, kAcme, "--kind", "config", "add", "PARTNER\\paula"}, 0, "added"},
            {{"tree", members, kAcme, "--kind", "config"}, 0, "Alice Archer\t" + kAlice},
            // Already there, or not there: done.
            {{"tree", members, kAcme, "--kind", "config", "add", "alice"}, 0, "added"},
            {{"tree", members, kAcme, "--kind", "setup", "remove", "CORP\\alice"}, 0, "removed"},
            {{"tree", members, kAcme, "--kind", "config", "add", "CORP\\nosuch"}, 1, ""},
            {{"tree", members, kGone, "--kind", "config"}, 1, ""},
            {{"tree", members, kGone, "--kind", "config", "add", "alice"}, 1, ""},
            {{"tree", members, kEast, "--kind", "service"}, 2, ""},
            {{"tree", members, "DC=corp,DC=example,DC=test", "--kind", "config"}, 2, ""},
            {{"tree", members, kAcme, "--kind", "bogus"}, 2, ""},
            {{"tree", members, kAcme}, 2, ""},
            {{"tree", members, kAcme, "--kind", "config", "add"}, 2, ""},
            {{"tree", members, kAcme, "--kind", "config", "move", "alice"}, 2, ""},
            {{"tree", members, kAcme, "--kind", "config", "--json", "add", "alice"}, 2, ""},
            {{"tree", members, "--help"}, 0, "Usage:"},
        });
    // Paula lives in the partner domain's Users container, so a config group holds members from
    // another domain too.
    std::string const paula = "CN=Paula Park,CN=Users,DC=partner,DC=example,DC=test";
    EXPECT_EQ(Listed(state, "config"), (std::set<std::string>{kAlice, kBob, paula}));
    EXPECT_EQ(Listed(state, "setup"), std::set<std::string>{kBob});
    EXPECT_EQ(Listed(state, "service"), std::set<std::string>{kBob});

    // Removal takes the same name forms as adding: here a full DN and a slash form.
    RunOrvctlCases(
        state.Root(),
        {
            {{"tree", members, kAcme, "--kind", "config", "remove", kAlice}, 0, ""},
            {{"tree", members, kAcme, "--kind", "config", "remove", "PARTNER/paula"}, 0, ""},
        });
    // Only Bob is left in config, while setup and service still hold him as listed above.
    EXPECT_EQ(Listed(state, "config"), std::set<std::string>{kBob});
}

// The Administrators membership is read before anything changes, so the end can check it was put
// back.
TEST(OrvctlTreeMembers, RegistryGrantsAndTheAdministratorsGroup) {
    TempState state;
    ASSERT_NO_FATAL_FAILURE(BuildTree(state));
    std::string const before = Administrators(state);
    // Until the product is installed, its keys are not there to be granted.
    RunOrvctlCases(state.Root(), {
                                     {{"local-security", "init", kAcme}, 1, ""},
                                     {{"local-security", "service", kAcme}, 1, ""},
                                 });
    // Creating the product's settings key under the machine hive is what lets the grants below
    // exit 0 where the same commands exited 1 just before.
    ASSERT_TRUE(CreateMachineKey("Software\\Velcor Systems, Inc.\\TESK\\SystemSettings"));
    // Adding and removing the config group as local admin twice both exit 0, and alice's
    // membership in Administrators follows it while bob, not in config, never joins.
    RunOrvctlCases(
        state.Root(),
        {
            {{"local-security", "init", kAcme}, 0, "granted"},
            {{"local-security", "service", kAcme}, 0, "granted"},
            {{"local-security", "init", kEast}, 2, ""},
            {{"local-security", "service", kRoot}, 2, ""},
            {{"local-security", "init", kGone}, 1, ""},
            {{"local-security"}, 2, ""},
            {{"local-security", "init", "--help"}, 0, "Usage:"},

            {{"tree", "members", kAcme, "--kind", "config", "add", "CORP\\alice"}, 0, ""},
            {{"local", "is-member", "Administrators", "CORP/alice"}, 1, "no"},
            {{"tree", "local-admin", "add", kAcme, "--kind", "config"}, 0, "added"},
            {{"tree", "local-admin", "add", kAcme, "--kind", "config"}, 0, "added"},
            {{"local", "is-member", "Administrators", "CORP/alice"}, 0, "yes"},
            {{"local", "is-member", "Administrators", "CORP/bob"}, 1, "no"},
            {{"tree", "local-admin", "remove", kAcme, "--kind", "config"}, 0, "removed"},
            {{"local", "is-member", "Administrators", "CORP/alice"}, 1, "no"},
            {{"tree", "local-admin", "remove", kAcme, "--kind", "config"}, 0, "removed"},
            {{"tree", "local-admin", "add", kGone, "--kind", "setup"}, 1, ""},
            {{"tree", "local-admin", "add", kEast, "--kind", "service"}, 2, ""},
            {{"tree", "local-admin", "add", kAcme}, 2, ""},
            {{"tree", "local-admin"}, 2, ""},
            {{"tree", "local-admin", "remove", "--help"}, 0, "Usage:"},
        });
    // After the add and remove, the Administrators members are as they were at the start.
    EXPECT_EQ(Administrators(state), before);
}
