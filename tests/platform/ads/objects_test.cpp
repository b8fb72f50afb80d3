// The property cache, creation and deletion, containers, groups and users.
#include "support/ads_world.h"

#include <atomic>
#include <thread>

using namespace adstest;

namespace {

// Base path shared by most tests: the container where objects are created, and the bind target for
// the logins as carol.
constexpr char16_t kStaff[] = u"LDAP://OU=Staff,DC=corp,DC=example,DC=test";

// Binds with the administrator credentials and flag 1. The check is EXPECT rather than ASSERT, so
// a failed bind is recorded but the test keeps running with whatever out then holds.
template <class I> ComPtr<I> Open(char16_t const* path) {
    ComPtr<I> out;
    EXPECT_EQ(ADsOpenObject(path, kAdmin, kAdminPassword, 1, out), S_OK);
    return out;
}

// Asks a dispatch pointer for interface I, as Create and enumerators hand out IDispatch. A failure
// is recorded without stopping the test.
template <class I> ComPtr<I> As(ComPtr<IDispatch> const& d) {
    ComPtr<I> out;
    EXPECT_EQ(QueryInterface(d, out), S_OK);
    return out;
}

// HRESULT is a signed 32-bit type, and literals such as 0x80072030u exceed INT_MAX. Converting to
// uint32_t lets EXPECT_EQ compare the two without a sign mismatch.
uint32_t U(HRESULT hr) {
    return static_cast<uint32_t>(hr);
}

} // namespace

TEST_F(World, CreatedObjectExistsOnlyAfterSetInfo) {
    auto staff = Open<IADsContainer>(kStaff);
    ComPtr<IDispatch> d;
    // The RDN keeps its escaped comma and uses a lower-case attribute type. Create only builds the
    // object locally; nothing reaches the directory yet.
    ASSERT_EQ(staff->Create(u"organizationalUnit", u"ou=Sales\\, East", d), S_OK);
    auto unit = As<IADs>(d);
    VARIANT v;
    EXPECT_EQ(U(unit->Get(u"description", v)), 0x8000500Du); // nothing in the cache yet
    ComPtr<IADs> missing;
    // The DN cannot be opened yet. 0x80072030 is the code the result table in paths_test maps
    // LdapNoSuchObject to, which shows Create wrote nothing to the server.
    EXPECT_EQ(U(ADsOpenObject(u"LDAP://OU=Sales\\, East,OU=Staff,DC=corp,DC=example,DC=test",
                              kAdmin, kAdminPassword, 1, missing)),
              0x80072030u);
    ASSERT_EQ(unit->Put(u"description", Variant(u"east side")), S_OK);
    // Only this SetInfo creates the entry, carrying the description put just before it.
    ASSERT_EQ(unit->SetInfo(), S_OK);
    ASSERT_EQ(unit->Get(u"description", v), S_OK);
    EXPECT_EQ(adstest::As<std::u16string>(v), u"east side");
    std::u16string guid, name;
    EXPECT_EQ(unit->get_GUID(guid), S_OK);
    // 36 characters is 32 hex digits plus four hyphens, so the GUID comes back without braces.
    EXPECT_EQ(guid.size(), 36u);
    unit->get_Name(name);
    // The name comes back as "OU=", even though Create was given "ou=", and the escape before the
    // comma is kept.
    EXPECT_EQ(name, u"OU=Sales\\, East");

    // The same DN again fails at the first SetInfo.
    ASSERT_EQ(staff->Create(u"organizationalUnit", u"OU=Sales\\, East", d), S_OK);
    // The second Create used "OU=" where the first used "ou=", yet it still collides, so the
    // attribute type is matched without regard to case. 0x80071392 is the table's code for
    // LdapEntryAlreadyExists.
    EXPECT_EQ(U(As<IADs>(d)->SetInfo()), 0x80071392u);
}

