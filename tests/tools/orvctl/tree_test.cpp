// The product tree from the command line, on the embedded demo world: built from a
// description, built again after an interruption, drawn and listed.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs orvctl tree against a fresh temporary state on the demo world. It builds the product tree
// from a layout file, deletes one instance and builds again, then checks the drawn view and the
// JSON view. It also walks add, show and their refusals in order. Within each test every step
// shares one state, so each step sees what the earlier ones made. Output is matched by substring:
// the per-unit `made` and `complete` lines and the summary count.
std::string const kDomain = "DC=corp,DC=example,DC=test";
std::string const kRoot = "OU=Velcor_Tesk," + kDomain;

// Writes `text` to a file `name` under the state's temporary directory and returns its path, so
// the command can read the layout from disk.
std::string Write(TempState const& state, std::string const& name, std::string const& text) {
    std::string path = (state.Tmp() / name).string();
    std::ofstream(path) << text;
    return path;
}

} // namespace

TEST(OrvctlTree, BuildAgainAndShow) {
    TempState state;
    // The comment line and the blank line add no units, and `North` with no colon is a facility
    // without instances: root plus East, West and North plus acme, beta and zeta gives the 7 units
    // counted below.
    std::string layout =
        Write(state, "tree.txt", "# three facilities\nEast: acme, beta\nWest: zeta\n\nNorth\n");
    Outcome first = RunOrvctl(state.Root(), {"tree", "build", layout});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("made\tOU=acme,OU=East," + kRoot), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("7 units: 7 made, 0 there already"), std::string::npos) << first.out;

    // As after an interruption: one instance gone, one more described.
    ASSERT_EQ(RunOrvctl(state.Root(), {"delete", "--tree", "OU=zeta,OU=West," + kRoot}).exitCode,
              0);
    // The same layout as JSON, with n1 added under North, gives 8 units: zeta (deleted above) and
    // n1 are made, and the other 6, root included, are reported as there already.
    std::string more = Write(state, "tree.json",
                             R"({"East": ["acme", "beta"], "West": ["zeta"], "North": ["n1"]})");
    Outcome again = RunOrvctl(state.Root(), {"tree", "build", more});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("made\tOU=zeta,OU=West," + kRoot), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("complete\tOU=acme,OU=East," + kRoot), std::string::npos);
    EXPECT_NE(again.out.find("8 units: 2 made, 6 there already"), std::string::npos) << again.out;

    Outcome drawn = RunOrvctl(state.Root(), {"tree", "show"});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    // The count of explicit Setup entries is still 7 after the second build, so building again did
    // not write them twice.
    for (char const* part : {"Velcor_Tesk  (", "|-- East  (", "`-- North  (", "East_acme_Setup",
                             "Setup    East_Setup  <- Velcor_Tesk_Setup", "explicit (7 of Setup)"})
        EXPECT_NE(drawn.out.find(part), std::string::npos) << part << "\n" << drawn.out;

    Outcome listed = RunOrvctl(state.Root(), {"tree", "show", kRoot, "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    auto tree = nlohmann::json::parse(listed.out);
    EXPECT_EQ(tree["level"], "root");
    // Three units under the root: East, West and North.
    ASSERT_EQ(tree["units"].size(), 3u);
    for (auto const& facility : tree["units"]) {
        SCOPED_TRACE(facility["name"].get<std::string>());
        // Building twice wrote the Setup entries once.
        EXPECT_EQ(facility["dacl"]["setup"], 7);
        for (auto const& group : facility["groups"])
            EXPECT_TRUE(group["present"].get<bool>());
    }
}

TEST(OrvctlTree, AddAndRefusals) {
    TempState state;
    std::string const east = "OU=East," + kRoot;
    std::string bad = Write(state, "bad.txt", "East: acme, toolong\n");
    // Each row holds a command's arguments, its expected exit code and a piece of stdout. An empty
    // piece is always found, so those rows check only the exit code. Rows run in order on one
    // state, so a refused build leaves no root for the next `show`.
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string out; // a part of stdout
    } const steps[] = {
        {{"tree", "build", bad}, 2, ""}, // checked before anything is made
        {{"tree", "show"}, 1, ""},       // so there is no root yet
        {{"tree", "add", kDomain}, 0, kRoot},
        {{"tree", "add", kDomain}, 2, ""}, // one root per domain
        {{"tree", "add", kRoot, "East"}, 0, east},
        {{"tree", "add", kRoot}, 2, ""}, // a facility needs a name
        {{"tree", "add", kRoot, "Bad,Name"}, 2, ""},
        {{"tree", "add", east, "acme"}, 0, "OU=acme," + east},
        {{"tree", "add", "OU=acme," + east, "x"}, 2, ""},
        {{"tree", "show", "OU=Nowhere," + kRoot}, 1, ""},
        {{"tree", "show", east}, 0, "East_acme_Service"},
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
