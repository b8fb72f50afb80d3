// Path parsing, the LDAP result-code table, DN helpers and value conversions: the parts of
// the object model that need no directory server.
#include "platform/ads/adspath.h"
#include "platform/ads/dnutil.h"
#include "platform/ads/ldaperr.h"
#include "platform/ads/ranged.h"
#include "platform/ads/referrals.h"
#include "platform/ads/syntax.h"
#include "support/ads_world.h"

#include <thread>

using namespace ads;
using adstest::As;

namespace {

struct PathCase {
    char16_t const* text;
    // Whether ParseAdsPath must return a value. The remaining fields are compared only when it
    // does.
    bool ok;
    AdsPath::Provider provider;
    AdsPath::Kind kind;
    // Host as written, with case and any ":389" port kept. It is empty when the path names no
    // server, and a host containing a space makes the parse fail.
    char const* server;
    // DN with path escapes "\\/" removed but DN escapes such as "\\," kept. For schema paths it
    // holds the class name; for GUID and SID paths it holds the hex form.
    char const* dn;
};

constexpr auto L = AdsPath::Provider::Ldap;
constexpr auto G = AdsPath::Provider::Gc;
constexpr auto DN = AdsPath::Kind::Dn;

// GUID text becomes storage order: the first three fields are byte-reversed (bf967aba to ba7a96bf,
// 0de6 to e60d, 11d0 to d011) and the last eight bytes stay as written. "S-1-5-32-544" becomes
// revision 01, count 02, authority 5 as six big-endian bytes, then 32 and 544 as little-endian
// 20000000 and 20020000.
PathCase const kPaths[] = {
    {u"LDAP://CN=a,DC=x,DC=y", true, L, DN, "", "CN=a,DC=x,DC=y"},
    {u"LDAP://dc1.corp.example.test/CN=a,DC=x", true, L, DN, "dc1.corp.example.test", "CN=a,DC=x"},
    {u"LDAP://CORP.EXAMPLE.TEST/OU=x,DC=corp", true, L, DN, "CORP.EXAMPLE.TEST", "OU=x,DC=corp"},
    {u"LDAP://host:389/CN=a,DC=x", true, L, DN, "host:389", "CN=a,DC=x"},
    // A "/" inside a DN is escaped in paths and plain in the DN.
    {u"LDAP://CN=a\\/b,DC=x", true, L, DN, "", "CN=a/b,DC=x"},
    {u"LDAP://srv/CN=a\\/b\\/c,OU=d\\,e,DC=x", true, L, DN, "srv", "CN=a/b/c,OU=d\\,e,DC=x"},
    {u"LDAP://RootDSE", true, L, AdsPath::Kind::RootDse, "", ""},
    {u"LDAP://rootDSE", true, L, AdsPath::Kind::RootDse, "", ""},
    {u"LDAP://corp.example.test/rootdse", true, L, AdsPath::Kind::RootDse, "corp.example.test", ""},
    {u"GC://rootDSE", true, G, AdsPath::Kind::RootDse, "", ""},
    {u"LDAP:", true, L, AdsPath::Kind::Namespace, "", ""},
    {u"GC:", true, G, AdsPath::Kind::Namespace, "", ""},
    {u"GC://", true, G, AdsPath::Kind::ServerOnly, "", ""},
    {u"GC://corp.example.test", true, G, AdsPath::Kind::ServerOnly, "corp.example.test", ""},
    {u"GC://corp.example.test/DC=corp,DC=example", true, G, DN, "corp.example.test",
     "DC=corp,DC=example"},
    {u"LDAP://corp.example.test", true, L, AdsPath::Kind::ServerOnly, "corp.example.test", ""},
    {u"LDAP://srv/schema/user", true, L, AdsPath::Kind::Schema, "srv", "user"},
    // Every GUID form names the same object; the path carries the storage-order hex.
    {u"LDAP://<GUID=bf967aba-0de6-11d0-a285-00aa003049e2>", true, L, DN, "",
     "<GUID=ba7a96bfe60dd011a28500aa003049e2>"},
    {u"LDAP://<GUID={BF967ABA-0DE6-11D0-A285-00AA003049E2}>", true, L, DN, "",
     "<GUID=ba7a96bfe60dd011a28500aa003049e2>"},
    {u"LDAP://srv/<GUID=ba7a96bfe60dd011a28500aa003049e2>", true, L, DN, "srv",
     "<GUID=ba7a96bfe60dd011a28500aa003049e2>"},
    {u"LDAP://<SID=S-1-5-32-544>", true, L, DN, "", "<SID=01020000000000052000000020020000>"},
    {u"LDAP://dc/<SID=01020000000000052000000020020000>", true, L, DN, "dc",
     "<SID=01020000000000052000000020020000>"},
    {u"LDAP://<GUID=not-a-guid>", false, L, DN, "", ""},
    {u"LDAP://<SID=S-1-x>", false, L, DN, "", ""},
    {u"LDAP://CN=a/b,DC=x", false, L, DN, "", ""},
    {u"LDAP//CN=a", false, L, DN, "", ""},
    {u"ldap://CN=a,DC=x", false, L, DN, "", ""},
    {u"WinNT://CORP/alice", false, L, DN, "", ""},
    {u"LDAP://bad host/CN=a", false, L, DN, "", ""},
    {u"", false, L, DN, "", ""},
};

} // namespace

