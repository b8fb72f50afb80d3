/*
 * Gathers the facts an expansion needs about a group's members: class, DN, and whichever identity
 * fields that class uses. SearchGroupMembers binds one subtree search of the group's domain,
 * splits the member DNs into runs of kMembersPerSearch, and passes each run to SearchSome.
 * SearchSome builds an OR filter on distinguishedName and stores each returned row as a
 * MemberFacts, keyed by the DnKey of its DN. FactsOf fills the same struct from a single bound
 * object, for members the search did not return. In both paths, a foreign principal gets cn, a
 * user gets GUID, account and SID, and a group gets groupType.
 */
#include "directory/group_members.h"

#include "directory/OrvGroup.h"
#include "directory/dn_key.h"
#include "directory/text.h"
#include "platform/ads/dnutil.h"
#include "platform/security/guid.h"
#include "platform/security/sid.h"
#include "runtime/log.h"

#include <algorithm>
#include <span>

namespace {

// Passed to BindDomainSearch as the search's page size, so the server sends rows in pages of at
// most this many.
constexpr DWORD kMemberPageSize = 1000;
// DNs named by one search: a server matches each entry it finds against every name of the
// filter, so the cost of one search grows with the square of this.
constexpr size_t kMembersPerSearch = 100;

// A failed Get and a value without a string both give an empty OrvString, so callers cannot tell a
// missing attribute from an empty one.
OrvString TextOf(ComPtr<IADs> const& object, char16_t const* name) {
    VARIANT value;
    if (object->Get(name, value) < 0 || !value.bstr()) return OrvString();
    return OrvString(*value.bstr());
}

// Empty when sec::Guid::fromBytes yields nothing for these bytes; SidText below follows the same
// rule.
OrvString GuidText(std::span<BYTE const> bytes) {
    auto guid = sec::Guid::fromBytes(bytes);
    return guid ? OrvString(guid->toWString()) : OrvString();
}

OrvString SidText(std::span<BYTE const> bytes) {
    auto sid = sec::Sid::fromBytes(bytes);
    return sid ? OrvString(sid->toString().c_str()) : OrvString();
}

// Any type not listed, including non-string types, falls back to CaseIgnoreString. The result
// refers into `v`, so callers copy it at once.
std::u16string const& StringOf(ADSVALUE const& v) {
    switch (v.dwType) {
    case ADSTYPE_DN_STRING:
        return v.DNString;
    case ADSTYPE_CASE_EXACT_STRING:
        return v.CaseExactString;
    case ADSTYPE_PRINTABLE_STRING:
        return v.PrintableString;
    case ADSTYPE_NUMERIC_STRING:
        return v.NumericString;
    default:
        return v.CaseIgnoreString;
    }
}

// The values of one column of the current row; empty when the row has none.
std::vector<ADSVALUE> Column(ComPtr<IDirectorySearch> const& search, ADS_SEARCH_HANDLE handle,
                             std::u16string const& name) {
    // A failed GetColumn is treated the same as a column with no values. The values are moved out
    // before FreeColumn.
    ADS_SEARCH_COLUMN column;
    if (search->GetColumn(handle, name, &column) < 0) return {};
    std::vector<ADSVALUE> values = std::move(column.pADsValues);
    search->FreeColumn(&column);
    return values;
}

} // namespace

HRESULT BindDomainSearch(OrvInstanceCredentials* instance, OrvString const& domainDn,
                         DWORD pageSize, ComPtr<IDirectorySearch>& out) {
    // A success code that leaves `out` null becomes E_FAIL, so callers only need to test hr < 0.
    HRESULT hr = OrvGroup::getAdObject(instance, out, domainDn);
    if (hr < 0 || !out) return hr < 0 ? hr : E_FAIL;
    // Two preferences: subtree scope, so objects anywhere under the domain DN are found, and the
    // page size.
    ADS_SEARCHPREF_INFO prefs[2];
    prefs[0].dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    prefs[0].vValue.Integer = ADS_SCOPE_SUBTREE;
    prefs[1].dwSearchPref = ADS_SEARCHPREF_PAGESIZE;
    prefs[1].vValue.Integer = pageSize;
    return out->SetSearchPreference(prefs, 2);
}

