// Update sequence numbers as AD keeps them: one counter per store, shared by the processes
// on its file; each commit's number on the objects it wrote; the counter and the store's
// invocationId where AD gives them; and searches for what changed since a number.
#include "platform/embedded/ids.h"
#include "platform/embedded/ops.h"
#include "platform/embedded/persist.h"
#include "support/embedded_fixture.h"

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace embedded::test {

using dirsvc::ModOp;
using dirsvc::Scope;

namespace {

std::string const kTesk = std::string("OU=Tesk,") + kCorp;
std::string const kAlice = "CN=Alice," + kTesk, kBob = "CN=Bob," + kTesk,
                  kStaff = "CN=Staff," + kTesk, kEast = "OU=East," + kTesk;

int64_t number(std::vector<std::string> const& v) {
    return v.size() == 1 ? std::stoll(v[0]) : -1;
}

} // namespace

class Usn : public Embedded {
protected:
    int64_t highest(dirsvc::Connection& c) { return number(rootDse(c, "highestCommittedUSN")); }
    std::vector<std::string> rootDse(dirsvc::Connection& c, std::string const& attr) {
        auto e = find(c, "", "(objectClass=*)", Scope::Base, {attr});
        if (e.size() != 1 || e[0].attributes.size() != 1) return {};
        return e[0].attributes[0].values;
    }
    int64_t usn(dirsvc::Connection& c, std::string const& dn, char const* attr = "uSNChanged") {
        return number(values(c, dn, attr));
    }
    // Every object of the domain with its uSNCreated and uSNChanged.
    std::map<std::string, std::pair<int64_t, int64_t>> numbers(dirsvc::Connection& c,
                                                               std::string const& base = kCorp) {
        std::map<std::string, std::pair<int64_t, int64_t>> out;
        for (auto const& e :
             find(c, base, "(objectClass=*)", Scope::Subtree, {"uSNCreated", "uSNChanged"})) {
            auto& n = out[e.dn];
            n = {-1, -1};
            for (auto const& a : e.attributes)
                (a.name == "uSNCreated" ? n.first : n.second) = number(a.values);
        }
        return out;
    }
    std::set<std::string> dns(std::vector<dirsvc::Entry> const& entries) {
        std::set<std::string> out;
        for (auto const& e : entries)
            out.insert(e.dn);
        return out;
    }
    // Every page of a paged search, `size` entries at a time.
    std::vector<dirsvc::Entry> paged(dirsvc::Connection& c, std::string const& filter, int size) {
        dirsvc::SearchRequest rq;
        rq.base = kCorp;
        rq.filter = filter;
        rq.attributes = {"uSNChanged"};
        rq.pageSize = size;
        std::vector<dirsvc::Entry> all;
        for (int pages = 0; pages < 1000; ++pages) {
            dirsvc::SearchResult out;
            auto r = c.search(rq, out);
            EXPECT_TRUE(r.ok()) << r.diagnostic;
            EXPECT_LE(out.entries.size(), size_t(size));
            all.insert(all.end(), out.entries.begin(), out.entries.end());
            if (!r.ok() || out.cookie.empty()) break;
            rq.cookie = out.cookie;
        }
        return all;
    }
};

// On a file and in memory alike.
class UsnStore : public Usn, public ::testing::WithParamInterface<bool> {
protected:
    std::shared_ptr<dirsvc::Connection> opened() {
        open(GetParam() ? (tmp_ / "usn.db").string() : "");
        return admin();
    }
};

INSTANTIATE_TEST_SUITE_P(, UsnStore, ::testing::Values(false, true),
                         [](auto const& p) { return p.param ? "file" : "memory"; });

// Each write takes the next number and leaves it on what it wrote, and only there: a member
// change numbers the group, not the member (as Samba does). A deletion moves the counter; the
// deleted object is gone (no tombstone here), but a group it left shows the change, where
// Samba leaves the group's number and keeps a tombstone. Refused writes take no number.
TEST_P(UsnStore, EveryWriteTakesTheNextNumberOnWhatItWrote) {
    auto c = opened();
    std::string const added = "CN=Added," + kTesk, leaf = "OU=Leaf," + kTesk,
                      domainUsers = std::string("CN=Domain Users,CN=Users,") + kCorp;
    auto modify = [&](std::string const& dn, std::vector<dirsvc::Modification> mods) {
        return [&c, dn, mods] { return c->modify(change(dn, mods)); };
    };
    struct Case {
        char const* what;
        std::function<dirsvc::Result()> write;
        std::set<std::string> written; // what a search for the last number finds
        std::vector<std::string> untouched = {};
        int commits = 1; // 0: refused
        std::string created = {};
    };
    std::vector<Case> const cases = {
        {"add",
         [&] {
             return add(*c, added, {{"objectClass", {"group"}}});
         },
         {added},
         {kTesk},
         1,
         added},
        {"modify an attribute", modify(kEast, {{ModOp::Replace, "description", {"x"}}}), {kEast}},
        {"add a member", modify(kStaff, {{ModOp::Add, "member", {kBob}}}), {kStaff}, {kBob}},
        {"remove a member",
         modify(kStaff, {{ModOp::Delete, "member", {kAlice}}}),
         {kStaff},
         {kAlice}},
        {"set a password",
         modify(kBob, {{ModOp::Replace, "unicodePwd", {unicodePwd("New-Bob-Pass-1")}}}),
         {kBob}},
        {"change one's own password",
         [&] {
             auto bob = connect("dc1.corp.example.test", as("CORP\\bob", "New-Bob-Pass-1"));
             return bob->modify(
                 change(kBob, {{ModOp::Delete, "unicodePwd", {unicodePwd("New-Bob-Pass-1")}},
                               {ModOp::Add, "unicodePwd", {unicodePwd("Newer-Bob-Pass-1")}}}));
         },
         {kBob}},
        // the account leaves `member` of its new primary group and joins the old one's
        {"change a primary group",
         [&] {
             auto r = modify(added, {{ModOp::Add, "member", {kAlice}}})();
             auto sid = values(*c, added, "objectSid");
             if (!r.ok() || sid.size() != 1)
                 return r.ok() ? dirsvc::Result::error(dirsvc::LdapOther, "no SID") : r;
             return modify(
                 kAlice, {{ModOp::Replace, "primaryGroupID", {std::to_string(sidRid(sid[0]))}}})();
         },
         {added, kAlice, domainUsers},
         {},
         2},
        {"delete a member", [&] { return c->remove({kBob}); }, {kStaff}},
        {"delete a leaf",
         [&] {
             auto r = add(*c, leaf, {{"objectClass", {"organizationalUnit"}}});
             return r.ok() ? c->remove({leaf}) : r;
         },
         {},
         {},
         2},
        {"add with a number given",
         [&] {
             return add(*c, "OU=Given," + kTesk,
                        {{"objectClass", {"organizationalUnit"}}, {"uSNChanged", {"5"}}});
         },
         {},
         {},
         0},
        {"modify a number", modify(kEast, {{ModOp::Replace, "uSNCreated", {"5"}}}), {}, {}, 0},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        int64_t before = highest(*c);
        std::map<std::string, int64_t> kept;
        for (auto const& dn : k.untouched)
            kept[dn] = usn(*c, dn);
        dirsvc::Result r = k.write();
        int64_t after = highest(*c);
        EXPECT_EQ(r.ok(), k.commits > 0) << r.diagnostic;
        EXPECT_EQ(after, before + k.commits);
        if (k.commits == 0) continue;
        EXPECT_EQ(dns(find(*c, kCorp, "(uSNChanged>=" + std::to_string(after) + ")")), k.written);
        for (auto const& dn : k.written)
            EXPECT_EQ(usn(*c, dn), after) << dn;
        for (auto const& [dn, was] : kept)
            EXPECT_EQ(usn(*c, dn), was) << dn;
        if (!k.created.empty()) {
            EXPECT_EQ(usn(*c, k.created, "uSNCreated"), after);
        }
    }
}

// Filters on the numbers compare them as numbers (9 < 10), alone, in a conjunction and in a
// paged search of the whole domain.
TEST_P(UsnStore, FiltersCompareTheNumbersAsIntegers) {
    auto c = opened();
    // past a power of ten, so that a comparison as text would go wrong
    for (int i = 0; i < 25 || (i < 200 && highest(*c) < 101); ++i)
        ASSERT_TRUE(add(*c, "OU=n" + std::to_string(i) + "," + kTesk,
                        {{"objectClass", {"organizationalUnit"}}})
                        .ok());
    ASSERT_GE(highest(*c), 101);
    auto all = numbers(*c);
    for (auto const& [dn, n] : all) {
        EXPECT_GT(n.first, 0) << dn;
        EXPECT_LE(n.first, n.second) << dn;
        EXPECT_LE(n.second, highest(*c)) << dn;
    }
    struct Op {
        char const* text;
        std::function<bool(int64_t, int64_t)> holds;
    };
    Op const ops[] = {
        {">=", std::greater_equal<>()}, {"<=", std::less_equal<>()}, {"=", std::equal_to<>()}};
    for (int64_t n :
         {int64_t(9), int64_t(10), int64_t(99), int64_t(100), highest(*c), highest(*c) + 1}) {
        for (Op const& op : ops) {
            for (bool created : {false, true}) {
                std::string filter = std::string("(") + (created ? "uSNCreated" : "uSNChanged") +
                                     op.text + std::to_string(n) + ")";
                SCOPED_TRACE(filter);
                std::set<std::string> want;
                for (auto const& [dn, v] : all)
                    if (op.holds(created ? v.first : v.second, n)) want.insert(dn);
                EXPECT_EQ(dns(find(*c, kCorp, filter)), want);
                EXPECT_EQ(dns(paged(*c, filter, 7)), want);
            }
        }
    }
    std::string since = "(uSNChanged>=" + std::to_string(highest(*c) - 20) + ")";
    auto units = dns(find(*c, kCorp, "(&(objectClass=organizationalUnit)" + since + ")"));
    EXPECT_EQ(units.size(), 21u);
    EXPECT_EQ(dns(find(*c, kTesk, since, Scope::OneLevel)), units);
}

// The root DSE gives the counter and the time; the store's invocationId is where AD keeps it:
// binary, on the NTDS Settings object that dsServiceName names.
TEST_P(UsnStore, TheRootDseGivesTheCounterAndDsServiceNameTheInvocationId) {
    auto c = opened();
    EXPECT_GT(highest(*c), 0);
    EXPECT_EQ(rootDse(*c, "currentTime"), std::vector<std::string>{ops::generalizedTime(clock_)});
    auto service = rootDse(*c, "dsServiceName");
    ASSERT_EQ(service.size(), 1u);
    auto dsa =
        find(*c, service[0], "(objectClass=nTDSDSA)", Scope::Base, {"invocationId", "objectClass"});
    ASSERT_EQ(dsa.size(), 1u);
    auto id = values(*c, service[0], "invocationId");
    ASSERT_EQ(id.size(), 1u);
    EXPECT_EQ(id[0].size(), 16u);
    EXPECT_TRUE(find(*c, service[0], "(objectClass=*)", Scope::OneLevel).empty());
    // every controller of the store gives the same, the global catalog too
    auto gc = connect("dc1.corp.example.test", as("CORP\\Administrator", kAdminPassword), true);
    EXPECT_EQ(values(*gc, service[0], "invocationId"), id);
    auto emea = connect("dc1.emea.corp.example.test", as("CORP\\Administrator", kAdminPassword));
    auto there = rootDse(*emea, "dsServiceName");
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(values(*emea, there[0], "invocationId"), id);
    EXPECT_EQ(rootDse(*emea, "highestCommittedUSN"), rootDse(*c, "highestCommittedUSN"));
    // anonymous sessions read the root DSE, not the object
    auto anonymous = connect("dc1.corp.example.test", as("", ""));
    EXPECT_EQ(highest(*anonymous), highest(*c));
    dirsvc::SearchRequest rq;
    rq.base = service[0];
    rq.scope = Scope::Base;
    dirsvc::SearchResult out;
    EXPECT_FALSE(anonymous->search(rq, out).ok());

    // it stays with the store: the same after reopening a file, another for another store
    auto firstId = id;
    dir_.reset();
    c = opened();
    auto again = values(*c, service[0], "invocationId");
    EXPECT_EQ(again == firstId, GetParam());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].size(), 16u);
}

