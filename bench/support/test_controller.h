#pragma once
// What the benchmarks against a test domain controller (the ORV_TEST_* environment of
// scripts/test-dc) share: the library wired to the controller, the OpenLDAP tools run against
// it as the raw side, and the wall times of both.
#include "platform/dirsvc/server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

std::string Env(char const* name);

using DirectoryWrapper =
    std::function<std::shared_ptr<dirsvc::Directory>(std::shared_ptr<dirsvc::Directory>)>;

// The controller as the machine's joined directory (through `wrap` when given), with the
// platform's state in a fresh temporary directory that also holds the administrator's
// password for the tools (0600) and is removed at exit. `runAs` is the join record's account
// ("" the machine itself). The empty text on success, else what failed.
std::string OpenTestController(std::string const& runAs = "", DirectoryWrapper wrap = {});
// The run's temporary directory.
std::string const& RunDirectory();

// An OpenLDAP tool's command line: one connection, LDAPS, the administrator's simple bind with
// the password from the run's file, never from the command line.
std::string ToolCommand(char const* tool, std::string const& file, std::string const& extra);
// Runs the tool with `ldif` as its input; true when it succeeded.
bool Tool(char const* tool, std::string const& ldif, std::string const& extra = "");
// Runs the tool (with `input` as its file when not empty) and collects its output lines.
bool ToolLines(char const* tool, std::string const& input, std::string const& extra,
               std::vector<std::string>& lines);

// Wall seconds of each timed piece of work, by name ("library/add", "raw/add", ...).
std::map<std::string, double>& Seconds();

// Times `work` (one iteration); a failed work skips the benchmark with an error.
template <typename F> void Timed(benchmark::State& state, char const* name, F work) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!work()) {
            state.SkipWithError("the work failed");
            return;
        }
        Seconds()[name] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

// A "library/raw NAME" counter on `state` for each name timed on both sides.
void ReportRatios(benchmark::State& state, std::initializer_list<char const*> names);

} // namespace bench
