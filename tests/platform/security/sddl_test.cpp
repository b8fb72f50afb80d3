/*
 * Tests the SDDL text form against the binary one. The controller's stored descriptors must go
 * through our SDDL, Samba's SDDL and domain-less SDDL and come back to the same bytes. Printing,
 * parsing, error positions and the Windows-style conversion calls must give the expected strings.
 * Because SDDL drops the part order, the defaulted bits and some ACL revisions,
 * adoptBinaryOnlyFields copies those from the parsed bytes before each byte comparison.
 */
#include "dc_fixtures.h"
#include "helpers.h"
#include "platform/win/message.h"

#include <gtest/gtest.h>

using namespace sec;
using sectest::DcContext;
using sectest::DcDomainSid;
using sectest::DcObjects;
using sectest::guid;
using sectest::sid;

namespace {

// What SDDL cannot carry: the part order, the *_DEFAULTED bits and an ACL's revision when it
// could be lower. Copies those from the original so the rest can be compared byte for byte.
void adoptBinaryOnlyFields(SecurityDescriptor& to, SecurityDescriptor const& from) {
    to.layout = from.layout;
    to.control |= from.control &
                  (SE_OWNER_DEFAULTED | SE_GROUP_DEFAULTED | SE_DACL_DEFAULTED | SE_SACL_DEFAULTED);
    // A revision is copied only when both sides have that list; a list present on one side alone
    // is left as it is.
    if (to.dacl && from.dacl) to.dacl->revision = from.dacl->revision;
    if (to.sacl && from.sacl) to.sacl->revision = from.sacl->revision;
}
} // namespace

TEST(Sddl, DomainControllerDescriptorsRoundTripThroughSddl) {
    auto ctx = DcContext();
    for (auto const& o : DcObjects()) {
        SCOPED_TRACE(o.dn);
        auto const& bytes = o.descriptor;
        auto sd = SecurityDescriptor::parse(bytes);
        ASSERT_TRUE(sd);
        // With the controller's domain context, domain SIDs print as aliases.
        auto text = ToSddl(*sd, ctx);
        ASSERT_TRUE(text);
        auto back = FromSddl(*text, ctx);
        ASSERT_TRUE(back) << *text;
        adoptBinaryOnlyFields(*back, *sd);
        EXPECT_EQ(back->serialize(), bytes);
        // Samba's own SDDL of the same descriptor means the same thing.
        auto samba = FromSddl(o.sddl, ctx);
        ASSERT_TRUE(samba);
        adoptBinaryOnlyFields(*samba, *sd);
        EXPECT_EQ(samba->serialize(), bytes);
        // Without the domain, domain SIDs print as S-1-5-21-... and still round-trip.
        auto plain = ToSddl(*sd);
        ASSERT_TRUE(plain);
        // Without a context no domain alias such as DA may appear in the text.
        EXPECT_EQ(plain->find("DA"), std::string::npos);
        auto back2 = FromSddl(*plain);
        ASSERT_TRUE(back2);
        adoptBinaryOnlyFields(*back2, *sd);
        EXPECT_EQ(back2->serialize(), bytes);
    }
}

