/*
 * Checks the Sid value type and the well-known SID tables in text, binary and hex form, then the
 * C-style SID functions that parse, copy and compare SIDs and hand out memory the caller releases
 * with LocalFree or FreeSid. Sid::fromString, fromBytes, fromHex and readFrom each give a result
 * that tests false on bad input. Well-known names and SDDL aliases resolve against a
 * DomainContext, which holds the account domain SID and name and, optionally, a root domain SID
 * and name. The C-style calls set the thread's last error on failure, so each GetLastError check
 * must come right after its failing call.
 */
#include "helpers.h"
#include "platform/win/lasterror.h"
#include "platform/win/message.h"
#include "platform/win/winerror.h"

#include <gtest/gtest.h>

using namespace sec;
using sectest::sid;
using sectest::unhex;

// One table pins all four conversions and the length. The binary length is 8 bytes plus 4 per
// sub-authority: S-1-5-32-544 has two sub-authorities, so it takes 16 bytes, or 32 hex digits.
TEST(Sid, TextBinaryAndHexForms) {
    struct Case {
        char const* text;
        char const* hex;
    } cases[] = {
        {"S-1-0-0", "010100000000000000000000"},
        {"S-1-1-0", "010100000000000100000000"},
        {"S-1-5-18", "010100000000000512000000"},
        {"S-1-5-32-544", "01020000000000052000000020020000"},
        {"S-1-5-21-2216554876-3884249297-925780105-512",
         "0105000000000005150000007cf11d84d1f084e789482e3700020000"},
        {"S-1-5", "0100000000000005"}, // no sub-authority is valid
        {"S-1-0x123456789ABC-1", "0101123456789abc01000000"},
    };
    for (auto const& c : cases) {
        // Tags any failure with the case's text, since a failure inside the loop would otherwise
        // name only the shared line.
        SCOPED_TRACE(c.text);
        auto s = Sid::fromString(std::string_view(c.text));
        // Stops this case before s is dereferenced if parsing failed.
        ASSERT_TRUE(s);
        EXPECT_EQ(s->toString(), c.text);
        EXPECT_EQ(s->toHex(), c.hex);
        // Byte and hex parsing must both give a Sid equal to the one parsed from text.
        EXPECT_EQ(Sid::fromBytes(unhex(c.hex)), s);
        EXPECT_EQ(Sid::fromHex(c.hex), s);
        EXPECT_EQ(s->length(), unhex(c.hex).size());
    }
    // The original accepts lower-case "s" and hex numbers; the output is decimal.
    EXPECT_EQ(Sid::fromString(std::string_view("s-1-5-0x20-0x220"))->toString(), "S-1-5-32-544");
    // The UTF-16 overloads use the same text format.
    EXPECT_EQ(Sid::fromString(std::u16string_view(u"S-1-5-11"))->toWString(), u"S-1-5-11");
}

// Refuses empty or partial text, a revision other than 1, an empty or negative sub-authority, a
// trailing dash, a wrong prefix letter, a sub-authority of 2^32 (4294967296), an authority of 2^48
// (0x1000000000000), sixteen sub-authorities, surrounding spaces and trailing non-digits.
TEST(Sid, RefusesMalformedText) {
    for (char const* bad :
         {"", "S", "S-", "S-1", "S-1-", "S-2-5-18", "S-1-5-", "S-1-5--1", "S-1-5-18-", "X-1-5-18",
          "S-1-5-4294967296", "S-1-0x1000000000000-1",
          "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", "S-1-5-18 ", " S-1-5-18", "S-1-5-1a"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Sid::fromString(std::string_view(bad)));
    }
    // Fifteen sub-authorities are accepted, so the limit falls between this and the sixteen-entry
    // case above.
    EXPECT_TRUE(Sid::fromString(std::string_view("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15")));
}