TEST_F(World, PropertyCacheLoadsWritesAndClears) {
    auto bob = Open<IADs>(u"LDAP://CN=Bob Baker,OU=Staff,DC=corp,DC=example,DC=test");
    VARIANT v;
    // A constructed attribute is not loaded by Get; GetInfoEx brings it.
    EXPECT_EQ(U(bob->Get(u"canonicalName", v)), 0x8000500Du);
    // GetInfoEx takes an array of attribute names and, here, flag 0. The fetched values go into
    // the cache, where the next Get finds them.
    ASSERT_EQ(bob->GetInfoEx(Variant(Variant::Array{Variant(u"canonicalName")}), 0), S_OK);
    ASSERT_EQ(bob->Get(u"canonicalName", v), S_OK);
    EXPECT_EQ(adstest::As<std::u16string>(v), u"corp.example.test/Staff/Bob Baker");

    ASSERT_EQ(bob->Put(u"description", Variant(u"temporary")), S_OK);
    ASSERT_EQ(bob->Put(u"displayName", Variant(u"Bobby")), S_OK);
    ASSERT_EQ(bob->SetInfo(), S_OK);
    // A fresh bind reads the server, not bob's cache, so seeing "Bobby" there proves SetInfo wrote
    // the value.
    auto again = Open<IADs>(u"LDAP://CN=Bob Baker,OU=Staff,DC=corp,DC=example,DC=test");
    ASSERT_EQ(again->Get(u"displayName", v), S_OK);
    EXPECT_EQ(adstest::As<std::u16string>(v), u"Bobby");

    // PutEx with CLEAR takes an empty Variant. Once SetInfo commits it, the attribute is gone from
    // the cache as well, as the next Get shows.
    ASSERT_EQ(bob->PutEx(ADS_PROPERTY_CLEAR, u"description", Variant()), S_OK);
    ASSERT_EQ(bob->SetInfo(), S_OK);
    EXPECT_EQ(U(bob->Get(u"description", v)), 0x8000500Du);
    EXPECT_EQ(bob->SetInfo(), S_OK); // nothing pending: nothing sent

    // Typed reads: an integer, a multi-valued string list read with GetEx.
    ASSERT_EQ(bob->Get(u"userAccountControl", v), S_OK);
    // An integer attribute comes back as VT_I4, not as a string.
    EXPECT_EQ(v.vt(), VT_I4);
    ASSERT_EQ(bob->GetEx(u"objectClass", v), S_OK);
    ASSERT_TRUE(v.array());
    // GetEx returns a multi-valued attribute as an array, and objectClass has at least four
    // entries here.
    EXPECT_GE(v.array()->size(), 4u);
}

TEST_F(World, ContainersEnumerateDeleteAndKnowTheirSchema) {
    auto staff = Open<IADsContainer>(kStaff);
    // The filter is an array of class names. Only children of those classes are enumerated, which
    // the check on get_Class below relies on.
    ASSERT_EQ(staff->put_Filter(Variant(Variant::Array{Variant(u"group")})), S_OK);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(ADsBuildEnumerator(staff, e), S_OK);
    std::vector<std::u16string> groups;
    VARIANT item;
    ULONG fetched = 0;
    // Items are fetched one at a time. The loop ends on any result other than S_OK, or when
    // nothing was fetched.
    while (ADsEnumerateNext(e, 1, &item, &fetched) == S_OK && fetched == 1) {
        auto obj = As<IADs>(item.pdispVal());
        std::u16string path, cls, schema;
        obj->get_ADsPath(path);
        obj->get_Class(cls);
        EXPECT_EQ(cls, u"group");
        groups.push_back(path);
        // Groups hold no children: the schema class says so.
        obj->get_Schema(schema);
        ComPtr<IADsClass> klass;
        // get_Schema gives a path to the class's schema object. ADsGetObject opens it without
        // explicit credentials.
        ASSERT_EQ(ADsGetObject(schema.c_str(), klass), S_OK);
        BOOL container = TRUE;
        klass->get_Container(container);
        EXPECT_FALSE(container);
    }
    ADsFreeEnumerator(e);
    // The group filter yields exactly two groups under Staff.
    EXPECT_EQ(groups.size(), 2u);
    ComPtr<IADsClass> ou;
    ASSERT_EQ(ADsGetObject(u"LDAP://schema/organizationalUnit", ou), S_OK);
    BOOL container = FALSE;
    ou->get_Container(container);
    EXPECT_TRUE(container);

    // A unit with a child: the parent refuses, the tree delete removes both.
    ComPtr<IDispatch> d;
    ASSERT_EQ(staff->Create(u"organizationalUnit", u"OU=Doomed", d), S_OK);
    ASSERT_EQ(As<IADs>(d)->SetInfo(), S_OK);
    auto doomed = Open<IADsContainer>(u"LDAP://OU=Doomed,OU=Staff,DC=corp,DC=example,DC=test");
    ASSERT_EQ(doomed->Create(u"organizationalUnit", u"OU=Child", d), S_OK);
    ASSERT_EQ(As<IADs>(d)->SetInfo(), S_OK);
    // Delete refuses a unit that still has a child. 0x80072015 is the table's code for
    // LdapNotAllowedOnNonLeaf.
    EXPECT_EQ(U(staff->Delete(u"organizationalUnit", u"OU=Doomed")), 0x80072015u);
    auto ops = Open<IADsDeleteOps>(u"LDAP://OU=Doomed,OU=Staff,DC=corp,DC=example,DC=test");
    // DeleteObject(0) removes the unit together with its child.
    ASSERT_EQ(ops->DeleteObject(0), S_OK);
    // The unit is now gone entirely, so Delete reports the no-such-object code (0x80072030).
    EXPECT_EQ(U(staff->Delete(u"organizationalUnit", u"OU=Doomed")), 0x80072030u);
    // An empty class makes the create fail, as the callers expect.
    EXPECT_LT(staff->Create(u"", u"x", d), 0);
}