TEST(Sddl, PrintsLikeTheOriginal) {
    auto ctx = DcContext();
    SecurityDescriptor sd;
    // RID 512 of the controller's domain prints as DA through the context.
    sd.owner = *DcDomainSid().withRid(512);
    sd.group = wk::LocalSystem;
    sd.control |= SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
    Acl acl;
    acl.aces = {
        Ace::allow(wk::LocalSystem, DS_GENERIC_ALL),
        Ace::allow(wk::AuthenticatedUsers, DS_GENERIC_READ),
        Ace::allowObject(
            sid("S-1-5-21-1-2-3-1102"), ADS_RIGHT_DS_READ_PROP | ADS_RIGHT_DS_WRITE_PROP,
            CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE, schema::kAttrMember, schema::kClassGroup),
        Ace::deny(wk::Everyone, 0x1200a9,
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERITED_ACE),
        Ace::allow(wk::CreatorOwner, GENERIC_READ | GENERIC_EXECUTE),
    };
    sd.setDacl(acl);
    EXPECT_EQ(
        *ToSddl(sd, ctx),
        "O:DAG:SYD:PAI(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;LCRPLORC;;;AU)"
        "(OA;CIIO;RPWP;bf9679c0-0de6-11d0-a285-00aa003049e2;bf967a9c-0de6-11d0-a285-00aa003049e2;"
        "S-1-5-21-1-2-3-1102)(D;OICIID;0x1200a9;;;WD)(A;;GXGR;;;CO)");
    // The DACL-only output equals the full output minus its first eight characters, "O:DAG:SY".
    EXPECT_EQ(*ToSddl(sd, ctx, DACL_SECURITY_INFORMATION),
              ToSddl(sd, ctx)->substr(std::string("O:DAG:SY").size()));
    EXPECT_EQ(*ToSddlW(sd, ctx, OWNER_SECURITY_INFORMATION), u"O:DA");

    SecurityDescriptor nullDacl;
    nullDacl.control |= SE_DACL_PRESENT;
    // A present flag with no list prints as NO_ACCESS_CONTROL, and a descriptor with nothing set
    // prints as an empty string.
    EXPECT_EQ(*ToSddl(nullDacl), "D:NO_ACCESS_CONTROL");
    EXPECT_EQ(*ToSddl(SecurityDescriptor{}), "");
    SecurityDescriptor audit;
    Ace a = Ace::allow(wk::Everyone, ADS_RIGHT_DS_WRITE_PROP,
                       SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG);
    a.aceType = SYSTEM_AUDIT_ACE_TYPE;
    audit.setSacl(Acl{ACL_REVISION, {a}});
    EXPECT_EQ(*ToSddl(audit), "S:(AU;SAFA;WP;;;WD)");
    // Entries SDDL cannot express make the whole conversion fail rather than lie.
    Ace cb = Ace::allow(wk::Everyone, 1);
    cb.aceType = ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    cb.extra = {'a', 'r', 't', 'x'};
    SecurityDescriptor withCallback;
    withCallback.setDacl(Acl{ACL_REVISION, {cb}});
    // The callback entry's extra bytes have no SDDL form, so ToSddl returns no value at all.
    EXPECT_FALSE(ToSddl(withCallback));
}

TEST(Sddl, ParsesTheFormsFixturesUse) {
    auto ctx = DcContext();
    struct Case {
        char const* text;
        char const* canonical; // what ToSddl gives back
    } cases[] = {
        {"O:BAG:BAD:(A;;GA;;;SY)", "O:BAG:BAD:(A;;GA;;;SY)"},
        {"D:P(A;;FA;;;BA)", "D:P(A;;0x1f01ff;;;BA)"},
        {"D:AI(A;CIID;0x20094;;;AU)", "D:AI(A;CIID;LCRPLORC;;;AU)"},
        {"D:(A;;131220;;;AU)", "D:(A;;LCRPLORC;;;AU)"},
        {"d:ai(oa;ciio;rpwp;BF9679C0-0DE6-11D0-A285-00AA003049E2;bf967a9c-0de6-11d0-a285-"
         "00aa003049e2;du)",
         "D:AI(OA;CIIO;RPWP;bf9679c0-0de6-11d0-a285-00aa003049e2;bf967a9c-0de6-11d0-a285-"
         "00aa003049e2;DU)"},
        {"O:S-1-5-21-1-2-3-500G:DU", "O:S-1-5-21-1-2-3-500G:DU"},
        {"O:LA", "O:LA"},
        {"D:PARAI", "D:PARAI"},
        {"D:NO_ACCESS_CONTROL", "D:NO_ACCESS_CONTROL"},
        {"S:AI(OU;CIIDSA;WP;f30e3bbe-9ff0-11d1-b603-0000f80367c1;bf967aa5-0de6-11d0-a285-"
         "00aa003049e2;WD)",
         "S:AI(OU;CIIDSA;WP;f30e3bbe-9ff0-11d1-b603-0000f80367c1;bf967aa5-0de6-11d0-a285-"
         "00aa003049e2;WD)"},
        {" O:SY G:SY D:(A;;RC;;;WD) (A;;SD;;;ED) ", "O:SYG:SYD:(A;;RC;;;WD)(A;;SD;;;ED)"},
        {"S:(ML;;NW;;;HI)", "S:(ML;;CC;;;HI)"},
        // Found by the fuzzer: a 48-bit authority is 12 hex digits, so "D" after it is "D:".
        {"O:S-1-0x000500000005D:", "O:S-1-0x000500000005D:"},
    };
    // Worked pairs from the table: FA prints as 0x1f01ff, decimal 131220 (0x20094) prints as
    // LCRPLORC, lowercase input comes back uppercase with lowercase GUIDs, whitespace between
    // parts is dropped, and NW in a mandatory-label entry prints as CC.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto sd = FromSddl(std::string_view(c.text), ctx);
        ASSERT_TRUE(sd);
        EXPECT_EQ(ToSddl(*sd, ctx), c.canonical);
    }
    // Lists with object entries get revision 4, others revision 2, as on the original.
    EXPECT_EQ(FromSddl(std::string_view("D:(A;;RC;;;WD)"))->dacl->revision, ACL_REVISION);
    EXPECT_EQ(FromSddl(std::string_view("D:(OA;;RC;;;WD)"))->dacl->revision, ACL_REVISION_DS);
    // Wide-string input parses the same way.
    EXPECT_EQ(FromSddl(std::u16string_view(u"O:SY"))->owner, wk::LocalSystem);
}

