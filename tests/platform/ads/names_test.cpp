// Name translation, system information and the network-API stand-ins.
#include "platform/ads/netapi.h"
#include "platform/dirsvc/faults.h"
#include "platform/security/sid.h"
#include "platform/win/clock.h"
#include "support/ads_world.h"

using namespace adstest;

namespace {
constexpr char16_t kAliceDn[] = u"CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test";

// Creates a name translator initialized against the global catalog with an empty name. A failed
// creation or Init is recorded as a non-fatal failure.
ComPtr<IADsNameTranslate> Translator() {
    ComPtr<IADsNameTranslate> nt;
    EXPECT_EQ(CoCreateInstance(CLSID_NameTranslate, nt), S_OK);
    EXPECT_EQ(nt->Init(ADS_NAME_INITTYPE_GC, u""), S_OK);
    return nt;
}
} // namespace

TEST_F(World, NameTranslationRendersEveryFormAndReadsThemBack) {
    auto nt = Translator();
    // The NT4 name is the starting point. The GUID and SID forms are read here once to fill the
    // table, because their values are not fixed in the test.
    ASSERT_EQ(nt->Set(ADS_NAME_TYPE_NT4, u"CORP\\alice"), S_OK);
    std::u16string dn, guid, sid;
    ASSERT_EQ(nt->Get(ADS_NAME_TYPE_1779, dn), S_OK);
    EXPECT_EQ(dn, kAliceDn);
    ASSERT_EQ(nt->Get(ADS_NAME_TYPE_GUID, guid), S_OK);
    ASSERT_EQ(nt->Get(ADS_NAME_TYPE_SID_OR_SID_HISTORY_NAME, sid), S_OK);
    // 38 characters: the 36-character GUID plus its braces.
    EXPECT_EQ(guid.size(), 38u);
    struct {
        LONG type;
        std::u16string text;
    } const forms[] = {
        {ADS_NAME_TYPE_1779, kAliceDn},
        {ADS_NAME_TYPE_CANONICAL, u"corp.example.test/Staff/Alice Archer"},
        {ADS_NAME_TYPE_NT4, u"CORP\\alice"},
        {ADS_NAME_TYPE_DISPLAY, u"Alice Archer"},
        {ADS_NAME_TYPE_DOMAIN_SIMPLE, u"alice@corp.example.test"},
        {ADS_NAME_TYPE_ENTERPRISE_SIMPLE, u"alice@corp.example.test"},
        {ADS_NAME_TYPE_GUID, guid},
        {ADS_NAME_TYPE_USER_PRINCIPAL_NAME, u"alice@corp.example.test"},
        {ADS_NAME_TYPE_CANONICAL_EX, u"corp.example.test/Staff\nAlice Archer"},
        {ADS_NAME_TYPE_SID_OR_SID_HISTORY_NAME, sid},
    };
    for (auto const& f : forms) {
        SCOPED_TRACE(f.type);
        std::u16string out;
        ASSERT_EQ(nt->Get(f.type, out), S_OK);
        EXPECT_EQ(out, f.text);
        // And back: each form finds the same object.
        auto back = Translator();
        ASSERT_EQ(back->Set(f.type, f.text), S_OK);
        ASSERT_EQ(back->Get(ADS_NAME_TYPE_1779, out), S_OK);
        EXPECT_EQ(out, kAliceDn);
    }
    std::u16string spn;
    EXPECT_EQ(static_cast<uint32_t>(nt->Get(ADS_NAME_TYPE_SERVICE_PRINCIPAL_NAME, spn)),
              0x80072118u); // no such form: no mapping
    // An unknown account is refused at Set with 0x80072116.
    EXPECT_EQ(static_cast<uint32_t>(nt->Set(ADS_NAME_TYPE_NT4, u"CORP\\nobody")), 0x80072116u);
    // A domain by its NetBIOS name, with the trailing backslash.
    ASSERT_EQ(nt->Set(ADS_NAME_TYPE_NT4, u"EMEA\\"), S_OK);
    ASSERT_EQ(nt->Get(ADS_NAME_TYPE_1779, dn), S_OK);
    EXPECT_EQ(dn, u"DC=emea,DC=corp,DC=example,DC=test");
}

