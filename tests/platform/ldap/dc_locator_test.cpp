// The DC locator's handling of DNS answers, without a DNS server: a captured answer, the
// order its targets are tried in, and answers that are cut short or malformed.
#include "platform/ldap/dc_locator.h"

#include <gtest/gtest.h>

#include <deque>

namespace ldapdir {
namespace {

// Samba's answer to _ldap._tcp.dc._msdcs.partner.example.test SRV with four controllers:
// dc1 (priority 0, weight 100, 389), dc2 (0, 50, 389), dc3 (10, 0, 389), dc4 (5, 10, 3268),
// target names compressed against the question, plus the zone's SOA as authority.
std::vector<unsigned char> const kCapturedAnswer = [] {
    char const hex[] =
        "4f5285800001000400010000055f6c646170045f746370026463065f6d7364637307706172746e657207"
        "6578616d706c6504746573740000210001c00c0021000100000384000c00000064018503646331c021c0"
        "0c0021000100000384000c00000032018503646332c021c00c0021000100000384000c000a0000018503"
        "646333c021c00c0021000100000384000c0005000a0cc403646334c021c0210006000100000e10002c03"
        "64633104636f7270c0290a686f73746d6173746572c0ab0000000a00000384000002580001518000000e"
        "10";
    std::vector<unsigned char> bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(
            static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}();

std::vector<std::string> Hosts(std::vector<SrvTarget> const& targets) {
    std::vector<std::string> out;
    for (SrvTarget const& t : targets)
        out.push_back(t.host.substr(0, t.host.find('.')));
    return out;
}

TEST(DcLocator, ReadsTheTargetsOfACapturedAnswer) {
    std::vector<SrvTarget> targets;
    ASSERT_TRUE(ParseSrvAnswer(kCapturedAnswer.data(), kCapturedAnswer.size(), targets).ok());
    ASSERT_EQ(targets.size(), 4u);
    struct {
        char const* host;
        int priority, weight, port;
    } const expected[] = {
        {"dc1.partner.example.test", 0, 100, 389},
        {"dc2.partner.example.test", 0, 50, 389},
        {"dc3.partner.example.test", 10, 0, 389},
        {"dc4.partner.example.test", 5, 10, 3268},
    };
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(targets[i].host, expected[i].host);
        EXPECT_EQ(targets[i].priority, expected[i].priority);
        EXPECT_EQ(targets[i].weight, expected[i].weight);
        EXPECT_EQ(targets[i].port, expected[i].port);
        EXPECT_TRUE(targets[i].addresses.empty()); // Samba sends no additional records
    }
}

// Lower priorities always come first; within a priority each draw picks the first target
// whose running weight sum reaches it (zero weights sorted to the front).
TEST(DcLocator, OrdersByPriorityThenByWeightedDraws) {
    struct Case {
        char const* name;
        std::deque<std::uint32_t> draws;
        std::vector<std::string> order;
        std::vector<std::uint32_t> totals; // what each draw was asked for
    } const cases[] = {
        // dc1 (100) and dc2 (50): a draw up to 100 takes dc1, above it dc2.
        {"low draw", {0, 0, 0, 0}, {"dc1", "dc2", "dc4", "dc3"}, {150, 50, 10, 0}},
        {"draw at dc1's sum", {100, 0, 0, 0}, {"dc1", "dc2", "dc4", "dc3"}, {150, 50, 10, 0}},
        {"draw past dc1", {101, 0, 0, 0}, {"dc2", "dc1", "dc4", "dc3"}, {150, 100, 10, 0}},
        {"draw of the whole sum",
         {150, 100, 10, 0},
         {"dc2", "dc1", "dc4", "dc3"},
         {150, 100, 10, 0}},
        // A draw out of range counts as the whole sum.
        {"draw too large", {999, 999, 999, 999}, {"dc2", "dc1", "dc4", "dc3"}, {150, 100, 10, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SrvTarget> targets;
        ASSERT_TRUE(ParseSrvAnswer(kCapturedAnswer.data(), kCapturedAnswer.size(), targets).ok());
        std::deque<std::uint32_t> draws = c.draws;
        std::vector<std::uint32_t> totals;
        OrderSrvTargets(targets, [&](std::uint32_t total) {
            totals.push_back(total);
            std::uint32_t d = draws.empty() ? 0 : draws.front();
            if (!draws.empty()) draws.pop_front();
            return d;
        });
        EXPECT_EQ(Hosts(targets), c.order);
        EXPECT_EQ(totals, c.totals);
    }

    // A zero weight beside others is only taken by a draw of 0.
    std::vector<SrvTarget> zero = {{"a.test", 389, 0, 0, {}}, {"b.test", 389, 0, 5, {}}};
    OrderSrvTargets(zero, [](std::uint32_t) { return 1u; });
    EXPECT_EQ(Hosts(zero), (std::vector<std::string>{"b", "a"}));
}

TEST(DcLocator, RefusesMalformedAnswersAndKeepsWhatItHad) {
    std::vector<unsigned char> const& a = kCapturedAnswer;
    // The end of the first SRV record's target name and of the last answer record.
    size_t const question = 12 + 43 + 4;      // header, name, type and class
    size_t const firstTarget = question + 18; // name pointer, fixed fields, SRV fields
    size_t const lastAnswerEnd = question + 4 * 24;
    struct Case {
        char const* name;
        std::vector<unsigned char> bytes;
    } const cases[] = {
        {"empty", {}},
        {"header only", {a.begin(), a.begin() + 12}},
        {"cut in the question", {a.begin(), a.begin() + 30}},
        {"cut in an SRV record", {a.begin(), a.begin() + static_cast<long>(firstTarget) + 3}},
        {"cut before the authority", {a.begin(), a.begin() + static_cast<long>(lastAnswerEnd)}},
        {"a compression pointer past the end",
         [&] {
             std::vector<unsigned char> b = a;
             b[firstTarget + 5] = 0xff; // dc1's pointer to the domain -> beyond the message
             return b;
         }()},
        {"an SRV record too short for its fields",
         [&] {
             std::vector<unsigned char> b = a;
             b[question + 11] = 5; // dc1's rdlength
             return b;
         }()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SrvTarget> kept = {{"kept.test", 389, 0, 0, {}}};
        dirsvc::Result r = ParseSrvAnswer(c.bytes.data(), c.bytes.size(), kept);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.diagnostic.empty());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].host, "kept.test");
    }
}

TEST(DcLocator, RefusesBadNamesAndServersBeforeAsking) {
    std::vector<SrvTarget> out;
    for (char const* domain : {"", "corp example test", "corp.example.test/x", "x\n.test"})
        EXPECT_EQ(LocateDomainControllers(domain, {}, out).code, dirsvc::LdapParamError) << domain;
    LocatorOptions v6;
    v6.nameServer = "::1";
    EXPECT_EQ(LocateDomainControllers("corp.example.test", v6, out).code, dirsvc::LdapParamError);
    LocatorOptions name;
    name.nameServer = "dc1.corp.example.test";
    EXPECT_EQ(LocateDomainControllers("corp.example.test", name, out).code, dirsvc::LdapParamError);
}

} // namespace
} // namespace ldapdir