TEST(Sddl, RefusesMalformedText) {
    auto ctx = DcContext();
    for (char const* bad : {
             "X:SY", "O:", "O:XX", "O:SYO:SY", "D:(A;;RC;;;WD", "D:(Q;;RC;;;WD)",
             "D:(A;XX;RC;;;WD)", "D:(A;;ZZ;;;WD)", "D:(A;;R;;;WD)", "D:(A;;RC;;;)",
             "D:(A;;RC;;;WD;x)",
             "D:(A;;RC;bf9679c0-0de6-11d0-a285-00aa003049e2;;WD)", // GUID on a non-object entry
             "D:(OA;;RC;{bf9679c0-0de6-11d0-a285-00aa003049e2};;WD)", "D:(OA;;RC;nope;;WD)",
             "D:NO_ACCESS_CONTROL(A;;RC;;;WD)", "D:(A;;0x100000000;;;WD)", "D:(A;;RC;;;S-1-5-)",
             "O:DA", // needs a domain: checked below without the context
         }) {
        SCOPED_TRACE(bad);
        // at starts at 999, past every bad string's length, so the check below also proves that
        // FromSddl wrote an error position.
        std::size_t at = 999;
        EXPECT_FALSE(FromSddl(std::string_view(bad),
                              std::string_view(bad) == "O:DA" ? DomainContext{} : ctx, &at));
        EXPECT_LE(at, std::string_view(bad).size());
    }
    // Trailing text after the closing parenthesis makes the whole entry fail.
    EXPECT_FALSE(AceFromSddl("(A;;RC;;;WD)x"));
    EXPECT_TRUE(AceFromSddl("(A;;RC;;;WD)"));
    // Zero prints as "0x0" rather than an empty string, while an empty string parses back to 0.
    EXPECT_EQ(AccessMaskToSddl(0), "0x0");
    EXPECT_EQ(AccessMaskFromSddl(""), 0u);
    EXPECT_EQ(AccessMaskFromSddl("KA"), 0xF003Fu);
}

TEST(Sddl, WindowsConversionFunctions) {
    PSECURITY_DESCRIPTOR p = nullptr;
    DWORD len = 0;
    // Allocates the binary descriptor into p with its length in len; both it and the text below
    // are released with LocalFree.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"O:BAD:(A;;RC;;;WD)",
                                                                     SDDL_REVISION_1, &p, &len));
    std::span<BYTE const> bytes(static_cast<BYTE const*>(p), len);
    EXPECT_TRUE(IsValidSecurityDescriptor(bytes));
    WCHAR* text = nullptr;
    DWORD textLen = 0;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        bytes, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &text,
        &textLen));
    EXPECT_EQ(std::u16string(text), u"O:BAD:(A;;RC;;;WD)");
    // 19 counts the 18 characters of the text plus its terminator.
    EXPECT_EQ(textLen, 19u);
    LocalFree(text);
    LocalFree(p);
    // Text cut off inside an entry is refused.
    EXPECT_FALSE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(", SDDL_REVISION_1, &p, &len));
    // Revision 2 is refused even for valid text.
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:", 2, &p, &len));
}
