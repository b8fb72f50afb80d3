// orvctl service: services made, started, listed and stopped by separate runs of the tool,
// each a process of its own, on one state directory.
#include "orvctl_process.h"
#include "support/service_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using json = nlohmann::ordered_json;

namespace {

// The literal double quotes become part of the argument that service create receives, around the
// text of ORV_TEST_SERVICE.
std::string const kService = std::string("\"") + ORV_TEST_SERVICE + "\"";

// parse is called with exceptions off, so output that is not JSON gives a discarded value instead
// of throwing; the callers' array and element checks then fail and show what came back.
json Listed(TempState const& state) {
    Outcome o = RunOrvctl(state.Root(), {"service", "list", "--json"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    return json::parse(o.out, nullptr, false);
}

} // namespace

// Each run of orvctl is its own process, so anything seen by a later run came through the state
// directory under state.Root().
TEST(OrvctlService, AServiceStartedByOneRunIsSeenAndStoppedByOthers) {
    TempState state;
    // The refusals run before the start: "demo" differs from "Demo" only in case and is refused,
    // and unknown names and a start type of "sometimes" fail without touching Demo.
    RunOrvctlCases(
        state.Root(),
        {
            {{"service", "create", "Demo", kService, "--display", "Velcor Demo"}, 0, "created"},
            {{"service", "create", "demo", kService}, 1, ""},
            {{"service", "show", "Nobody"}, 1, ""},
            {{"service", "start", "Nobody"}, 1, ""},
            {{"service", "config", "Demo", "--start-type", "sometimes"}, 2, ""},
            {{"service", "start", "Demo"}, 0, "started"},
        });
    json running = Listed(state);
    // Exactly one entry shows that the refused "demo" create left nothing behind.
    ASSERT_TRUE(running.is_array() && running.size() == 1) << running.dump();
    EXPECT_EQ(running[0]["name"], "Demo");
    EXPECT_EQ(running[0]["displayName"], "Velcor Demo");
    EXPECT_EQ(running[0]["state"], "running");
    // The process id is taken while the service runs; kill with signal 0 sends nothing and only
    // succeeds if that process still exists.
    int pid = running[0]["processId"].get<int>();
    EXPECT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0); // the service outlives the run that started it

    // "DEMO" is found although the service was made as "Demo", and the config change is read back
    // through show before the stop.
    RunOrvctlCases(state.Root(),
                   {
                       {{"service", "show", "DEMO"}, 0, "running"},
                       {{"service", "config", "Demo", "--start-type", "auto"}, 0, "configured"},
                       {{"service", "show", "Demo"}, 0, "start type\tauto"},
                       {{"service", "stop", "Demo", "--timeout", "5000"}, 0, "stopped"},
                       // Already stopped: nothing to do.
                       {{"service", "stop", "Demo"}, 0, "stopped"},
                   });
    // The stop reported "stopped"; waiting on the pid recorded earlier confirms the service
    // process itself has ended.
    EXPECT_TRUE(WaitForProcessEnd(pid));
    EXPECT_EQ(Listed(state)[0]["state"], "stopped");
    RunOrvctlCases(state.Root(), {
                                     {{"service", "delete", "Demo"}, 0, "deleted"},
                                     {{"service", "delete", "Demo"}, 1, ""},
                                 });
    // After the delete the list is an empty JSON array, and the second delete of the same name
    // exits 1.
    EXPECT_TRUE(Listed(state).empty());
}

// The first two steps exit 2 and create nothing, so the third step's create of Svc is the first
// that succeeds; the later start fails on the account, and config then replaces it, as show
// confirms.
TEST(OrvctlService, AnAccountsPasswordComesOnlyFromADescriptorOrAPrompt) {
    TempState state;
    RunOrvctlSteps(
        state.Root(),
        {
            // No password for the account: a usage error.
            {{"service", "create", "Svc", kService, "--account", ".\\nobody"}, {}, 2, ""},
            {{"service", "create", "Svc", kService, "--password", "secret"}, {}, 2, ""},
            {{"service", "create", "Svc", kService, "--account", ".\\nobody", "--password-fd",
              "FD"},
             {"Svc-Pass-17"},
             0,
             "created"},
            // The account is checked at the start: no such local user.
            {{"service", "start", "Svc"}, {}, 2, ""},
            {{"service", "config", "Svc", "--account", "CORP\\alice", "--password-fd", "FD"},
             {"Other-Pass-17"},
             0,
             "configured"},
            {{"service", "show", "Svc"}, {}, 0, "account\tCORP\\alice"},
        });
}
