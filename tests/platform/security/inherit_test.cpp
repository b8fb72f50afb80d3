#include "dc_fixtures.h"
#include "helpers.h"

#include <gtest/gtest.h>

#include <map>

using namespace sec;
using sectest::DcContext;
using sectest::DcDefault;
using sectest::DcDescriptor;
using sectest::DcDomainSid;
using sectest::DcObjectNamed;
using sectest::DcObjectsAfterWrite;
using sectest::sid;

namespace {

std::string diff(SecurityDescriptor const& want, SecurityDescriptor const& got) {
    auto a = ToSddl(want, DcContext()).value_or("?"), b = ToSddl(got, DcContext()).value_or("?");
    auto split = [](std::string s) {
        std::string out;
        for (char c : s)
            out += c == '(' ? std::string("\n  (") : std::string(1, c);
        return out;
    };
    return "DC computed:\n" + split(a) + "\nwe computed:\n" + split(b);
}
} // namespace

// The domain controller computed these children's descriptors from their parent's (which
// carries the product's seven Setup entries plus CREATOR OWNER, generic, no-propagate,
// object-inherit and inherited-object-type cases) and their class's default descriptor.
TEST(Inheritance, MatchesWhatTheDomainControllerComputed) {
    Sid domainAdmins = *DcDomainSid().withRid(DOMAIN_GROUP_RID_ADMINS);
    struct Case {
        char const* child;
        char const* parent;
        char const* cls;
        Guid classGuid;
    } cases[] = {
        {"OU=Child,", "OU=SecTest,", "organizationalUnit", schema::kClassOrganizationalUnit},
        {"CN=g1,", "OU=SecTest,", "group", schema::kClassGroup},
        {"CN=u1,", "OU=SecTest,", "user", schema::kClassUser},
        {"CN=c1,", "OU=SecTest,", "container", schema::kClassContainer},
        {"OU=Grand,", "OU=Child,", "organizationalUnit", schema::kClassOrganizationalUnit},
        {"CN=u2,", "OU=Child,", "user", schema::kClassUser},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.child);
        SecurityDescriptor parent = DcDescriptor(c.parent);
        SecurityDescriptor def = DcDefault(c.cls);
        SecurityDescriptor want = DcDescriptor(c.child);
        SecurityDescriptor got =
            InheritSecurityDescriptor(&parent, c.classGuid, &def, domainAdmins, domainAdmins);
        EXPECT_TRUE(got.sameAs(want)) << diff(want, got);
        // With the DC's part order the bytes are the same too.
        got.layout = want.layout;
        EXPECT_EQ(got.serialize(), DcObjectNamed(c.child).descriptor);
    }
}

// A DACL write on OU=Grand (explicit generic rights, CREATOR OWNER entries, an entry marked
// inherited), then a user and an OU created below it, as the DC stored them.
TEST(Inheritance, MatchesTheDomainControllerAfterAnExplicitWrite) {
    DomainContext ctx = DcContext();
    Sid domainAdmins = *DcDomainSid().withRid(DOMAIN_GROUP_RID_ADMINS);
    auto step2 = [](std::string_view prefix) {
        return DcDescriptor(prefix, DcObjectsAfterWrite());
    };
    // The write: recomputing Grand from what was written and its parent gives the DC's DACL.
    InheritOptions write;
    write.creatorSd = DcDescriptor("OU=Grand,");
    write.creatorSd->dacl =
        FromSddl(
            std::string_view("D:(A;;GA;;;AU)(A;;RP;;;CO)(A;CIIO;GW;;;AU)(A;CI;GX;;;WD)"
                             "(A;ID;RC;;;BA)(OA;CI;RP;;bf967aba-0de6-11d0-a285-00aa003049e2;CO)"),
            ctx)
            ->dacl;
    SecurityDescriptor child = DcDescriptor("OU=Child,");
    SecurityDescriptor grand = step2("OU=Grand,");
    SecurityDescriptor got = InheritSecurityDescriptor(&child, schema::kClassOrganizationalUnit,
                                                       nullptr, domainAdmins, domainAdmins, write);
    EXPECT_EQ(got.dacl, grand.dacl) << diff(grand, got);

    struct Case {
        char const* child;
        char const* cls;
        Guid classGuid;
    } cases[] = {
        {"CN=u3,", "user", schema::kClassUser},
        {"OU=G2,", "organizationalUnit", schema::kClassOrganizationalUnit},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.child);
        SecurityDescriptor def = DcDefault(c.cls), want = step2(c.child);
        SecurityDescriptor sd =
            InheritSecurityDescriptor(&grand, c.classGuid, &def, domainAdmins, domainAdmins);
        EXPECT_TRUE(sd.sameAs(want)) << diff(want, sd);
    }
}

