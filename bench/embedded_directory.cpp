// An embedded directory of 100,000 users and 10,000 groups, in memory and in a store on a file
// (which reads objects on use), measured in one run so the store's figures read as ratios to
// the in-memory ones: indexed lookups (with the default cache, and with one too small, which is
// shed), full scans, member back links and token groups, ranged member reads; reopening the
// store against reopening one of 1,101 objects; and anonymous memory (RssAnon) per object, of
// the world in memory, of a reopened store and of a store that has read every object.
#include "platform/embedded/embedded.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kUsers = 100000, kGroups = 10000, kBigGroup = 20000;
constexpr int kSmallUsers = 1000, kSmallGroups = 100;
constexpr char kBase[] = "DC=corp,DC=example,DC=test";
std::string const kUnit = std::string("OU=Bench,") + kBase;

// Resident memory including mapped file pages, which a store's readers map.
long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory of the heap alone: what a directory keeps, whether in memory or on a file.
long anonKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("RssAnon:")) return std::atol(line.c_str() + 8);
    return 0;
}

// The heap in use, which freed memory being reused does not hide as it does RssAnon.
double heapKb() {
    auto m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1024;
}

std::shared_ptr<dirsvc::Connection> connectAdmin(dirsvc::Directory& dir) {
    dirsvc::Credentials admin;
    admin.kind = dirsvc::Credentials::Kind::Simple;
    admin.user = "CORP\\Administrator";
    admin.password = "Corp-Admin-1";
    std::shared_ptr<dirsvc::Connection> c;
    dir.connect({"dc1.corp.example.test"}, admin, c);
    return c;
}

struct World {
    std::shared_ptr<dirsvc::Directory> dir;
    std::shared_ptr<dirsvc::Connection> c;
    double kbPerObject = 0;

    World() {
        embedded::EmbeddedOptions o;
        dir = embedded::OpenEmbeddedDirectory("", o);
        c = connectAdmin(*dir);
        long before = anonKb();
        c->add({kUnit, {{"objectClass", {"organizationalUnit"}}}});
        for (int i = 0; i < kUsers; ++i) {
            std::string n = "user" + std::to_string(i);
            c->add({"CN=" + n + "," + kUnit,
                    {{"objectClass", {"user"}},
                     {"sAMAccountName", {n}},
                     {"userPrincipalName", {n + "@corp.example.test"}},
                     {"description", {n}},
                     {"givenName", {"Given" + std::to_string(i % 977)}},
                     {"sn", {"Surname" + std::to_string(i % 613)}}}});
        }
        for (int g = 0; g < kGroups; ++g) {
            std::vector<std::string> members;
            for (int k = 0; k < 10; ++k)
                members.push_back("CN=user" + std::to_string((g * 10 + k) % kUsers) + "," + kUnit);
            c->add({"CN=group" + std::to_string(g) + "," + kUnit,
                    {{"objectClass", {"group"}},
                     {"sAMAccountName", {"group" + std::to_string(g)}},
                     {"description", {"group" + std::to_string(g)}},
                     {"member", members}}});
        }
        std::vector<std::string> all;
        for (int i = 0; i < kBigGroup; ++i)
            all.push_back("CN=user" + std::to_string(i) + "," + kUnit);
        c->add({"CN=big," + kUnit,
                {{"objectClass", {"group"}}, {"groupType", {"-2147483640"}}, {"member", all}}});
        kbPerObject = double(anonKb() - before) / (kUsers + kGroups + 1);
    }
};

World& world() {
    static World w;
    return w;
}

size_t search(dirsvc::Connection& c, std::string const& filter,
              std::vector<std::string> attrs = {"cn"}) {
    dirsvc::SearchRequest rq;
    rq.base = kBase;
    rq.filter = filter;
    rq.attributes = std::move(attrs);
    dirsvc::SearchResult out;
    c.search(rq, out);
    return out.entries.size();
}

// Each operation below runs on the world in memory and on the store, the same requests in the
// same order.
void lookupBySam(benchmark::State& state, dirsvc::Connection& c) {
    std::mt19937 rng(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            search(c, "(sAMAccountName=user" + std::to_string(rng() % kUsers) + ")"));
}

void fullScanByDescription(benchmark::State& state, dirsvc::Connection& c) {
    std::mt19937 rng(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            search(c, "(description=user" + std::to_string(rng() % kUsers) + ")"));
}

void memberBackLink(benchmark::State& state, dirsvc::Connection& c) {
    std::mt19937 rng(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            search(c, "(member=CN=user" + std::to_string(rng() % kUsers) + "," + kUnit + ")"));
}

