// Searches paged under the hood, ranged reads of large groups, and security descriptors.
#include "platform/security/guid.h"
#include "support/ads_world.h"

using namespace adstest;

namespace {

// The last range of the 1600 values therefore holds 1600 - 1500 = 100 values.
constexpr int kMany = 1600; // past both the page limit (1000) and the value limit (1500)

// A unit with kMany child units and a group holding them all.
class BigWorld : public World {
protected:
    // Big is committed before its children are created. The group is committed only after all 1600
    // units exist, so every member DN names an existing object when the group is written.
    void SetUp() override {
        World::SetUp();
        ComPtr<IADsContainer> staff;
        ASSERT_EQ(ADsOpenObject(u"LDAP://OU=Staff,DC=corp,DC=example,DC=test", kAdmin,
                                kAdminPassword, 1, staff),
                  S_OK);
        ComPtr<IDispatch> d;
        ASSERT_EQ(staff->Create(u"organizationalUnit", u"OU=Big", d), S_OK);
        ComPtr<IADs> big;
        ASSERT_EQ(QueryInterface(d, big), S_OK);
        ASSERT_EQ(big->SetInfo(), S_OK);
        ComPtr<IADsContainer> bigc;
        ASSERT_EQ(QueryInterface(d, bigc), S_OK);
        ASSERT_EQ(staff->Create(u"group", u"CN=Crowd", d), S_OK);
        ComPtr<IADs> crowd;
        ASSERT_EQ(QueryInterface(d, crowd), S_OK);
        // These Put results go unchecked. Only the final member Put and SetInfo are asserted.
        crowd->Put(u"sAMAccountName", Variant(u"Crowd"));
        crowd->Put(u"groupType", Variant(static_cast<std::int32_t>(0x80000004)));
        Variant::Array members;
        for (int i = 0; i < kMany; ++i) {
            // RDNs run from OU=U0 to OU=U1599.
            std::u16string rdn = W("OU=U" + std::to_string(i));
            ASSERT_EQ(bigc->Create(u"organizationalUnit", rdn, d), S_OK);
            ComPtr<IADs> unit;
            ASSERT_EQ(QueryInterface(d, unit), S_OK);
            ASSERT_EQ(unit->SetInfo(), S_OK);
            std::u16string dn = rdn + u",OU=Big,OU=Staff,DC=corp,DC=example,DC=test";
            members.push_back(Variant(dn));
        }
        ASSERT_EQ(crowd->Put(u"member", Variant(members)), S_OK);
        ASSERT_EQ(crowd->SetInfo(), S_OK);
    }
};

// Builds an integer-valued search preference. dwStatus is left for SetSearchPreference to fill in.
ADS_SEARCHPREF_INFO Pref(ADS_SEARCHPREF which, DWORD value) {
    ADS_SEARCHPREF_INFO p;
    p.dwSearchPref = which;
    p.vValue.dwType = ADSTYPE_INTEGER;
    p.vValue.Integer = value;
    return p;
}

} // namespace

TEST_F(BigWorld, SearchReturnsEveryRowPastThePageLimit) {
    ComPtr<IDirectorySearch> search;
    ASSERT_EQ(ADsOpenObject(u"LDAP://OU=Big,OU=Staff,DC=corp,DC=example,DC=test", nullptr, nullptr,
                            1, search),
              S_OK);
    // One valid scope, the out-of-range scope value 7 and the unknown preference id 99.
    ADS_SEARCHPREF_INFO prefs[] = {Pref(ADS_SEARCHPREF_SEARCH_SCOPE, ADS_SCOPE_ONELEVEL),
                                   Pref(ADS_SEARCHPREF_SEARCH_SCOPE, 7),
                                   Pref(static_cast<ADS_SEARCHPREF>(99), 0)};
    // One overall status reports the failures, while each entry's dwStatus says which ones were
    // refused.
    EXPECT_EQ(search->SetSearchPreference(prefs, 3), S_ADS_ERRORSOCCURRED);
    EXPECT_EQ(prefs[0].dwStatus, ADS_STATUS_S_OK);
    EXPECT_EQ(prefs[1].dwStatus, ADS_STATUS_INVALID_SEARCHPREFVALUE);
    EXPECT_EQ(prefs[2].dwStatus, ADS_STATUS_INVALID_SEARCHPREF);

    std::u16string attrs[] = {u"ou", u"objectGUID", u"ADsPath"};
    ADS_SEARCH_HANDLE h = 0;
    // The filter is given without parentheses.
    ASSERT_EQ(search->ExecuteSearch(u"objectClass=organizationalUnit", attrs, 3, &h), S_OK);
    int rows = 0;
    for (HRESULT hr = search->GetFirstRow(h); hr == S_OK; hr = search->GetNextRow(h)) {
        ++rows;
        ADS_SEARCH_COLUMN col;
        ASSERT_EQ(search->GetColumn(h, u"objectGUID", &col), S_OK);
        EXPECT_EQ(col.dwADsType, ADSTYPE_OCTET_STRING);
        // objectGUID comes back as 16 raw bytes.
        EXPECT_EQ(col.pADsValues.at(0).OctetString.size(), 16u);
        search->FreeColumn(&col);
        ASSERT_EQ(search->GetColumn(h, u"ADsPath", &col), S_OK);
        EXPECT_EQ(col.pADsValues.at(0).CaseIgnoreString.rfind(u"LDAP://OU=U", 0), 0u);
        // description was not among the requested attributes, so GetColumn reports it as not set.
        EXPECT_EQ(search->GetColumn(h, u"description", &col), E_ADS_COLUMN_NOT_SET);
    }
    // Calling GetNextRow again after the last row still reports no more rows.
    EXPECT_EQ(search->GetNextRow(h), S_ADS_NOMORE_ROWS);
    // A subtree search from Big would also match Big itself and give 1601 rows. Exactly 1600 shows
    // the one-level scope took effect despite the refused entries, and that paging past 1000
    // dropped no rows.
    EXPECT_EQ(rows, kMany);
    EXPECT_EQ(search->CloseSearchHandle(h), S_OK);
}