TEST_F(World, SystemInformationOfTheJoinedMachine) {
    ComPtr<IADsADSystemInfo> sys;
    ASSERT_EQ(CoCreateInstance(CLSID_ADSystemInfo, sys), S_OK);
    std::u16string text;
    ASSERT_EQ(sys->get_UserName(text), S_OK);
    EXPECT_EQ(text, u"CN=orvsvc,CN=Users,DC=corp,DC=example,DC=test");
    ASSERT_EQ(sys->get_ComputerName(text), S_OK);
    // Only the start of the computer's DN is checked: it must begin with CN=ORVHOST, and its
    // container is not checked.
    EXPECT_EQ(text.rfind(u"CN=ORVHOST,", 0), 0u);
    ASSERT_EQ(sys->get_DomainDNSName(text), S_OK);
    EXPECT_EQ(text, u"corp.example.test");
    ASSERT_EQ(sys->GetAnyDCName(text), S_OK);
    EXPECT_EQ(text, u"dc1.corp.example.test");
    BOOL native = FALSE;
    ASSERT_EQ(sys->get_IsNativeMode(native), S_OK);
    EXPECT_TRUE(native);
    EXPECT_EQ(sys->RefreshSchemaCache(), S_OK);
    VARIANT trees;
    ASSERT_EQ(sys->GetTrees(trees), S_OK);
    auto list = As<Variant::Array>(trees);
    ASSERT_EQ(list.size(), 1u); // emea lies under corp: one tree
    EXPECT_EQ(As<std::u16string>(list[0]), u"corp.example.test");

    ads::SetJoinRecord(std::nullopt); // a machine outside any domain
    // The object created earlier now fails after the join record is cleared, so it reads the join
    // state on each call.
    EXPECT_EQ(static_cast<uint32_t>(sys->get_UserName(text)), 0x8007054Bu);
}