// fromBytes needs the buffer to hold exactly one SID, while readFrom needs only a SID at its
// start.
TEST(Sid, RefusesMalformedBytes) {
    EXPECT_FALSE(Sid::fromBytes(unhex("0101000000000005")));           // truncated
    EXPECT_FALSE(Sid::fromBytes(unhex("020100000000000512000000")));   // revision 2
    EXPECT_FALSE(Sid::fromBytes(unhex("011000000000000512000000")));   // 16 sub-authorities
    EXPECT_FALSE(Sid::fromBytes(unhex("01010000000000051200000000"))); // trailing byte
    EXPECT_TRUE(Sid::readFrom(unhex("01010000000000051200000000")));   // ... fine as a prefix
    EXPECT_FALSE(Sid::fromHex("01010000000000051200000"));             // odd digits
}

// S-1-5-21 followed by three sub-authorities counts as an account domain, and withRid appends one
// more sub-authority.
TEST(Sid, DomainAndRid) {
    Sid domain = sid("S-1-5-21-1-2-3");
    EXPECT_TRUE(domain.isAccountDomainSid());
    Sid admins = *domain.withRid(DOMAIN_GROUP_RID_ADMINS);
    EXPECT_EQ(admins.toString(), "S-1-5-21-1-2-3-512");
    EXPECT_EQ(admins.rid(), 512u);
    // parent() drops the last sub-authority, which gives back the domain.
    EXPECT_EQ(admins.parent(), domain);
    EXPECT_TRUE(admins.isInDomain(domain));
    // A SID that does not begin with the domain's sub-authorities is not in the domain.
    EXPECT_FALSE(wk::BuiltinAdministrators.isInDomain(domain));
    // withRid fails on a SID that already holds fifteen sub-authorities.
    EXPECT_FALSE(sid("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15").withRid(1));
    // These two differ only in the last sub-authority, and 500 orders before 512.
    EXPECT_LT(sid("S-1-5-21-1-2-3-500"), sid("S-1-5-21-1-2-3-512"));
}

// Each case checks name lookup and SDDL alias lookup in both directions. The domain-relative
// entries (RIDs 500 to 519) resolve only through ctx, whose account domain is S-1-5-21-1-2-3 named
// CORP and which has no root domain.
TEST(WellKnownSid, NamesAsTheOriginalShowsThem) {
    DomainContext ctx{sid("S-1-5-21-1-2-3"), u"CORP", std::nullopt, u""};
    struct Case {
        char const* sid;
        char16_t const* name;
        char const* alias;
    } cases[] = {
        {"S-1-5-18", u"NT AUTHORITY\\SYSTEM", "SY"},
        {"S-1-5-32-544", u"BUILTIN\\Administrators", "BA"},
        {"S-1-1-0", u"Everyone", "WD"},
        {"S-1-5-11", u"NT AUTHORITY\\Authenticated Users", "AU"},
        {"S-1-5-10", u"NT AUTHORITY\\SELF", "PS"},
        {"S-1-3-0", u"CREATOR OWNER", "CO"},
        {"S-1-5-9", u"NT AUTHORITY\\ENTERPRISE DOMAIN CONTROLLERS", "ED"},
        {"S-1-5-32-554", u"BUILTIN\\Pre-Windows 2000 Compatible Access", "RU"},
        {"S-1-5-21-1-2-3-500", u"CORP\\Administrator", "LA"},
        {"S-1-5-21-1-2-3-501", u"CORP\\Guest", "LG"},
        {"S-1-5-21-1-2-3-512", u"CORP\\Domain Admins", "DA"},
        {"S-1-5-21-1-2-3-513", u"CORP\\Domain Users", "DU"},
        {"S-1-5-21-1-2-3-519", u"CORP\\Enterprise Admins", "EA"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.sid);
        auto name = LookupWellKnownSid(sid(c.sid), ctx);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->full(), c.name);
        EXPECT_EQ(LookupWellKnownName(c.name, ctx), sid(c.sid));
        EXPECT_EQ(SddlAliasOf(sid(c.sid), ctx), c.alias);
        EXPECT_EQ(SidFromSddlAlias(c.alias, ctx), sid(c.sid));
    }
    // Bare names and any case; domain-relative ones need the domain.
    EXPECT_EQ(LookupWellKnownName(u"system"), wk::LocalSystem);
    EXPECT_EQ(LookupWellKnownName(u"Domain Admins", ctx), sid("S-1-5-21-1-2-3-512"));
    EXPECT_FALSE(LookupWellKnownName(u"Domain Admins"));
    // A prefix naming a domain other than CORP is refused even with the context.
    EXPECT_FALSE(LookupWellKnownName(u"OTHER\\Domain Admins", ctx));
    // A domain-relative SID under a different domain has no well-known name.
    EXPECT_FALSE(LookupWellKnownSid(sid("S-1-5-21-9-9-9-512"), ctx));
    // DA is domain-relative, so without a context it gives no SID.
    EXPECT_FALSE(SidFromSddlAlias("DA"));
    EXPECT_STREQ(WellKnownRidName(513), "Domain Users");
    // Root-domain SIDs follow the root domain when one is given.
    DomainContext child{sid("S-1-5-21-4-5-6"), u"CHILD", sid("S-1-5-21-1-2-3"), u"CORP"};
    // Enterprise Admins (519) resolves in the root domain, while Domain Admins stays in the
    // child's account domain.
    EXPECT_EQ(SidFromSddlAlias("EA", child), sid("S-1-5-21-1-2-3-519"));
    EXPECT_EQ(SidFromSddlAlias("DA", child), sid("S-1-5-21-4-5-6-512"));
    EXPECT_EQ(LookupWellKnownSid(sid("S-1-5-21-1-2-3-519"), child)->full(),
              u"CORP\\Enterprise Admins");
}