HRESULT FactsOf(ComPtr<IADs> const& object, MemberFacts& out) {
    // Reset first, so no field from an earlier object survives. A class other than the three below
    // returns S_OK with only `cls` set.
    out = MemberFacts();
    HRESULT hr = object->get_Class(out.cls);
    if (hr < 0) return hr;
    if (out.cls == u"foreignSecurityPrincipal") {
        out.cn = TextOf(object, u"cn");
    } else if (out.cls == u"user") {
        OrvExpandedUser& u = out.identity;
        std::u16string guid;
        if (object->get_GUID(guid) >= 0) u.guid = OrvString(guid);
        u.dn = TextOf(object, u"distinguishedName");
        u.account = TextOf(object, u"sAMAccountName");
        VARIANT sid;
        // Left empty when objectSid cannot be read or does not hold bytes.
        if (object->Get(u"objectSid", sid) >= 0)
            if (Variant::Bytes const* bytes = sid.bytes()) u.sid = SidText(*bytes);
    } else if (out.cls == u"group") {
        out.identity.dn = TextOf(object, u"distinguishedName");
        VARIANT type;
        // Stays nullopt unless groupType reads as a 32-bit integer; ProcessSubBlockWorkItem treats
        // nullopt as a non-security group.
        if (object->Get(u"groupType", type) >= 0)
            if (std::int32_t const* value = type.lVal()) out.groupType = *value;
    }
    return S_OK;
}

// One search for `members`: their facts into `out`.
static HRESULT SearchSome(ComPtr<IDirectorySearch> const& search,
                          std::span<OrvString const> members, MemberFactsMap& out) {
    // Values from the directory, escaped all the same.
    std::string filter = "(|";
    // For members A and B the filter becomes "(|(distinguishedName=A)(distinguishedName=B))".
    for (OrvString const& dn : members)
        filter += "(distinguishedName=" + ads::EscapeFilterValue(N(dn)) + ")";
    filter += ")";
    std::u16string attrs[] = {
        u"objectClass", u"objectGUID", u"distinguishedName", u"sAMAccountName", u"objectSid",
        u"groupType",   u"cn"};
    ADS_SEARCH_HANDLE handle = 0;
    // The count 7 must match `attrs`. The row code reads columns by index: 0 class, 1 GUID, 2 DN,
    // 3 account, 4 SID, 5 groupType, 6 cn.
    HRESULT hr = search->ExecuteSearch(OrvString(filter.c_str()).w_str(), attrs, 7, &handle);
    if (hr < 0) return hr;
    // The loop stops on S_ADS_NOMORE_ROWS, which is a success code, or on an error; `hr` at exit
    // decides the return.
    for (hr = search->GetFirstRow(handle); hr >= 0 && hr != S_ADS_NOMORE_ROWS;
         hr = search->GetNextRow(handle)) {
        MemberFacts facts;
        std::vector<ADSVALUE> classes = Column(search, handle, attrs[0]);
        std::vector<ADSVALUE> dn = Column(search, handle, attrs[2]);
        if (classes.empty() || dn.empty()) continue; // left to a bind of its own
        // The most specific class comes last.
        facts.cls = StringOf(classes.back());
        OrvExpandedUser& u = facts.identity;
        u.dn = OrvString(StringOf(dn.front()));
        if (facts.cls == u"foreignSecurityPrincipal") {
            if (auto cn = Column(search, handle, attrs[6]); !cn.empty())
                facts.cn = OrvString(StringOf(cn.front()));
        } else if (facts.cls == u"user") {
            if (auto guid = Column(search, handle, attrs[1]); !guid.empty())
                u.guid = GuidText(guid.front().OctetString);
            if (auto account = Column(search, handle, attrs[3]); !account.empty())
                u.account = OrvString(StringOf(account.front()));
            if (auto sid = Column(search, handle, attrs[4]); !sid.empty())
                u.sid = SidText(sid.front().OctetString);
        } else if (facts.cls == u"group") {
            if (auto type = Column(search, handle, attrs[5]); !type.empty())
                facts.groupType = static_cast<std::int32_t>(type.front().Integer);
        }
        // emplace keeps the first row when two DNs share a DnKey.
        out.emplace(DnKey(u.dn), std::move(facts));
    }
    search->CloseSearchHandle(handle);
    // The handle is closed whether the rows ended or failed; the end-of-rows code is reported as
    // S_OK.
    return hr < 0 ? hr : S_OK;
}

HRESULT SearchGroupMembers(OrvInstanceCredentials* instance, OrvString const& groupDn,
                           std::vector<OrvString> const& members, MemberFactsMap& out) {
    // Cleared first, so a failed call leaves only the results of runs that completed before the
    // failure.
    out.clear();
    if (members.empty()) return S_OK;
    ComPtr<IDirectorySearch> search;
    // The domain comes from the group's DN, so members from other domains get no entry here and
    // are bound one by one later.
    HRESULT hr = BindDomainSearch(instance, OrvString(ads::DomainDnOf(N(groupDn)).c_str()),
                                  kMemberPageSize, search);
    if (hr < 0) return hr;
    std::span<OrvString const> all(members);
    // For 250 members: first = 0, 100, 200, giving runs of 100, 100 and min(100, 50) = 50. The
    // first failing search ends the call.
    for (size_t first = 0; first < all.size(); first += kMembersPerSearch)
        if ((hr = SearchSome(search,
                             all.subspan(first, std::min(kMembersPerSearch, all.size() - first)),
                             out)) < 0)
            return hr;
    return S_OK;
}
