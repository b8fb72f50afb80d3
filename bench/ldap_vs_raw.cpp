// The library against a real domain controller (the ORV_TEST_* environment of scripts/test-dc)
// next to the OpenLDAP tools doing the same work as one batch over one connection: 1,000 group
// creations, 1,000 membership adds and 100 searches. The last benchmark reports library / raw.
#include "platform/ads/adsi.h"
#include "platform/ads/environment.h"
#include "platform/dirsvc/open.h"
#include "platform/win/com.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kGroups = 1000;
constexpr int kSearches = 100;

std::string Env(char const* name) {
    char const* v = std::getenv(name);
    return v ? v : "";
}

std::u16string Wide(std::string const& s) {
    return std::u16string(s.begin(), s.end());
}

std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

struct Run {
    std::string tag = "bench" + std::to_string(getpid());
    std::string base = Env("ORV_TEST_BASE_DN");
    std::string dir;

    std::string unit(char const* side) const { return "OU=" + tag + side + "," + base; }
};

Run& TheRun() {
    static Run run;
    return run;
}

bool Ready(benchmark::State& state) {
    if (Env("ORV_TEST_LDAP_URI").empty()) {
        state.SkipWithError("no test controller: run `scripts/test-dc start DIR` and load its env");
        return false;
    }
    static bool opened = [] {
        dirsvc::DirectoryLocation where;
        where.url = Env("ORV_TEST_LDAP_URI");
        where.domainDns = Env("ORV_TEST_DNS_DOMAIN");
        where.caCertFile = Env("ORV_TEST_LDAP_CACERT");
        where.machineUser = Env("ORV_TEST_ADMIN_UPN");
        where.machinePassword = Env("ORV_TEST_ADMIN_PASSWORD");
        std::string error;
        auto directory = dirsvc::OpenDirectory(where, &error);
        if (!directory) return false;
        ads::SetDirectory(directory);
        ads::SetJoinRecord(ads::JoinRecord{"ORVHOST", where.domainDns,
                                           Env("ORV_TEST_NETBIOS_DOMAIN"), "", "S-1-5-21-1-2-3"});
        char dir[] = "/tmp/orvlib-bench.XXXXXX";
        if (!mkdtemp(dir)) return false;
        TheRun().dir = dir;
        std::atexit([] { std::filesystem::remove_all(TheRun().dir); });
        // The password reaches the tools through a 0600 file, never their command line.
        std::string pw = TheRun().dir + "/pw";
        std::ofstream(pw) << Env("ORV_TEST_ADMIN_PASSWORD");
        chmod(pw.c_str(), 0600);
        return CoInitializeEx(nullptr, COINIT_MULTITHREADED) >= 0;
    }();
    if (!opened) state.SkipWithError("could not open the test controller");
    return opened;
}

// Runs an OpenLDAP tool on one connection with the admin's simple bind over LDAPS.
bool Tool(char const* tool, std::string const& ldif, std::string const& extra = "") {
    std::string file = TheRun().dir + "/in.ldif";
    std::ofstream(file) << ldif;
    std::string cmd = "LDAPTLS_CACERT='" + Env("ORV_TEST_LDAP_CACERT") + "' " + tool + " -x -H '" +
                      Env("ORV_TEST_LDAP_URI") + "' -D '" + Env("ORV_TEST_ADMIN_UPN") + "' -y '" +
                      TheRun().dir + "/pw' -f '" + file + "' " + extra + " > /dev/null";
    return std::system(cmd.c_str()) == 0;
}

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

void LibraryCreateGroups(benchmark::State& state) {
    if (!Ready(state)) return;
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
        return Tool("ldapsearch", names,
                    "-LLL -b '" + TheRun().unit("R") + "' '(sAMAccountName=%s)' distinguishedName");
    });
}

void Ratios(benchmark::State& state) {
    for (auto _ : state) {
    }
    auto& s = Seconds();
    for (char const* what : {"create", "members", "search"}) {
        double library = s[std::string("library/") + what];
        double raw = s[std::string("raw/") + what];
        if (raw > 0) state.counters[std::string("library/raw ") + what] = library / raw;
    }
}

} // namespace

BENCHMARK(LibraryCreateGroups)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawCreateGroups)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryAddMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawAddMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibrarySearches)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawSearches)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ratios)->Iterations(1);
