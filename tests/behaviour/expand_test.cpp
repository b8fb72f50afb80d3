// Expanding a group through its nesting on the worker pool, on every server: ranged reads of
// groups around the per-read limits, nesting with a cycle, a distribution group, a primary
// group, foreign principals (resolved and orphaned), many expansions at once, and the stop flag.
#include "fixture.h"
#include "primary_group.h"

#include "directory/OrvGroup.h"

#include <orvlib/OrvMan.h>
#include <orvlib/lifecycle.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace behaviour {
namespace {

constexpr char kGlobal[] = "-2147483646";
constexpr char kDomainLocal[] = "-2147483644";
constexpr char kDistribution[] = "2";

OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Text(OrvString const& s) {
    return static_cast<char const*>(s);
}

struct Expanded {
    OrvStatus status;
    std::map<std::string, OrvExpandedUser> users; // by lower-case DN
    std::vector<OrvString> orphaned;
};

Expanded Expand(std::string const& dn, DWORD block = OrvGroup::kDefaultBlockSize,
                DWORD smallBlock = OrvGroup::kDefaultSmallBlockSize) {
    auto expansion = OrvGroup::NewExpansion(O(dn), 16, "CONFIG_INST", nullptr, block, smallBlock);
    Expanded out;
    bool started = expansion->Start();
    EXPECT_TRUE(started);
    EXPECT_EQ(OrvGroup::WaitForChildThreads({expansion}, INFINITE), WAIT_OBJECT_0);
    out.status = expansion->Status();
    for (OrvExpandedUser const& u : expansion->Users())
        out.users[Lower(Text(u.dn))] = u;
    out.orphaned = expansion->OrphanedFsps();
    return out;
}

class Expansion : public OnServer {
protected:
    void Add(std::string const& group, std::string const& member) {
        OrvStatus status = OrvMan::addSGMember(O(group), O(member));
        ASSERT_TRUE(status.isOK()) << Text(status.index(0).getKeyString());
    }
    std::string User(std::string const& suffix) {
        return "CN=" + CreateUser(suffix, u"Expand-Pass-1") + "," + m_unit;
    }
};

TEST_P(Expansion, NestingCyclesPrimaryGroupsAndForeignPrincipals) {
    // top -> a -> b -> c -> d -> a (a cycle), five levels.
    for (char const* g : {"top", "a", "b", "c", "d", "pg"})
        Group(g, std::string(g) == "top" ? kDomainLocal : kGlobal);
    Group("dist", kDistribution);
    std::string direct = User("u0"), viaA = User("u1"), viaB = User("u2"), deep = User("u4"),
                viaDist = User("ud"), primary = User("up");
    Add(Dn("top"), direct);
    Add(Dn("top"), Dn("a"));
    Add(Dn("a"), viaA);
    Add(Dn("a"), Dn("b"));
    Add(Dn("b"), viaB);
    Add(Dn("b"), Dn("c"));
    Add(Dn("b"), Dn("dist"));
    Add(Dn("dist"), viaDist);
    Add(Dn("c"), Dn("d"));
    Add(Dn("d"), deep);
    Add(Dn("d"), viaA); // reached twice
    Add(Dn("d"), Dn("a"));
    ASSERT_EQ(Create(m_unit, u"contact", "CN=" + m_tag + "ct"), S_OK);
    Add(Dn("c"), Dn("ct"));
    // A user whose primary group is "pg", nested in c: the directory never lists him as a member.
    Add(Dn("c"), Dn("pg"));
    Add(Dn("pg"), primary);
    int token = OrvMan::getGroupPrimaryGroupToken(O(Dn("pg")));
    ASSERT_GT(token, 0);
    ASSERT_EQ(SetPrimaryGroup(primary, token), S_OK);

    // A foreign principal of a domain no longer trusted.
    std::string const stranger = "S-1-5-21-1111111111-2222222222-3333333333-1105";
    std::string orphan = "CN=" + stranger + ",CN=ForeignSecurityPrincipals," + m_server.baseDn;
    auto raw = Raw();
    ASSERT_TRUE(raw);
    if (GetParam() == "embedded") {
        // The embedded server refuses a SID of no trusted domain, as AD does: the principal
        // is left from a trust since removed.
        dirsvc::Result r = raw->add({orphan, {{"objectClass", {"foreignSecurityPrincipal"}}}});
        ASSERT_TRUE(r.ok()) << r.diagnostic;
    }
    // Only a domain-local group may hold principals of other domains.
    dirsvc::ModifyRequest add;
    add.dn = Dn("top");
    add.mods.push_back({dirsvc::ModOp::Add,
                        "member",
                        {GetParam() == "embedded" ? orphan : "<SID=" + stranger + ">"}});
    dirsvc::Result r = raw->modify(add);
    ASSERT_TRUE(r.ok()) << r.diagnostic;

    // Paula of the trusted forest, through her foreign principal. Samba refuses binds of
    // another forest's accounts, so only the embedded server resolves her through the trust.
    std::string paula;
    if (GetParam() == "embedded" && m_server.partner) {
        paula = "CN=Paula Park,CN=Users,DC=partner,DC=example,DC=test";
        Add(Dn("top"), paula);
    }

    Expanded e = Expand(Dn("top"));
    EXPECT_TRUE(e.status.isOK()) << Text(e.status.index(0).getKeyString());
    std::map<std::string, std::vector<std::string>> expected = {
        {direct, {Dn("top")}},
        {viaA, {Dn("top"), Dn("a")}},
        {viaB, {Dn("top"), Dn("a"), Dn("b")}},
        {deep, {Dn("top"), Dn("a"), Dn("b"), Dn("c"), Dn("d")}},
        {primary, {Dn("top"), Dn("a"), Dn("b"), Dn("c"), Dn("pg")}},
    };
    if (!paula.empty()) expected[paula] = {Dn("top")};
    std::set<std::string> found, wanted;
    for (auto const& [dn, user] : e.users)
        found.insert(dn);
    for (auto const& [dn, path] : expected)
        wanted.insert(Lower(dn));
    EXPECT_EQ(found, wanted);
    for (auto const& [dn, path] : expected) {
        auto it = e.users.find(Lower(dn));
        if (it == e.users.end()) continue;
        OrvExpandedUser const& u = it->second;
        SCOPED_TRACE(dn);
        EXPECT_EQ(u.groups, 16u);
        EXPECT_EQ(u.guid.length(), 36u);
        EXPECT_EQ(Text(u.sid).rfind("S-1-5-21-", 0), 0u);
        EXPECT_NE(u.account.length(), 0u);
        std::vector<std::string> got, want;
        for (OrvString const& g : u.path)
            got.push_back(Lower(Text(g)));
        for (auto const& g : path)
            want.push_back(Lower(g));
        // viaA is held by a and by d: the path is whichever was read first.
        if (dn != viaA) {
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(u.primaryGroup, dn == primary);
        EXPECT_EQ(u.foreign, dn == paula);
    }
    ASSERT_EQ(e.orphaned.size(), 1u);
    EXPECT_NE(Lower(Text(e.orphaned[0])).find(Lower(stranger)), std::string::npos);

    // The same tree expanded from many threads at once gives each the same users.
    std::vector<std::thread> threads;
    std::vector<Expanded> results(8);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Expand(Dn(i % 2 ? "top" : "a"), 64, 2); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        std::set<std::string> got;
        for (auto const& [dn, user] : results[i].users)
            got.insert(dn);
        std::set<std::string> want = wanted;
        if (i % 2 == 0) { // a holds all but top's own users
            want.erase(Lower(direct));
            want.erase(Lower(paula));
        }
        EXPECT_EQ(got, want) << i;
    }

    // The direct test does not follow nesting.
    bool member = false;
    ASSERT_TRUE(OrvGroup::isSGMember(O(Dn("a")), O(viaA), nullptr, member).isOK());
    EXPECT_TRUE(member);
    ASSERT_TRUE(OrvGroup::isSGMember(O(Dn("a")), O(viaB), nullptr, member).isOK());
    EXPECT_FALSE(member);
    EXPECT_TRUE(OrvGroup::isSGMember(O(Dn("none")), O(viaB), nullptr, member).isError());
}

TEST_P(Expansion, TheStopFlagEndsAnExpansionAtItsNextRange) {
    Group("g", kGlobal);
    Add(Dn("g"), User("u"));
    // While the flag is up nothing is queued on the running pool: the expansion fails at once.
    // (Without a pool the caller's start would make one, and that lowers the flag.)
    ASSERT_TRUE(Expand(Dn("g")).status.isOK());
    OrvThreadFactory::RaiseStopFlag();
    auto stopped = OrvGroup::NewExpansion(O(Dn("g")), 16, "CONFIG_INST", nullptr);
    EXPECT_FALSE(stopped->Start());
    EXPECT_EQ(OrvGroup::WaitForChildThreads({stopped}, INFINITE), WAIT_OBJECT_0);
    OrvThreadFactory::ClearStopFlag();
    EXPECT_TRUE(stopped->Status().isError());
    EXPECT_TRUE(stopped->Users().empty());
    Expanded again = Expand(Dn("g"));
    EXPECT_TRUE(again.status.isOK());
    EXPECT_EQ(again.users.size(), 1u);

    // Unloading while a group of many ranges is read: the expansion ends (read whole, or
    // stopped with that said), the pool is gone, and the next expansion makes a new one.
    constexpr int kMembers = 600;
    auto raw = Raw();
    ASSERT_TRUE(raw);
    dirsvc::ModifyRequest add;
    add.dn = Dn("g");
    add.mods.push_back({dirsvc::ModOp::Add, "member", {}});
    for (int i = 0; i < kMembers; ++i) {
        std::string account = m_tag + "s" + std::to_string(i);
        std::string dn = "CN=" + account + "," + m_unit;
        dirsvc::Result r =
            raw->add({dn, {{"objectClass", {"user"}}, {"sAMAccountName", {account}}}});
        ASSERT_TRUE(r.ok()) << r.diagnostic;
        add.mods[0].values.push_back(dn);
    }
    dirsvc::Result r = raw->modify(add);
    ASSERT_TRUE(r.ok()) << r.diagnostic;
    auto running = OrvGroup::NewExpansion(O(Dn("g")), 1, "SETUP_INST", nullptr, 64, 16);
    ASSERT_TRUE(running->Start());
    ShutdownOrvLib();
    EXPECT_EQ(OrvGroup::WaitForChildThreads({running}, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(OrvThreadFactory::FactorySize(), 0u);
    OrvStatus status = running->Status();
    if (status.isError()) {
        EXPECT_EQ(Text(status.index(0).getKeyString()), "die command received");
    } else {
        EXPECT_EQ(running->Users().size(), size_t(kMembers + 1));
    }
    // The next expansion starts the pool again, and the stop flag comes down with it.
    EXPECT_EQ(Expand(Dn("g")).users.size(), size_t(kMembers + 1));
}

// A group of the trusted forest nested through its foreign principal is expanded in its own
// forest; its users count as reached through the foreign principal.
TEST_P(Expansion, AGroupOfTheTrustedForestIsExpandedInItsForest) {
    if (GetParam() != "embedded" || !m_server.partner)
        GTEST_SKIP() << "the test controllers refuse binds of another forest's accounts";
    std::string const staff = "CN=Partner Staff,CN=Users,DC=partner,DC=example,DC=test";
    std::string const paula = "CN=Paula Park,CN=Users,DC=partner,DC=example,DC=test";
    Group("fg", kDomainLocal);
    Add(Dn("fg"), staff);
    Expanded e = Expand(Dn("fg"));
    EXPECT_TRUE(e.status.isOK()) << Text(e.status.index(0).getKeyString());
    ASSERT_EQ(e.users.size(), 1u);
    auto it = e.users.find(Lower(paula));
    ASSERT_NE(it, e.users.end());
    std::vector<std::string> path;
    for (OrvString const& g : it->second.path)
        path.push_back(Lower(Text(g)));
    EXPECT_EQ(path, (std::vector<std::string>{Lower(Dn("fg")), Lower(staff)}));
    EXPECT_TRUE(it->second.foreign);
    EXPECT_TRUE(e.orphaned.empty());
}

// Groups around the limits of a read: 64 and 65 (the direct test's range), 1,500 and 1,501
// (a server's values per read), 5,000 (several server reads per block). One set of users in
// bulk; each group holds the first N of them.
TEST_P(Expansion, EveryMemberOfAGroupIsReadWhateverTheServersLimit) {
    constexpr int kUsers = 5000;
    auto raw = Raw();
    ASSERT_TRUE(raw);
    std::vector<std::string> users;
    for (int i = 0; i < kUsers; ++i) {
        std::string account = m_tag + "r" + std::to_string(i);
        users.push_back("CN=" + account + "," + m_unit);
        dirsvc::Result r =
            raw->add({users.back(), {{"objectClass", {"user"}}, {"sAMAccountName", {account}}}});
        ASSERT_TRUE(r.ok()) << r.diagnostic;
    }
    std::string outsider = User("o");
    struct Case {
        int members;
        DWORD block, smallBlock;
    } const cases[] = {
        {64, 64, 64},    {65, 64, 64},      {1500, 512, 64}, {1501, 512, 64},
        {5000, 512, 64}, {5000, 2000, 500}, // a block larger than the server gives in one read
    };
    std::set<int> made;
    for (Case const& c : cases) {
        std::string group = Dn("g" + std::to_string(c.members));
        SCOPED_TRACE(group + " block " + std::to_string(c.block));
        if (made.insert(c.members).second) {
            dirsvc::Result r =
                raw->add({group,
                          {{"objectClass", {"group"}},
                           {"sAMAccountName", {m_tag + "g" + std::to_string(c.members)}},
                           {"groupType", {kGlobal}}}});
            ASSERT_TRUE(r.ok()) << r.diagnostic;
            dirsvc::ModifyRequest add;
            add.dn = group;
            add.mods.push_back(
                {dirsvc::ModOp::Add, "member",
                 std::vector<std::string>(users.begin(), users.begin() + c.members)});
            r = raw->modify(add);
            ASSERT_TRUE(r.ok()) << r.diagnostic;
        }
        Expanded e = Expand(group, c.block, c.smallBlock);
        EXPECT_TRUE(e.status.isOK()) << Text(e.status.index(0).getKeyString());
        EXPECT_EQ(e.users.size(), size_t(c.members));
        EXPECT_EQ(e.users.count(Lower(users[size_t(c.members) - 1])), 1u);

        bool member = false;
        ASSERT_TRUE(OrvGroup::isSGMember(O(group), O(users[size_t(c.members) - 1]), nullptr, member)
                        .isOK());
        EXPECT_TRUE(member);
        ASSERT_TRUE(OrvGroup::isSGMember(O(group), O(outsider), nullptr, member).isOK());
        EXPECT_FALSE(member);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Expansion, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