TEST_F(World, GroupMembershipChangesAndEnumeration) {
    auto group = Open<IADsGroup>(u"LDAP://CN=Staff Global,OU=Staff,DC=corp,DC=example,DC=test");
    std::u16string alice =
        u"LDAP://corp.example.test/CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test";
    std::u16string erik = u"LDAP://emea.corp.example.test/CN=Erik "
                          u"Eriksson,CN=Users,DC=emea,DC=corp,DC=example,DC=test";
    BOOL member = FALSE;
    ASSERT_EQ(group->IsMember(alice, member), S_OK);
    EXPECT_TRUE(member);
    // 0x80071392 (entry exists) comes back for a duplicate member. 0x80072035 (unwilling to
    // perform) comes back for both a non-member Remove and the cross-domain Add below, so the code
    // alone does not tell these two cases apart.
    EXPECT_EQ(U(group->Add(alice)), 0x80071392u);   // already a member
    EXPECT_EQ(U(group->Remove(erik)), 0x80072035u); // not a member
    // A global group takes members of its own domain only.
    EXPECT_EQ(U(group->Add(erik)), 0x80072035u);
    // An account of the group's own domain, given by a path with no server, is accepted.
    ASSERT_EQ(group->Add(u"LDAP://CN=orvsvc,CN=Users,DC=corp,DC=example,DC=test"), S_OK);

    ComPtr<IADsMembers> members;
    ASSERT_EQ(group->Members(members), S_OK);
    ComPtr<IUnknown> any;
    ASSERT_EQ(members->get__NewEnum(any), S_OK);
    // get__NewEnum returns IUnknown, so a dynamic cast is needed to reach the enumerator.
    auto e = std::dynamic_pointer_cast<IEnumVARIANT>(any);
    ASSERT_TRUE(e);
    VARIANT chunk[2];
    ULONG fetched = 0;
    std::vector<std::u16string> classes;
    HRESULT hr;
    // Items are fetched two at a time over three members. The first call returns S_OK with 2
    // items; the second returns S_FALSE with 1. Because the body handles the fetched items before
    // testing hr, the last partial batch is still counted.
    do {
        hr = ADsEnumerateNext(e, 2, chunk, &fetched);
        for (ULONG i = 0; i < fetched; ++i) {
            std::u16string cls;
            As<IADs>(chunk[i].pdispVal())->get_Class(cls);
            classes.push_back(cls);
        }
    } while (hr == S_OK);
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(classes, (std::vector<std::u16string>{u"user", u"user", u"user"}));

    // Unlike Staff Global, this group takes erik from the child domain. Add, IsMember and Remove
    // then round-trip.
    auto local = Open<IADsGroup>(u"LDAP://CN=Partner Access,OU=Staff,DC=corp,DC=example,DC=test");
    ASSERT_EQ(local->Add(erik), S_OK);
    ASSERT_EQ(local->IsMember(erik, member), S_OK);
    EXPECT_TRUE(member);
    ASSERT_EQ(local->Remove(erik), S_OK);
    ASSERT_EQ(local->IsMember(erik, member), S_OK);
    EXPECT_FALSE(member);
    // A foreign member by SID: the directory makes a foreign security principal for it.
    ASSERT_EQ(local->Add(u"LDAP://<SID=S-1-5-21-3623811015-3361044348-30300820-1234>"), S_OK);
    ASSERT_EQ(local->IsMember(u"LDAP://<SID=S-1-5-21-3623811015-3361044348-30300820-1234>", member),
              S_OK);
    EXPECT_TRUE(member);
}

