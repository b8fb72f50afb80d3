// IDirectorySearch of the LDAP object. Searches are always paged under the hood, so more
// rows than the server's page limit come back; rows are fetched one page at a time.
#include "platform/ads/dnutil.h"
#include "platform/ads/ldaperr.h"
#include "platform/ads/object.h"
#include "platform/ads/ranged.h"
#include "platform/ads/referrals.h"
#include "platform/ads/syntax.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"

#include <optional>
#include <set>

namespace ads {

namespace {
constexpr int kDefaultPageSize = 1000;   // the server's own page limit
constexpr size_t kMaxContinuations = 64; // a bound on servers that refer in circles
} // namespace

struct SearchState {
    dirsvc::SearchRequest request;
    bool wantPath = false; // the "ADsPath" pseudo-attribute was asked for
    std::vector<std::string> requested;
    std::vector<dirsvc::Entry> page;
    size_t row = 0;
    bool started = false; // GetFirstRow/GetNextRow moved onto a row
    bool more = false;    // the server has further pages
    int returned = 0;
    int pageIndex = 0;
    size_t column = 0; // GetNextColumnName position

    // Continuation references, when the search was asked to follow them: each one is searched
    // after the rows before it, on the server it names, as the same identity.
    bool chase = false;
    dirsvc::Scope scope = dirsvc::Scope::Subtree; // as asked
    Binding binding;
    std::string host; // the server of the current rows, when a reference moved the search
    std::vector<std::string> references;
    size_t followed = 0;
    std::set<std::string> visited;

    void keepReferences(std::vector<std::string> const& found) {
        if (!chase) return;
        for (std::string const& r : found)
            if (visited.insert(AsciiLowerCopy(r)).second) references.push_back(r);
    }
    // Moves the search on to the next reference; false when none is left.
    std::optional<dirsvc::Result> followNext() {
        if (references.empty()) return std::nullopt;
        std::string url = references.front();
        references.erase(references.begin());
        auto next = ParseContinuation(url);
        if (!next || ++followed > kMaxContinuations)
            return dirsvc::Result::error(dirsvc::LdapReferral,
                                         "a referral to " + url + " was returned and not followed");
        binding.endpoint.host = next->host;
        binding.endpoint.globalCatalog = false;
        binding.endpoint.serverBind = false;
        host = next->host;
        request.base = next->dn;
        request.cookie.clear();
        // Below a one-level search, the referred object itself is the row.
        if (scope == dirsvc::Scope::OneLevel) request.scope = dirsvc::Scope::Base;
        more = true;
        return dirsvc::Result::success();
    }