TEST(AdsPaths, ParseTable) {
    for (auto const& c : kPaths) {
        // The char16_t text is narrowed code unit by code unit for the trace. This is readable
        // because every row is ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        auto p = ParseAdsPath(c.text);
        // An ASSERT inside the loop ends the whole test at the first row whose success or failure
        // is wrong.
        ASSERT_EQ(p.has_value(), c.ok);
        // For rows that must fail, only the failure is checked.
        if (!c.ok) continue;
        EXPECT_EQ(p->provider, c.provider);
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_EQ(p->server, c.server);
        EXPECT_EQ(p->dn, c.dn);
    }
}

TEST(AdsPaths, FormatEscapesSlashesAgain) {
    auto p = ParseAdsPath(u"LDAP://srv/CN=a\\/b,DC=x");
    ASSERT_TRUE(p);
    // format() puts the "\\/" escape back, so the text round-trips unchanged.
    EXPECT_EQ(p->format(), u"LDAP://srv/CN=a\\/b,DC=x");
    // bindPrefix is a narrow string: the provider, "://", the server and a trailing slash.
    EXPECT_EQ(p->bindPrefix(), "LDAP://srv/");
}

// Each LDAP result code maps to a fixed HRESULT. Any code not in the table, such as 12345, falls
// back to 0x80004005.
TEST(AdsResultCodes, LdapCodesMapToTheProvidersHResults) {
    struct {
        int ldap;
        std::uint32_t hr;
    } const table[] = {
        {dirsvc::LdapSuccess, 0},
        {dirsvc::LdapEntryAlreadyExists, 0x80071392},
        {dirsvc::LdapNoSuchObject, 0x80072030},
        {dirsvc::LdapUnwillingToPerform, 0x80072035},
        {dirsvc::LdapInvalidCredentials, 0x8007052E},
        {dirsvc::LdapInsufficientAccessRights, 0x80070005},
        {dirsvc::LdapNotAllowedOnNonLeaf, 0x80072015},
        {dirsvc::LdapConstraintViolation, 0x8007202F},
        {dirsvc::LdapServerDown, 0x8007203A},
        {dirsvc::LdapAttributeOrValueExists, 0x8007200D},
        {dirsvc::LdapNoSuchAttribute, 0x8007200A},
        {dirsvc::LdapSizeLimitExceeded, 0x80072023},
        {dirsvc::LdapInvalidDnSyntax, 0x80072032},
        {dirsvc::LdapObjectClassViolation, 0x80072014},
        {dirsvc::LdapFilterError, 0x8007203E},
        {dirsvc::LdapOther, 0x80072095},
        {12345, 0x80004005},
    };
    // The streamed message names the LDAP code of a failing row, since the loop gives no other
    // trace.
    for (auto const& row : table)
        EXPECT_EQ(static_cast<std::uint32_t>(LdapCodeToHResult(row.ldap)), row.hr)
            << "LDAP code " << row.ldap;
}

