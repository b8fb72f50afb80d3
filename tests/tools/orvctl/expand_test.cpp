// orvctl expand on the embedded demo world: nesting and a member of the trusted forest.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace {

std::string const kStaff = "OU=Staff,DC=corp,DC=example,DC=test";
std::string const kGlobal = "CN=Staff Global," + kStaff;
std::string const kAccess = "CN=Partner Access," + kStaff;
std::string const kAlice = "CN=Alice Archer," + kStaff;
// Paula lives in the partner domain and reaches Partner Access as a foreign principal.
std::string const kPaula = "CN=Paula Park,CN=Users,DC=partner,DC=example,DC=test";

} // namespace

TEST(OrvctlExpand, EveryUserWithThePathThatReachedIt) {
    TempState state;
    Outcome text = RunOrvctl(state.Root(), {"expand", kAccess});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // A text line is the user DN, a tab, then the groups from the expanded one inward, joined by "
    // > ".
    EXPECT_NE(text.out.find(kAlice + "\t" + kAccess + " > " + kGlobal + "\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(kPaula + "\t" + kAccess + " (foreign principal)\n"), std::string::npos)
        << text.out;

    Outcome json = RunOrvctl(state.Root(), {"expand", kAccess, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    auto doc = nlohmann::json::parse(json.out);
    std::map<std::string, nlohmann::json> users;
    // Keyed by DN, so a user listed twice would count only once in the size check below.
    for (auto const& u : doc["users"])
        users[u["dn"]] = u;
    ASSERT_EQ(users.size(), 3u) << json.out; // Alice and Bob through Staff Global, and Paula
    EXPECT_EQ(users[kAlice]["path"], nlohmann::json::array({kAccess, kGlobal}));
    // 36 characters is a GUID in its hyphenated 8-4-4-4-12 form.
    EXPECT_EQ(users[kAlice]["guid"].get<std::string>().size(), 36u);
    // rfind starting at position 0 matches only at the start, so this checks the SID prefix.
    EXPECT_EQ(users[kAlice]["sid"].get<std::string>().rfind("S-1-5-21-", 0), 0u);
    EXPECT_EQ(users[kPaula]["foreign"], true);
    EXPECT_TRUE(doc["orphaned"].empty());

    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } const cases[] = {
        {{"expand", "CN=Nothing," + kStaff}, 1},
        {{"expand"}, 2},
        {{"expand", "--help"}, 0},
    };
    for (Case const& c : cases) {
        Outcome o = RunOrvctl(state.Root(), c.args);
        // c.args.back() names the failing case in the message.
        EXPECT_EQ(o.exitCode, c.exitCode) << c.args.back() << o.err;
    }
}
