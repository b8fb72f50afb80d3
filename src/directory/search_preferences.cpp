// Search preferences of a request, and the errors of refused ones.
#include "directory/search_preferences.h"

namespace {

// The value is stored as a DWORD. Callers pass only values other than -1.
ADS_SEARCHPREF_INFO Integer(ADS_SEARCHPREF which, int value) {
    ADS_SEARCHPREF_INFO p;
    p.dwSearchPref = which;
    p.vValue.dwType = ADSTYPE_INTEGER;
    p.vValue.Integer = static_cast<DWORD>(value);
    return p;
}

ADS_SEARCHPREF_INFO Boolean(ADS_SEARCHPREF which, bool value) {
    ADS_SEARCHPREF_INFO p;
    p.dwSearchPref = which;
    p.vValue.dwType = ADSTYPE_BOOLEAN;
    p.vValue.Boolean = value ? TRUE : FALSE;
    return p;
}

} // namespace

std::vector<ADS_SEARCHPREF_INFO> BuildSearchPreferences(OrvSearch const& request) {
    std::vector<ADS_SEARCHPREF_INFO> prefs;
    // Result caching is always turned off, and it is always the first preference in the list.
    prefs.push_back(Boolean(ADS_SEARCHPREF_CACHE_RESULTS, false));
    // -1 leaves the preference out. Any other value turns asynchronous on when nonzero and off
    // when zero.
    if (request.asynchronous != -1)
        prefs.push_back(Boolean(ADS_SEARCHPREF_ASYNCHRONOUS, request.asynchronous != 0));
    // Sorting is asked for only when sortOn is non-empty, and always in ascending order
    // (fReverseorder is FALSE).
    if (request.sortOn.length() != 0) {
        ADS_SEARCHPREF_INFO sort;
        sort.dwSearchPref = ADS_SEARCHPREF_SORT_ON;
        sort.vValue.dwType = ADSTYPE_PROV_SPECIFIC;
        sort.vValue.ProvSpecific.pszAttrType = std::u16string(request.sortOn.view());
        sort.vValue.ProvSpecific.fReverseorder = FALSE;
        prefs.push_back(sort);
    }
    // Integer options are added in this fixed order, and -1 leaves an option out. For a request
    // with scope 2 and everything else -1, the list holds the cache preference and then scope.
    struct {
        ADS_SEARCHPREF which;
        int value;
    } const numbers[] = {
        {ADS_SEARCHPREF_CHASE_REFERRALS, request.chaseReferrals},
        {ADS_SEARCHPREF_SEARCH_SCOPE, request.scope},
        {ADS_SEARCHPREF_SIZE_LIMIT, request.sizeLimit},
        {ADS_SEARCHPREF_TIME_LIMIT, request.timeLimit},
        {ADS_SEARCHPREF_PAGESIZE, request.pageSize},
        {ADS_SEARCHPREF_TIMEOUT, request.timeout},
    };
    for (auto const& n : numbers)
        if (n.value != -1) prefs.push_back(Integer(n.which, n.value));
    return prefs;
}

void AddPreferenceErrors(std::vector<ADS_SEARCHPREF_INFO> const& prefs, OrvString const& baseDn,
                         OrvStatus& status) {
    for (ADS_SEARCHPREF_INFO const& p : prefs) {
        // Preferences the directory accepted add no record.
        if (p.dwStatus == ADS_STATUS_S_OK) continue;
        // Two known refusals get their own text, and any other status gets the generic one.
        char16_t const* text = p.dwStatus == ADS_STATUS_INVALID_SEARCHPREF
                                   ? u"Search preference not supported"
                               : p.dwStatus == ADS_STATUS_INVALID_SEARCHPREFVALUE
                                   ? u"Search preference value not valid"
                                   : u"Search preference unknown error";
        // Each record carries the raw status as an int and names the search base.
        status.addError(static_cast<int>(p.dwStatus), text, baseDn);
    }
}
