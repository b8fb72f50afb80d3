// Security descriptors: the DACL read and written back, and the new entry in force.
#include "fixture.h"

#include <algorithm>
#include <cwctype>
#include <tuple>

namespace behaviour {
namespace {

constexpr LONG kAccessAllowed = 0; // ADS_ACETYPE_ACCESS_ALLOWED
constexpr LONG kCreateChild = 0x1; // ADS_RIGHT_DS_CREATE_CHILD

// The DACL's entries as (trustee, mask, type).
std::vector<std::tuple<std::u16string, LONG, LONG>> Entries(ComPtr<IADs> const& object) {
    std::vector<std::tuple<std::u16string, LONG, LONG>> out;
    VARIANT v;
    // Any failed step returns what has been gathered so far, which is empty up to the enumeration,
    // so the caller's before > 0 check catches an unreadable DACL.
    if (object->Get(u"nTSecurityDescriptor", v) != S_OK) return out;
    ComPtr<IADsSecurityDescriptor> sd;
    ComPtr<IDispatch> dacl;
    ComPtr<IADsAccessControlList> acl;
    ComPtr<IUnknown> any;
    ComPtr<IEnumVARIANT> entries;
    // The || chain stops at the first interface or property that cannot be obtained.
    if (QueryInterface(v.pdispVal(), sd) != S_OK || sd->get_DiscretionaryAcl(dacl) != S_OK ||
        QueryInterface(dacl, acl) != S_OK || acl->get__NewEnum(any) != S_OK ||
        QueryInterface(any, entries) != S_OK)
        return out;
    VARIANT item;
    ULONG fetched = 0;
    // Fetches one entry at a time and stops when the enumerator reports no more or returns
    // nothing.
    while (entries->Next(1, &item, &fetched) == S_OK && fetched == 1) {
        ComPtr<IADsAccessControlEntry> ace;
        // Items that are not access control entries are skipped, not counted.
        if (QueryInterface(item.pdispVal(), ace) != S_OK) continue;
        std::u16string trustee;
        LONG mask = 0, type = 0;
        // The getter results are not checked, so a failed read leaves an empty trustee or a zero
        // mask or type.
        ace->get_Trustee(trustee);
        ace->get_AccessMask(mask);
        ace->get_AceType(type);
        out.emplace_back(trustee, mask, type);
    }
    return out;
}

TEST_P(OnServer, WritesADaclEntryAndReadsItBack) {
    std::string sam = m_tag + "g";
    ASSERT_EQ(Create(m_unit, u"group", "CN=" + sam, {{u"sAMAccountName", Wide(sam)}}), S_OK);
    ComPtr<IADs> unit;
    ASSERT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, unit),
        S_OK);
    size_t before = Entries(unit).size();
    ASSERT_GT(before, 0u);

    VARIANT v;
    ASSERT_EQ(unit->Get(u"nTSecurityDescriptor", v), S_OK);
    ComPtr<IADsSecurityDescriptor> sd;
    ASSERT_EQ(QueryInterface(v.pdispVal(), sd), S_OK);
    ComPtr<IDispatch> dacl;
    ASSERT_EQ(sd->get_DiscretionaryAcl(dacl), S_OK);
    ComPtr<IADsAccessControlList> acl;
    ASSERT_EQ(QueryInterface(dacl, acl), S_OK);
    ComPtr<IADsAccessControlEntry> ace;
    // The new entry is made on its own, filled in, then appended to the DACL taken from the unit's
    // descriptor.
    ASSERT_EQ(CoCreateInstance(CLSID_AccessControlEntry, ace), S_OK);
    std::u16string trustee = u"CORP\\" + Wide(sam);
    ace->put_Trustee(trustee);
    ace->put_AccessMask(kCreateChild);
    ace->put_AceType(kAccessAllowed);
    ASSERT_EQ(acl->AddAce(ace), S_OK);
    // The DACL goes back into the descriptor, the descriptor back onto the object, and only
    // SetInfo sends it to the server.
    ASSERT_EQ(sd->put_DiscretionaryAcl(dacl), S_OK);
    ASSERT_EQ(unit->Put(u"nTSecurityDescriptor", Variant(ComPtr<IDispatch>(sd))), S_OK);
    ASSERT_EQ(unit->SetInfo(), S_OK);

    // Opens the unit afresh, so the entries come from the server and not from the first object.
    ComPtr<IADs> again;
    ASSERT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, again),
        S_OK);
    auto after = Entries(again);
    EXPECT_EQ(after.size(), before + 1);
    // Matches the new entry by mask, type and trustee, with the trustee compared character by
    // character without regard to case.
    auto same = [&](auto const& e) {
        return std::get<1>(e) == kCreateChild && std::get<2>(e) == kAccessAllowed &&
               std::get<0>(e).size() == trustee.size() &&
               std::equal(
                   trustee.begin(), trustee.end(), std::get<0>(e).begin(),
                   [](char16_t a, char16_t b) { return std::towlower(a) == std::towlower(b); });
    };
    // Exactly one such entry must exist, and the total must have grown by one.
    EXPECT_EQ(std::count_if(after.begin(), after.end(), same), 1);
}

} // namespace
} // namespace behaviour
