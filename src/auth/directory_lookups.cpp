// The authentication service's own directory layer: searchAD, the user's expiry dates, the
// forest's UPN suffixes and domains, and NetBIOS-to-DN translation.
#include <orvlib/orvUserAuthentication.h>

#include "platform/ads/adserr.h"
#include "platform/ads/adsi.h"
#include "platform/ads/netapi.h"
#include "platform/security/guid.h"
#include "platform/security/winsec.h"
#include "platform/win/adserror.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"
#include "platform/win/com.h"
#include "platform/win/message.h"
#include "runtime/log.h"
#include "runtime/thread_credentials.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace {

std::u16string wide(std::string const& s) {
    return AnsiToWide(s);
}
std::string narrow(std::u16string const& s) {
    return WideToAnsi(s);
}

// These operations start from a fresh COM state of the calling thread, as the original does.
void reinitializeCom(char const* tag) {
    // CoUninitialize runs first, so a thread that already had COM initialized drops one level
    // before CoInitialize. A failing CoInitialize is only logged, and the caller carries on
    // regardless.
    CoUninitialize();
    HRESULT hr = CoInitialize(nullptr);
    if (hr < 0) LogInfo(tag, "CoInitialize failed hr = %08x", unsigned(hr));
}

std::string sidText(std::vector<BYTE> const& bytes) {
    char* text = nullptr;
    // An empty value or a failed conversion yields an empty string. The buffer that
    // ConvertSidToStringSidA allocates is released with LocalFree once it has been copied.
    if (bytes.empty() || !ConvertSidToStringSidA(const_cast<BYTE*>(bytes.data()), &text)) return {};
    std::string out(text);
    LocalFree(text);
    return out;
}

// Bytes that do not form a GUID yield an empty string.
std::string guidText(std::vector<BYTE> const& bytes) {
    std::optional<sec::Guid> g = sec::Guid::fromBytes(bytes);
    return g ? g->toString() : std::string();
}

// The variant-date text of a UTC time, as VariantChangeType writes it (en-US).
bool utcTimeText(SYSTEMTIME const& t, std::string& out) {
    // Out-of-range fields make the caller store its fallback text instead. The year is not
    // checked.
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || t.wHour > 23 ||
        t.wMinute > 59 || t.wSecond > 59)
        return false;
    // Midnight and noon both map to 12, so wHour 0 prints as 12 with AM and wHour 13 prints as 1
    // with PM.
    int hour12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u/%u/%u %d:%02u:%02u %s", t.wMonth, t.wDay, t.wYear, hour12,
                  t.wMinute, t.wSecond, t.wHour < 12 ? "AM" : "PM");
    out = buf;
    return true;
}

// Renders one ADSI value as text according to its type. Octet strings are readable only in the
// objectSID and objectGUID columns. Other octet strings and unhandled types give an empty string,
// which searchAD still stores as a value.
std::string valueText(std::string const& column, ADSVALUE const& v) {
    switch (v.dwType) {
    case ADSTYPE_DN_STRING:
        return narrow(v.DNString);
    case ADSTYPE_CASE_EXACT_STRING:
        return narrow(v.CaseExactString);
    case ADSTYPE_CASE_IGNORE_STRING:
        return narrow(v.CaseIgnoreString);
    case ADSTYPE_PRINTABLE_STRING:
        return narrow(v.PrintableString);
    case ADSTYPE_NUMERIC_STRING:
        return narrow(v.NumericString);
    case ADSTYPE_BOOLEAN:
        return v.Boolean ? "true" : "false";
    case ADSTYPE_INTEGER:
        return std::to_string(v.Integer);
    case ADSTYPE_LARGE_INTEGER:
        return std::to_string(v.LargeInteger);
    case ADSTYPE_UTC_TIME: {
        std::string text;
        // A time that fails the range check is stored as this literal fallback text, not as an
        // empty value.
        return utcTimeText(v.UTCTime, text) ? text : "Could not convert ";
    }
    case ADSTYPE_OCTET_STRING:
        if (AsciiIEquals(column, "objectSID")) return sidText(v.OctetString);
        if (AsciiIEquals(column, "objectGUID")) return guidText(v.OctetString);
        return {};
    default:
        return {};
    }
}

