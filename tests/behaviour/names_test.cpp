// Name translation, the domain's controllers and its trusts.
#include "fixture.h"

namespace behaviour {
namespace {

// Round-trips one new user between a distinguished name and the NT4 DOMAIN\account form, each
// direction through its own Set and Get on the same translator.
TEST_P(OnServer, TranslatesNamesBothWays) {
    std::string sam = m_tag + "u";
    std::string dn = "CN=" + sam + "," + m_unit;
    ASSERT_EQ(Create(m_unit, u"user", "CN=" + sam, {{u"sAMAccountName", Wide(sam)}}), S_OK);
    ComPtr<IADsNameTranslate> names;
    ASSERT_EQ(CoCreateInstance(CLSID_NameTranslate, names), S_OK);
    ASSERT_EQ(names->Init(ADS_NAME_INITTYPE_DOMAIN, u"corp.example.test"), S_OK);

    std::u16string out;
    ASSERT_EQ(names->Set(ADS_NAME_TYPE_1779, Wide(dn)), S_OK);
    ASSERT_EQ(names->Get(ADS_NAME_TYPE_NT4, out), S_OK);
    EXPECT_EQ(out, u"CORP\\" + Wide(sam));
    ASSERT_EQ(names->Set(ADS_NAME_TYPE_NT4, u"CORP\\" + Wide(sam)), S_OK);
    ASSERT_EQ(names->Get(ADS_NAME_TYPE_1779, out), S_OK);
    EXPECT_EQ(Narrow(out), dn);
    // "nobody" plus the tag differs from the only account made here (the tag plus "u"), so Set has
    // nothing to match and must fail.
    EXPECT_NE(names->Set(ADS_NAME_TYPE_NT4, u"CORP\\nobody" + Wide(m_tag)), S_OK);
}

// The buffers that DsGetDcNameW and DsEnumerateDomainTrustsA fill are released with
// NetApiBufferFree once read.
TEST_P(OnServer, FindsTheDomainControllerAndThePrimaryDomain) {
    DOMAIN_CONTROLLER_INFOW* dc = nullptr;
    ASSERT_EQ(DsGetDcNameW(nullptr, u"corp.example.test", nullptr, nullptr,
                           DS_DIRECTORY_SERVICE_REQUIRED | DS_RETURN_DNS_NAME, &dc),
              NERR_Success);
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->DomainControllerName, u"\\\\dc1.corp.example.test");
    EXPECT_EQ(dc->DnsForestName, u"corp.example.test");
    NetApiBufferFree(dc);

    DS_DOMAIN_TRUSTSA* domains = nullptr;
    ULONG count = 0;
    // Filtering on DS_DOMAIN_PRIMARY alone should yield a single entry, the joined domain, with
    // that flag set.
    ASSERT_EQ(DsEnumerateDomainTrustsA(nullptr, DS_DOMAIN_PRIMARY, &domains, &count), NERR_Success);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(domains[0].NetbiosDomainName, "CORP");
    EXPECT_EQ(domains[0].DnsDomainName, "corp.example.test");
    EXPECT_TRUE(domains[0].Flags & DS_DOMAIN_PRIMARY);
    NetApiBufferFree(domains);
}

} // namespace
} // namespace behaviour
