// OrvMan::search: an LDAP filter below a base object through the directory-search interface,
// one record per row and returned attribute.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/OrvGroup.h"
#include "directory/credentials.h"
#include "directory/search_column.h"
#include "directory/search_preferences.h"
#include "directory/text.h"
#include "runtime/log.h"

#include <vector>

namespace {

char const* const kTag = "OrvMan::search";

// Reads every row into `out`; returns the last row result.
HRESULT ReadRows(ComPtr<IDirectorySearch> const& search, ADS_SEARCH_HANDLE handle,
                 OrvStringA const& attributes, OrvRecordA& out, int& rows) {
    // rows counts the rows visited. The loop stops on a failure or on S_ADS_NOMORE_ROWS, which is
    // a success code, so hr comes back as one of those.
    HRESULT hr = search->GetFirstRow(handle);
    for (rows = 0; hr >= 0 && hr != S_ADS_NOMORE_ROWS; hr = search->GetNextRow(handle), ++rows) {
        for (unsigned i = 0; i < attributes.entries(); ++i) {
            OrvString const& name = attributes.index(i);
            ADS_SEARCH_COLUMN column;
            // A column the row does not have is skipped, with nothing to free.
            if (search->GetColumn(handle, std::u16string(name.view()), &column) < 0) continue;
            // Each record is tagged with its row index, so one row's attributes share a code; e.g.
            // two rows where the second lacks mail give (cn,0), (mail,0), (cn,1).
            OrvRecord record(name, ColumnText(column));
            record.setCode(rows);
            out.insert(record);
            search->FreeColumn(&column);
        }
    }
    return hr;
}

} // namespace

OrvStatus OrvMan::search(OrvString const& baseDn, OrvSearch& request, OrvRecordA& out,
                         OrvString const& user, OrvString const& password) {
    OrvStatus status;
    LogInfo(kTag, "Searching for %s in %s", N(request.filter), N(baseDn));
    // The attribute list is checked before the base DN, so a request missing both reports only the
    // attributes.
    if (request.attributes.entries() == 0) {
        status.addError(ORV_ERR_SEARCH_NO_ATTRIBUTES, status_text::kSearchNoAttributes, baseDn);
        return status;
    }
    if (baseDn.length() == 0) {
        status.addError(ORV_ERR_SEARCH_NO_TARGET, status_text::kSearchNoTarget, baseDn);
        return status;
    }
    // Declared before the bind, so it is in scope for every directory call below and ends on each
    // return.
    OrvCredentialScope credentials(s_GroupChangesTlsIndex, user, password);

    ComPtr<IDirectorySearch> search;
    HRESULT hr = OrvGroup::getAdObject(nullptr, search, baseDn);
    if (hr < 0 || !search) {
        // A bind that succeeds without the search interface still fails, as E_NOINTERFACE.
        status.isError(hr < 0 ? hr : E_NOINTERFACE);
        status.appendText(u"Search failed to bind", baseDn);
        return status;
    }

    std::vector<ADS_SEARCHPREF_INFO> prefs = BuildSearchPreferences(request);
    LogInfo(kTag, "Search for Preference");
    // S_ADS_ERRORSOCCURRED is a success code, yet it means some preferences were refused.
    if (search->SetSearchPreference(prefs.data(), static_cast<DWORD>(prefs.size())) != S_OK) {
        LogInfo(kTag, "Error Search for Preference");
        AddPreferenceErrors(prefs, baseDn, status);
        return status;
    }

    LogInfo(kTag, "Set attributes to be returned from search");
    // Owns the attribute names whose array ExecuteSearch reads, in request order.
    std::vector<std::u16string> names;
    for (unsigned i = 0; i < request.attributes.entries(); ++i)
        names.emplace_back(request.attributes.index(i).view());
    LogInfo(kTag, "Execute search -- Initialize the search");
    ADS_SEARCH_HANDLE handle = 0;
    hr = search->ExecuteSearch(std::u16string(request.filter.view()), names.data(),
                               static_cast<DWORD>(names.size()), &handle);
    int rows = 0;
    if (hr >= 0) {
        LogInfo(kTag, "Get each row from the result table");
        hr = ReadRows(search, handle, request.attributes, out, rows);
        // The handle is closed only when ExecuteSearch succeeded and a handle was issued.
        search->CloseSearchHandle(handle);
    }

    // A failure from the search or from reading any row reports not found; records already read
    // stay in out.
    if (hr < 0) {
        status.addError(ORV_ERR_NOT_FOUND, status_text::kErrorFindingUserOrGroup, baseDn);
        LogError(kTag, "0x%X %s", static_cast<unsigned>(hr), N(ErrorText(hr)));
    } else if (rows == 0) {
        // Rows without any of the requested attributes are a result, not a miss.
        status.addError(ORV_ERR_NOT_FOUND, status_text::kUserOrGroupNotFound, baseDn);
    }
    LogInfo(kTag, "Search Over for User");
    return status;
}

// Searches with no explicit account.
OrvStatus OrvMan::search(OrvString const& baseDn, OrvSearch& request, OrvRecordA& out) {
    return search(baseDn, request, out, OrvString(), OrvString());
}