// A variant date as a decimal count of 100 ns intervals since 1601 (UTC).
HRESULT VariantTimeToString(DATE date, std::string& out) {
    // NaN fails both comparisons and is rejected too. On failure, out is left unchanged.
    if (!(date > -657435.0 && date < 2958466.0)) { // outside years 100 to 9999
        LogInfo("orvUserAuthentication::VariantTimeToString", "unable to convert to system time\n");
        return E_FAIL;
    }
    out = std::to_string(VariantDateToFileTime(date));
    return S_OK;
}

// Turns the result of an IADsUser date getter into a row entry. A missing property counts as no
// expiry and stores m_ftNotSet. Any other failure is returned without storing anything. A success
// stores the decimal file time.
HRESULT convertAndStoreDateAttribute(HRESULT result, DATE date, AttributeRow& row,
                                     std::string const& attribute) {
    if (result == E_ADS_PROPERTY_NOT_FOUND) {
        LogInfo("orvUserAuthentication::convertAndStoreDateAttribute",
                "LDAP_DIRECTORY_ATTRIBUTE_OR_VALUE_NOT_FOUND Assuming No Expiry and Continue");
        row[attribute].push_back(std::to_string(orvUserAuthentication::m_ftNotSet));
        return S_OK;
    }
    if (result < 0) return result;
    std::string text;
    HRESULT hr = VariantTimeToString(date, text);
    // On a conversion failure nothing is stored, and E_FAIL goes back to the caller, which then
    // stops.
    if (hr >= 0) row[attribute].push_back(text);
    return hr;
}

void LogLastError(HRESULT result) {
    // Only HRESULTs whose facility field (bits 16 to 28) is 7 lead to the ADsGetLastError lookup.
    // All others return without logging.
    if (((result >> 16) & 0x1FFF) != 7) return;
    DWORD code = 0;
    WCHAR text[256] = {0}, provider[256] = {0};
    // Both text buffers hold 256 wide characters and are zeroed first, so they stay
    // null-terminated for narrow.
    ADsGetLastError(&code, text, 256, provider, 256);
    LogInfo("orvUserAuthentication::LogLastError", "Error Code: %d Error Text: %s Provider: %s",
            int(code), narrow(text).c_str(), narrow(provider).c_str());
}

// Binds to rootDSE under the given prefix with the caller's own credentials (null user and
// password) and secure authentication. Failures are logged, including the extended error where
// LogLastError applies.
HRESULT openRootDse(char const* prefix, ComPtr<IADs>& out) {
    char const* const tag = "orvUserAuthentication::getrootDSEContainerObject";
    LogInfo(tag, "Calling  ADsOpenObject");
    HRESULT hr = ADsOpenObject((wide(prefix) + u"rootDSE").c_str(), nullptr, nullptr,
                               ADS_SECURE_AUTHENTICATION, out);
    if (hr < 0) {
        LogInfo(tag, "Returned ADsOpenObject call Failed hr = %08X\r\n", unsigned(hr));
        LogLastError(hr);
    }
    return hr;
}

// Reads a single-valued string property, or the first element of an array value. A failed Get, a
// non-string value or an empty array each give an empty string.
std::string readString(ComPtr<IADs> const& obj, char16_t const* name) {
    VARIANT v;
    if (obj->Get(name, v) < 0) return {};
    if (auto const* s = v.bstr()) return narrow(*s);
    if (auto const* a = v.array(); a && !a->empty() && a->front().bstr())
        return narrow(*a->front().bstr());
    return {};
}

} // namespace