    // The server stopped at the size limit: the rows up to it are served, and the limit is
    // the last error once they end.
    std::optional<dirsvc::Result> stopped;
};

namespace {

// Takes a page the server answered; false when it failed outright.
bool TakePage(SearchState& s, dirsvc::Result const& r, dirsvc::SearchResult& res) {
    if (r.code == dirsvc::LdapSizeLimitExceeded) {
        s.stopped = r;
        res.cookie.clear();
    } else if (!r.ok()) {
        return false;
    }
    s.keepReferences(res.referrals);
    s.request.cookie = res.cookie;
    s.more = !res.cookie.empty();
    s.page = std::move(res.entries);
    return true;
}

HRESULT EndOfRows(SearchState const& s) {
    if (s.stopped) RecordResult(*s.stopped);
    return S_ADS_NOMORE_ROWS;
}

// Reads pages until one has rows (`found`), or the server and every followed reference are
// done; the failure otherwise.
dirsvc::Result NextPage(SearchState& s, bool& found) {
    found = false;
    for (;;) {
        if (!s.more) {
            if (s.stopped) return dirsvc::Result::success(); // the size limit ends it all
            auto moved = s.followNext();
            if (!moved) return dirsvc::Result::success();
            if (!moved->ok()) return *moved;
        }
        dirsvc::SearchResult res;
        dirsvc::Result r = s.binding.search(s.request, res);
        if (!TakePage(s, r, res)) return r;
        ++s.pageIndex;
        s.row = 0;
        if (!s.page.empty()) {
            found = true;
            return dirsvc::Result::success();
        }
    }
}

} // namespace

HRESULT LdapObject::SetSearchPreference(ADS_SEARCHPREF_INFO* prefs, DWORD count) {
    if (count > 0 && prefs == nullptr) return E_POINTER;
    bool failed = false;
    MutexGuard lock(m_lock);
    for (DWORD i = 0; i < count; ++i) {
        ADS_SEARCHPREF_INFO& p = prefs[i];
        ADS_SEARCHPREF_VALUE const& v = p.vValue;
        p.dwStatus = ADS_STATUS_S_OK;
        auto badValue = [&] { p.dwStatus = ADS_STATUS_INVALID_SEARCHPREFVALUE; };
        switch (p.dwSearchPref) {
        case ADS_SEARCHPREF_ASYNCHRONOUS:
        case ADS_SEARCHPREF_CACHE_RESULTS:
            if (v.dwType != ADSTYPE_BOOLEAN) badValue();
            break;
        case ADS_SEARCHPREF_ATTRIBTYPES_ONLY:
            if (v.dwType != ADSTYPE_BOOLEAN)
                badValue();
            else
                m_prefs.typesOnly = v.Boolean != FALSE;
            break;
        case ADS_SEARCHPREF_DEREF_ALIASES:
        case ADS_SEARCHPREF_TIMEOUT:
        case ADS_SEARCHPREF_PAGED_TIME_LIMIT:
            if (v.dwType != ADSTYPE_INTEGER) badValue();
            break;
        case ADS_SEARCHPREF_CHASE_REFERRALS:
            if (v.dwType != ADSTYPE_INTEGER || (v.Integer & ~ADS_CHASE_REFERRALS_ALWAYS) != 0)
                badValue();
            else
                m_prefs.chase = v.Integer;
            break;
        case ADS_SEARCHPREF_SEARCH_SCOPE:
            if (v.dwType != ADSTYPE_INTEGER || v.Integer > ADS_SCOPE_SUBTREE)
                badValue();
            else
                m_prefs.scope = static_cast<dirsvc::Scope>(v.Integer);
            break;
        case ADS_SEARCHPREF_SIZE_LIMIT:
            if (v.dwType != ADSTYPE_INTEGER || v.Integer > 0x7FFFFFFF)
                badValue();
            else
                m_prefs.sizeLimit = static_cast<int>(v.Integer);
            break;
        case ADS_SEARCHPREF_TIME_LIMIT:
            if (v.dwType != ADSTYPE_INTEGER || v.Integer > 0x7FFFFFFF)
                badValue();
            else
                m_prefs.timeLimit = static_cast<int>(v.Integer);
            break;
        case ADS_SEARCHPREF_PAGESIZE:
            if (v.dwType != ADSTYPE_INTEGER || v.Integer > 0x7FFFFFFF)
                badValue();
            else
                m_prefs.pageSize = static_cast<int>(v.Integer);
            break;
        case ADS_SEARCHPREF_SORT_ON:
            // A matching rule is not supported; an empty attribute is no key.
            if (v.dwType != ADSTYPE_PROV_SPECIFIC || v.ProvSpecific.pszAttrType.empty() ||
                !v.ProvSpecific.pszReserved.empty())
                badValue();
            else
                m_prefs.sort = dirsvc::SortKey{WideToAnsi(v.ProvSpecific.pszAttrType),
                                               v.ProvSpecific.fReverseorder != FALSE};
            break;
        default:
            p.dwStatus = ADS_STATUS_INVALID_SEARCHPREF;
            break;
        }
        failed = failed || p.dwStatus != ADS_STATUS_S_OK;
    }
    return failed ? S_ADS_ERRORSOCCURRED : S_OK;
}

HRESULT LdapObject::ExecuteSearch(std::u16string const& wfilter, std::u16string const* attrs,
                                  DWORD count, ADS_SEARCH_HANDLE* handle) {
    if (handle == nullptr) return E_POINTER;
    *handle = 0;
    if (m_new || isRootDse())
        return RecordFailure(E_ADS_OBJECT_UNBOUND, "the object cannot be searched");
    auto state = std::make_shared<SearchState>();
    std::string filter = WideToAnsi(wfilter);
    // The original accepts a filter without its outer parentheses.
    if (filter.empty())
        filter = "(objectClass=*)";
    else if (filter.front() != '(')
        filter = "(" + filter + ")";
    DWORD securityMask;
    {
        MutexGuard lock(m_lock);
        securityMask = m_securityMask;
        dirsvc::SearchRequest& req = state->request;
        req.base = m_dn;
        req.scope = m_prefs.scope;
        req.filter = filter;
        req.sizeLimit = m_prefs.sizeLimit;
        req.timeLimitSeconds = m_prefs.timeLimit;
        req.pageSize = m_prefs.pageSize > 0 ? m_prefs.pageSize : kDefaultPageSize;
        req.sort = m_prefs.sort;
        req.typesOnly = m_prefs.typesOnly;
        state->chase = (m_prefs.chase & ADS_CHASE_REFERRALS_SUBORDINATE) != 0;
        state->scope = req.scope;
    }
    state->binding = m_binding;
    if (attrs != nullptr && count != 0xFFFFFFFFu) {
        for (DWORD i = 0; i < count; ++i) {
            std::string a = WideToAnsi(attrs[i]);
            if (AsciiIEquals(a, "ADsPath")) {
                state->wantPath = true;
                continue;
            }
            state->requested.push_back(a);
            if (AsciiLowerCopy(a) == "ntsecuritydescriptor") state->request.sdFlags = securityMask;
        }
        // Only ADsPath asked for: still name one attribute so no others come back.
        state->request.attributes =
            state->requested.empty() ? std::vector<std::string>{"1.1"} : state->requested;
    }
    dirsvc::SearchResult res;
    dirsvc::Result r = m_binding.search(state->request, res);
    if (!TakePage(*state, r, res)) return RecordResult(r);
    MutexGuard lock(m_lock);
    *handle = m_nextHandle++;
    m_searches[*handle] = state;
    return S_OK;
}

HRESULT LdapObject::GetFirstRow(ADS_SEARCH_HANDLE handle) {
    std::shared_ptr<SearchState> s;
    {
        MutexGuard lock(m_lock);
        auto it = m_searches.find(handle);
        if (it == m_searches.end()) return E_ADS_BAD_PARAMETER;
        s = it->second;
    }
    // Rows of earlier pages are gone: the first row is only reachable before paging on.
    if (s->pageIndex > 0)
        return RecordFailure(E_ADS_BAD_PARAMETER, "the search has moved past its first page");
    s->started = true;
    s->row = 0;
    s->column = 0;
    if (s->page.empty()) {
        // Rows may still come from further pages or followed references.
        bool found = false;
        dirsvc::Result r = NextPage(*s, found);
        if (!r.ok()) return RecordResult(r);
        if (!found) return EndOfRows(*s);
    }
    s->returned = 1;
    return S_OK;
}

HRESULT LdapObject::GetNextRow(ADS_SEARCH_HANDLE handle) {
    std::shared_ptr<SearchState> s;
    {
        MutexGuard lock(m_lock);
        auto it = m_searches.find(handle);
        if (it == m_searches.end()) return E_ADS_BAD_PARAMETER;
        s = it->second;
    }
    if (!s->started) return GetFirstRow(handle);
    s->column = 0;
    int limit = s->request.sizeLimit;
    if (limit > 0 && s->returned >= limit) {
        // Rows past the limit are the server's to withhold; one that sent them anyway
        // stopped at it all the same.
        if (s->row + 1 < s->page.size() || s->more)
            s->stopped = dirsvc::Result::error(dirsvc::LdapSizeLimitExceeded, "");
        return EndOfRows(*s);
    }
    if (s->row + 1 < s->page.size()) {
        ++s->row;
        ++s->returned;
        return S_OK;
    }
    bool found = false;
    dirsvc::Result r = NextPage(*s, found);
    if (!r.ok()) return RecordResult(r);
    if (found) {
        ++s->returned;
        return S_OK;
    }
    s->row = s->page.size();
    return EndOfRows(*s);
}

HRESULT LdapObject::GetColumn(ADS_SEARCH_HANDLE handle, std::u16string const& wname,
                              ADS_SEARCH_COLUMN* column) {
    if (column == nullptr) return E_POINTER;
    *column = {};
    std::shared_ptr<SearchState> s;
    {
        MutexGuard lock(m_lock);
        auto it = m_searches.find(handle);
        if (it == m_searches.end()) return E_ADS_BAD_PARAMETER;
        s = it->second;
    }
    if (!s->started || s->row >= s->page.size()) return E_ADS_BAD_PARAMETER;
    dirsvc::Entry& row = s->page[s->row];
    std::string name = WideToAnsi(wname);
    column->pszAttrName = wname;
    if (s->wantPath && AsciiIEquals(name, "ADsPath")) {
        column->dwADsType = ADSTYPE_CASE_IGNORE_STRING;
        std::string prefix =
            s->host.empty() ? m_path.bindPrefix() : m_path.providerPrefix() + "//" + s->host + "/";
        column->pADsValues.push_back(
            ToAdsValue(ADSTYPE_CASE_IGNORE_STRING, prefix + EscapeDnForPath(row.dn)));
        column->dwNumValues = 1;
        return S_OK;
    }
    // "member" values past the server's per-read limit come in further ranged reads.
    for (auto const& a : row.attributes)
        if (ParseRange(a.name)) {
            dirsvc::Result r = CompleteRanges(s->binding, s->requested, row);
            if (!r.ok()) return RecordResult(r);
            break;
        }
    dirsvc::Attribute const* a = row.find(name);
    if (a == nullptr || a->values.empty()) return E_ADS_COLUMN_NOT_SET;
    column->pszAttrName = AnsiToWide(a->name);
    column->dwADsType = AttributeSyntax(a->name);
    for (auto const& v : a->values)
        column->pADsValues.push_back(ToAdsValue(column->dwADsType, v));
    column->dwNumValues = static_cast<DWORD>(column->pADsValues.size());
    return S_OK;
}

HRESULT LdapObject::GetNextColumnName(ADS_SEARCH_HANDLE handle, std::u16string& name) {
    name.clear();
    std::shared_ptr<SearchState> s;
    {
        MutexGuard lock(m_lock);
        auto it = m_searches.find(handle);
        if (it == m_searches.end()) return E_ADS_BAD_PARAMETER;
        s = it->second;
    }
    if (!s->started || s->row >= s->page.size()) return E_ADS_BAD_PARAMETER;
    auto const& attrs = s->page[s->row].attributes;
    if (s->column < attrs.size()) {
        name = AnsiToWide(attrs[s->column++].name);
        return S_OK;
    }
    if (s->wantPath && s->column == attrs.size()) {
        ++s->column;
        name = u"ADsPath";
        return S_OK;
    }
    return S_ADS_NOMORE_COLUMNS;
}

HRESULT LdapObject::FreeColumn(ADS_SEARCH_COLUMN* column) {
    if (column == nullptr) return E_POINTER;
    *column = {};
    return S_OK;
}

HRESULT LdapObject::CloseSearchHandle(ADS_SEARCH_HANDLE handle) {
    MutexGuard lock(m_lock);
    return m_searches.erase(handle) ? S_OK : E_ADS_BAD_PARAMETER;
}

} // namespace ads
