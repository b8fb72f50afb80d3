/*
 * Tests the binary security-descriptor code: parsing a hand-built Windows-order descriptor and the
 * controller's stored ones, rebuilding them from values, refusing malformed input with a specific
 * error, surviving truncated and byte-flipped input, and putting ACLs into canonical order. Most
 * tests parse, serialize and parse again, so a change in either direction shows up as a byte
 * mismatch. The malformed cases patch fixed byte offsets of kHandBuilt, so editing that string
 * means rechecking every offset.
 */
#include "dc_fixtures.h"
#include "helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sec;
using sectest::DcObjects;
using sectest::guid;
using sectest::sid;
using sectest::unhex;

namespace {
// Hand-built after MS-DTYP 2.4.6 in the Windows part order (DACL, owner, group): owner BA,
// group SY, DACL rev 4 = (A;;0x20094;;;AU)(OA;CI;0x30;member;;BA).
constexpr char kHandBuilt[] = "01000480"
                              "5c000000"
                              "6c000000"
                              "00000000"
                              "14000000" // header
                              "04004800"
                              "02000000" // ACL: rev 4, 72 bytes, 2 ACEs
                              "00001400"
                              "94000200"
                              "010100000000000"
                              "50b000000" // A, AU
                              "05022c00"
                              "30000000"
                              "01000000"
                              "c07996bfe60dd011a28500aa003049e2"
                              "0102000000000005"
                              "2000000020020000" // OA;CI, member, BA
                              "0102000000000005"
                              "2000000020020000"          // owner BA
                              "010100000000000512000000"; // group SY
} // namespace

TEST(SecurityDescriptor, ParsesTheHandBuiltLayout) {
    auto bytes = unhex(kHandBuilt);
    auto sd = SecurityDescriptor::parse(bytes);
    ASSERT_TRUE(sd);
    EXPECT_EQ(sd->owner, wk::BuiltinAdministrators);
    EXPECT_EQ(sd->group, wk::LocalSystem);
    EXPECT_FALSE(sd->sacl);
    ASSERT_TRUE(sd->dacl);
    EXPECT_EQ(sd->dacl->revision, ACL_REVISION_DS);
    ASSERT_EQ(sd->dacl->aces.size(), 2u);
    EXPECT_EQ(sd->dacl->aces[0], Ace::allow(wk::AuthenticatedUsers, DS_GENERIC_READ));
    EXPECT_EQ(sd->dacl->aces[1], Ace::allowObject(wk::BuiltinAdministrators,
                                                  ADS_RIGHT_DS_READ_PROP | ADS_RIGHT_DS_WRITE_PROP,
                                                  CONTAINER_INHERIT_ACE, schema::kAttrMember));
    EXPECT_EQ(sd->dacl->aces[1].objectFlags(), ACE_OBJECT_TYPE_PRESENT);
    // Parsing records the part order it found, and serialize writes that order back, which is why
    // the next line can expect the input bytes unchanged.
    EXPECT_EQ(sd->layout, SecurityDescriptor::kWindowsLayout);
    EXPECT_EQ(sd->serialize(), bytes);

    // Built from values, it serialises to the same bytes.
    SecurityDescriptor built;
    built.owner = wk::BuiltinAdministrators;
    built.group = wk::LocalSystem;
    Acl acl;
    acl.aces = sd->dacl->aces;
    // Only the ACE list is carried over from the parse; everything else in the rebuilt descriptor
    // comes from its defaults, and the next lines require those to give identical bytes.
    built.setDacl(acl);
    EXPECT_EQ(built.serialize(), bytes);
    EXPECT_TRUE(built.sameAs(*sd));
    // The length read from the header and part offsets must cover the whole buffer, here every
    // byte of kHandBuilt.
    EXPECT_EQ(GetSecurityDescriptorLength(bytes), bytes.size());
    EXPECT_TRUE(IsValidSecurityDescriptor(bytes));
}

