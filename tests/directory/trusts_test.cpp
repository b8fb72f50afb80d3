// OrvTrust's flags from a trust record, and the trusted-domain map on the demo world.
#include "support/ads_world.h"

#include "platform/ads/netapi.h"
#include "platform/security/sid.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvTrust.h>
#include <orvlib/lifecycle.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Turns an OrvString into std::string through its char const* conversion, so comparisons and gtest
// messages use plain strings.
std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}

// The partner's domain SID. The map cases add "-1105" to it to name a principal of that domain.
constexpr char kPartnerSid[] = "S-1-5-21-3623811015-3361044348-30300820";

// Each case sets one bit in one of Flags, TrustType or TrustAttributes and lists every field load
// should set. For Flags, 0x20 sets inbound, 0x02 outbound, 0x01 inForest, 0x10 nativeMode, 0x08
// primary and 0x04 treeRoot. Type 1 sets downlevel and downlevelOrUplevel, type 2 sets uplevel and
// downlevelOrUplevel, and type 4 sets none. Attribute 1 sets nonTransitive and attribute 2
// uplevelOnly.
TEST(Trusts, LoadDerivesEveryFlag) {
    struct Case {
        ULONG flags, type, attributes;
        bool inbound, outbound, inForest, native, primary, treeRoot;
        bool downlevel, either, uplevel, nonTransitive, uplevelOnly;
    } const cases[] = {
        {0x20, 0, 0, true, false, false, false, false, false, false, false, false, false, false},
        {0x02, 0, 0, false, true, false, false, false, false, false, false, false, false, false},
        {0x01, 0, 0, false, false, true, false, false, false, false, false, false, false, false},
        {0x10, 0, 0, false, false, false, true, false, false, false, false, false, false, false},
        {0x08, 0, 0, false, false, false, false, true, false, false, false, false, false, false},
        {0x04, 0, 0, false, false, false, false, false, true, false, false, false, false, false},
        {0, 1, 0, false, false, false, false, false, false, true, true, false, false, false},
        {0, 2, 0, false, false, false, false, false, false, false, true, true, false, false},
        {0, 4, 0, false, false, false, false, false, false, false, false, false, false, false},
        {0, 0, 1, false, false, false, false, false, false, false, false, false, true, false},
        {0, 0, 2, false, false, false, false, false, false, false, false, false, false, true},
    };
    for (auto const& c : cases) {
        DS_DOMAIN_TRUSTSA record;
        record.NetbiosDomainName = "PARTNER";
        record.DnsDomainName = "partner.example.test";
        record.Flags = c.flags;
        record.TrustType = c.type;
        record.TrustAttributes = c.attributes;
        record.ParentIndex = 3;
        // The SID is parsed from text to bytes here, and load must turn those bytes back into the
        // same text, checked against kPartnerSid below.
        record.DomainSid = sec::Sid::fromString(std::string(kPartnerSid))->bytes();
        OrvTrust t;
        ASSERT_TRUE(t.load(record).isOK());
        SCOPED_TRACE(testing::Message() << c.flags << "/" << c.type << "/" << c.attributes);
        EXPECT_EQ(t.m_inbound, c.inbound);
        EXPECT_EQ(t.m_outbound, c.outbound);
        EXPECT_EQ(t.m_inForest, c.inForest);
        EXPECT_EQ(t.m_nativeMode, c.native);
        EXPECT_EQ(t.m_primary, c.primary);
        EXPECT_EQ(t.m_treeRoot, c.treeRoot);
        EXPECT_EQ(t.m_downlevel, c.downlevel);
        EXPECT_EQ(t.m_downlevelOrUplevel, c.either);
        EXPECT_EQ(t.m_uplevel, c.uplevel);
        EXPECT_EQ(t.m_nonTransitive, c.nonTransitive);
        EXPECT_EQ(t.m_uplevelOnly, c.uplevelOnly);
        EXPECT_EQ(t.m_parentIndex, 3u);
        EXPECT_EQ(S(t.m_domainSid), kPartnerSid);
        EXPECT_EQ(S(t.m_netBiosName), "PARTNER");
        EXPECT_EQ(S(t.m_dnsName), "partner.example.test");

        // clear must reset both the derived flags and the raw numbers. The four raw fields are
        // unsigned, so their sum is 0 only when each one is 0.
        t.clear();
        EXPECT_FALSE(t.m_inbound || t.m_outbound || t.m_downlevelOrUplevel || t.m_uplevelOnly);
        EXPECT_EQ(t.m_flags + t.m_trustType + t.m_trustAttributes + t.m_parentIndex, 0u);
    }
}

