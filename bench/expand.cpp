// Expanding the six product groups of one instance: the worker pool, against (a) a
// single-threaded breadth-first walk through the same library's member listing, and (b) one
// server-side transitive query per group (LDAP_MATCHING_RULE_IN_CHAIN). The world: users in
// five levels of nesting under each product group, two groups past the 1,500 values of one
// read, cross-links so users are reached through several paths, and (embedded) 200 users of
// the trusted forest through foreign principals. Each benchmark reports the users found and
// the round trips (connects and searches) per expansion and the LDAP sessions each run opened
// (on a controller); the ratios are printed at the end.
//
// The embedded server by default; ORV_BENCH_SERVER=samba uses the controller of the
// ORV_TEST_* environment. ORV_BENCH_USERS sets the number of users (10,000).
// ORV_BENCH_LATENCY_MS adds that wait to every search, as a network between client and
// controller does (loopback and the in-process server have none).
#include "directory/OrvGroup.h"
#include "platform/ads/environment.h"
#include "platform/embedded/embedded.h"
#include "platform/ldap/ldap_directory.h"
#include "platform/win/com.h"
#include "support/counting_directory.h"
#include "support/test_controller.h"

#include <orvlib/OrvMan.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::Env;

// Handed to every CountingDirectory built in TheWorld. BM_ExpandSixProductGroups reads it before
// and after each run, and the difference is that run's connects and searches. It is atomic because
// the pool's expansions run on threads of their own.
std::atomic<long> g_roundTrips{0};
// Read once at static initialisation. atoi turns an unset or non-numeric value into 0, which adds
// no wait.
int const g_latencyMs = std::atoi(Env("ORV_BENCH_LATENCY_MS").c_str());
// The embedded world's accounts, for filling the trusted forest.
constexpr char kDemoPassword[] = "Bench-Expand-1";

// Built once, by TheWorld. `error` keeps the first failure, and the benchmark skips when it is
// set. `tag` prefixes every name created, and `unit` is the OU under `base` that holds them.
// `embedded` decides whether Populate fills the trusted forest.
struct World {
    std::shared_ptr<dirsvc::Directory> directory;
    std::string base, unit, tag, error;
    bool embedded = true;
    std::vector<std::string> products; // the six product groups
};

// Keeps only the first diagnostic, so a later failure cannot hide the one that started it. Callers
// still get `r.ok()` to stop early.
bool Check(dirsvc::Result const& r, World& w, std::string const& what) {
    if (!r.ok() && w.error.empty()) w.error = what + ": " + r.diagnostic;
    return r.ok();
}

