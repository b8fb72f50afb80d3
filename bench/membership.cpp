// Group membership through the library against a real domain controller (the ORV_TEST_*
// environment of scripts/test-dc), next to the OpenLDAP tools doing the same work over one
// connection: 1,000 member adds, 300 new groups, and listing a 5,000-member group with its
// members' attributes. The last benchmark reports library / raw.
#include "support/test_controller.h"

#include <orvlib/OrvMan.h>

#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kAdds = 1000;
constexpr int kListed = 5000;
constexpr int kGroups = 300;
constexpr int kRange = 1500; // values per ranged read, as AD gives them

using bench::Env;
using bench::Timed;
using bench::Tool;
using bench::ToolLines;

struct Run {
    std::string tag = "mb" + std::to_string(getpid());
    std::string base = Env("ORV_TEST_BASE_DN");

    std::string unit() const { return "OU=" + tag + "," + base; }
    std::string contact(int i) const {
        return "CN=" + tag + "c" + std::to_string(i) + "," + unit();
    }
    std::string group(char const* name) const { return "CN=" + tag + name + "," + unit(); }
    // Where each side creates its groups.
    std::string groups(char const* side) const { return "OU=" + std::string(side) + "," + unit(); }
    std::string newGroup(char const* side, int i) const { return tag + side + std::to_string(i); }
};

Run& TheRun() {
    static Run run;
    return run;
}

// The unit, the contacts, an empty group for each side of the adds and a full one to list,
// all in bulk.
bool Populate() {
    Run const& run = TheRun();
    std::string ldif = "dn: " + run.unit() + "\nobjectClass: organizationalUnit\n\n";
    for (char const* side : {"lib", "raw"})
        ldif += "dn: " + run.groups(side) + "\nobjectClass: organizationalUnit\n\n";
    for (int i = 0; i < kListed; ++i)
        ldif += "dn: " + run.contact(i) + "\nobjectClass: contact\n\n";
    for (char const* g : {"lib", "raw", "big"})
        ldif += "dn: " + run.group(g) + "\nobjectClass: group\nsAMAccountName: " + run.tag + g +
                "\ngroupType: -2147483644\n\n";
    ldif += "dn: " + run.group("big") + "\nchangetype: modify\nadd: member\n";
    for (int i = 0; i < kListed; ++i)
        ldif += "member: " + run.contact(i) + "\n";
    return Tool("ldapmodify", ldif, "-a");
}

bool Ready(benchmark::State& state) {
    static std::string const failure = [] {
        std::string why = bench::OpenTestController();
        if (!why.empty()) return why;
        return Populate() ? std::string() : std::string("could not fill the test controller");
    }();
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    return failure.empty();
}

void LibraryAddMembers(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "library/add", [] {
        OrvString group(TheRun().group("lib").c_str());
        for (int i = 0; i < kAdds; ++i)
            if (OrvMan::addSGMember(group, OrvString(TheRun().contact(i).c_str())).isError())
                return false;
        return true;
    });
}

// The same writes: one modify per member, as one batch over one connection.
void RawAddMembers(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "raw/add", [] {
        std::string ldif;
        for (int i = 0; i < kAdds; ++i)
            ldif += "dn: " + TheRun().group("raw") +
                    "\nchangetype: modify\nadd: member\nmember: " + TheRun().contact(i) + "\n\n";
        return Tool("ldapmodify", ldif);
    });
}

void LibraryAddGroups(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "library/groups", [] {
        OrvString parent(TheRun().groups("lib").c_str());
        for (int i = 0; i < kGroups; ++i)
            if (OrvMan::addSG(parent, OrvString(TheRun().newGroup("lib", i).c_str()), OrvString(),
                              OrvString(), TESKAD_TYPE_GROUP_GLOBAL)
                    .isError())
                return false;
        return true;
    });
}

// The same global security groups, named and with account names as the library makes them.
void RawAddGroups(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "raw/groups", [] {
        std::string ldif;
        for (int i = 0; i < kGroups; ++i) {
            std::string name = TheRun().newGroup("raw", i);
            ldif += "dn: CN=" + name + "," + TheRun().groups("raw") +
                    "\nobjectClass: group\nsAMAccountName: " + name +
                    "\ngroupType: -2147483646\n\n";
        }
        return Tool("ldapmodify", ldif, "-a");
    });
}

void LibraryList(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "library/list", [] {
        OrvRecordA members;
        OrvStatus status = OrvMan::getSGMembers(OrvString(TheRun().group("big").c_str()),
                                                TESKAD_TYPE_ANY, members);
        return status.isOK() && members.entries() == unsigned(kListed);
    });
}

// The member list in ranged reads, then each member's attributes in one batch of searches
// over one connection. Samba answers one range per request, so each slice is a run of the
// tool of its own.
void RawList(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "raw/list", [] {
        std::string dns;
        int count = 0;
        for (int low = 0; low < kListed; low += kRange) {
            std::string range =
                "member;range=" + std::to_string(low) + "-" + std::to_string(low + kRange - 1);
            std::vector<std::string> lines;
            if (!ToolLines("ldapsearch", "",
                           "-LLL -s base -b '" + TheRun().group("big") + "' '(objectClass=*)' '" +
                               range + "'",
                           lines))
                return false;
            for (auto const& line : lines)
                if (line.rfind("member;range=", 0) == 0) {
                    dns += line.substr(line.find(": ") + 2) + "\n";
                    ++count;
                }
        }
        if (count != kListed) return false;
        std::vector<std::string> rows;
        if (!ToolLines("ldapsearch", dns,
                       "-LLL -s one -b '" + TheRun().unit() +
                           "' '(distinguishedName=%s)' objectClass cn distinguishedName "
                           "userPrincipalName canonicalName objectGUID groupType",
                       rows))
            return false;
        int read = 0;
        for (auto const& row : rows)
            if (row.rfind("dn: ", 0) == 0) ++read;
        return read == kListed;
    });
}

void Ratios(benchmark::State& state) {
    bench::ReportRatios(state, {"add", "groups", "list"});
}

} // namespace

BENCHMARK(LibraryAddMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawAddMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryAddGroups)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawAddGroups)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ratios)->Iterations(1);