TEST(AdsResultCodes, FailureRecordsTheServersDiagnostic) {
    // The diagnostic begins with the eight hex digits 00002030. RecordResult takes the Win32 code
    // from them.
    std::string diag = "00002030: NameErr: DSID-03100241, problem 2001 (NO_OBJECT), data 0";
    HRESULT hr = RecordResult(dirsvc::Result::error(dirsvc::LdapNoSuchObject, diag));
    EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x80072030u);
    DWORD code = 0;
    WCHAR text[512] = {}, provider[64] = {};
    // Buffer sizes 512 and 64 are passed in characters along with the buffers.
    ADsGetLastError(&code, text, 512, provider, 64);
    // The code comes from the leading digits, 0x2030, not from the table.
    EXPECT_EQ(code, 0x2030u);
    EXPECT_EQ(std::u16string(text), adstest::W(diag));
    EXPECT_EQ(std::u16string(provider), u"LDAP Provider");
    // Without a code in front the table's Win32 code stands in.
    RecordResult(dirsvc::Result::error(dirsvc::LdapUnwillingToPerform, "refused"));
    ADsGetLastError(&code, text, 512, provider, 64);
    // 8245 is 0x2035, the low 16 bits of the table's 0x80072035 for LdapUnwillingToPerform.
    EXPECT_EQ(code, 8245u);
}

TEST(AdsDn, SplitsWithEscapesAndConvertsDomainNames) {
    // An escaped comma does not split, and the space after a separating comma is dropped.
    EXPECT_EQ(SplitDn("CN=a\\,b, OU=x,DC=y"),
              (std::vector<std::string>{"CN=a\\,b", "OU=x", "DC=y"}));
    EXPECT_EQ(ParentDn("CN=a\\,b,OU=x,DC=y"), "OU=x,DC=y");
    EXPECT_EQ(DnsNameOfDn("CN=u,DC=corp,DC=example,DC=test"), "corp.example.test");
    EXPECT_EQ(DnOfDnsName("emea.corp.test"), "DC=emea,DC=corp,DC=test");
    // RdnValue drops the type and removes escapes: "\\," gives a comma and the hex escape "\\2a"
    // gives '*'.
    EXPECT_EQ(RdnValue("CN=a\\,b\\2a"), "a,b*");
    EXPECT_EQ(EscapeFilterValue("a*(b)\\"), "a\\2a\\28b\\29\\5c");
}

TEST(AdsRanges, ParsesRangeOptions) {
    auto r = ParseRange("member;range=64-127");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->base, "member");
    EXPECT_EQ(r->low, 64u);
    EXPECT_EQ(r->high, 127u);
    // The ";range=" option is matched without regard to case. A "*" upper bound leaves high empty,
    // meaning "to the end".
    auto open = ParseRange("Member;Range=1500-*");
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->high);
    EXPECT_FALSE(ParseRange("member"));
    // A low bound above the high bound is rejected, as is a non-numeric bound.
    EXPECT_FALSE(ParseRange("member;range=9-3"));
    EXPECT_FALSE(ParseRange("member;range=a-3"));
}

TEST(AdsValues, WireValuesConvertBySyntax) {
    // -2147483646 is -2^31 + 2, which as int32 has the bit pattern 0x80000002.
    EXPECT_EQ(As<std::int32_t>(ToVariant(AttributeSyntax("groupType"), std::string("-2147483646"))),
              static_cast<std::int32_t>(0x80000002));
    EXPECT_EQ(As<std::int64_t>(
                  ToVariant(AttributeSyntax("accountExpires"), std::string("9223372036854775807"))),
              INT64_MAX);
    EXPECT_EQ(As<bool>(ToVariant(AttributeSyntax("isDeleted"), std::string("TRUE"))), true);
    // The string is built with an explicit length of 2, and a binary attribute becomes a
    // byte-array Variant.
    EXPECT_EQ(ToVariant(AttributeSyntax("objectSid"), std::string("\x01\x02", 2)).vt(),
              VT_ARRAY | VT_UI1);
    // One Variant array element is produced per wire string.
    Variant many = ToVariant(ADSTYPE_DN_STRING, std::vector<std::string>{"CN=a", "CN=b"});
    ASSERT_TRUE(many.array());
    EXPECT_EQ(many.array()->size(), 2u);
    // UTC time: generalized time to SYSTEMTIME and back through FILETIME.
    ADSVALUE t = ToAdsValue(ADSTYPE_UTC_TIME, "20240305070409.0Z");
    EXPECT_EQ(t.UTCTime.wYear, 2024);
    EXPECT_EQ(t.UTCTime.wMonth, 3);
    EXPECT_EQ(t.UTCTime.wDay, 5);
    EXPECT_EQ(t.UTCTime.wHour, 7);
    EXPECT_EQ(t.UTCTime.wSecond, 9);
    EXPECT_EQ(VariantDateToFileTime(FileTimeToVariantDate(kFileTime1970)), kFileTime1970);
    // 25569 is the number of days from the VARIANT DATE epoch to the start of 1970.
    EXPECT_DOUBLE_EQ(FileTimeToVariantDate(kFileTime1970), 25569.0);
    std::vector<std::string> wire;
    // An integer Variant becomes its decimal text.
    EXPECT_TRUE(FromVariant(Variant(static_cast<std::int32_t>(-5)), wire));
    // An empty Variant does not convert, and the check below shows wire still holds only "-5"
    // afterwards.
    EXPECT_FALSE(FromVariant(Variant(), wire));
    EXPECT_EQ(wire, std::vector<std::string>{"-5"});
}