// Runs a subtree search from base and adds one row per result to table, under keys row0, row1 and
// so on. Each row maps column names to all their values as text. Returns true only when at least
// one row was read and nothing failed. The HRESULT of the last failure is left in
// m_lastSearchError.
bool orvUserAuthentication::searchAD(std::string const& base,
                                     std::vector<std::string> const& attributes,
                                     std::string const& filter, AttributeTable& table,
                                     bool ldapOnly) {
    char const* const tag = "orvUserAuthentication::searchAD";
    m_lastSearchError = S_OK;
    // An object named by its GUID ("<GUID=...>") is a base as well: a user looked up by GUID
    // alone has no domain to name.
    bool guidBase = base.size() > 7 && AsciiIStartsWith(base, "<GUID=") && base.back() == '>';
    // A base must be a GUID form or contain "DC=" (case-sensitive) or a dot. "corp.example.test"
    // and "DC=corp,DC=test" pass, but a bare name such as "CORP" is refused with E_INVALIDARG. The
    // size check above needs at least one character between "<GUID=" and ">".
    if (!guidBase && base.find("DC=") == std::string::npos && base.find('.') == std::string::npos) {
        LogInfo(tag, "Invalid Bindpath = %s", base.c_str());
        m_lastSearchError = E_INVALIDARG;
        return false;
    }
    ComPtr<IDirectorySearch> search;
    // Credentials the calling operation was given run its searches; else the process's.
    OrvCredentials const* given = ThreadCredentials(s_GroupChangesTlsIndex);
    BindCredentials creds =
        given ? FromPair(given->user, given->password, nullptr) : BindCredentials{};
    // The global catalog is tried first unless ldapOnly is set, then plain LDAP on the same base.
    // The first successful bind ends the loop.
    char const* const prefixes[2] = {ldapOnly ? "LDAP://" : "GC://", "LDAP://"};
    for (char const* prefix : prefixes) {
        std::string path = prefix + base;
        LogInfo(tag, "Calling ADsOpenObject");
        HRESULT hr = ADsOpenObject(wide(path).c_str(), creds.user(), creds.password(),
                                   ADS_SECURE_AUTHENTICATION, search);
        if (hr >= 0) break;
        // Each failed attempt overwrites m_lastSearchError, so after two failures it holds the
        // second attempt's HRESULT.
        m_lastSearchError = hr;
        LogInfo(
            tag,
            "orvUserAuthentication::searchAD: Search Path: %s : ADsOpenObject failed (0x%08x)\n%s",
            path.c_str(), unsigned(hr),
            std::string(prefix) == "GC://"
                ? "A Referral for the Global Catalog was returned (probably incorrect "
                  "distinguished name) or the Global Catalog is not available"
                : "");
        // Clearing the pointer after a failure means only a successful bind leaves search non-null
        // for the check below.
        search.reset();
    }
    if (!search) return false;
    // A successful bind clears the error that a failed global-catalog attempt left behind.
    m_lastSearchError = S_OK;

    bool found = false;
    ADS_SEARCH_HANDLE handle = 0;
    try {
        // Sets subtree scope, results paged 1000 at a time, and a paged time limit of 20 seconds.
        ADS_SEARCHPREF_INFO prefs[3];
        prefs[0].dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
        prefs[0].vValue.Integer = ADS_SCOPE_SUBTREE;
        prefs[1].dwSearchPref = ADS_SEARCHPREF_PAGESIZE;
        prefs[1].vValue.Integer = 1000;
        prefs[2].dwSearchPref = ADS_SEARCHPREF_PAGED_TIME_LIMIT;
        prefs[2].vValue.Integer = 20;
        if (HRESULT hr = search->SetSearchPreference(prefs, 3); hr < 0) {
            m_lastSearchError = hr;
            // Throws OrvAuthFailure, which the catch below handles. The handle is still closed,
            // the function returns false, and this HRESULT is kept.
            buildErrorMsgAndThrow(
                "orvUserAuthentication::searchADForUser : Unable to set search preferences");
        }
        std::vector<std::u16string> names;
        for (std::string const& a : attributes)
            names.push_back(wide(a));
        if (HRESULT hr =
                search->ExecuteSearch(wide(filter), names.data(), DWORD(names.size()), &handle);
            hr < 0) {
            m_lastSearchError = hr;
            buildErrorMsgAndThrow("orvUserAuthentication::searchADForUser : Unable to find CN for "
                                  "account specified!");
        }
        int rowNumber = 0;
        // Rows are read until S_ADS_NOMORE_ROWS. A search with no results ends at once, and found
        // stays false.
        for (HRESULT hr = search->GetFirstRow(handle); hr != S_ADS_NOMORE_ROWS;
             hr = search->GetNextRow(handle)) {
            if (hr < 0) {
                // Rows read so far are not the answer: the search failed part way.
                LogInfo(tag, "orvUserAuthentication::searchADForUser : GET NEXT ROW FAILED!");
                m_lastSearchError = hr;
                // Rows already added to table stay there, but the call reports failure.
                found = false;
                break;
            }
            AttributeRow row;
            std::u16string columnName;
            while (search->GetNextColumnName(handle, columnName) == S_OK) {
                std::string column = narrow(columnName);
                ADS_SEARCH_COLUMN col;
                HRESULT got = search->GetColumn(handle, columnName, &col);
                if (got == E_ADS_BAD_PARAMETER) {
                    LogInfo(tag, " Column = %s Not Found", column.c_str());
                    continue;
                }
                // Any other failing HRESULT is logged as Not Set too, and the column is skipped
                // without FreeColumn.
                if (got == E_ADS_COLUMN_NOT_SET || got < 0) {
                    LogInfo(tag, " Column = %s, Not Set", column.c_str());
                    continue;
                }
                for (ADSVALUE const& v : col.pADsValues) {
                    std::string text = valueText(column, v);
                    // A multi-valued attribute adds one entry per value, in the order returned.
                    // For example, three memberOf values give a three-element list.
                    row[column].push_back(text);
                    LogDebug(tag, "Found Attribute %s, value = %s", column.c_str(), text.c_str());
                }
                // FreeColumn runs only for columns where GetColumn succeeded, and it must run
                // before the next column is fetched into col.
                search->FreeColumn(&col);
            }
            // An existing entry under the same key in table is replaced.
            table["row" + std::to_string(rowNumber++)] = std::move(row);
            found = true;
        }
    } catch (OrvAuthFailure const& failure) {
        LogInfo(tag, "Error encountered %s", failure.what());
        // A thrown failure with no recorded HRESULT is reported as E_FAIL.
        found = false;
        if (m_lastSearchError == S_OK) m_lastSearchError = E_FAIL;
    }
    // The handle is closed on every path that opened it, including after a throw.
    if (handle != 0) search->CloseSearchHandle(handle);
    LogInfo(tag, "Search Complete. Search %s", found ? "Succeeded" : "Failed");
    return found;
}