// AllocateAndInitializeSid pairs with FreeSid, and the Convert* results pair with LocalFree.
TEST(WinSid, WindowsFunctionsHandOutReleasableMemory) {
    PSID p = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &p));
    EXPECT_TRUE(IsValidSid(p));
    // Two sub-authorities give 8 + 2 × 4 = 16 bytes.
    EXPECT_EQ(GetLengthSid(p), 16u);
    WCHAR* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(p, &text));
    EXPECT_EQ(std::u16string(text), u"S-1-5-32-544");
    LocalFree(text);

    PSID q = nullptr;
    // The alias BA resolves to the same SID built above.
    ASSERT_TRUE(ConvertStringSidToSidW(u"BA", &q)); // aliases as on Windows
    EXPECT_TRUE(EqualSid(p, q));
    LocalFree(q);
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-32-545", &q));
    EXPECT_FALSE(EqualSid(p, q));
    // EqualPrefixSid ignores the last sub-authority, so 544 and 545 under S-1-5-32 match.
    EXPECT_TRUE(EqualPrefixSid(p, q));
    BYTE buf[SECURITY_MAX_SID_SIZE];
    // Eight bytes hold only the header of a 16-byte SID, so the copy fails and sets
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(CopySid(8, buf, q));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(CopySid(sizeof buf, buf, q));
    EXPECT_TRUE(EqualSid(buf, q));
    LocalFree(q);
    FreeSid(p);

    // The trailing dash makes the text invalid, and the failure is reported as ERROR_INVALID_SID.
    EXPECT_FALSE(ConvertStringSidToSidW(u"S-1-5-", &q));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
    EXPECT_FALSE(ConvertStringSidToSidW(u"DA", &q)); // needs a domain
    // A revision byte of 2 makes the buffer invalid, and GetLengthSid reports 0 for it.
    BYTE bad[8] = {2, 1};
    EXPECT_FALSE(IsValidSid(static_cast<PSID>(bad)));
    EXPECT_EQ(GetLengthSid(static_cast<PSID>(bad)), 0u);
    // C++ overloads need no release.
    EXPECT_EQ(GetLengthSid(wk::LocalSystem), 12u);
    EXPECT_TRUE(EqualSid(wk::Everyone, sid("S-1-1-0")));
    EXPECT_TRUE(IsValidSid(std::span<BYTE const>(wk::Everyone.bytes())));
}