TEST(AdsCom, OpenOnAThreadWithoutComAnswersNotInitialised) {
    HRESULT first = 0, second = 0;
    std::thread t([&] {
        ComPtr<IADs> obj;
        // The first call on this thread happens before any COM initialisation.
        first = ADsOpenObject(u"LDAP://CN=x,DC=y", nullptr, nullptr, 1, obj);
        // Initialising COM is what makes the retry of the callers work.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // With COM initialised, the call gets as far as checking the path, and the space in it
        // makes the parse fail.
        second = ADsOpenObject(u"LDAP://bad path", nullptr, nullptr, 1, obj);
        CoUninitialize();
    });
    t.join();
    EXPECT_EQ(static_cast<std::uint32_t>(first), 0x800401F0u);
    EXPECT_EQ(second, E_ADS_BAD_PATHNAME);
}

TEST(AdsPaths, ContinuationReferencesNameTheirOwnNamingContext) {
    struct Case {
        char const* url;
        // Host expected after parsing: lower-cased, with any port removed.
        char const* host; // null: not followed
        // DN with percent escapes decoded and anything after "?" dropped.
        char const* dn;
    } const cases[] = {
        {"ldap://emea.corp.example.test/DC=emea,DC=corp,DC=example,DC=test",
         "emea.corp.example.test", "DC=emea,DC=corp,DC=example,DC=test"},
        {"ldaps://Corp.Example.Test:636/CN=Configuration,DC=corp,DC=example,DC=test??sub",
         "corp.example.test", "CN=Configuration,DC=corp,DC=example,DC=test"},
        {"ldap://DomainDnsZones.corp.example.test/DC=DomainDnsZones,DC=corp,DC=example,DC=test",
         "domaindnszones.corp.example.test", "DC=DomainDnsZones,DC=corp,DC=example,DC=test"},
        {"ldap://emea.corp.example.test/OU=A%20B,DC=emea,DC=corp,DC=example,DC=test",
         "emea.corp.example.test", "OU=A B,DC=emea,DC=corp,DC=example,DC=test"},
        // a host other than the naming context's own, or no LDAP URL at all
        {"ldap://evil.example.org/DC=corp,DC=example,DC=test", nullptr, nullptr},
        {"ldap://corp.example.test.evil.org/DC=corp,DC=example,DC=test", nullptr, nullptr},
        {"http://corp.example.test/DC=corp,DC=example,DC=test", nullptr, nullptr},
        {"ldap://corp.example.test/", nullptr, nullptr},
        {"ldap://corp.example.test/DC=corp%2", nullptr, nullptr},
        {"ldap:///DC=corp,DC=example,DC=test", nullptr, nullptr},
    };
    // Rejected rows include a host that is not the naming context's own DNS name, a host that only
    // begins with that name, a non-LDAP scheme, an empty DN, a truncated "%2" escape and an empty
    // host.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = ads::ParseContinuation(c.url);
        ASSERT_EQ(got.has_value(), c.host != nullptr);
        if (!got) continue;
        EXPECT_EQ(got->host, c.host);
        EXPECT_EQ(got->dn, c.dn);
    }
}