TEST_F(BigWorld, RangedReadsFollowTheServersRanges) {
    ComPtr<IDirectoryObject> crowd;
    ASSERT_EQ(ADsOpenObject(u"LDAP://CN=Crowd,OU=Staff,DC=corp,DC=example,DC=test", nullptr,
                            nullptr, 1, crowd),
              S_OK);
    struct {
        char16_t const* name;
        size_t values;
        char16_t const* returnedAs;
    } const cases[] = {
        {u"member", kMany, u"member"},
        {u"member;range=0-63", 64, u"member;range=0-63"},
        {u"member;range=1400-1499", 100, u"member;range=1400-1499"},
        {u"member;range=1400-1599", 200, u"member;range=1400-*"}, // the end reached
        {u"member;range=1500-*", kMany - 1500, u"member;range=1500-*"},
        {u"member;range=1590-1700", 10, u"member;range=1590-*"},
        {u"member;range=0-*", kMany, u"member;range=0-*"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        std::vector<ADS_ATTR_INFO> info;
        // The attribute name comes back in the form the server used, so an end that was reached is
        // reported as "-*".
        ASSERT_EQ(crowd->GetObjectAttributes({c.name}, info), S_OK);
        ASSERT_EQ(info.size(), 1u);
        // For example, asking for 1400-1599 returns indexes 1400 to 1599 (200 values). Since 1599
        // is the last index of 1600, the name becomes "member;range=1400-*".
        EXPECT_EQ(info[0].pszAttrName, c.returnedAs);
        EXPECT_EQ(info[0].dwNumValues, c.values);
        EXPECT_EQ(info[0].dwADsType, ADSTYPE_DN_STRING);
        FreeADsMem(info);
    }
    // A range past the last value returns no attribute at all.
    std::vector<ADS_ATTR_INFO> none;
    // Index 1600 is past the last value, 1599, so nothing comes back.
    ASSERT_EQ(crowd->GetObjectAttributes({u"member;range=1600-1663"}, none), S_OK);
    EXPECT_TRUE(none.empty());

    ComPtr<IADsGroup> group;
    ASSERT_EQ(QueryInterface(crowd, group), S_OK);
    ComPtr<IADsMembers> members;
    ASSERT_EQ(group->Members(members), S_OK);
    LONG count = 0;
    ASSERT_EQ(members->get_Count(count), S_OK);
    // The count reaches 1600, past the 1500 value limit, so Members reads every range.
    EXPECT_EQ(count, kMany);
}

TEST_F(World, SecurityDescriptorReadEditWriteDaclOnly) {
    ComPtr<IADs> staff;
    ASSERT_EQ(ADsOpenObject(u"LDAP://OU=Staff,DC=corp,DC=example,DC=test", kAdmin, kAdminPassword,
                            1, staff),
              S_OK);
    VARIANT v;
    // The descriptor is returned as a dispatch object inside v.
    ASSERT_EQ(staff->Get(u"ntSecurityDescriptor", v), S_OK);
    ComPtr<IADsSecurityDescriptor> sd;
    ASSERT_EQ(QueryInterface(v.pdispVal(), sd), S_OK);
    std::u16string owner;
    sd->get_Owner(owner);
    EXPECT_EQ(owner, u"CORP\\Domain Admins");
    ComPtr<IDispatch> daclDisp;
    ASSERT_EQ(sd->get_DiscretionaryAcl(daclDisp), S_OK);
    ComPtr<IADsAccessControlList> dacl;
    ASSERT_EQ(QueryInterface(daclDisp, dacl), S_OK);
    LONG before = 0;
    dacl->get_AceCount(before);
    EXPECT_GT(before, 0);

    // An entry made in-process: the group's right to change "member" on groups below.
    ComPtr<IADsAccessControlEntry> ace;
    ASSERT_EQ(CoCreateInstance(CLSID_AccessControlEntry, ace), S_OK);
    ace->put_Trustee(u"CORP\\StaffGlobal");
    ace->put_AccessMask(0x30);
    ace->put_AceType(5);
    ace->put_AceFlags(0xA);
    ace->put_Flags(3);
    ace->put_ObjectType(u"{bf9679c0-0de6-11d0-a285-00aa003049e2}");
    ace->put_InheritedObjectType(u"{BF967A9C-0DE6-11D0-A285-00AA003049E2}");
    // The ACL revision is set before the entry is added.
    ASSERT_EQ(dacl->put_AclRevision(4), S_OK);
    ASSERT_EQ(dacl->AddAce(ace), S_OK);
    // The edited DACL is stored back into sd. v holds the same descriptor object that sd was
    // queried from.
    ASSERT_EQ(sd->put_DiscretionaryAcl(daclDisp), S_OK);
    ComPtr<IADsObjectOptions> options;
    ASSERT_EQ(QueryInterface(staff, options), S_OK);
    // With the mask set to DACL only, SetInfo writes just the DACL, which is why the owner
    // survives below.
    ASSERT_EQ(options->SetOption(ADS_OPTION_SECURITY_MASK,
                                 Variant(static_cast<std::int32_t>(ADS_SECURITY_INFO_DACL))),
              S_OK);
    // Put passes v, whose dispatch is the descriptor edited through sd.
    ASSERT_EQ(staff->Put(u"ntSecurityDescriptor", v), S_OK);
    ASSERT_EQ(staff->SetInfo(), S_OK);

    ComPtr<IADs> again;
    ASSERT_EQ(ADsOpenObject(u"LDAP://OU=Staff,DC=corp,DC=example,DC=test", kAdmin, kAdminPassword,
                            1, again),
              S_OK);
    ASSERT_EQ(again->Get(u"ntSecurityDescriptor", v), S_OK);
    ASSERT_EQ(QueryInterface(v.pdispVal(), sd), S_OK);
    sd->get_Owner(owner);
    EXPECT_EQ(owner, u"CORP\\Domain Admins"); // untouched by a DACL-only write
    ASSERT_EQ(sd->get_DiscretionaryAcl(daclDisp), S_OK);
    ASSERT_EQ(QueryInterface(daclDisp, dacl), S_OK);
    ComPtr<IUnknown> any;
    ASSERT_EQ(dacl->get__NewEnum(any), S_OK);
    auto e = std::dynamic_pointer_cast<IEnumVARIANT>(any);
    ASSERT_TRUE(e);
    VARIANT item;
    ULONG fetched = 0;
    int found = 0;
    // IEnumVARIANT::Next is called directly; the loop ends on the first result other than S_OK.
    while (e->Next(1, &item, &fetched) == S_OK) {
        ComPtr<IADsAccessControlEntry> entry;
        ASSERT_EQ(QueryInterface(item.pdispVal(), entry), S_OK);
        std::u16string trustee, type;
        entry->get_Trustee(trustee);
        entry->get_ObjectType(type);
        if (trustee == u"CORP\\StaffGlobal" && type == u"{bf9679c0-0de6-11d0-a285-00aa003049e2}")
            ++found;
    }
    // Exactly one match means the entry was written once and not duplicated. The object type is
    // compared in the lower-case form it was given in.
    EXPECT_EQ(found, 1);

    // A trustee nobody can resolve is refused at Put and changes nothing.
    ComPtr<IADsAccessControlEntry> bad;
    ASSERT_EQ(CoCreateInstance(CLSID_AccessControlEntry, bad), S_OK);
    bad->put_Trustee(u"CORP\\nobody-at-all");
    // AddAce accepts an entry whose trustee cannot be resolved; only the Put below refuses it.
    ASSERT_EQ(dacl->AddAce(bad), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(again->Put(u"ntSecurityDescriptor", v)), 0x80070534u);
    // The earlier entry rejects text that is not a GUID, with E_INVALIDARG.
    EXPECT_EQ(ace->put_ObjectType(u"not a guid"), E_INVALIDARG);
}

// A row read before its group changed: the values still to be read in later ranges are gone,
// and the column must say so rather than hand out the first 1500 as the whole list.
class ChangedBetweenReads : public BigWorld {
protected:
    // The helper searches Staff for Crowd, reads the first row, runs change through the search
    // object's own container interface, then reads the member column and returns that result. It
    // uses EXPECT because ASSERT needs a void function; the lambdas that call ASSERT return void.
    HRESULT memberColumnAfter(void (*change)(IADsContainer& staff)) {
        ComPtr<IDirectorySearch> search;
        EXPECT_EQ(ADsOpenObject(u"LDAP://OU=Staff,DC=corp,DC=example,DC=test", kAdmin,
                                kAdminPassword, 1, search),
                  S_OK);
        std::u16string attrs[] = {u"member"};
        ADS_SEARCH_HANDLE h = 0;
        EXPECT_EQ(search->ExecuteSearch(u"(cn=Crowd)", attrs, 1, &h), S_OK);
        EXPECT_EQ(search->GetFirstRow(h), S_OK);
        ComPtr<IADsContainer> staff;
        EXPECT_EQ(QueryInterface(search, staff), S_OK);
        change(*staff);
        ADS_SEARCH_COLUMN col;
        // Crowd has 1600 members, more than the 1500 one range holds, so GetColumn has to read
        // further ranges after the change.
        HRESULT hr = search->GetColumn(h, u"member", &col);
        search->CloseSearchHandle(h);
        return hr;
    }
};

TEST_F(ChangedBetweenReads, GroupShrunk) {
    HRESULT hr = memberColumnAfter([](IADsContainer&) {
        ComPtr<IADs> crowd;
        ASSERT_EQ(ADsOpenObject(u"LDAP://CN=Crowd,OU=Staff,DC=corp,DC=example,DC=test", kAdmin,
                                kAdminPassword, 1, crowd),
                  S_OK);
        Variant::Array few;
        // The member list is cut to U0 to U9.
        for (int i = 0; i < 10; ++i)
            few.push_back(Variant(
                W("OU=U" + std::to_string(i) + ",OU=Big,OU=Staff,DC=corp,DC=example,DC=test")));
        ASSERT_EQ(crowd->Put(u"member", Variant(few)), S_OK);
        ASSERT_EQ(crowd->SetInfo(), S_OK);
    });
    // 0x80072095 is the table's code for LdapOther.
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x80072095u); // ERROR_DS_GENERIC_ERROR
}

