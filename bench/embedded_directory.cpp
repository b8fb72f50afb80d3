// Searches and membership reads on an embedded directory of 100,000 users and 10,000 groups:
// indexed lookups against full scans in the same run, ranged member reads, memory per object;
// and reopening a persistent store of that size: time and resident memory per object.
#include "platform/embedded/embedded.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kUsers = 100000, kGroups = 10000, kBigGroup = 20000;
constexpr char kBase[] = "DC=corp,DC=example,DC=test";
std::string const kUnit = std::string("OU=Bench,") + kBase;

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct World {
    std::shared_ptr<dirsvc::Directory> dir;
    std::shared_ptr<dirsvc::Connection> c;
    double kbPerObject = 0;

    World() {
        embedded::EmbeddedOptions o;
        dir = embedded::OpenEmbeddedDirectory("", o);
        dirsvc::Credentials admin;
        admin.kind = dirsvc::Credentials::Kind::Simple;
        admin.user = "CORP\\Administrator";
        admin.password = "Corp-Admin-1";
        dir->connect({"dc1.corp.example.test"}, admin, c);
        long before = residentKb();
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
        kbPerObject = double(residentKb() - before) / (kUsers + kGroups + 1);
    }
};

World& world() {
    static World w;
    return w;
}

size_t search(std::string const& filter, std::vector<std::string> attrs = {"cn"}) {
    dirsvc::SearchRequest rq;
    rq.base = kBase;
    rq.filter = filter;
    rq.attributes = std::move(attrs);
    dirsvc::SearchResult out;
    world().c->search(rq, out);
    return out.entries.size();
}

void BM_IndexedLookupBySamAccountName(benchmark::State& state) {
    world();
    std::mt19937 rng(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            search("(sAMAccountName=user" + std::to_string(rng() % kUsers) + ")"));
    state.counters["kB_per_object"] = world().kbPerObject;
}
BENCHMARK(BM_IndexedLookupBySamAccountName);

void BM_IndexedLookupByUpnInAnd(benchmark::State& state) {
    world();
    std::mt19937 rng(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(search("(&(objectCategory=person)(userPrincipalName=user" +
                                        std::to_string(rng() % kUsers) + "@corp.example.test))"));
}
BENCHMARK(BM_IndexedLookupByUpnInAnd);

void BM_FullScanByDescription(benchmark::State& state) {
    world();
    std::mt19937 rng(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            search("(description=user" + std::to_string(rng() % kUsers) + ")"));
}
BENCHMARK(BM_FullScanByDescription)->Unit(benchmark::kMillisecond);

void BM_MemberOfBackLinkLookup(benchmark::State& state) {
    world();
    std::mt19937 rng(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            search("(member=CN=user" + std::to_string(rng() % kUsers) + "," + kUnit + ")"));
}
BENCHMARK(BM_MemberOfBackLinkLookup);

void BM_InChainMembership(benchmark::State& state) {
    world();
    std::mt19937 rng(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(search("(&(sAMAccountName=user" + std::to_string(rng() % kUsers) +
                                        ")(memberOf:1.2.840.113556.1.4.1941:=CN=big," + kUnit +
                                        "))"));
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
    world();
    std::mt19937 rng(6);
    for (auto _ : state) {
        dirsvc::SearchRequest rq;
        rq.base = "CN=user" + std::to_string(rng() % kUsers) + "," + kUnit;
        rq.scope = dirsvc::Scope::Base;
        rq.attributes = {"tokenGroups"};
        dirsvc::SearchResult out;
        world().c->search(rq, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_TokenGroups);

// The same population as a world file, so the store is written in one transaction.
std::string writeWorldFile(std::filesystem::path const& dir) {
    auto path = (dir / "bench.world").string();
    std::ofstream out(path);
    out << "forest corp.example.test\n"
           "domain corp.example.test CORP S-1-5-21-100-200-300 admin-password=Corp-Admin-1\n"
           "dc dc1.corp.example.test corp.example.test gc\n---\n";
    out << "dn: " << kUnit << "\nobjectClass: organizationalUnit\n\n";
    for (int i = 0; i < kUsers; ++i) {
        std::string n = "user" + std::to_string(i);
        out << "dn: CN=" << n << "," << kUnit << "\nobjectClass: user\nsAMAccountName: " << n
            << "\nuserPrincipalName: " << n << "@corp.example.test\ndescription: " << n
            << "\ngivenName: Given" << i % 977 << "\nsn: Surname" << i % 613 << "\n\n";
    }
    for (int g = 0; g < kGroups; ++g) {
        out << "dn: CN=group" << g << "," << kUnit << "\nobjectClass: group\nsAMAccountName: group"
            << g << "\ndescription: group" << g << "\n";
        for (int k = 0; k < 10; ++k)
            out << "member: CN=user" << (g * 10 + k) % kUsers << "," << kUnit << "\n";
        out << "\n";
    }
    out << "dn: CN=big," << kUnit << "\nobjectClass: group\ngroupType: -2147483640\n";
    for (int i = 0; i < kBigGroup; ++i)
        out << "member: CN=user" << i << "," << kUnit << "\n";
    out << "\n";
    return path;
}

struct Stored {
    std::filesystem::path dir;
    std::string db;

    Stored() {
        dir = std::filesystem::temp_directory_path() / ("orvlib-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        db = (dir / "directory.db").string();
        // built by another process, whose heap then does not hide the reopen's growth here
        pid_t child = fork();
        if (child == 0) {
            embedded::EmbeddedOptions o;
            o.worldFile = writeWorldFile(dir);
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
    static Stored s;
    return s;
}

// Opening a store of 110,001 objects another process wrote; memory is what the open
// directory keeps resident.
void BM_ReopenStore(benchmark::State& state) {
    stored();
    double kb = 0;
    for (auto _ : state) {
        long before = residentKb();
        auto dir = embedded::OpenEmbeddedDirectory(stored().db);
        state.PauseTiming();
        kb = std::max(kb, double(residentKb() - before)); // later rounds reuse freed memory
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["kB_per_object"] = kb / (kUsers + kGroups + 1);
}
BENCHMARK(BM_ReopenStore)->Unit(benchmark::kMillisecond)->Iterations(3);

// The indexed lookup on a persistent store: each operation first asks whether another
// process committed.
void BM_IndexedLookupOnStore(benchmark::State& state) {
    static auto dir = embedded::OpenEmbeddedDirectory(stored().db);
    static std::shared_ptr<dirsvc::Connection> c = [] {
        std::shared_ptr<dirsvc::Connection> out;
        dirsvc::Credentials admin;
        admin.kind = dirsvc::Credentials::Kind::Simple;
        admin.user = "CORP\\Administrator";
        admin.password = "Corp-Admin-1";
        dir->connect({"dc1.corp.example.test"}, admin, out);
        return out;
    }();
    std::mt19937 rng(1);
    for (auto _ : state) {
        dirsvc::SearchRequest rq;
        rq.base = kBase;
        rq.filter = "(sAMAccountName=user" + std::to_string(rng() % kUsers) + ")";
        rq.attributes = {"cn"};
        dirsvc::SearchResult out;
        c->search(rq, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_IndexedLookupOnStore);

} // namespace
