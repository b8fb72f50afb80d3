// Group membership through the library against a real domain controller (the ORV_TEST_*
// environment of scripts/test-dc), next to the OpenLDAP tools doing the same work over one
// connection: 1,000 member adds, 300 new groups, and listing a 5,000-member group with its
// members' attributes. The last benchmark reports library / raw.
//
// Then the product's membership question on an instance whose six product groups reach
// 10,000 users over five levels of nesting: a question with the directory unchanged, the
// Part's full re-expansion of the six groups, a question after one member was added to one
// product group, the in-process part of a warm question against one hash-map lookup, and the
// round trips of each. ORV_BENCH_SERVER=embedded runs these on the embedded server (the
// benchmarks against a controller then skip); otherwise they run on the controller.
#include "platform/ads/environment.h"
#include "platform/embedded/embedded.h"
#include "platform/win/com.h"
#include "product/membership_cache.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/counting_directory.h"
#include "support/test_controller.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/OrvTeskInstance.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Times directory work two ways, then the product's membership question. The first six benchmarks
// pair a library call with the same work through ldapmodify or ldapsearch. Ready fills the
// controller once, each pair stores its wall seconds under "library/…" and "raw/…" through Timed,
// and Ratios divides them, so it has to run after the six. The product benchmarks share one
// ProductWorld that TheProduct builds on first use, and Measured charges each question the round
// trips the counting wrapper adds to g_trips. Each product benchmark stores its mean seconds in
// PerQuestion, which ProductRatios reads last. kAdds contacts go into each side's group.
constexpr int kAdds = 1000;
// Contacts created by Populate, all of them members of the "big" group; both list benchmarks fail
// unless they read back exactly this many.
constexpr int kListed = 5000;
// Groups each side creates under its own OU in the group benchmarks.
constexpr int kGroups = 300;
constexpr int kRange = 1500; // values per ranged read, as AD gives them

using bench::Env;
using bench::Timed;
using bench::Tool;
using bench::ToolLines;

// Names for everything the controller benchmarks create, all under one OU keyed by the process id
// so that separate runs don't collide. With pid 4242, tag is "mb4242", unit() is
// "OU=mb4242,<base>" and contact(3) is "CN=mb4242c3,OU=mb4242,<base>".
struct Run {
    std::string tag = "mb" + std::to_string(getpid());
    // Read from the environment when TheRun first builds the value; an unset variable gives an
    // empty base.
    std::string base = Env("ORV_TEST_BASE_DN");

    std::string unit() const { return "OU=" + tag + "," + base; }
    std::string contact(int i) const {
        return "CN=" + tag + "c" + std::to_string(i) + "," + unit();
    }
    std::string group(char const* name) const { return "CN=" + tag + name + "," + unit(); }
    // Where each side creates its groups.
    std::string groups(char const* side) const { return "OU=" + std::string(side) + "," + unit(); }
    // A bare name, not a DN: for the pid above, newGroup("lib", 7) is "mb4242lib7".
    std::string newGroup(char const* side, int i) const { return tag + side + std::to_string(i); }
};

Run& TheRun() {
    // Built on the first call only, so every benchmark sees the same tag.
    static Run run;
    return run;
}

// The unit, the contacts, an empty group for each side of the adds and a full one to list,
// all in bulk.
bool Populate() {
    Run const& run = TheRun();
    // The unit comes first in the LDIF, ahead of the OUs, contacts and groups placed under it,
    // because ldapmodify applies the records in order.
    std::string ldif = "dn: " + run.unit() + "\nobjectClass: organizationalUnit\n\n";
    for (char const* side : {"lib", "raw"})
        ldif += "dn: " + run.groups(side) + "\nobjectClass: organizationalUnit\n\n";
    for (int i = 0; i < kListed; ++i)
        ldif += "dn: " + run.contact(i) + "\nobjectClass: contact\n\n";
    // Three groups: "lib" and "raw" start empty for the add benchmarks, and "big" is filled below
    // for the list benchmarks.
    for (char const* g : {"lib", "raw", "big"})
        ldif += "dn: " + run.group(g) + "\nobjectClass: group\nsAMAccountName: " + run.tag + g +
                "\ngroupType: -2147483644\n\n";
    // A modify record that follows the group's creation puts all 5,000 contacts into "big" with a
    // single change.
    ldif += "dn: " + run.group("big") + "\nchangetype: modify\nadd: member\n";
    for (int i = 0; i < kListed; ++i)
        ldif += "member: " + run.contact(i) + "\n";
    // With -a, records that have no changetype are treated as adds; the final record names its own
    // modify.
    return Tool("ldapmodify", ldif, "-a");
}