TEST_F(World, DomainControllersAndTrusts) {
    DOMAIN_CONTROLLER_INFOW* dc = nullptr;
    // The same flags value is passed in every call. The result buffer comes from the call and is
    // released with NetApiBufferFree.
    ASSERT_EQ(DsGetDcNameW(nullptr, u"emea.corp.example.test", nullptr, nullptr, 0x40020010, &dc),
              0u);
    EXPECT_EQ(dc->DomainControllerName, u"\\\\dc1.emea.corp.example.test");
    EXPECT_EQ(NetApiBufferFree(dc), 0u);
    // A computer name with no domain resolves to the machine's own domain.
    ASSERT_EQ(DsGetDcNameW(u"ORVHOST", nullptr, nullptr, nullptr, 0x40020010, &dc), 0u);
    EXPECT_EQ(dc->DomainName, u"corp.example.test"); // the machine's own domain
    NetApiBufferFree(dc);

    // Every controller of partner down.
    auto faulty = std::make_shared<dirsvc::FaultyDirectory>(m_directory);
    // The partner controllers are listed from the unwrapped directory, and each host is then
    // marked unreachable in the wrapper. Partner can no longer be served, while other domains
    // still can.
    std::vector<dirsvc::DomainControllerInfo> partner;
    ASSERT_TRUE(m_directory->domainControllers("partner.example.test", partner).ok());
    for (auto const& controller : partner)
        faulty->setUnreachable(controller.hostName, true);
    ads::SetDirectory(faulty);
    EXPECT_EQ(DsGetDcNameW(nullptr, u"partner.example.test", nullptr, nullptr, 0x40020010, &dc),
              ERROR_NO_SUCH_DOMAIN);
    // An unknown domain gives the same ERROR_NO_SUCH_DOMAIN as a domain whose controllers are all
    // down.
    EXPECT_EQ(DsGetDcNameW(nullptr, u"nowhere.test", nullptr, nullptr, 0x40020010, &dc),
              ERROR_NO_SUCH_DOMAIN);
    // The plain directory is put back before the trust cases.
    ads::SetDirectory(m_directory);

    struct {
        ULONG flags;
        std::vector<std::string> names;
    } const cases[] = {
        {0x1, {"CORP", "EMEA"}},
        {0x22, {"EMEA", "PARTNER"}},
        {0x2A, {"CORP", "EMEA", "PARTNER"}},
        {0x2B, {"CORP", "EMEA", "PARTNER"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.flags);
        DS_DOMAIN_TRUSTSA* trusts = nullptr;
        ULONG count = 0;
        ASSERT_EQ(DsEnumerateDomainTrustsA(nullptr, c.flags, &trusts, &count), 0u);
        std::vector<std::string> names;
        for (ULONG i = 0; i < count; ++i) {
            names.push_back(trusts[i].NetbiosDomainName);
            // Every returned trust must carry a domain SID that parses.
            EXPECT_TRUE(sec::Sid::fromBytes(trusts[i].DomainSid)) << names.back();
            if (names.back() == "EMEA" && (c.flags & 1)) {
                EXPECT_EQ(trusts[i].Flags & 0x2F, 0x23u); // in forest, direct both ways
                // ParentIndex indexes into the same returned array and must lead to CORP.
                EXPECT_EQ(std::string(trusts[trusts[i].ParentIndex].NetbiosDomainName), "CORP");
            }
            if (names.back() == "CORP") {
                EXPECT_EQ(trusts[i].Flags & 0x1D, 0x1Du);
            }
            if (names.back() == "PARTNER") {
                EXPECT_EQ(trusts[i].DnsDomainName, "partner.example.test");
                EXPECT_EQ(trusts[i].Flags, 0x22u);
                EXPECT_EQ(trusts[i].TrustType, TRUST_TYPE_UPLEVEL);
            }
        }
        EXPECT_EQ(names, c.names);
        NetApiBufferFree(trusts);
    }
    DS_DOMAIN_TRUSTSA* none = nullptr;
    ULONG n = 0;
    // A flag outside the accepted set gives ERROR_INVALID_FLAGS.
    EXPECT_EQ(DsEnumerateDomainTrustsA(nullptr, 0x100, &none, &n), ERROR_INVALID_FLAGS);
}

// The trust list is kept for a minute, as netlogon keeps it: a controller that stops
// answering is not asked within that time, and is asked again after it. A list read from a
// controller that failed is not kept.
TEST_F(World, TheTrustListIsKeptForAMinute) {
    // The virtual clock lets the test step past the cache lifetime without waiting.
    ScopedVirtualClock clock;
    auto faulty = std::make_shared<dirsvc::FaultyDirectory>(m_directory);
    ads::SetDirectory(faulty);
    auto count = [] {
        DS_DOMAIN_TRUSTSA* trusts = nullptr;
        ULONG n = 0;
        DWORD err = DsEnumerateDomainTrustsA(nullptr, DS_DOMAIN_IN_FOREST, &trusts, &n);
        NetApiBufferFree(trusts);
        // Success returns the count and failure returns the negated error, so both fit in one int.
        // For example, two trusts give 2.
        return err == 0 ? static_cast<int>(n) : -static_cast<int>(err);
    };
    EXPECT_EQ(count(), 2);
    // Searches now fail with server-down. At 59 s the cached list still answers. At 61 s it has
    // expired, so the failure shows.
    faulty->failNext(dirsvc::Operation::Search, 1000, dirsvc::LdapServerDown);
    clock->Advance(59000);
    EXPECT_EQ(count(), 2);
    clock->Advance(2000);
    EXPECT_EQ(count(), -static_cast<int>(ERROR_NO_LOGON_SERVERS));
    EXPECT_EQ(count(), -static_cast<int>(ERROR_NO_LOGON_SERVERS)); // the failure was not kept
    // This failNext call ends the injected failures, as the next count shows by listing the trusts
    // again.
    faulty->failNext(dirsvc::Operation::Search, 0, dirsvc::LdapServerDown);
    EXPECT_EQ(count(), 2);
    // Another directory is never answered from this one's list.
    ads::SetDirectory(nullptr);
    // With no directory set the call fails, which shows the cached list belonged to the previous
    // directory.
    EXPECT_LT(count(), 0);
}

TEST_F(World, MachineAccountDomainAndNames) {
    BYTE* buffer = nullptr;
    // Level 2 returns the machine's domain SID in a buffer released with NetApiBufferFree. Level 1
    // is refused with ERROR_INVALID_LEVEL.
    ASSERT_EQ(NetUserModalsGet(nullptr, 2, &buffer), 0u);
    auto info = reinterpret_cast<USER_MODALS_INFO_2*>(buffer);
    auto sid = sec::Sid::fromBytes(info->usrmod2_domain_id);
    ASSERT_TRUE(sid);
    EXPECT_EQ(sid->toString(), DemoJoin().machineDomainSid);
    NetApiBufferFree(buffer);
    EXPECT_EQ(NetUserModalsGet(nullptr, 1, &buffer), ERROR_INVALID_LEVEL);

    char name[256];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetUserNameA(name, &size));
    EXPECT_STREQ(name, "orvsvc");
    // GetUserNameA counts the terminator: orvsvc is 6 characters, so size is 7. GetComputerNameA
    // does not: ORVHOST gives 7. A 3-byte buffer fails and reports the 7 needed.
    EXPECT_EQ(size, 7u);
    size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_STREQ(name, "ORVHOST");
    EXPECT_EQ(size, 7u);
    size = 3;
    EXPECT_FALSE(GetUserNameA(name, &size));
    EXPECT_EQ(size, 7u);
}
