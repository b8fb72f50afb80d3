// The DACL of a unit from the command line, on the embedded directory.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// All steps share one TempState and run in order, so each step sees what earlier steps added or
// removed.
TEST(OrvctlAcl, AddShowAndRemove) {
    TempState state;
    std::string const staff = "OU=Staff,DC=corp,DC=example,DC=test";
    std::string const unit = "OU=Acl Unit," + staff;
    // The row expected from the first ACE, in the tab-separated columns trustee, type, mask,
    // rights, object type, inherited object type (empty here) and flags.
    std::string const row = "CORP\\ACLTOOL\tallow-object\t0x00000001\tCreateChild\t"
                            "{bf967a9c-0de6-11d0-a285-00aa003049e2}\t\t0x00000002";
    // An empty `out` matches any stdout, because find of an empty string returns 0.
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        char const* out; // a part of stdout
    } const steps[] = {
        {{"add", "ou", staff, "Acl Unit"}, 0, ""},
        {{"add", "group", unit, "ACLTOOL"}, 0, ""},
        {{"acl", "add", unit, "--trustee", "CORP\\ACLTOOL", "--mask", "0x1", "--object-type",
          "group", "--inherit", "container"},
         0,
         "CORP\\ACLTOOL\tallow-object\t0x00000001"},
        {{"acl", "add", unit, "--trustee", "CORP\\ACLTOOL", "--mask", "0x40000", "--type", "deny",
          "--inherit", "container,inherit-only"},
         0,
         "CORP\\ACLTOOL\tdeny\t0x00040000"},
        {{"acl", "show", unit, "--trustee", "ACLTOOL"}, 0, "Trustee: CORP\\ACLTOOL\n"},
        {{"acl", "show", unit, "--trustee", "ACLTOOL"}, 0, row.c_str()},
        {{"acl", "show", unit, "--trustee", "NOBODY"}, 1, ""},
        {{"acl", "show", "OU=Nowhere," + staff}, 1, ""},
        // Usage: a mask that is no number, an unknown type, inheritance or object type, no
        // trustee, no subcommand.
        {{"acl", "add", unit, "--trustee", "CORP\\ACLTOOL", "--mask", "0x1g"}, 2, ""},
        {{"acl", "add", unit, "--trustee", "CORP\\ACLTOOL", "--mask", "1", "--type", "maybe"},
         2,
         ""},
        {{"acl", "add", unit, "--trustee", "CORP\\ACLTOOL", "--mask", "1", "--inherit", "down"},
         2,
         ""},
        {{"acl", "add", unit, "--trustee", "CORP\\ACLTOOL", "--mask", "1", "--object-type",
          "noSuchClass"},
         2,
         ""},
        {{"acl", "add", unit, "--mask", "1"}, 2, ""},
        {{"acl"}, 2, ""},
        {{"acl", "add", "--help"}, 0, "--inherited-object-type"},
        // Removed by the trustee as given in any case: the directory spells it in upper case.
        {{"acl", "remove", unit, "--trustee", "corp\\acltool"}, 0, ""},
        {{"acl", "show", unit, "--trustee", "ACLTOOL"}, 1, ""},
    };
    for (auto const& s : steps) {
        std::string line;
        // The joined arguments label each failure through SCOPED_TRACE.
        for (auto const& a : s.args)
            line += a + " ";
        SCOPED_TRACE(line);
        Outcome o = RunOrvctl(state.Root(), s.args);
        EXPECT_EQ(o.exitCode, s.exitCode) << o.err;
        EXPECT_NE(o.out.find(s.out), std::string::npos) << o.out;
    }
}

// Staff exists in the world without setup, so its ACL must already have at least one row.
TEST(OrvctlAcl, JsonGivesTheTableRows) {
    TempState state;
    std::string const unit = "OU=Staff,DC=corp,DC=example,DC=test";
    Outcome o = RunOrvctl(state.Root(), {"acl", "show", unit, "--json"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // parse throws on output that is not JSON, and that fails the test.
    auto rows = nlohmann::json::parse(o.out);
    ASSERT_TRUE(rows.is_array());
    ASSERT_FALSE(rows.empty());
    // Every row must carry all seven keys, whatever its values.
    for (auto const& r : rows)
        for (char const* key :
             {"trustee", "type", "mask", "rights", "objectType", "inheritedObjectType", "flags"})
            EXPECT_TRUE(r.contains(key)) << key;
}