TEST_F(World, UserPasswordsFlagsAndExpiryDates) {
    auto staff = Open<IADsContainer>(kStaff);
    ComPtr<IDispatch> d;
    // The new user is committed with only sAMAccountName set.
    ASSERT_EQ(staff->Create(u"user", u"CN=Carol", d), S_OK);
    auto carol = As<IADs>(d);
    ASSERT_EQ(carol->Put(u"sAMAccountName", Variant(u"carol")), S_OK);
    ASSERT_EQ(carol->SetInfo(), S_OK);
    auto user = As<IADsUser>(d);
    BOOL disabled = FALSE;
    ASSERT_EQ(user->get_AccountDisabled(disabled), S_OK);
    EXPECT_TRUE(disabled);                              // new users start disabled
    // A too-short password returns the table's constraint-violation code (0x8007202F).
    EXPECT_EQ(U(user->SetPassword(u"x")), 0x8007202Fu); // refused by policy
    ASSERT_EQ(user->SetPassword(u"Carol-Pass-1"), S_OK);
    // put_AccountDisabled only changes the cache. The carol->SetInfo below commits it, which works
    // because user and carol come from the same dispatch d.
    ASSERT_EQ(user->put_AccountDisabled(FALSE), S_OK);
    ASSERT_EQ(carol->SetInfo(), S_OK);
    ASSERT_EQ(user->get_AccountDisabled(disabled), S_OK);
    EXPECT_FALSE(disabled);

    ComPtr<IADs> asCarol;
    // Logging in with the down-level "CORP\\carol" form works with the new password.
    ASSERT_EQ(ADsOpenObject(kStaff, u"CORP\\carol", u"Carol-Pass-1", 1, asCarol), S_OK);
    ComPtr<IADsUser> self;
    // The UPN form of carol's name binds to her own object, so ChangePassword runs with her own
    // credentials.
    ASSERT_EQ(ADsOpenObject(u"LDAP://CN=Carol,OU=Staff,DC=corp,DC=example,DC=test",
                            u"carol@corp.example.test", u"Carol-Pass-1", 1, self),
              S_OK);
    // A wrong old password fails, with any negative HRESULT accepted.
    EXPECT_LT(self->ChangePassword(u"wrong-old-1", u"Carol-Pass-2"), 0);
    ASSERT_EQ(self->ChangePassword(u"Carol-Pass-1", u"Carol-Pass-2"), S_OK);
    // The old password is now refused with the invalid-credentials code (0x8007052E).
    EXPECT_EQ(U(ADsOpenObject(kStaff, u"CORP\\carol", u"Carol-Pass-1", 1, asCarol)), 0x8007052Eu);

    DATE when = 0;
    ASSERT_EQ(user->get_AccountExpirationDate(when), S_OK);
    EXPECT_DOUBLE_EQ(when, FileTimeToVariantDate(kFileTime1970)); // never: not set
    ASSERT_EQ(user->get_PasswordExpirationDate(when), S_OK);
    EXPECT_GT(when, FileTimeToVariantDate(kFileTime1970)); // set just now, 42 days ahead
}

// One object in two threads: the security mask changes in one while the other reads it.
TEST_F(World, SecurityMaskSetWhileAnotherThreadReadsIt) {
    auto options = Open<IADsObjectOptions>(kStaff);
    ASSERT_TRUE(options);
    // Wraps the DWORD bits as a signed 32-bit Variant, the form SetOption is given here.
    auto mask = [](DWORD bits) { return Variant(static_cast<std::int32_t>(bits)); };
    // The mask starts at DACL before the reader starts, so the reader's first read already has a
    // valid value.
    ASSERT_EQ(options->SetOption(ADS_OPTION_SECURITY_MASK, mask(ADS_SECURITY_INFO_DACL)), S_OK);
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        for (int i = 0; i < 500; ++i) {
            VARIANT v;
            // A failed GetOption, or a value for which lVal() gives no pointer, yields 0.
            std::int32_t const* bits =
                options->GetOption(ADS_OPTION_SECURITY_MASK, v) == S_OK ? v.lVal() : nullptr;
            DWORD got = bits ? static_cast<DWORD>(*bits) : 0;
            // Only the two masks ever written are accepted. A 0 from a failed read, or any other
            // value, counts as wrong.
            if (got != ADS_SECURITY_INFO_DACL && got != ADS_SECURITY_INFO_OWNER) ++wrong;
        }
    });
    // Even i writes OWNER and odd i writes DACL, so the value flips on every pass while the reader
    // runs.
    for (int i = 0; i < 500; ++i)
        options->SetOption(ADS_OPTION_SECURITY_MASK,
                           mask(i % 2 ? ADS_SECURITY_INFO_DACL : ADS_SECURITY_INFO_OWNER));
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}