TEST(Inheritance, ProductEntriesReachTheRightChildren) {
    // The seven Setup-group entries of the product on a unit, and what a child unit, group and
    // user get.
    Sid da = sid("S-1-5-21-1-2-3-512");
    DomainContext ctx{sid("S-1-5-21-1-2-3"), u"CORP", std::nullopt, u""};
    auto unit = *FromSddl(
        std::string_view(
            "O:DAG:DAD:AI(OA;CIIO;DT;;;S-1-5-21-1-2-3-1102)(OA;CIIO;WD;;;S-1-5-21-1-2-3-1102)"
            "(OA;CI;CCDC;bf967aa5-0de6-11d0-a285-00aa003049e2;;S-1-5-21-1-2-3-1102)"
            "(OA;CIIO;CC;bf967a9c-0de6-11d0-a285-00aa003049e2;;S-1-5-21-1-2-3-1102)"
            "(OA;CIIO;RPWP;bf9679c0-0de6-11d0-a285-00aa003049e2;bf967a9c-0de6-11d0-a285-"
            "00aa003049e2;S-1-5-21-1-2-3-1102)"
            "(OA;CI;CCDCLCSWRPWPDTLOCRSDRCWDWO;bf967aba-0de6-11d0-a285-00aa003049e2;;S-1-5-21-1-2-"
            "3-1102)"
            "(OA;CI;CCDC;bf967aba-0de6-11d0-a285-00aa003049e2;;S-1-5-21-1-2-3-1102)"),
        ctx);
    auto inherited = [&](Guid const& cls) {
        SecurityDescriptor sd = InheritSecurityDescriptor(&unit, cls, nullptr, da, da);
        return *ToSddl(sd, ctx, DACL_SECURITY_INFORMATION);
    };
    EXPECT_EQ(inherited(schema::kClassOrganizationalUnit),
              "D:AI(OA;CIID;DT;;;S-1-5-21-1-2-3-1102)(OA;CIID;WD;;;S-1-5-21-1-2-3-1102)"
              "(OA;CIID;CCDC;bf967aa5-0de6-11d0-a285-00aa003049e2;;S-1-5-21-1-2-3-1102)"
              "(OA;CIID;CC;bf967a9c-0de6-11d0-a285-00aa003049e2;;S-1-5-21-1-2-3-1102)"
              "(OA;CIIOID;RPWP;bf9679c0-0de6-11d0-a285-00aa003049e2;bf967a9c-0de6-11d0-a285-"
              "00aa003049e2;S-1-5-21-1-2-3-1102)"
              "(OA;CIID;CCDCLCSWRPWPDTLOCRSDRCWDWO;bf967aba-0de6-11d0-a285-00aa003049e2;;S-1-5-21-"
              "1-2-3-1102)"
              "(OA;CIID;CCDC;bf967aba-0de6-11d0-a285-00aa003049e2;;S-1-5-21-1-2-3-1102)");
    // On a group, the membership entry takes effect (its inherited object type is group).
    auto g = inherited(schema::kClassGroup);
    EXPECT_NE(g.find("(OA;CIID;RPWP;bf9679c0-0de6-11d0-a285-00aa003049e2;bf967a9c"),
              std::string::npos);
}