// Fills the world; false (with `error`) when the server refused.
bool Populate(World& w) {
    std::shared_ptr<dirsvc::Connection> raw;
    if (!Check(w.directory->connect({}, dirsvc::Credentials{}, raw), w, "connect")) return false;
    // Defaults to 10,000 users. A non-numeric value parses as 0, which creates no users at all.
    int users = Env("ORV_BENCH_USERS").empty() ? 10000 : std::atoi(Env("ORV_BENCH_USERS").c_str());
    // Derived from the process id, e.g. pid 123456 gives "xb23456".
    w.tag = "xb" + std::to_string(getpid() % 100000);
    w.unit = "OU=" + w.tag + "," + w.base;
    if (!Check(raw->add({w.unit, {{"objectClass", {"organizationalUnit"}}}}), w, "unit"))
        return false;
    // Returns the DN even when the add fails. The whole tree is built first, and the error Check
    // recorded is tested once, after the loop.
    auto group = [&](std::string const& name, char const* type) {
        std::string dn = "CN=" + w.tag + name + "," + w.unit;
        Check(raw->add({dn,
                        {{"objectClass", {"group"}},
                         {"sAMAccountName", {w.tag + name}},
                         {"groupType", {type}}}}),
              w, "group " + name);
        return dn;
    };
    std::map<std::string, std::vector<std::string>> members;
    std::vector<std::vector<std::string>> nested(6); // per product, levels 2 to 5
    for (int p = 0; p < 6; ++p) {
        w.products.push_back(group("p" + std::to_string(p), "-2147483644"));
        std::vector<std::string> level{w.products.back()};
        // Each group gets two children at the next level: 2, 4, 8 and 16 groups at depths 2 to 5.
        // That is 30 nested groups per product and 180 in all. next.size() numbers the groups
        // within a level, e.g. "p0l3n2".
        for (int depth = 2; depth <= 5; ++depth) {
            std::vector<std::string> next;
            for (size_t i = 0; i < level.size(); ++i)
                for (int c = 0; c < 2; ++c) {
                    std::string dn = group("p" + std::to_string(p) + "l" + std::to_string(depth) +
                                               "n" + std::to_string(next.size()),
                                           "-2147483646");
                    // Memberships are only gathered here. They are written at the end, one modify
                    // per group.
                    members[level[i]].push_back(dn);
                    next.push_back(dn);
                    nested[size_t(p)].push_back(dn);
                }
            level = next;
        }
    }
    if (!w.error.empty()) return false;
    // All 180 nested groups in product order. Product p's groups sit at positions 30p to 30p+29.
    std::vector<std::string> holders;
    for (auto const& n : nested)
        holders.insert(holders.end(), n.begin(), n.end());
    for (int i = 0; i < users; ++i) {
        std::string account = w.tag + "u" + std::to_string(i);
        std::string dn = "CN=" + account + "," + w.unit;
        if (!Check(raw->add({dn, {{"objectClass", {"user"}}, {"sAMAccountName", {account}}}}), w,
                   "user"))
            return false;
        // The first 3,200 fill product 0's two level-2 groups past one read's 1,500 values.
        std::string const& holder =
            i < 3200 ? nested[0][size_t(i / 1600)] : holders[size_t(i) % holders.size()];
        // Past the first 3,200, users go round-robin over the 180 holders. For example, i = 3200
        // gives 3200 % 180 = 140, which is product 4's group at index 20, a level-5 group.
        members[holder].push_back(dn);
        // Some users also directly in a product group: a second path.
        if (i % 97 == 0) members[w.products[size_t(i) % 6]].push_back(dn);
    }
    // Cross-links: each product group holds a level-3 group of the next one's tree.
    for (int p = 0; p < 6; ++p)
        members[w.products[size_t(p)]].push_back(nested[size_t(p + 1) % 6][2]);
    // The map is keyed by DN, so each group gets all its values in one modify. Product 0's first
    // level-2 group, for example, receives its two children, 1,600 users and its round-robin
    // share.
    for (auto const& [dn, values] : members) {
        dirsvc::ModifyRequest add;
        add.dn = dn;
        add.mods.push_back({dirsvc::ModOp::Add, "member", values});
        if (!Check(raw->modify(add), w, "members of " + dn)) return false;
    }
    // Only the embedded world has the partner forest. A controller world skips this step.
    if (w.embedded) {
        // 200 users of the trusted forest, each through a foreign principal of a product group.
        dirsvc::Endpoint partner;
        partner.host = "partner.example.test";
        dirsvc::Credentials admin;
        admin.kind = dirsvc::Credentials::Kind::Simple;
        admin.user = "PARTNER\\Administrator";
        admin.password = kDemoPassword;
        std::shared_ptr<dirsvc::Connection> there;
        // The partner administrator's password is the demoPassword given to the embedded options
        // in TheWorld.
        if (!Check(w.directory->connect(partner, admin, there), w, "partner")) return false;
        for (int i = 0; i < 200; ++i) {
            std::string account = w.tag + "f" + std::to_string(i);
            std::string dn = "CN=" + account + ",CN=Users,DC=partner,DC=example,DC=test";
            if (!Check(there->add({dn, {{"objectClass", {"user"}}, {"sAMAccountName", {account}}}}),
                       w, "partner user"))
                return false;
            // Goes through the library call rather than a raw modify. Using i % 6, products 0 and
            // 1 get 34 of the 200 and the others 33. On failure, `error` gets a fixed text, not
            // the status.
            OrvStatus s = OrvMan::addSGMember(OrvString(w.products[size_t(i) % 6].c_str()),
                                              OrvString(dn.c_str()));
            if (s.isError()) {
                w.error = "foreign member";
                return false;
            }
        }
    }
    return true;
}