// Each connect and each search through a CountingDirectory built in this file adds one; benchmarks
// read it before and after their work.
std::atomic<long> g_trips{0};

bool OnEmbedded() {
    return Env("ORV_BENCH_SERVER") == "embedded";
}

// The controller, wrapped to count round trips; opened once for every benchmark.
std::string const& ControllerFailure() {
    // Function-local static: the controller is opened on the first call only, and later calls
    // return the same failure text, which is empty on success.
    static std::string const why = bench::OpenTestController(
        "", [](auto inner) { return std::make_shared<bench::CountingDirectory>(inner, g_trips); });
    return why;
}

bool Ready(benchmark::State& state) {
    if (OnEmbedded()) {
        state.SkipWithError("a controller's benchmark (ORV_BENCH_SERVER=embedded)");
        return false;
    }
    // Runs once per process. Populate fills the controller a single time, and if opening or
    // filling failed, every controller benchmark after that skips with the same text.
    static std::string const failure = [] {
        std::string why = ControllerFailure();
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
        // Stops at the first failed add, so Timed skips the benchmark and records no seconds for
        // "library/add".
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
        // One modify record per contact, each carrying its own changetype, so this ldapmodify run
        // needs no -a.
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
        // Names run from "<tag>lib0" to "<tag>lib299" under OU=lib; the first error ends the work
        // and fails the benchmark.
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
            // The CN and the account name are the same string; the -a below is needed because
            // these records have no changetype.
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
        // Succeeds only when the call is OK and the record holds exactly kListed entries.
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
        // With kListed at 5,000 and kRange at 1,500, the slices are 0-1499, 1500-2999, 3000-4499
        // and 4500-5999, which makes four runs of ldapsearch; the last slice asks past the end of
        // the list.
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
        // A short count means some slice came back incomplete, and the timing would then not cover
        // the same work as the library side.
        if (count != kListed) return false;
        std::vector<std::string> rows;
        // With -f, ldapsearch runs one search per line of the file and puts that line in place of
        // %s, so this makes 5,000 searches.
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
    // Registered after the six benchmarks it compares; a name whose raw side recorded no seconds
    // gets no counter.
    bench::ReportRatios(state, {"add", "groups", "list"});
}

// ---- The product membership question ----

constexpr char kDemoPassword[] = "Bench-Member-1";
constexpr int kLevels = 5; // the product group and four levels of nested groups below it

// Everything the product benchmarks share, built once by TheProduct; a non-empty error makes every
// product benchmark skip.
struct ProductWorld {
    std::string base, unit, instance, tag, error;
    std::vector<std::string> products; // the six product groups
    std::string member, memberGuid;    // a user reached through the instance's Config group
    std::shared_ptr<OrvTeskInstance> answering;
    // Set only on the embedded server, and kept alive as long as the world.
    std::unique_ptr<OrvCredentialScope> admin;
    // Counts the users made by ProductAfterOneAdd, so each iteration's account name is new.
    int added = 0;
};

// Keeps only the first failure, so the reported reason is where FillProduct stopped; it always
// returns false, for use in a return statement.
bool Fail(ProductWorld& w, std::string const& what) {
    if (w.error.empty()) w.error = what;
    return false;
}

bool FillProduct(ProductWorld& w) {
    std::shared_ptr<dirsvc::Connection> raw;
    // The connection goes through the current directory, which on both servers is the counting
    // wrapper, so its connect and its searches add to g_trips.
    if (!ads::CurrentDirectory() ||
        !ads::CurrentDirectory()->connect({}, dirsvc::Credentials{}, raw).ok())
        return Fail(w, "connect");
    // ORV_BENCH_USERS, parsed with atoi, overrides the default of 10,000 users.
    int users = Env("ORV_BENCH_USERS").empty() ? 10000 : std::atoi(Env("ORV_BENCH_USERS").c_str());
    // The modulo keeps the tag short: pid 1234567 gives "pm34567".
    w.tag = "pm" + std::to_string(getpid() % 100000);
    w.unit = "OU=" + w.tag + "," + w.base;
    if (!raw->add({w.unit, {{"objectClass", {"organizationalUnit"}}}}).ok()) return Fail(w, "unit");
    std::string const root = "OU=Velcor_Tesk," + w.unit;
    std::string const facility = "OU=East," + root;
    w.instance = "OU=acme," + facility;
    // Each call's parent exists by the time the call runs: the unit first, then root, then
    // facility. Later steps use the DN strings built above, not values read back from these calls.
    for (auto [parent, name] : {std::pair{w.unit, ""}, {root, "East"}, {facility, "acme"}}) {
        OrvStatus made = OrvTesk::addTeskOU(OrvString(parent.c_str()), OrvString(name));
        if (made.isError())
            return Fail(w, "the product tree (a controller with a root already needs a fresh one)");
    }
    // The instance comes first and Config before Setup, so products[0] is the instance's Config
    // group, which ProductAfterOneAdd adds to; three units times two kinds make the six groups.
    for (std::string const& unit : {w.instance, facility, root})
        for (TESKAD_SG kind : {SG_CONFIG, SG_SETUP}) {
            OrvString dn;
            OrvTesk::formSecurityGroupDN(OrvString(unit.c_str()), kind, dn);
            w.products.push_back(static_cast<char const*>(dn));
        }
    // members maps a group's DN to the DNs to add to it; membership is written only after every
    // entry exists.
    std::map<std::string, std::vector<std::string>> members;
    std::vector<std::string> holders;
    int groups = 0;
    for (std::string const& product : w.products) {
        std::vector<std::string> level{product};
        // Below each product group sits a binary tree: depths 2 to 5 add 2, 4, 8 and 16 groups, 30
        // per product and 180 in all, each one recorded in holders. The counter is shared across
        // products, so group names never repeat.
        for (int depth = 2; depth <= kLevels; ++depth) {
            std::vector<std::string> next;
            for (std::string const& parent : level)
                for (int c = 0; c < 2; ++c) {
                    std::string name = w.tag + "g" + std::to_string(groups++);
                    std::string dn = "CN=" + name + "," + w.unit;
                    if (!raw->add({dn,
                                   {{"objectClass", {"group"}},
                                    {"sAMAccountName", {name}},
                                    {"groupType", {"-2147483646"}}}})
                             .ok())
                        return Fail(w, "group");
                    members[parent].push_back(dn);
                    next.push_back(dn);
                    holders.push_back(dn);
                }
            level = next;
        }
    }
    for (int i = 0; i < users; ++i) {
        std::string account = w.tag + "u" + std::to_string(i);
        std::string dn = "CN=" + account + "," + w.unit;
        if (!raw->add({dn, {{"objectClass", {"user"}}, {"sAMAccountName", {account}}}}).ok())
            return Fail(w, "user");
        // Round robin over all 180 nested groups at every depth: with 10,000 users, 100 groups get
        // 56 users and 80 get 55. User 0 lands in holders[0], the first child of the instance's
        // Config group.
        members[holders[size_t(i) % holders.size()]].push_back(dn);
        if (i == 0) w.member = dn; // below the instance's Config group
    }
    // One modify per group carries all its new members in a single Add. The map visits groups in
    // DN order, which works because every member already exists.
    for (auto const& [dn, values] : members) {
        dirsvc::ModifyRequest add;
        add.dn = dn;
        add.mods.push_back({dirsvc::ModOp::Add, "member", values});
        if (!raw->modify(add).ok()) return Fail(w, "members of " + dn);
    }
    // The instance object the product benchmarks ask, looked up once.
    w.answering = OrvTeskInstance::GetTeskInstance(OrvString(w.instance.c_str()));
    return true;
}

ProductWorld& TheProduct() {
    // Built on the first call by whichever product benchmark runs first; a failure stays in error,
    // and the build is not retried.
    static ProductWorld world = [] {
        ProductWorld w;
        if (OnEmbedded()) {
            embedded::EmbeddedOptions options;
            options.demoPassword = kDemoPassword;
            std::string error;
            auto inner = embedded::OpenEmbeddedDirectory("", options, &error);
            if (!inner) {
                w.error = error;
                return w;
            }
            // Wrapped in the same counter the controller uses, so round trips are measured the
            // same way on both servers.
            ads::SetDirectory(std::make_shared<bench::CountingDirectory>(inner, g_trips));
            ads::SetJoinRecord(ads::JoinRecord{"ORVHOST", "corp.example.test", "CORP",
                                               "CORP\\orvsvc",
                                               "S-1-5-21-3000000001-3000000002-3000000003"});
            // The same domain as the join record set above.
            w.base = "DC=corp,DC=example,DC=test";
            w.admin = std::make_unique<OrvCredentialScope>(s_GroupChangesTlsIndex,
                                                           OrvString(u"CORP\\Administrator"),
                                                           OrvString(kDemoPassword));
        } else {
            // Opens the controller if no controller benchmark has done so yet; the base comes from
            // the same variable that Run reads.
            w.error = ControllerFailure();
            w.base = Env("ORV_TEST_BASE_DN");
        }
        // Started before FillProduct on both paths; on the controller path, OpenTestController has
        // already called it.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // FillProduct stores its own failure in error through Fail, so its return value isn't
        // needed here.
        if (w.error.empty()) FillProduct(w);
        return w;
    }();
    return world;
}

bool ProductReady(benchmark::State& state) {
    ProductWorld& w = TheProduct();
    if (!w.error.empty()) state.SkipWithError(w.error.c_str());
    return w.error.empty();
}

std::map<std::string, double>& PerQuestion() {
    // Mean seconds per question under "full", "warm", "afterAdd", "inProcess" and "hash", read by
    // ProductRatios.
    static std::map<std::string, double> seconds;
    return seconds;
}

// Times `ask` per iteration and reports its round trips.
template <typename F> void Measured(benchmark::State& state, char const* name, F ask) {
    long trips = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Trips are taken as the difference across each call: three iterations costing 12 round
        // trips each leave roundTrips at 12.
        long before = g_trips;
        auto start = std::chrono::steady_clock::now();
        if (!ask(state)) {
            state.SkipWithError("the question failed");
            return;
        }
        // The seconds cover the whole call to ask, from start to return.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        trips += g_trips - before;
    }
    // The mean over all iterations, stored for ProductRatios.
    PerQuestion()[name] = seconds / double(state.iterations());
    state.counters["roundTrips"] = double(trips) / double(state.iterations());
}