void tokenGroups(benchmark::State& state, dirsvc::Connection& c) {
    std::mt19937 rng(6);
    for (auto _ : state) {
        dirsvc::SearchRequest rq;
        rq.base = "CN=user" + std::to_string(rng() % kUsers) + "," + kUnit;
        rq.scope = dirsvc::Scope::Base;
        rq.attributes = {"tokenGroups"};
        dirsvc::SearchResult out;
        c.search(rq, out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_IndexedLookupBySamAccountName(benchmark::State& state) {
    lookupBySam(state, *world().c);
    state.counters["kB_per_object"] = world().kbPerObject;
}
BENCHMARK(BM_IndexedLookupBySamAccountName);

void BM_IndexedLookupByUpnInAnd(benchmark::State& state) {
    world();
    std::mt19937 rng(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            search(*world().c, "(&(objectCategory=person)(userPrincipalName=user" +
                                   std::to_string(rng() % kUsers) + "@corp.example.test))"));
}
BENCHMARK(BM_IndexedLookupByUpnInAnd);

void BM_FullScanByDescription(benchmark::State& state) {
    fullScanByDescription(state, *world().c);
}
BENCHMARK(BM_FullScanByDescription)->Unit(benchmark::kMillisecond);

void BM_MemberOfBackLinkLookup(benchmark::State& state) {
    memberBackLink(state, *world().c);
}
BENCHMARK(BM_MemberOfBackLinkLookup);

void BM_InChainMembership(benchmark::State& state) {
    world();
    std::mt19937 rng(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            search(*world().c, "(&(sAMAccountName=user" + std::to_string(rng() % kUsers) +
                                   ")(memberOf:1.2.840.113556.1.4.1941:=CN=big," + kUnit + "))"));
}
BENCHMARK(BM_InChainMembership);

void BM_RangedMemberRead(benchmark::State& state) {
    world();
    int64_t values = 0;
    for (auto _ : state) {
        for (int first = 0;;) {
            dirsvc::SearchRequest rq;
            rq.base = "CN=big," + kUnit;
            rq.scope = dirsvc::Scope::Base;
            rq.attributes = {"member;range=" + std::to_string(first) + "-*"};
            dirsvc::SearchResult out;
            world().c->search(rq, out);
            if (out.entries.empty() || out.entries[0].attributes.empty()) break;
            auto const& a = out.entries[0].attributes[0];
            values += int64_t(a.values.size());
            if (a.name.ends_with("-*")) break;
            first += int(a.values.size());
        }
    }
    state.counters["values_per_s"] =
        benchmark::Counter(double(values), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RangedMemberRead)->Unit(benchmark::kMillisecond);

void BM_TokenGroups(benchmark::State& state) {
    tokenGroups(state, *world().c);
}
BENCHMARK(BM_TokenGroups);

// The same population as a world file, so the store is written in one transaction.
std::string writeWorldFile(std::filesystem::path const& dir, int users, int groups) {
    auto path = (dir / "bench.world").string();
    std::ofstream out(path);
    out << "forest corp.example.test\n"
           "domain corp.example.test CORP S-1-5-21-100-200-300 admin-password=Corp-Admin-1\n"
           "dc dc1.corp.example.test corp.example.test gc\n---\n";
    out << "dn: " << kUnit << "\nobjectClass: organizationalUnit\n\n";
    for (int i = 0; i < users; ++i) {
        std::string n = "user" + std::to_string(i);
        out << "dn: CN=" << n << "," << kUnit << "\nobjectClass: user\nsAMAccountName: " << n
            << "\nuserPrincipalName: " << n << "@corp.example.test\ndescription: " << n
            << "\ngivenName: Given" << i % 977 << "\nsn: Surname" << i % 613 << "\n\n";
    }
    for (int g = 0; g < groups; ++g) {
        out << "dn: CN=group" << g << "," << kUnit << "\nobjectClass: group\nsAMAccountName: group"
            << g << "\ndescription: group" << g << "\n";
        for (int k = 0; k < 10; ++k)
            out << "member: CN=user" << (g * 10 + k) % users << "," << kUnit << "\n";
        out << "\n";
    }
    out << "dn: CN=big," << kUnit << "\nobjectClass: group\ngroupType: -2147483640\n";
    for (int i = 0; i < std::min(kBigGroup, users); ++i)
        out << "member: CN=user" << i << "," << kUnit << "\n";
    out << "\n";
    return path;
}

struct Stored {
    std::filesystem::path dir;
    std::string db;
    int objects; // users, groups and the big group

    Stored(std::string const& name, int users, int groups) : objects(users + groups + 1) {
        dir = std::filesystem::temp_directory_path() /
              ("orvlib-bench-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::create_directories(dir);
        db = (dir / "directory.db").string();
        // built by another process, whose heap then does not hide the reopen's growth here
        pid_t child = fork();
        if (child == 0) {
            embedded::EmbeddedOptions o;
            o.worldFile = writeWorldFile(dir, users, groups);
            std::string error;
            if (!embedded::OpenEmbeddedDirectory(db, o, &error)) {
                std::fprintf(stderr, "cannot build the stored directory: %s\n", error.c_str());
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || status != 0) std::exit(1);
    }
    ~Stored() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Stored& stored() {
    static Stored s("large", kUsers, kGroups);
    return s;
}

Stored& smallStored() {
    static Stored s("small", kSmallUsers, kSmallGroups);
    return s;
}

// Opening a store another process wrote. kB_per_object is the heap the open directory keeps;
// resident_kB_per_object adds the file pages it maps; heap_kB_per_object is what it allocated.
void reopen(benchmark::State& state, Stored const& s) {
    double anon = 0, resident = 0, heap = 0;
    for (auto _ : state) {
        long anonBefore = anonKb(), residentBefore = residentKb();
        double heapBefore = heapKb();
        auto dir = embedded::OpenEmbeddedDirectory(s.db);
        state.PauseTiming();
        // the largest round: later rounds reuse what earlier ones freed
        anon = std::max(anon, double(anonKb() - anonBefore));
        resident = std::max(resident, double(residentKb() - residentBefore));
        heap = std::max(heap, heapKb() - heapBefore);
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["kB_per_object"] = anon / s.objects;
    state.counters["resident_kB_per_object"] = resident / s.objects;
    state.counters["heap_kB_per_object"] = heap / s.objects;
}

// 110,001 objects; against BM_ReopenSmallStore, whether opening grows with the store.
void BM_ReopenStore(benchmark::State& state) {
    reopen(state, stored());
}
BENCHMARK(BM_ReopenStore)->Unit(benchmark::kMillisecond);

void BM_ReopenSmallStore(benchmark::State& state) {
    reopen(state, smallStored());
}
BENCHMARK(BM_ReopenSmallStore)->Unit(benchmark::kMillisecond);

// What a store keeps per object once it has read them all (the default cache holds every
// one): each user and group looked up once through a directory of its own. Runs before the
// store benchmarks below fill and shed caches, whose freed memory would hide growth here.
void BM_StoreMemoryAfterReads(benchmark::State& state) {
    double kb = 0, heap = 0, read = 0;
    for (auto _ : state) {
        long before = anonKb();
        double heapBefore = heapKb();
        auto dir = embedded::OpenEmbeddedDirectory(stored().db);
        auto c = connectAdmin(*dir);
        size_t found = 0;
        for (int i = 0; i < kUsers; ++i)
            found += search(*c, "(sAMAccountName=user" + std::to_string(i) + ")");
        for (int g = 0; g < kGroups; ++g)
            found += search(*c, "(sAMAccountName=group" + std::to_string(g) + ")");
        state.PauseTiming();
        kb = double(anonKb() - before);
        heap = heapKb() - heapBefore;
        read = double(found);
        c.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["kB_per_object"] = kb / std::max(read, 1.0);
    state.counters["heap_kB_per_object"] = heap / std::max(read, 1.0);
    state.counters["objects_read"] = read;
}
BENCHMARK(BM_StoreMemoryAfterReads)->Unit(benchmark::kMillisecond)->Iterations(1);

// The store opened once per cache size for the benchmarks below, as a server keeps it.
struct OnStore {
    std::shared_ptr<dirsvc::Directory> dir;
    std::shared_ptr<dirsvc::Connection> c;

    explicit OnStore(size_t cachedObjects) {
        embedded::EmbeddedOptions o;
        o.cachedObjects = cachedObjects;
        dir = embedded::OpenEmbeddedDirectory(stored().db, o);
        c = connectAdmin(*dir);
    }
};

dirsvc::Connection& onStore() {
    static OnStore s(embedded::EmbeddedOptions{}.cachedObjects);
    return *s.c;
}

// Each operation on a store first asks whether another process committed.
void BM_IndexedLookupOnStore(benchmark::State& state) {
    lookupBySam(state, onStore());
}
BENCHMARK(BM_IndexedLookupOnStore);

// The worst case: with 16,384 objects cached of 100,000 users looked up at random, most
// lookups read the file and the cache is shed again and again.
void BM_IndexedLookupOnStoreSmallCache(benchmark::State& state) {
    static OnStore s(16384);
    lookupBySam(state, *s.c);
}
BENCHMARK(BM_IndexedLookupOnStoreSmallCache);

// The first scan in a process reads every row; the ones after it find the objects read.
void BM_FirstFullScanOnStore(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<OnStore>(embedded::EmbeddedOptions{}.cachedObjects);
        state.ResumeTiming();
        benchmark::DoNotOptimize(search(*fresh->c, "(description=user99999)"));
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFullScanOnStore)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FullScanOnStore(benchmark::State& state) {
    search(onStore(), "(description=user99999)");
    fullScanByDescription(state, onStore());
}
BENCHMARK(BM_FullScanOnStore)->Unit(benchmark::kMillisecond);

void BM_MemberOfOnStore(benchmark::State& state) {
    memberBackLink(state, onStore());
}
BENCHMARK(BM_MemberOfOnStore);

void BM_TokenGroupsOnStore(benchmark::State& state) {
    tokenGroups(state, onStore());
}
BENCHMARK(BM_TokenGroupsOnStore);

} // namespace