// The time is the server's clock, not a fixed one, when no clock is set.
TEST_F(Usn, TheRootDseTimeIsTheClock) {
    auto filetime = [] {
        auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return since1970 * 10 + 116444736000000000LL;
    };
    EmbeddedOptions o;
    o.worldFile = worldPath("small.world");
    dir_ = OpenEmbeddedDirectory("", o);
    ASSERT_TRUE(dir_);
    auto c = admin();
    std::string before = ops::generalizedTime(filetime());
    auto now = rootDse(*c, "currentTime");
    std::string after = ops::generalizedTime(filetime());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_LE(before, now[0]);
    EXPECT_LE(now[0], after);
}

// Two handles on one file, as two processes have: one counter, each sees the other's number
// at once, and no number is given twice.
TEST_F(Usn, TwoHandlesOnOneFileShareTheCounter) {
    std::string path = (tmp_ / "usn.db").string();
    open(path);
    auto first = dir_;
    auto second = open(path);
    auto admin = as("CORP\\Administrator", kAdminPassword);
    std::shared_ptr<dirsvc::Connection> a, b;
    ASSERT_TRUE(first->connect({"dc1.corp.example.test"}, admin, a).ok());
    ASSERT_TRUE(second->connect({"dc1.corp.example.test"}, admin, b).ok());
    std::set<int64_t> given;
    int64_t last = highest(*b);
    for (int i = 0; i < 6; ++i) {
        auto& writer = i % 2 ? b : a;
        auto& reader = i % 2 ? a : b;
        std::string dn = "OU=w" + std::to_string(i) + "," + kTesk;
        ASSERT_TRUE(add(*writer, dn, {{"objectClass", {"organizationalUnit"}}}).ok());
        ASSERT_TRUE(reader->modify(change(dn, {{ModOp::Replace, "description", {"seen"}}})).ok());
        int64_t now = highest(*writer);
        EXPECT_EQ(highest(*reader), now);
        EXPECT_EQ(now, last + 2);
        EXPECT_EQ(usn(*writer, dn, "uSNCreated"), last + 1);
        EXPECT_EQ(usn(*writer, dn), now);
        EXPECT_TRUE(given.insert(last + 1).second && given.insert(now).second);
        last = now;
    }
}