void ProductFullReexpansion(benchmark::State& state) {
    if (!ProductReady(state)) return;
    Measured(state, "full", [](benchmark::State&) {
        // Each iteration asks the instance to refresh its whole user cache; the argument is passed
        // as given.
        return TheProduct().answering->RefreshUserCache(0x77).isOK();
    });
}

void ProductWarmQuestion(benchmark::State& state) {
    if (!ProductReady(state)) return;
    ProductWorld& w = TheProduct();
    OrvString const member(w.member.c_str()), instance(w.instance.c_str());
    // Asked once before timing, so every timed call finds the cache already filled; this answer is
    // not checked.
    w.answering->IsUserMemberOfConfigSgEx(member, instance); // fills the cache
    Measured(state, "warm", [&](benchmark::State&) {
        return w.answering->IsUserMemberOfConfigSgEx(member, instance).isOK();
    });
}

void ProductAfterOneAdd(benchmark::State& state) {
    if (!ProductReady(state)) return;
    ProductWorld& w = TheProduct();
    OrvString const instance(w.instance.c_str());
    // Warms the cache first, so the timed questions measure only the change that one new member
    // makes.
    w.answering->IsUserMemberOfConfigSgEx(OrvString(w.member.c_str()), instance);
    // Compared with the stats after the loop to give expansions per question.
    auto before = w.answering->Stats();
    Measured(state, "afterAdd", [&](benchmark::State& s) {
        s.PauseTiming();
        // w.added grows across iterations, so each user is new: "<tag>n0", "<tag>n1", and so on.
        std::string account = w.tag + "n" + std::to_string(w.added++);
        std::string dn = "CN=" + account + "," + w.unit;
        std::shared_ptr<dirsvc::Connection> raw;
        // A fresh connection each iteration; if it fails, made is false and the question is
        // reported as failed.
        ads::CurrentDirectory()->connect({}, dirsvc::Credentials{}, raw);
        dirsvc::ModifyRequest add;
        // products[0] is the instance's Config group, so the new user becomes a direct member of
        // it.
        add.dn = w.products[0]; // the instance's Config group
        add.mods.push_back({dirsvc::ModOp::Add, "member", {dn}});
        bool made =
            raw &&
            raw->add({dn, {{"objectClass", {"user"}}, {"sAMAccountName", {account}}}}).ok() &&
            raw->modify(add).ok();
        long trips = g_trips;
        s.ResumeTiming();
        g_trips = trips; // the set-up's own round trips are not the question's
        return made &&
               w.answering->IsUserMemberOfConfigSgEx(OrvString(dn.c_str()), instance).isOK();
    });
    auto after = w.answering->Stats();
    // With five iterations and expansions going from 1 to 6, this counter is 1.0.
    state.counters["expansionsPerQuestion"] =
        double(after.expansions - before.expansions) / double(state.iterations());
}