TEST(Inheritance, FlagsCases) {
    Sid owner = sid("S-1-5-21-1-2-3-1105"), group = sid("S-1-5-21-1-2-3-513");
    DomainContext ctx{sid("S-1-5-21-1-2-3"), u"CORP", std::nullopt, u""};
    struct Case {
        char const* parentAce;
        bool container;
        char const* child; // the child's inherited entries
    } cases[] = {
        {"(A;CI;RP;;;AU)", true, "(A;CIID;RP;;;AU)"},
        {"(A;CIIO;RP;;;AU)", true, "(A;CIID;RP;;;AU)"},
        {"(A;CINP;RP;;;AU)", true, "(A;ID;RP;;;AU)"},
        {"(A;CINPIO;RP;;;AU)", true, "(A;ID;RP;;;AU)"},
        {"(A;OI;RP;;;AU)", true, "(A;OIIOID;RP;;;AU)"},
        {"(A;OINP;RP;;;AU)", true, ""},
        {"(A;OI;RP;;;AU)", false, "(A;ID;RP;;;AU)"},
        {"(A;CI;RP;;;AU)", false, ""},
        {"(A;;RP;;;AU)", true, ""},
        {"(A;CI;GA;;;CO)", true,
         "(A;ID;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;S-1-5-21-1-2-3-1105)(A;CIIOID;GA;;;CO)"},
        {"(A;CINP;GR;;;CG)", true, "(A;ID;LCRPLORC;;;DU)"},
        {"(OA;CI;RP;;bf967aba-0de6-11d0-a285-00aa003049e2;AU)", true,
         "(OA;CIIOID;RP;;bf967aba-0de6-11d0-a285-00aa003049e2;AU)"},
        {"(OA;CINP;RP;;bf967aba-0de6-11d0-a285-00aa003049e2;AU)", true, ""},
        {"(OA;CI;RP;;bf967aa5-0de6-11d0-a285-00aa003049e2;AU)", true,
         "(OA;CIID;RP;;bf967aa5-0de6-11d0-a285-00aa003049e2;AU)"},
        {"(OU;CISAFA;WP;;;WD)", true, "(OU;CIIDSAFA;WP;;;WD)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.parentAce);
        auto parentAcl = FromSddl("D:" + std::string(c.parentAce), ctx)->dacl;
        Guid cls = schema::kClassOrganizationalUnit;
        Acl got = ComputeInheritedAcl(*parentAcl, std::span<Guid const>(&cls, 1), c.container,
                                      owner, group);
        std::string text;
        for (auto const& a : got.aces)
            text += *AceToSddl(a, ctx);
        EXPECT_EQ(text, c.child);
    }
}

TEST(Inheritance, ExplicitPartsAndProtection) {
    Sid da = sid("S-1-5-21-1-2-3-512"), me = sid("S-1-5-21-1-2-3-1105");
    DomainContext ctx{sid("S-1-5-21-1-2-3"), u"CORP", std::nullopt, u""};
    auto parent =
        *FromSddl(std::string_view("O:DAG:DAD:AI(A;CI;RP;;;AU)S:AI(AU;CISA;WP;;;WD)"), ctx);
    auto def = *FromSddl(std::string_view("D:(A;;RPWP;;;DA)"), ctx);

    // Creator's descriptor: owner and DACL from it, inherited entries after its explicit
    // ones; an explicit CREATOR OWNER entry splits; entries marked inherited are dropped.
    InheritOptions o;
    o.creatorSd =
        *FromSddl(std::string_view("O:S-1-5-21-1-2-3-1105D:(A;CI;GR;;;CO)(A;ID;RC;;;WD)"), ctx);
    auto sd = InheritSecurityDescriptor(&parent, schema::kClassOrganizationalUnit, &def, da, da, o);
    EXPECT_EQ(*ToSddl(sd, ctx),
              "O:S-1-5-21-1-2-3-1105G:DAD:AI(A;CIIO;GR;;;CO)(A;;LCRPLORC;;;S-1-5-21-1-2-3-1105)"
              "(A;CIID;RP;;;AU)S:AI(AU;CIIDSA;WP;;;WD)");
    EXPECT_EQ(sd.control & (SE_OWNER_DEFAULTED | SE_GROUP_DEFAULTED), SE_GROUP_DEFAULTED);

    // A protected DACL takes nothing from the parent; the SACL still inherits.
    o.creatorSd = *FromSddl(std::string_view("D:P(A;;RC;;;WD)"), ctx);
    sd = InheritSecurityDescriptor(&parent, schema::kClassOrganizationalUnit, &def, me, da, o);
    EXPECT_EQ(*ToSddl(sd, ctx),
              "O:S-1-5-21-1-2-3-1105G:DAD:PAI(A;;RC;;;WD)S:AI(AU;CIIDSA;WP;;;WD)");
    EXPECT_EQ(sd.control & (SE_OWNER_DEFAULTED | SE_GROUP_DEFAULTED),
              SE_OWNER_DEFAULTED | SE_GROUP_DEFAULTED);

    // No parent (a naming context head): the default descriptor alone.
    sd = InheritSecurityDescriptor(nullptr, schema::kClassOrganizationalUnit, &def, da, da);
    EXPECT_EQ(*ToSddl(sd, ctx), "O:DAG:DAD:AI(A;;RPWP;;;DA)");
    // Nothing at all: an empty DACL, not an open one.
    sd = InheritSecurityDescriptor(nullptr, schema::kClassOrganizationalUnit, nullptr, da, da);
    EXPECT_EQ(*ToSddl(sd, ctx), "O:DAG:DAD:AI");
}