// An empty SID and a three-byte SID both make load fail with the conversion message and leave
// m_domainSid empty. Flags 0x22 is 0x20 | 0x02, and inbound and outbound are still set, so the
// flags are derived even when the SID cannot be converted.
TEST(Trusts, LoadOfARecordWithoutAValidSidFails) {
    for (std::vector<BYTE> sid : {std::vector<BYTE>{}, std::vector<BYTE>{1, 5, 0}}) {
        DS_DOMAIN_TRUSTSA record;
        record.DnsDomainName = "old.example.test";
        record.Flags = 0x22;
        record.DomainSid = sid;
        OrvTrust t;
        OrvStatus st = t.load(record);
        ASSERT_TRUE(st.isError());
        EXPECT_EQ(S(st.index(0).getKeyString()),
                  "Unable to lookup Domain SID.  ConvertSidToStringSid failed..");
        EXPECT_TRUE(t.m_inbound && t.m_outbound);
        EXPECT_EQ(t.m_domainSid.length(), 0u);
    }
}

// Clears the static trusted-domain map after the world is set up and before it is torn down, so
// each test starts unloaded and leaves nothing loaded for the next.
class TrustMap : public adstest::World {
protected:
    void SetUp() override {
        adstest::World::SetUp();
        OrvTrust::ClearTrustedDomainMap();
    }
    void TearDown() override {
        OrvTrust::ClearTrustedDomainMap();
        adstest::World::TearDown();
    }
};

// The map is loaded by the first question, not before. SIDs match whatever their letter case, and
// a SID in another domain of the forest counts as trusted. A bare domain SID, nonsense and empty
// text all answer false with an OK status, not an error.
TEST_F(TrustMap, LoadsOnFirstQuestionAndAnswersByDomainSid) {
    EXPECT_FALSE(OrvTrust::isTrustedDomainsInitialized());
    struct {
        std::string sid;
        bool trusted;
    } const cases[] = {
        {std::string(kPartnerSid) + "-1105", true},
        {"s-1-5-21-3623811015-3361044348-30300820-1105", true},  // lower case
        {"S-1-5-21-2263487152-3380234251-1543276201-500", true}, // EMEA, in the forest
        {"S-1-5-21-1-2-3-1105", false},
        {"S-1-5-21-3623811015-3361044348-30300820", false}, // a domain SID is no principal's
        {"nonsense", false},
        {"", false},
    };
    for (auto const& c : cases) {
        // trusted starts opposite to the expected answer, so each case proves the call wrote it.
        bool trusted = !c.trusted;
        EXPECT_TRUE(
            OrvTrust::isForeignSidInTrustedDomains(OrvString(c.sid.c_str()), trusted, nullptr)
                .isOK())
            << c.sid;
        EXPECT_EQ(trusted, c.trusted) << c.sid;
    }
    EXPECT_TRUE(OrvTrust::isTrustedDomainsInitialized());
    EXPECT_TRUE(OrvTrust::isTrustedDomain(OrvString(kPartnerSid)));
    // The map is one of the caches ClearAdObjectCache empties.
    ClearAdObjectCache();
    EXPECT_FALSE(OrvTrust::isTrustedDomainsInitialized());
    EXPECT_FALSE(OrvTrust::isTrustedDomain(OrvString(kPartnerSid)));
}

// With no join record, the load fails with code 108 and trusted is set false. The failure is kept:
// after the join is restored, the next call is OK but still answers false without loading again.
// Only ClearTrustedDomainMap lets the next call load and find the partner.
TEST_F(TrustMap, AFailedLoadIsNotRetriedUntilCleared) {
    ads::SetJoinRecord(std::nullopt); // no domain: the enumeration fails
    bool trusted = true;
    OrvStatus st = OrvTrust::isForeignSidInTrustedDomains(
        OrvString((std::string(kPartnerSid) + "-1105").c_str()), trusted, nullptr);
    ASSERT_TRUE(st.isError());
    EXPECT_EQ(st.index(0).getCode(), 108);
    EXPECT_FALSE(trusted);
    ads::SetJoinRecord(adstest::DemoJoin());
    EXPECT_TRUE(OrvTrust::isForeignSidInTrustedDomains(
                    OrvString((std::string(kPartnerSid) + "-1105").c_str()), trusted, nullptr)
                    .isOK());
    EXPECT_FALSE(trusted);
    OrvTrust::ClearTrustedDomainMap();
    EXPECT_TRUE(OrvTrust::isForeignSidInTrustedDomains(
                    OrvString((std::string(kPartnerSid) + "-1105").c_str()), trusted, nullptr)
                    .isOK());
    EXPECT_TRUE(trusted);
}

// Six threads ask 40 times each while thread 0 clears the map on every fourth pass, 10 clears in
// all. Any error or false answer is counted, so a reader must never see a half-cleared or
// half-loaded map.
TEST_F(TrustMap, ConcurrentCallersAndClearsAlwaysSeeAWholeMap) {
    std::string sid = std::string(kPartnerSid) + "-1105";
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Each thread sets up COM for itself, multithreaded, before asking, and releases it
            // when done.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int i = 0; i < 40; ++i) {
                if (t == 0 && i % 4 == 0) OrvTrust::ClearTrustedDomainMap();
                bool trusted = false;
                OrvStatus st = OrvTrust::isForeignSidInTrustedDomains(OrvString(sid.c_str()),
                                                                      trusted, nullptr);
                if (st.isError() || !trusted) ++wrong;
            }
            CoUninitialize();
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