// The in-process part of a warm question: the cache's lookup of the user and its flags.
void ProductInProcess(benchmark::State& state) {
    if (!ProductReady(state)) return;
    ProductWorld& w = TheProduct();
    // A cache of its own, separate from the instance's, filled once below so that the loop times
    // only lookups.
    product::MembershipCache cache(OrvString(w.instance.c_str()), w.answering->Mask());
    std::shared_ptr<product::Snapshot const> snapshot;
    if (cache.Fresh(0x77, std::make_shared<OrvInstanceCredentials>(), false, snapshot).isError() ||
        !snapshot) {
        state.SkipWithError("the cache could not be filled");
        return;
    }
    OrvString const member(w.member.c_str());
    long answers = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        product::CachedUser const* user = snapshot->FindDn(member);
        // A found user with either flag counts as an answer; answers goes to DoNotOptimize so the
        // loop is not removed.
        answers += user && (user->user.inConfig() || user->user.inSetup());
    }
    // Wall time of the whole loop divided by its iterations, so the loop's own overhead is
    // included.
    PerQuestion()["inProcess"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
    benchmark::DoNotOptimize(answers);
}

void OneHashLookup(benchmark::State& state) {
    std::unordered_map<std::string, bool> map;
    // 10,000 keys shaped like DNs, the same count as the default number of users.
    for (int i = 0; i < 10000; ++i)
        map["CN=PMU" + std::to_string(i) + ",OU=PM,DC=CORP,DC=EXAMPLE,DC=TEST"] = true;
    // The same key on every iteration, just as the in-process benchmark asks about the same member
    // each time.
    std::string const key = "CN=PMU0,OU=PM,DC=CORP,DC=EXAMPLE,DC=TEST";
    long answers = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto found = map.find(key);
        answers += found != map.end() && found->second;
    }
    PerQuestion()["hash"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
    benchmark::DoNotOptimize(answers);
}

