// The library against a real domain controller (the ORV_TEST_* environment of scripts/test-dc)
// next to the OpenLDAP tools doing the same work as one batch over one connection: 1,000 group
// creations, 1,000 membership adds and 100 searches. The last benchmark reports library / raw.
#include "platform/ads/adsi.h"
#include "support/test_controller.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>

namespace {

// Searches look up group i*7 for i below 100, which is at most 693. Every name searched is
// therefore among the 1,000 groups created.
constexpr int kGroups = 1000;
constexpr int kSearches = 100;

using bench::Env;
using bench::Timed;
using bench::Tool;

// Each byte becomes one char16_t. That matches the text for ASCII input, such as the DNs and names
// built here.
std::u16string Wide(std::string const& s) {
    return std::u16string(s.begin(), s.end());
}

// Tagged with the process id. The library side (L) and the raw side (R) get separate OUs, and
// neither collides with an earlier run's objects.
struct Run {
    std::string tag = "bench" + std::to_string(getpid());
    std::string base = Env("ORV_TEST_BASE_DN");

    // For example, tag "bench4321" and side "L" give "OU=bench4321L," followed by the base.
    std::string unit(char const* side) const { return "OU=" + tag + side + "," + base; }
};

Run& TheRun() {
    static Run run;
    return run;
}

// The controller is opened once, and its failure text is kept. Every benchmark then skips with the
// same reason.
bool Ready(benchmark::State& state) {
    static std::string const failure = bench::OpenTestController();
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    return failure.empty();
}

// Binds the parent, creates the child, gets its IADs and writes it with SetInfo. An empty `sam`
// sets no sAMAccountName, as for the OU. Any result other than S_OK stops and is returned.
HRESULT CreateObject(std::string const& parentDn, char16_t const* cls, std::string const& rdn,
                     std::string const& sam) {
    ComPtr<IADsContainer> parent;
    HRESULT hr = ADsOpenObject((u"LDAP://" + Wide(parentDn)).c_str(), nullptr, nullptr,
                               ADS_SECURE_AUTHENTICATION, parent);
    if (hr != S_OK) return hr;
    ComPtr<IDispatch> created;
    if ((hr = parent->Create(cls, Wide(rdn), created)) != S_OK) return hr;
    ComPtr<IADs> object;
    if ((hr = QueryInterface(created, object)) != S_OK) return hr;
    if (!sam.empty() && (hr = object->Put(u"sAMAccountName", Variant(Wide(sam)))) != S_OK)
        return hr;
    return object->SetInfo();
}

std::string GroupDn(char const* side, int i) {
    return "CN=" + TheRun().tag + side + "g" + std::to_string(i) + "," + TheRun().unit(side);
}

void LibraryCreateGroups(benchmark::State& state) {
    if (!Ready(state)) return;
    // Creates the OU, then 1,000 groups. Each group binds the parent again, while the raw side
    // sends one LDIF batch. The first failure returns false.
    Timed(state, "library/create", [] {
        if (CreateObject(TheRun().base, u"organizationalUnit", "OU=" + TheRun().tag + "L", "") !=
            S_OK)
            return false;
        for (int i = 0; i < kGroups; ++i)
            if (CreateObject(TheRun().unit("L"), u"group",
                             "CN=" + TheRun().tag + "Lg" + std::to_string(i),
                             TheRun().tag + "Lg" + std::to_string(i)) != S_OK)
                return false;
        return true;
    });
}

void RawCreateGroups(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "raw/create", [] {
        std::string ldif = "dn: " + TheRun().unit("R") + "\nobjectClass: organizationalUnit\n\n";
        for (int i = 0; i < kGroups; ++i)
            ldif += "dn: " + GroupDn("R", i) +
                    "\nobjectClass: group\nsAMAccountName: " + TheRun().tag + "Rg" +
                    std::to_string(i) + "\n\n";
        return Tool("ldapadd", ldif);
    });
}

// A ring: group i joins group i+1, so every add is a different group and a new member.
void LibraryAddMembers(benchmark::State& state) {
    // Group (i+1) % 1000 gains group i, so i = 999 adds group 999 to group 0 and closes the ring.
    // The groups must already exist from LibraryCreateGroups.
    if (!Ready(state)) return;
    Timed(state, "library/members", [] {
        for (int i = 0; i < kGroups; ++i) {
            ComPtr<IADsGroup> group;
            if (ADsOpenObject((u"LDAP://" + Wide(GroupDn("L", (i + 1) % kGroups))).c_str(), nullptr,
                              nullptr, ADS_SECURE_AUTHENTICATION, group) != S_OK ||
                group->Add(u"LDAP://" + Wide(GroupDn("L", i))) != S_OK)
                return false;
        }
        return true;
    });
}

void RawAddMembers(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "raw/members", [] {
        std::string ldif;
        for (int i = 0; i < kGroups; ++i)
            ldif += "dn: " + GroupDn("R", (i + 1) % kGroups) +
                    "\nchangetype: modify\nadd: member\nmember: " + GroupDn("R", i) + "\n\n";
        return Tool("ldapmodify", ldif);
    });
}

void LibrarySearches(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "library/search", [] {
        ComPtr<IDirectorySearch> search;
        if (ADsOpenObject((u"LDAP://" + Wide(TheRun().unit("L"))).c_str(), nullptr, nullptr,
                          ADS_SECURE_AUTHENTICATION, search) != S_OK)
            return false;
        std::u16string attrs[] = {u"distinguishedName"};
        for (int i = 0; i < kSearches; ++i) {
            ADS_SEARCH_HANDLE handle = 0;
            std::u16string filter =
                u"(sAMAccountName=" + Wide(TheRun().tag + "Lg" + std::to_string(i * 7)) + u")";
            // A group counts as found only when a first row comes back. Any miss fails the whole
            // timing.
            if (search->ExecuteSearch(filter, attrs, 1, &handle) != S_OK) return false;
            bool found = search->GetFirstRow(handle) == S_OK;
            search->CloseSearchHandle(handle);
            if (!found) return false;
        }
        return true;
    });
}

void RawSearches(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "raw/search", [] {
        std::string names;
        for (int i = 0; i < kSearches; ++i)
            names += TheRun().tag + "Rg" + std::to_string(i * 7) + "\n";
        // One name per line, each taken in turn by the filter's %s.
        return Tool("ldapsearch", names,
                    "-LLL -b '" + TheRun().unit("R") + "' '(sAMAccountName=%s)' distinguishedName");
    });
}

// The names match the stages used in the Timed labels "library/…" and "raw/…".
void Ratios(benchmark::State& state) {
    bench::ReportRatios(state, {"create", "members", "search"});
}

} // namespace

// Benchmarks run in the order registered: creation before member adds and searches, and Ratios
// last. A second iteration would try to create the same names again, hence Iterations(1).
BENCHMARK(LibraryCreateGroups)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawCreateGroups)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryAddMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawAddMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibrarySearches)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawSearches)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ratios)->Iterations(1);