TEST(SecurityDescriptor, DomainControllerDescriptorsRoundTripUnchanged) {
    for (auto const& o : DcObjects()) {
        SCOPED_TRACE(o.dn);
        auto const& bytes = o.descriptor;
        auto sd = SecurityDescriptor::parse(bytes);
        ASSERT_TRUE(sd);
        // Stored descriptors come back in the controller's part order, not the Windows one, and
        // each must carry all four parts; serializing with that recorded order must give back the
        // stored bytes exactly.
        EXPECT_EQ(sd->layout, SecurityDescriptor::kSambaLayout);
        EXPECT_TRUE(sd->owner && sd->group && sd->dacl && sd->sacl);
        EXPECT_EQ(sd->serialize(), bytes);
        EXPECT_EQ(sd->size(), bytes.size());
    }
}

TEST(SecurityDescriptor, NullAndEmptyDacl) {
    SecurityDescriptor nullDacl;
    nullDacl.control |= SE_DACL_PRESENT; // present, no list: the NULL DACL
    auto b = nullDacl.serialize();
    auto back = SecurityDescriptor::parse(b);
    ASSERT_TRUE(back);
    // Present-with-no-list must survive serialize and parse as a null DACL, not turn into an empty
    // list.
    EXPECT_TRUE(back->hasNullDacl());
    EXPECT_EQ(back->serialize(), b);

    SecurityDescriptor empty;
    empty.setDacl(Acl{});
    auto e = SecurityDescriptor::parse(empty.serialize());
    ASSERT_TRUE(e && e->dacl);
    EXPECT_TRUE(e->dacl->aces.empty());
    // An empty list is a DACL with no entries, which grants no one anything, and must stay
    // distinct from the null DACL, which places no restriction.
    EXPECT_FALSE(e->hasNullDacl());
}

TEST(SecurityDescriptor, KeepsUnknownAceTypesAndTrailingAceBytes) {
    Acl acl;
    Ace opaque;
    opaque.aceType = 0x42; // no known layout: body kept as is
    opaque.aceFlags = 0x10;
    opaque.extra = {1, 2, 3, 4};
    Ace padded = Ace::allow(wk::Everyone, READ_CONTROL);
    padded.extra = {0, 0, 0, 0}; // AceSize larger than the SID needs
    acl.aces = {opaque, padded};
    auto bytes = acl.serialize();
    auto back = Acl::parse(bytes);
    ASSERT_TRUE(back);
    // Both the opaque body and the padding bytes in extra must come back equal and re-serialize to
    // the same bytes.
    EXPECT_EQ(*back, acl);
    EXPECT_EQ(back->serialize(), bytes);
}

TEST(SecurityDescriptor, RefusesMalformedBytes) {
    auto good = unhex(kHandBuilt);
    // Each case copies the good bytes and overwrites consecutive bytes starting at `at`; b.at
    // throws if a patch runs past the end, so a bad offset fails the test instead of writing
    // outside the copy.
    auto with = [&](std::size_t at, std::initializer_list<BYTE> patch) {
        std::vector<BYTE> b = good;
        for (BYTE x : patch)
            b.at(at++) = x;
        return b;
    };
    struct Case {
        char const* what;
        std::vector<BYTE> bytes;
        DWORD error;
    } cases[] = {
        {"shorter than the header", unhex(std::string_view(kHandBuilt, 38)),
         ERROR_INVALID_SECURITY_DESCR},
        {"revision 2", with(0, {2}), ERROR_INVALID_SECURITY_DESCR},
        {"not self-relative", with(3, {0x00}), ERROR_INVALID_SECURITY_DESCR},
        {"owner offset past the end", with(4, {0xff, 0, 0, 0}), ERROR_INVALID_SECURITY_DESCR},
        {"owner offset inside the header", with(4, {4, 0, 0, 0}), ERROR_INVALID_SECURITY_DESCR},
        {"owner SID cut by the end", with(4, {0x70, 0, 0, 0}), ERROR_INVALID_SID},
        {"ACL revision 1", with(20, {1}), ERROR_INVALID_ACL},
        {"AclSize past the end", with(22, {0xff, 0xff}), ERROR_INVALID_ACL},
        {"AclSize below the header", with(22, {4, 0}), ERROR_INVALID_ACL},
        {"more ACEs than fit", with(24, {0xff, 0x00}), ERROR_INVALID_ACL},
        {"AceSize 0", with(30, {0, 0}), ERROR_INVALID_ACL},
        {"AceSize past the ACL", with(30, {0x80, 0}), ERROR_INVALID_ACL},
        {"AceSize too small for its SID", with(30, {0x10, 0}), ERROR_INVALID_ACL},
        {"unknown object-ACE flag", with(56, {0x05}), ERROR_INVALID_ACL},
        {"SID with 16 sub-authorities", with(37, {16}), ERROR_INVALID_ACL},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD err = 0;
        // Every case must fail the parse, report its own error code through the out-parameter, and
        // also be rejected by IsValidSecurityDescriptor.
        EXPECT_FALSE(SecurityDescriptor::parse(c.bytes, &err));
        EXPECT_EQ(err, c.error);
        EXPECT_FALSE(IsValidSecurityDescriptor(c.bytes));
    }
}