void ProductRatios(benchmark::State& state) {
    // Registered last, so every question it divides has already run.
    auto& s = PerQuestion();
    for (auto _ : state) {
    }
    auto ratio = [&](char const* name, char const* a, char const* b) {
        // A ratio appears only when both names were recorded and the divisor is positive, so a
        // skipped benchmark drops its ratio.
        if (s.count(a) && s.count(b) && s[b] > 0) state.counters[name] = s[a] / s[b];
    };
    ratio("full/warm", "full", "warm");
    ratio("afterAdd/full", "afterAdd", "full");
    ratio("inProcess/hash", "inProcess", "hash");
}

} // namespace

// Benchmarks run in registration order, which Ratios and ProductRatios rely on; the controller
// writes reuse fixed names, so each of them runs one iteration.
BENCHMARK(LibraryAddMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawAddMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryAddGroups)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawAddGroups)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ratios)->Iterations(1);
// Real time, because the work is mostly waiting on the directory rather than using this process's
// CPU.
BENCHMARK(ProductFullReexpansion)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProductWarmQuestion)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ProductAfterOneAdd)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// No fixed iteration count: the library chooses it for these fast loops.
BENCHMARK(ProductInProcess)->Unit(benchmark::kNanosecond);
BENCHMARK(OneHashLookup)->Unit(benchmark::kNanosecond);
BENCHMARK(ProductRatios)->Iterations(1);