// Two processes writing one file at once: every number is given once, none is skipped, and
// each process's counter covers the other's writes.
TEST_F(Usn, TwoProcessesNeverGiveOneNumberTwice) {
    std::string path = (tmp_ / "usn.db").string();
    open(path);
    int64_t start = highest(*admin());
    dir_.reset();
    constexpr int kEach = 40;
    auto writeAll = [&](dirsvc::Connection& c, char const* who) {
        for (int i = 0; i < kEach; ++i)
            if (!c.add({"OU=" + std::string(who) + std::to_string(i) + "," + kTesk,
                        {{"objectClass", {"organizationalUnit"}}}})
                     .ok())
                return false;
        return true;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EmbeddedOptions o;
        auto d = OpenEmbeddedDirectory(path, o);
        std::shared_ptr<dirsvc::Connection> c;
        bool ok =
            d && d->connect({"dc1.corp.example.test"}, as("CORP\\Administrator", kAdminPassword), c)
                     .ok();
        _exit(ok && writeAll(*c, "child") ? 0 : 1);
    }
    open(path);
    auto c = admin();
    EXPECT_TRUE(writeAll(*c, "parent"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int64_t end = highest(*c);
    EXPECT_EQ(end, start + 2 * kEach);
    std::set<int64_t> created;
    for (auto const& e : find(*c, kTesk, "(uSNCreated>=" + std::to_string(start + 1) + ")",
                              Scope::OneLevel, {"uSNCreated", "uSNChanged"})) {
        ASSERT_EQ(e.attributes.size(), 2u);
        EXPECT_EQ(e.attributes[0].values, e.attributes[1].values) << e.dn;
        created.insert(number(e.attributes[0].values));
    }
    ASSERT_EQ(created.size(), size_t(2 * kEach));
    EXPECT_EQ(*created.begin(), start + 1);
    EXPECT_EQ(*created.rbegin(), end);
}

// A store written before numbers were kept opens: every object shows numbers, the first
// change of an object keeps the creation number it showed, and the counter goes on.
TEST_F(Usn, AStoreFromBeforeOpensWithNumbers) {
    std::string path = (tmp_ / "usn.db").string();
    open(path);
    dir_.reset();
    {
        // what an older build wrote: rows without a creation number, and no invocationId
        std::string error;
        auto db = Database::open(path, error);
        ASSERT_TRUE(db) << error;
        std::optional<World> w;
        Stamp stamp;
        std::vector<Object> rows;
        ASSERT_TRUE(db->world(w, stamp, error)) << error;
        ASSERT_TRUE(db->begin(error)) << error;
        ASSERT_TRUE(db->eachObject(
            [&](Object&& o) {
                o.attrs.set("uSNCreated", std::vector<std::string>{});
                rows.push_back(std::move(o));
                return true;
            },
            error))
            << error;
        std::vector<Object const*> changed;
        for (auto const& o : rows)
            changed.push_back(&o);
        ASSERT_TRUE(db->write({}, changed, {}, {}, nullptr, stamp, error)) << error;
        ASSERT_TRUE(db->commit(error)) << error;
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(raw, "DELETE FROM world WHERE k='invocationId'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);

    open(path);
    auto c = admin();
    auto service = rootDse(*c, "dsServiceName");
    ASSERT_EQ(service.size(), 1u);
    auto id = values(*c, service[0], "invocationId");
    ASSERT_EQ(id.size(), 1u);
    EXPECT_EQ(id[0].size(), 16u);
    int64_t top = highest(*c);
    auto all = numbers(*c);
    ASSERT_FALSE(all.empty());
    for (auto const& [dn, n] : all) {
        EXPECT_GT(n.first, 0) << dn;
        EXPECT_LE(n.first, n.second) << dn;
        EXPECT_LE(n.second, top) << dn;
    }
    int64_t created = all[kEast].first;
    ASSERT_TRUE(c->modify(change(kEast, {{ModOp::Replace, "description", {"x"}}})).ok());
    EXPECT_EQ(highest(*c), top + 1);
    EXPECT_EQ(usn(*c, kEast), top + 1);
    EXPECT_EQ(usn(*c, kEast, "uSNCreated"), created);
    dir_.reset();
    open(path);
    c = admin();
    EXPECT_EQ(usn(*c, kEast, "uSNCreated"), created);
    EXPECT_EQ(values(*c, service[0], "invocationId"), id);
}

// The demo world a fresh state directory gets is numbered like any other.
TEST_F(Usn, TheDemoWorldIsNumbered) {
    EmbeddedOptions o;
    o.now = [this] { return clock_; };
    dir_ = OpenEmbeddedDirectory((tmp_ / "demo.db").string(), o);
    ASSERT_TRUE(dir_);
    auto c = admin();
    int64_t top = highest(*c);
    auto all = numbers(*c);
    ASSERT_GT(all.size(), 10u);
    for (auto const& [dn, n] : all) {
        EXPECT_GT(n.first, 0) << dn;
        EXPECT_LE(n.first, n.second) << dn;
        EXPECT_LE(n.second, top) << dn;
    }
}

} // namespace embedded::test