// The world is built on first use and kept for the whole process. Populate's result is not tested
// here, because its failures arrive through w.error.
World& TheWorld() {
    static World world = [] {
        World w;
        std::string error;
        if (Env("ORV_BENCH_SERVER") == "samba") {
            // The factory wraps the controller's directory in the counting wrapper. Round trips
            // and the added latency are then counted there just as on the embedded server. A
            // non-empty return is the reason the controller could not be opened.
            std::string why = bench::OpenTestController("", [&w](auto inner) {
                w.directory =
                    std::make_shared<bench::CountingDirectory>(inner, g_roundTrips, g_latencyMs);
                return w.directory;
            });
            if (!why.empty()) {
                w.error = why;
                return w;
            }
            w.base = Env("ORV_TEST_BASE_DN");
            w.embedded = false;
        } else {
            embedded::EmbeddedOptions options;
            options.demoPassword = kDemoPassword;
            w.directory = std::make_shared<bench::CountingDirectory>(
                embedded::OpenEmbeddedDirectory("", options, &error), g_roundTrips, g_latencyMs);
            w.base = "DC=corp,DC=example,DC=test";
            // Points the library's ADSI layer at the counting wrapper. Binds made by Pool,
            // BreadthFirst and Transitive are then counted.
            ads::SetDirectory(w.directory);
            ads::SetJoinRecord(ads::JoinRecord{"ORVHOST", "corp.example.test", "CORP",
                                               "CORP\\orvsvc",
                                               "S-1-5-21-3000000001-3000000002-3000000003"});
        }
        // Called once, before Populate's library calls and before any benchmark run.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Populate(w);
        return w;
    }();
    return world;
}

// Mean wall-clock seconds per method: 0 for the pool, 1 for breadth-first, 2 for the transitive
// query. BM_ExpandSixProductGroups writes it and g_ratios reads it.
std::map<int, double>& Seconds() {
    static std::map<int, double> s;
    return s;
}

// Each product gets its own expansion with a distinct bit, 1, 2, 4, up to 32. All of them are
// started before the wait, so they run side by side. Users are keyed by GUID, so one reached
// through several paths or products counts once.
std::set<std::string> Pool(World const& w) {
    std::vector<std::shared_ptr<OrvGroup>> expansions;
    DWORD number = 1;
    for (auto const& p : w.products) {
        expansions.push_back(
            OrvGroup::NewExpansion(OrvString(p.c_str()), number, "BENCH", nullptr));
        number <<= 1;
    }
    for (auto& e : expansions)
        e->Start();
    OrvGroup::WaitForChildThreads(expansions, INFINITE);
    std::set<std::string> users;
    for (auto& e : expansions)
        for (OrvExpandedUser const& u : e->Users())
            users.insert(static_cast<char const*>(u.guid));
    return users;
}

// `seen` starts afresh for each product. Cross-links and cycles are not queued twice within a
// product, but a tree reached from two products is listed under both. Members coded as users give
// their GUID; every other non-zero code is queued as a group by DN.
std::set<std::string> BreadthFirst(World const& w) {
    std::set<std::string> users;
    for (auto const& p : w.products) {
        std::deque<std::string> work{p};
        std::set<std::string> seen{p};
        while (!work.empty()) {
            OrvRecordA members;
            OrvMan::getSGMembers(OrvString(work.front().c_str()), TESKAD_TYPE_ANY, members);
            work.pop_front();
            for (unsigned i = 0; i < members.entries(); ++i) {
                OrvRecord const& m = members.index(i);
                std::string dn = static_cast<char const*>(m.getValueString());
                if (m.getCode() == TESKAD_TYPE_USER)
                    users.insert(static_cast<char const*>(m.getGuidString()));
                else if (m.getCode() != 0 && seen.insert(dn).second)
                    work.push_back(dn);
            }
        }
    }
    return users;
}