// Binds directly to the user object by GUID in the given domain. It stores the password and
// account expiry, as decimal file-time text, in a row keyed by guid exactly as passed, braces
// kept. Returns the first failing HRESULT, and on any failure table is left unchanged.
HRESULT orvUserAuthentication::GetADUserAttributes(std::string const& domain,
                                                   std::string const& guid, AttributeTable& table) {
    char const* const tag = "orvUserAuthentication::GetADUserAttributes";
    reinitializeCom(tag);
    std::string bareGuid = guid;
    // Braces are stripped so that "{...}" and bare GUIDs build the same "<GUID=...>" path.
    if (!bareGuid.empty() && bareGuid.front() == '{') bareGuid.erase(0, 1);
    if (!bareGuid.empty() && bareGuid.back() == '}') bareGuid.pop_back();
    std::string dns = domain;
    // A name such as "CORP" is first turned into a DN, such as "DC=corp,DC=example,DC=test". Every
    // form then becomes DNS text, such as "corp.example.test", which names the server in the path.
    if (dns.find('.') == std::string::npos && dns.find("DC=") == std::string::npos)
        dns = convertNetbiosDNtoDistinguishedDN(dns);
    dns = convertDistinguishedNameToFQDN(dns);
    std::string path = "LDAP://" + dns + "/<GUID=" + bareGuid + ">";
    LogInfo(tag, " Bindpath = %s", path.c_str());
    LogInfo(tag, "calling ADsOpenObject with User Guid (%s)", bareGuid.c_str());
    ComPtr<IADsUser> user;
    HRESULT hr =
        ADsOpenObject(wide(path).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, user);
    LogInfo(tag, " Returned ADsOpenObject hr = %08x, pUser = %08x ", unsigned(hr),
            unsigned(user != nullptr));
    // A bind that reported success yet produced no object is returned as E_FAIL.
    if (!user) {
        LogInfo(tag, "No user object available HR=0x%X", unsigned(hr));
        return hr < 0 ? hr : E_FAIL;
    }
    AttributeRow row;
    DATE date = 0;
    HRESULT got = user->get_PasswordExpirationDate(date);
    hr = convertAndStoreDateAttribute(got, date, row, "userPasswordExpires");
    if (hr < 0) return hr;
    // The reset keeps the account date from inheriting the password date if the getter does not
    // write it.
    date = 0;
    got = user->get_AccountExpirationDate(date);
    hr = convertAndStoreDateAttribute(got, date, row, "accountExpires");
    if (hr < 0) return hr;
    // Assigning replaces any earlier row under the same key.
    table[guid] = std::move(row);
    return S_OK;
}

