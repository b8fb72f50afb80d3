// Every --json output is one JSON document on stdout, of the shape its command promises.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

// Ordered, so the test sees members in the order they were written.
using json = nlohmann::ordered_json;

namespace {

// Every element is an object with exactly these string members.
void ExpectObjectsWith(json const& list, std::vector<std::string> const& keys) {
    ASSERT_TRUE(list.is_array());
    ASSERT_FALSE(list.empty());
    for (json const& item : list) {
        ASSERT_TRUE(item.is_object()) << item;
        EXPECT_EQ(item.size(), keys.size()) << item;
        for (auto const& k : keys)
            EXPECT_TRUE(item.contains(k) && item[k].is_string()) << k << " in " << item;
    }
}

struct Case {
    std::vector<std::string> args;
    std::function<void(json const&)> check;
};

} // namespace

TEST(OrvctlJson, EachListingCommandWritesOneDocumentOfItsShape) {
    TempState state;
    char const* corp = "DC=corp,DC=example,DC=test";
    Case const cases[] = {
        {{"ls", corp, "--json"},
         [](json const& j) {
             ExpectObjectsWith(j, {"name", "dn", "type", "guid"});
             EXPECT_EQ(j[0]["name"], "Users");
             EXPECT_EQ(j[0]["dn"], "CN=Users,DC=corp,DC=example,DC=test");
         }},
        {{"domains", "--json"},
         [](json const& j) {
             ASSERT_TRUE(j.is_object());
             EXPECT_EQ(j["current"]["netbios"], "CORP");
             ExpectObjectsWith(j["forest"], {"netbios", "dns", "dn", "mode"});
             EXPECT_EQ(j["forest"].size(), 2u);
             ExpectObjectsWith(j["trusts"], {"netbios", "dns", "dn"});
         }},
        {{"find", "CORP\\orvsvc", "--json"},
         [](json const& j) {
             EXPECT_EQ(j["dn"], "CN=orvsvc,CN=Users,DC=corp,DC=example,DC=test");
             EXPECT_EQ(j["account"], "CORP\\orvsvc");
             EXPECT_EQ(j["sid"].get<std::string>().rfind("S-1-5-21-", 0), 0u) << j;
             EXPECT_EQ(j["guid"].get<std::string>().size(), 36u);
         }},
        {{"search", corp, "(objectClass=user)", "sAMAccountName", "cn", "--sort", "cn", "--json"},
         [](json const& j) {
             ExpectObjectsWith(j, {"sAMAccountName", "cn"});
             // Members in the order the attributes were asked for, rows in the sort order.
             EXPECT_EQ(j[0].dump(), R"({"sAMAccountName":"Administrator","cn":"Administrator"})");
             EXPECT_EQ(j[1]["cn"], "Alice Archer");
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Outcome o = RunOrvctl(state.Root(), c.args);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.err, "");
        json parsed = json::parse(o.out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << o.out;
        c.check(parsed);
    }
}