// One subtree search per product from the base, paged at 1,000 rows. A failed bind or search skips
// that product, which lowers the users counted. The set holds the raw GUID bytes, so only its size
// can be compared with the other methods.
std::set<std::string> Transitive(World const& w) {
    std::set<std::string> users;
    for (auto const& p : w.products) {
        ComPtr<IDirectorySearch> search;
        if (OrvGroup::getAdObject(nullptr, search, OrvString(w.base.c_str())) < 0) continue;
        ADS_SEARCHPREF_INFO prefs[2];
        prefs[0].dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
        prefs[0].vValue.Integer = ADS_SCOPE_SUBTREE;
        prefs[1].dwSearchPref = ADS_SEARCHPREF_PAGESIZE;
        prefs[1].vValue.Integer = 1000;
        search->SetSearchPreference(prefs, 2);
        std::string filter = "(&(objectClass=user)(memberOf:1.2.840.113556.1.4.1941:=" + p + "))";
        std::u16string attrs[] = {u"objectGUID", u"sAMAccountName", u"objectSid"};
        ADS_SEARCH_HANDLE handle = 0;
        if (search->ExecuteSearch(OrvString(filter.c_str()).w_str(), attrs, 3, &handle) < 0)
            continue;
        for (HRESULT hr = search->GetFirstRow(handle); hr >= 0 && hr != S_ADS_NOMORE_ROWS;
             hr = search->GetNextRow(handle)) {
            ADS_SEARCH_COLUMN column;
            if (search->GetColumn(handle, attrs[0], &column) < 0) continue;
            if (!column.pADsValues.empty()) {
                auto const& bytes = column.pADsValues[0].OctetString;
                users.insert(std::string(bytes.begin(), bytes.end()));
            }
            search->FreeColumn(&column);
        }
        search->CloseSearchHandle(handle);
    }
    return users;
}

// The benchmark argument picks the method. `found` is the last run's count. Round trips per
// expansion are divided by runs and by six: 3 runs with 1,800 trips give 1800 / 3 / 6 = 100.
void BM_ExpandSixProductGroups(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    int const how = static_cast<int>(state.range(0));
    std::size_t found = 0;
    long trips = 0;
    unsigned long sessions = 0;
    double seconds = 0;
    for (auto _ : state) {
        long before = g_roundTrips;
        unsigned long opened = ldapdir::SessionsOpened();
        auto start = std::chrono::steady_clock::now();
        std::set<std::string> users = how == 0   ? Pool(w)
                                      : how == 1 ? BreadthFirst(w)
                                                 : Transitive(w);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        found = users.size();
        trips += g_roundTrips - before;
        sessions += ldapdir::SessionsOpened() - opened;
    }
    Seconds()[how] = seconds / double(state.iterations());
    state.SetLabel(how == 0 ? "pool" : how == 1 ? "breadth-first" : "transitive query");
    state.counters["users"] = double(found);
    state.counters["roundTripsPerExpansion"] = double(trips) / double(state.iterations()) / 6.0;
    state.counters["sessionsPerRun"] = double(sessions) / double(state.iterations());
}
// Real time covers the pool's threads and any added latency. It uses the same clock as the
// Seconds() entries that Ratios divides.
BENCHMARK(BM_ExpandSixProductGroups)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Prints at exit only when all three methods ran, so a filtered run prints nothing. A
// breadth-first / pool ratio above 1 means the pool was faster.
struct Ratios {
    ~Ratios() {
        auto& s = Seconds();
        if (s.count(0) && s.count(1) && s.count(2))
            std::printf("breadth-first / pool: %.2f   pool / transitive query: %.2f\n", s[1] / s[0],
                        s[0] / s[2]);
    }
} g_ratios;

} // namespace