// Lists every domain DNS root of the forest flagged false, followed by the UPN suffixes stored on
// the Partitions container flagged true. A failed rootDSE bind returns an empty list. A later
// failure returns what was gathered so far.
std::vector<std::pair<std::string, bool>> orvUserAuthentication::getAllUPNSuffixes() {
    char const* const tag = "orvUserAuthentication::getAllUPNSuffixes";
    std::vector<std::pair<std::string, bool>> suffixes;
    reinitializeCom(tag);
    ComPtr<IADs> root;
    if (openRootDse("LDAP://", root) < 0) return suffixes;
    std::string config = readString(root, u"configurationNamingContext");
    // The Partitions container sits under the configuration naming context, for example
    // "CN=Partitions,CN=Configuration,DC=example,DC=test".
    std::string partitions = "CN=Partitions," + config;
    for (std::string const& domain : getDomainsInForest(partitions))
        suffixes.emplace_back(domain, false);
    LogInfo(tag, "Calling  ADsOpenObject ");
    ComPtr<IADs> container;
    HRESULT hr = ADsOpenObject(wide("LDAP://" + partitions).c_str(), nullptr, nullptr,
                               ADS_SECURE_AUTHENTICATION, container);
    if (hr < 0) {
        LogInfo(tag, "Returned ADsOpenObject call Failed hr = %08X\r\n", unsigned(hr));
        return suffixes;
    }
    VARIANT values;
    // GetEx may give an array or a single string. Non-string elements are skipped, and a failed
    // read leaves only the domain entries.
    if (container->GetEx(u"uPNSuffixes", values) >= 0) {
        if (auto const* list = values.array()) {
            for (VARIANT const& v : *list)
                if (auto const* s = v.bstr()) suffixes.emplace_back(narrow(*s), true);
        } else if (auto const* s = values.bstr()) {
            suffixes.emplace_back(narrow(*s), true);
        }
    }
    return suffixes;
}

// Searches the given container over LDAP only, for entries that carry a NETBIOSName, and collects
// the first dnsRoot value of each. A failed or empty search gives an empty list.
std::vector<std::string>
orvUserAuthentication::getDomainsInForest(std::string const& partitionsDn) {
    std::vector<std::string> domains;
    // The search runs on a separate local instance, so its m_lastSearchError stays there.
    orvUserAuthentication auth("NTLM");
    AttributeTable table;
    if (!auth.searchAD(partitionsDn, {"dnsRoot", "nCName"}, "(NETBIOSName=*)", table, true))
        return domains;
    for (auto& [key, row] : table) {
        std::string dnsRoot;
        getAttributeFromRow(row, "dnsRoot", dnsRoot, 0);
        // Rows that yield no dnsRoot text are skipped.
        if (!dnsRoot.empty()) domains.push_back(dnsRoot);
    }
    return domains;
}

