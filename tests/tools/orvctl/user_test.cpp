// orvctl user on the embedded demo world: every name form, the account's state, and the exit
// codes.
#include "orvctl_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using json = nlohmann::ordered_json;

// Looks up one account through orvctl user with every accepted name form: DN, UPN, DOMAIN\name or
// DOMAIN/name, bare name, and GUID with or without braces. It checks the JSON fields, the text
// report lines and the exit codes: 0 found, 1 not found or malformed, 2 usage errors.
TEST(OrvctlUser, ShowsTheUserOfEveryNameForm) {
    TempState state;
    std::string const alice = "CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test";
    Outcome o = RunOrvctl(state.Root(), {"user", "alice", "--json"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    json const user = json::parse(o.out);
    EXPECT_EQ(user["dn"], alice);
    EXPECT_EQ(user["account"], "CORP\\alice");
    EXPECT_EQ(user["upn"], "alice@corp.example.test");
    EXPECT_EQ(user["domain"], "corp.example.test");
    // rfind at position 0 can only match at the start, so this checks that the SID begins with the
    // domain prefix.
    EXPECT_EQ(user["sid"].get<std::string>().rfind("S-1-5-21-1004336348-", 0), 0u) << user;
    EXPECT_EQ(user["expired"], false);
    EXPECT_EQ(user["disabled"], false);
    EXPECT_EQ(user["passwordExpired"], false);
    std::string const guid = user["guid"];
    // The 36-character GUID read from the JSON is reused below, bare and in braces, as a name
    // form.
    ASSERT_EQ(guid.size(), 36u);

    // A bare name resolves in corp, so `erik` finds a different user than `EMEA\erik`.
    RunOrvctlCases(
        state.Root(),
        {
            {{"user", alice}, 0, "DN               : " + alice},
            {{"user", "alice@corp.example.test"}, 0, "Account          : CORP\\alice"},
            {{"user", "CORP/alice"}, 0, "GUID             : " + guid},
            {{"user", guid}, 0, alice},
            {{"user", "{" + guid + "}"}, 0, alice},
            {{"user", "EMEA\\erik"}, 0, "CN=Erik Eriksson,CN=Users,DC=emea,DC=corp"},
            {{"user", "erik"}, 0, "CN=Erik Ek,CN=Users,DC=corp"},
            {{"user", "paula@partner.example.test"}, 0, "Domain           : partner.example.test"},
            {{"user", "PARTNER\\paula"}, 0, "Password expired : no"},
            {{"user", "CORP\\nosuch"}, 1, ""},
            {{"user", "CORP\\a\\b"}, 1, ""},
            {{"user", "00000000-0000-0000-0000-000000000001"}, 1, ""},
            {{"user", "--help"}, 0, "Usage: orvctl user"},
            {{"user"}, 2, ""},
            {{"user", "a", "b"}, 2, ""},
        });
}