TEST_F(ChangedBetweenReads, GroupDeleted) {
    HRESULT hr = memberColumnAfter(
        [](IADsContainer& staff) { ASSERT_EQ(staff.Delete(u"group", u"CN=Crowd"), S_OK); });
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x80072030u); // ERROR_DS_NO_SUCH_OBJECT
}

// Erik has a namesake in the child domain: a search from the parent's root meets the child
// domain as a continuation reference, followed only when the caller asks.
TEST_F(World, ContinuationReferencesAreFollowedWhenAsked) {
    // With EXTERNAL only the parent's Erik is found. With SUBORDINATE the reference into the child
    // domain is also followed, and its row comes second.
    struct Case {
        DWORD chase;
        std::vector<std::u16string> paths;
    } const cases[] = {
        {ADS_CHASE_REFERRALS_EXTERNAL, {u"LDAP://CN=Erik Ek,CN=Users,DC=corp,DC=example,DC=test"}},
        {ADS_CHASE_REFERRALS_SUBORDINATE,
         {u"LDAP://CN=Erik Ek,CN=Users,DC=corp,DC=example,DC=test",
          u"LDAP://emea.corp.example.test/CN=Erik "
          u"Eriksson,CN=Users,DC=emea,DC=corp,DC=example,DC=test"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.chase);
        ComPtr<IDirectorySearch> search;
        ASSERT_EQ(
            ADsOpenObject(u"LDAP://DC=corp,DC=example,DC=test", kAdmin, kAdminPassword, 1, search),
            S_OK);
        ADS_SEARCHPREF_INFO pref = Pref(ADS_SEARCHPREF_CHASE_REFERRALS, c.chase);
        ASSERT_EQ(search->SetSearchPreference(&pref, 1), S_OK);
        std::u16string attrs[] = {u"ADsPath"};
        ADS_SEARCH_HANDLE h = 0;
        ASSERT_EQ(search->ExecuteSearch(u"(sAMAccountName=erik)", attrs, 1, &h), S_OK);
        std::vector<std::u16string> paths;
        for (HRESULT hr = search->GetFirstRow(h); hr == S_OK; hr = search->GetNextRow(h)) {
            ADS_SEARCH_COLUMN col;
            ASSERT_EQ(search->GetColumn(h, u"ADsPath", &col), S_OK);
            // The parent's row has a serverless path, while the row reached through the reference
            // carries the child domain's host.
            paths.push_back(col.pADsValues.at(0).CaseIgnoreString);
        }
        EXPECT_EQ(paths, c.paths);
        search->CloseSearchHandle(h);
    }
}