TEST(SecurityDescriptor, EveryPrefixAndByteFlipIsSafe) {
    // Under ASan this proves the parser never reads outside what it is given.
    std::vector<std::vector<BYTE>> inputs{unhex(kHandBuilt), DcObjects()[0].descriptor};
    for (auto const& full : inputs) {
        // Prefixes run from zero bytes up to one byte short of the full input; a prefix that
        // happens to parse only has to re-serialize into bytes that parse again.
        for (std::size_t n = 0; n < full.size(); ++n) {
            std::vector<BYTE> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            auto sd = SecurityDescriptor::parse(cut);
            if (sd) {
                EXPECT_TRUE(SecurityDescriptor::parse(sd->serialize()));
            }
        }
    }
    auto b = unhex(kHandBuilt);
    for (std::size_t i = 0; i < b.size(); ++i)
        for (BYTE x : {BYTE(0), BYTE(0xff), BYTE(b[i] ^ 0x80), BYTE(b[i] + 1)}) {
            auto m = b;
            m[i] = x;
            auto sd = SecurityDescriptor::parse(m);
            if (sd) {
                auto again = SecurityDescriptor::parse(sd->serialize());
                ASSERT_TRUE(again);
                EXPECT_TRUE(sd->sameAs(*again));
            }
        }
}

TEST(CanonicalOrder, ReordersLikeTheLibrary) {
    Sid s = wk::AuthenticatedUsers;
    Ace a = Ace::allow(s, 1), b = Ace::allow(s, 2, INHERITED_ACE),
        c = Ace::denyObject(s, 4, 0, schema::kClassUser), d = Ace::deny(s, 8);
    Ace e = Ace::allow(s, 16);
    e.aceType = SYSTEM_AUDIT_ACE_TYPE;
    Ace a2 = Ace::allowObject(s, 32, 0, schema::kClassGroup), a3 = Ace::allow(s, 64);
    Ace inheritedDeny = Ace::deny(s, 128, INHERITED_ACE);

    Acl acl{ACL_REVISION, {a, b, c, d, e}};
    EXPECT_FALSE(IsCanonicalAcl(acl));
    Acl out = CanonicalizeAcl(acl);
    // Trace: the deny entries come first, plain d ahead of the object deny c, then the explicit
    // allow a, then the inherited b; the audit entry e has no place in a DACL order and is
    // dropped.
    EXPECT_EQ(out.aces, (std::vector<Ace>{d, c, a, b})); // the audit entry is dropped
    // The output revision is ACL_REVISION_DS although the input said ACL_REVISION.
    EXPECT_EQ(out.revision, ACL_REVISION_DS);
    EXPECT_TRUE(IsCanonicalAcl(out));

    // Stable within each group; inherited entries keep their order whatever their type.
    Acl two{ACL_REVISION_DS, {a2, a, b, inheritedDeny, a3}};
    // Trace: explicit allows a and a3 (plain) before a2 (object), then the inherited b and
    // inheritedDeny in their input order, even though a deny there follows an allow.
    EXPECT_EQ(CanonicalizeAcl(two).aces, (std::vector<Ace>{a, a3, a2, b, inheritedDeny}));
    EXPECT_TRUE(IsCanonicalAcl(Acl{ACL_REVISION_DS, {d, c, a, a3, a2, b, inheritedDeny}}));
    EXPECT_FALSE(IsCanonicalAcl(Acl{ACL_REVISION_DS, {a, d}}));
    EXPECT_FALSE(IsCanonicalAcl(Acl{ACL_REVISION_DS, {b, a}}));
    // An ACL with no entries counts as canonical.
    EXPECT_TRUE(IsCanonicalAcl(Acl{}));
}