// Returns the defaultNamingContext DN that rootDSE reports, or an empty string when the bind or
// the read fails.
std::string orvUserAuthentication::getCurrentLDAPBindingDomain() {
    reinitializeCom("orvUserAuthentication::getCurrentLDAPBindingDomain");
    ComPtr<IADs> root;
    if (openRootDse("LDAP://", root) < 0) return {};
    return readString(root, u"defaultNamingContext");
}

namespace {

// The DN of a directly trusted domain whose NetBIOS name is `name` (any case); empty if none.
std::string trustedDomainDn(std::string const& name) {
    // Only trusts this machine's domain holds directly, in either direction, are listed. A failing
    // call gives an empty result.
    DS_DOMAIN_TRUSTSA* trusts = nullptr;
    ULONG count = 0;
    if (DsEnumerateDomainTrustsA(nullptr, DS_DOMAIN_DIRECT_OUTBOUND | DS_DOMAIN_DIRECT_INBOUND,
                                 &trusts, &count) != 0)
        return {};
    std::string dns;
    // The loop stops at the first match, and the buffer is freed with NetApiBufferFree before the
    // conversion.
    for (ULONG i = 0; i < count && dns.empty(); ++i)
        if (AsciiIEquals(trusts[i].NetbiosDomainName, name)) dns = trusts[i].DnsDomainName;
    NetApiBufferFree(trusts);
    // The DNS name becomes DC= form, for example "child.example.test" becomes
    // "DC=child,DC=example,DC=test".
    return dns.empty() ? std::string() : orvUserAuthentication::convertDomainTextToDistName(dns);
}

} // namespace

// Turns a domain name into its DN. Dotted text is taken as DNS and converted directly. Otherwise
// the name is resolved through IADsNameTranslate, with the direct trusts as a fallback. Any
// failure gives an empty string.
std::string orvUserAuthentication::convertNetbiosDNtoDistinguishedDN(std::string const& name) {
    char const* const tag = "orvUserAuthentication::convertNetbiosDNtoDistinguishedDN";
    if (name.find('.') != std::string::npos) return convertDomainTextToDistName(name);
    LogInfo(tag, "Calling  CoCreateInstance");
    ComPtr<IADsNameTranslate> translate;
    HRESULT hr = CoCreateInstance(CLSID_NameTranslate, translate);
    if (hr < 0) {
        LogInfo(tag, "Returned CoCreateInstance creating CLSID_NameTranslate failed (%08X)",
                unsigned(hr));
        return {};
    }
    // The global catalog is tried first, with an empty name. If that Init fails, the domain given
    // by name itself is used for the lookup.
    hr = translate->Init(ADS_NAME_INITTYPE_GC, u"");
    if (hr < 0) {
        LogInfo(tag, " GC Failed , fallingback to LDAP");
        hr = translate->Init(ADS_NAME_INITTYPE_DOMAIN, wide(name));
        if (hr < 0) {
            LogInfo(tag, "init CLSID_NameTranslate failed (%08X)", unsigned(hr));
            return {};
        }
    }
    LogInfo(tag, "trying to convert = %s", name.c_str());
    // The NT4 form with a trailing backslash and no account, such as "CORP\", names the domain
    // itself, so the RFC 1779 output is the domain's DN.
    hr = translate->Set(ADS_NAME_TYPE_NT4, wide(name + "\\"));
    if (hr < 0) {
        LogInfo(tag, " CLSID_NameTranslate set failed (%08X)", unsigned(hr));
        // The global catalog knows this forest only: a trusted forest's domain is found
        // among the trusts, by its own NetBIOS name.
        return trustedDomainDn(name);
    }
    std::u16string dn;
    if (translate->Get(ADS_NAME_TYPE_1779, dn) < 0) return {};
    std::string out = narrow(dn);
    if (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}
