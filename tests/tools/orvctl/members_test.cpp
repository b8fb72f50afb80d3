// Group members from the command line, on the embedded demo world.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// Partner Access holds Staff Global, which holds Alice. Erik lives under CN=Users and starts in
// neither group.
std::string const kStaff = "OU=Staff,DC=corp,DC=example,DC=test";
std::string const kGlobal = "CN=Staff Global," + kStaff;
std::string const kAccess = "CN=Partner Access," + kStaff;
std::string const kAlice = "CN=Alice Archer," + kStaff;
std::string const kErik = "CN=Erik Ek,CN=Users,DC=corp,DC=example,DC=test";

} // namespace

TEST(OrvctlMembers, ListChangeAndAsk) {
    TempState state;
    // out must appear in stdout, and an empty out accepts any output. absent and err are checked
    // only when they are set.
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        char const* out;              // a part of stdout
        char const* absent = nullptr; // not in stdout
        char const* err = nullptr;    // a part of stderr
    } const steps[] = {
        {{"members", kAccess}, 0, "Staff Global\tCN=Staff Global,OU=Staff"},
        {{"members", kAccess}, 0, "Paula Park\tCN=Paula Park,CN=Users,DC=partner"},
        {{"members", kAccess, "--groups"}, 0, "TESKAD_TYPE_GROUP_GLOBAL", "Paula"},
        {{"members", kAccess, "--users"}, 0, "TESKAD_TYPE_USER", "Staff Global"},
        {{"members", kAccess, "--users", "--groups"}, 2, ""},
        {{"members", "CN=Nothing," + kStaff}, 1, ""},
        {{"is-member", kAlice, kAccess}, 0, "yes"}, // through Staff Global
        {{"is-member", kErik, kAccess}, 1, "no"},
        {{"is-member", "CN=Nobody," + kStaff, kAccess}, 1, "", nullptr, "not found"},
        {{"is-member", kErik, "CN=Nothing," + kStaff}, 1, "", "no"},
        {{"is-member", "not a DN", kAccess}, 2, "", "no"},
        {{"member", "add", kAccess, kErik}, 0, ""},
        {{"member", "add", kAccess, kErik}, 0, ""}, // there already: success
        {{"is-member", kErik, kAccess}, 0, "yes"},
        {{"member", "remove", kAccess, kErik}, 0, ""},
        {{"member", "remove", kAccess, kErik}, 0, ""}, // not a member: success
        {{"is-member", kErik, kAccess}, 1, "no"},
        {{"member", "add", "CN=Nothing," + kStaff, kErik}, 1, ""},
        {{"member", "add", kAccess}, 2, ""},
        {{"member", kAccess, kErik}, 2, ""},
        {{"is-member", kAlice}, 2, ""},
    };
    // The steps share one state and run in order, so the adds and removes carry over to the
    // is-member checks that follow.
    for (auto const& s : steps) {
        std::string line;
        for (auto const& a : s.args)
            line += a + " ";
        SCOPED_TRACE(line);
        Outcome o = RunOrvctl(state.Root(), s.args);
        EXPECT_EQ(o.exitCode, s.exitCode) << o.err;
        // A member is listed as its name, a tab, then its DN. --groups and --users filter by type,
        // and giving both is a usage error (2).
        EXPECT_NE(o.out.find(s.out), std::string::npos) << o.out;
        if (s.absent) {
            EXPECT_EQ(o.out.find(s.absent), std::string::npos) << o.out;
        }
        if (s.err) {
            EXPECT_NE(o.err.find(s.err), std::string::npos) << o.err;
        }
    }
}

TEST(OrvctlMembers, Json) {
    TempState state;
    Outcome list = RunOrvctl(state.Root(), {"members", kGlobal, "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Staff Global has two members, with Alice first. domain is in DNS form, and the guid's 36
    // characters are the hyphenated 8-4-4-4-12 form.
    auto members = nlohmann::json::parse(list.out);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0]["dn"], kAlice);
    EXPECT_EQ(members[0]["type"], "TESKAD_TYPE_USER");
    EXPECT_EQ(members[0]["domain"], "corp.example.test");
    EXPECT_EQ(members[0]["guid"].get<std::string>().size(), 36u);

    // is-member --json writes an object with just a boolean "member", and exits with 0 for a
    // member and 1 otherwise.
    for (auto const& [member, expected] : {std::pair{kAlice, true}, std::pair{kErik, false}}) {
        Outcome o = RunOrvctl(state.Root(), {"is-member", member, kGlobal, "--json"});
        ASSERT_EQ(o.exitCode, expected ? 0 : 1) << o.err;
        EXPECT_EQ(nlohmann::json::parse(o.out), nlohmann::json({{"member", expected}}));
    }
}

TEST(OrvctlMembers, HelpForEachCommand) {
    TempState state;
    for (std::vector<std::string> args : {std::vector<std::string>{"members", "--help"},
                                          {"member", "--help"},
                                          {"member", "add", "--help"},
                                          {"member", "remove", "--help"},
                                          {"is-member", "--help"}}) {
        Outcome o = RunOrvctl(state.Root(), args);
        // Each help text exits with 0 and names GROUP in its usage.
        EXPECT_EQ(o.exitCode, 0) << args[0];
        EXPECT_NE(o.out.find("GROUP"), std::string::npos) << o.out;
    }
}
