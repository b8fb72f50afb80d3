// The two reads by which the membership cache learns whether the directory moved on.
#include "product/directory_changes.h"

#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "platform/security/guid.h"
#include "runtime/log.h"

#include <cctype>
#include <set>
#include <string>

namespace product {

namespace {

// Rows per page of the paged ADSI search, so large change sets arrive in several round trips.
constexpr DWORD kPageSize = 1000;

// Folds case byte by byte after conversion; only ASCII letters change, under the default C locale.
std::string Upper(std::u16string const& text) {
    std::string s = N(OrvString(text));
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Tries a 64-bit value, then a 32-bit one, then a string of decimal digits. "12345" gives 12345.
// An empty string, "-1" or "12a" gives false, as do a failed Get or any other variant type. out is
// written only on success.
bool ReadNumber(ComPtr<IADs> const& object, char16_t const* name, std::int64_t& out) {
    VARIANT value;
    if (object->Get(name, value) < 0) return false;
    if (auto const* n = value.llVal())
        out = *n;
    else if (auto const* i = value.lVal())
        out = *i;
    else if (auto const* text = value.bstr()) {
        std::string digits = N(OrvString(*text));
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoll(digits);
    } else {
        return false;
    }
    return true;
}

} // namespace

// Text that parses as a GUID is first rewritten in Guid's canonical form, so byte-derived and
// textual GUIDs give equal keys. Braces are then dropped and letters upper-cased, so "{ab-…}"
// becomes "AB-…". Text that does not parse is still stripped and upper-cased.
std::string GuidKey(OrvString const& guid) {
    std::string text = N(guid);
    if (auto parsed = sec::Guid::fromString(std::string_view(text))) text = parsed->toString();
    std::string key;
    for (char c : text)
        if (c != '{' && c != '}')
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// out is reset first, so every early return leaves known false. Only a failed or empty RootDSE
// bind is an error. A missing USN, service name, NTDS object or invocationId returns OK with known
// false, so the caller refreshes in full.
OrvStatus ReadWatermark(OrvString const& domainDn, OrvInstanceCredentials* creds, Watermark& out) {
    out = Watermark();
    OrvStatus status;
    ComPtr<IADs> root;
    HRESULT hr = OrvGroup::getAdObject(creds, root, OrvString("RootDSE"), nullptr, &domainDn);
    // A success code with no object counts as E_FAIL.
    if (status.isError(hr < 0 ? hr : (root ? S_OK : E_FAIL))) {
        status.appendText(OrvString("Cannot read the directory's update sequence"), domainDn);
        return status;
    }
    std::int64_t usn = 0;
    VARIANT service;
    // A controller without these keeps no history the cache can use: not an error, the
    // cache then refreshes in full.
    if (!ReadNumber(root, u"highestCommittedUSN", usn) ||
        root->Get(u"dsServiceName", service) < 0 || !service.bstr())
        return status;
    // The controller's database identity is on its NTDS Settings object, not the root DSE: a
    // restored or replaced database gets a new one, and its USNs mean something else.
    OrvString const settings(*service.bstr());
    ComPtr<IADs> ntds;
    hr = OrvGroup::getAdObject(creds, ntds, settings, nullptr, &domainDn);
    VARIANT id;
    if (hr < 0 || !ntds || ntds->Get(u"invocationId", id) < 0) return status;
    // invocationId may arrive as octets or as text. Both are normalised through GuidKey so that
    // successive reads compare equal.
    if (auto const* bytes = id.bytes()) {
        if (auto guid = sec::Guid::fromBytes(std::span<BYTE const>(*bytes)))
            out.invocationId = GuidKey(OrvString(guid->toString().c_str()));
    } else if (auto const* text = id.bstr()) {
        out.invocationId = GuidKey(OrvString(*text));
    }
    // known follows the invocation ID alone. A readable USN without an identity is not trusted,
    // because USNs compare only within one database.
    out.known = !out.invocationId.empty();
    out.usn = usn;
    return status;
}

// A paged subtree search of the domain for objects with uSNChanged above `usn`. Each row gives DN,
// GUID, class flags and primary group ID. Every uSNChanged or uSNCreated value above `usn` is
// recorded. With usn 100 and highest 103, rows carrying 101 and 103 leave 102 unaccounted, so
// unplaced is set.
OrvStatus ReadChangesSince(OrvString const& domainDn, std::int64_t usn, std::int64_t highest,
                           OrvInstanceCredentials* creds, std::size_t limit,
                           std::vector<ChangedObject>& out, bool& unplaced) {
    out.clear();
    unplaced = false;
    std::set<std::int64_t> accounted;
    OrvStatus status;
    ComPtr<IDirectorySearch> search;
    HRESULT hr = OrvGroup::getAdObject(creds, search, domainDn);
    // A success code with no interface becomes E_FAIL, so the steps below are skipped.
    if (hr >= 0 && !search) hr = E_FAIL;
    ADS_SEARCHPREF_INFO prefs[2];
    prefs[0].dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    prefs[0].vValue.Integer = ADS_SCOPE_SUBTREE;
    prefs[1].dwSearchPref = ADS_SEARCHPREF_PAGESIZE;
    prefs[1].vValue.Integer = kPageSize;
    if (hr >= 0) hr = search->SetSearchPreference(prefs, 2);
    // A number: nothing from outside goes into the filter.
    std::string filter = "(uSNChanged>=" + std::to_string(usn + 1) + ")";
    std::u16string attrs[] = {u"distinguishedName", u"objectGUID", u"objectClass",
                              u"primaryGroupID",    u"uSNChanged", u"uSNCreated"};
    DWORD const count = sizeof attrs / sizeof attrs[0];
    ADS_SEARCH_HANDLE handle = 0;
    if (hr >= 0)
        hr = search->ExecuteSearch(OrvString(filter.c_str()).w_str(), attrs, count, &handle);
    if (hr >= 0) {
        for (hr = search->GetFirstRow(handle); hr >= 0 && hr != S_ADS_NOMORE_ROWS;
             hr = search->GetNextRow(handle)) {
            // Checked before a row is read, so out holds at most `limit` entries. With limit 0,
            // the first row sets unplaced and nothing is kept.
            if (out.size() >= limit) {
                unplaced = true;
                break;
            }
            ChangedObject changed;
            ADS_SEARCH_COLUMN column;
            if (search->GetColumn(handle, attrs[0], &column) >= 0) {
                if (!column.pADsValues.empty()) changed.dn = Upper(column.pADsValues[0].DNString);
                search->FreeColumn(&column);
            }
            if (search->GetColumn(handle, attrs[1], &column) >= 0) {
                if (!column.pADsValues.empty())
                    if (auto guid = sec::Guid::fromBytes(
                            std::span<BYTE const>(column.pADsValues[0].OctetString)))
                        changed.guid = GuidKey(OrvString(guid->toString().c_str()));
                search->FreeColumn(&column);
            }
            if (search->GetColumn(handle, attrs[2], &column) >= 0) {
                // objectClass holds several values, so every value is checked and one object may
                // be flagged both group and user.
                for (auto const& value : column.pADsValues) {
                    std::string cls = Upper(value.CaseIgnoreString);
                    changed.group = changed.group || cls == "GROUP";
                    changed.user = changed.user || cls == "USER";
                }
                search->FreeColumn(&column);
            }
            if (search->GetColumn(handle, attrs[3], &column) >= 0) {
                if (!column.pADsValues.empty())
                    changed.primaryGroupId = static_cast<int>(column.pADsValues[0].Integer);
                search->FreeColumn(&column);
            }
            // Indices 4 and 5 are uSNChanged and uSNCreated. Both count, since an object created
            // inside the span consumed its creation USN there.
            for (DWORD a = 4; a < count; ++a)
                if (search->GetColumn(handle, attrs[a], &column) >= 0) {
                    for (auto const& value : column.pADsValues)
                        if (value.LargeInteger > usn) accounted.insert(value.LargeInteger);
                    search->FreeColumn(&column);
                }
            out.push_back(std::move(changed));
        }
        search->CloseSearchHandle(handle);
        // Reaching the end of the rows is success, not an error.
        if (hr == S_ADS_NOMORE_ROWS) hr = S_OK;
    }
    // Every USN of the span must belong to an object seen here.
    for (std::int64_t n = usn + 1; n <= highest && !unplaced; ++n)
        unplaced = accounted.count(n) == 0;
    // A search failure is reported even when some rows were already collected. out keeps those
    // rows.
    if (status.isError(hr)) {
        status.appendText(OrvString("Cannot read the directory's changes"), domainDn);
        LogInfo("OrvTeskInstance::ReadChangesSince", "search failed hr: 0x%X",
                static_cast<unsigned>(hr));
    }
    return status;
}

} // namespace product
