// OrvMan::searchForUser and verifyUser2: a user named by principal name, down-level name or
// object GUID, found through the authentication service into an attribute table together
// with the user's expiry dates.
#include <orvlib/OrvMan.h>

#include "auth/rows_in_domain.h"
#include "core/status_codes.h"
#include "directory/search_failure.h"
#include "directory/text.h"
#include "platform/win/ascii.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <cstdio>

namespace {

// Used when a caught failure has an empty what() text, so the status and the table get a non-empty
// message.
constexpr char kNoCause[] = "Error encoutered but no cause reported";

// Removes at most one leading "{" and one trailing "}", each on its own: "{abc}" and "{abc" both
// give "abc", and "" stays "".
std::string StripBraces(std::string text) {
    if (!text.empty() && text.front() == '{') text.erase(0, 1);
    if (!text.empty() && text.back() == '}') text.pop_back();
    return text;
}

// The DNS name of the domain a name's domain part names (NetBIOS or DNS), checked against
// the forest's UPN suffixes; an alternate suffix searches the domain of the current binding.
std::string SearchDomain(std::string const& working) {
    char const* const tag = "OrvMan::searchForUser";
    std::string dns = working;
    // A domain part without a dot is taken as a NetBIOS name and mapped through its DN to a DNS
    // name. An empty mapping, or a result still without a dot, goes to "Invalid domain name".
    if (dns.find('.') == std::string::npos) {
        std::string dn = orvUserAuthentication::convertNetbiosDNtoDistinguishedDN(working);
        dns =
            dn.empty() ? std::string() : orvUserAuthentication::convertDistinguishedNameToFQDN(dn);
        if (dns.empty() || dns.find('.') == std::string::npos)
            orvUserAuthentication::buildErrorMsgAndThrow("Invalid domain name");
    }
    // Suffixes compare case-insensitively in ASCII, and the first match decides. An alternate
    // suffix is not a domain of its own, so the binding's domain is searched instead.
    dns = AsciiLowerCopy(dns);
    for (auto const& [suffix, alternate] : orvUserAuthentication::getAllUPNSuffixes()) {
        if (AsciiLowerCopy(suffix) != dns) continue;
        if (alternate) {
            LogInfo(tag, "we were given and alt UPN so look up the root domain");
            dns = orvUserAuthentication::convertDistinguishedNameToFQDN(
                orvUserAuthentication::getCurrentLDAPBindingDomain());
        }
        return dns;
    }
    LogInfo(tag, "Returned  orvUserAuthentication::getAllUPNSuffixes() with No Match  found %s",
            dns.c_str());
    orvUserAuthentication::buildErrorMsgAndThrow("Invalid UPN suffix");
    return {};
}

} // namespace

OrvStatus OrvMan::searchForUser(OrvString const& upn, OrvString const& downLevel,
                                OrvString const& guid, AttributeTable& table, std::string& key) {
    char const* const tag = "OrvMan::searchForUser";
    OrvThread::InitComEx(tag);
    OrvStatus status;
    try {
        std::string upnText(N(upn)), downLevelText(N(downLevel)), guidText(N(guid));
        // Only 32-character text is taken as GUID octets and converted; other lengths pass through
        // unchanged.
        if (guidText.size() == 32)
            guidText = orvUserAuthentication::convertOctetToGuid(guidText, false);
        if (upnText.empty() && downLevelText.empty() && guidText.empty())
            orvUserAuthentication::buildErrorMsgAndThrow("Missing Arguments");

        // The code reads the second element as the working domain and the third as the LDAP
        // filter, so the query must hold at least three; the first is not used here.
        std::vector<std::string> query = generateAccountNameQuery(upnText, downLevelText, guidText);
        std::string const& working = query[1];
        std::string const& filter = query[2];
        LogInfo(tag, "Returend generateAccountNameQuery with workingDomainName %s",
                working.c_str());
        // Only a GUID may search without a working domain.
        if (working.empty() && guidText.empty())
            orvUserAuthentication::buildErrorMsgAndThrow("Incorrect Arguments");

        std::string domain = working.empty() ? std::string() : SearchDomain(working);
        // The bind target is the DNS domain when there is one, else "<GUID=...>" with the braces
        // removed. When both are missing it is empty and goes to the error below.
        std::string bindName = !domain.empty()     ? domain
                               : !guidText.empty() ? "<GUID=" + StripBraces(guidText) + ">"
                                                   : std::string();
        if (bindName.empty()) {
            LogInfo(tag, "workingBindName is empty");
            orvUserAuthentication::buildErrorMsgAndThrow(
                "Missing domain name or user Object GUID. Unable able to bind to AD Object");
        }

        orvUserAuthentication auth("NTLM");
        if (!auth.searchAD(bindName,
                           {"sAMAccountName", "distinguishedName", "userPrincipalName", "givenName",
                            "sn", "description", "objectGUID", "memberOf", "accountExpires",
                            "isDeleted"},
                           filter, table, false)) {
            // Only a search that ran and matched nothing says the user is not there.
            HRESULT hr = auth.getLastSearchError();
            // Any other failure is reported with its code as eight hex digits followed by the
            // error's text.
            if (!SearchFoundNothing(hr)) {
                char message[64];
                std::snprintf(message, sizeof message,
                              "User lookup failed (0x%08X): ", static_cast<unsigned>(hr));
                orvUserAuthentication::buildErrorMsgAndThrow(message +
                                                             std::string(N(ErrorText(hr))));
            }
            orvUserAuthentication::buildErrorMsgAndThrow("User Not Found");
        }

        AttributeRow row;
        std::string rowKey;
        bool picked = false;
        // The row is picked in the same order of precedence as the arguments: principal name, then
        // down-level name, then GUID.
        if (!upnText.empty()) {
            picked = orvUserAuthentication::findRowbyAttribute(table, "userPrincipalName", upnText,
                                                               row, rowKey);
        } else if (!downLevelText.empty()) {
            // The row of the domain named, not a namesake of a child domain.
            std::string searchedDn = orvUserAuthentication::convertDomainTextToDistName(domain);
            picked = FindRowInDomain(table, searchedDn, row, rowKey);
            std::string rowDn;
            orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", rowDn, 0);
            LogInfo(tag, "userDomainDN = %s AND Search DomainNameDN = %s", rowDn.c_str(),
                    searchedDn.c_str());
        } else {
            picked = orvUserAuthentication::findRowbyObjectGUID(table, StripBraces(guidText), row,
                                                                rowKey);
        }
        std::string userGuid;
        // A missing row and a row without objectGUID both end as "User Not Found". key is set only
        // after this, so earlier errors are recorded under the key the caller passed.
        if (picked) orvUserAuthentication::getAttributeFromRow(row, "objectGUID", userGuid, 0);
        if (userGuid.empty()) orvUserAuthentication::buildErrorMsgAndThrow("User Not Found");
        key = userGuid;

        // A GUID alone names no domain: the user's own, from its DN, is where its dates are.
        if (domain.empty()) {
            std::string dn;
            orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", dn, 0);
            domain = orvUserAuthentication::convertDistinguishedNameToFQDN(dn);
        }
        AttributeTable dates;
        // The dates come from a second lookup by GUID in the user's domain. A negative HRESULT or
        // an empty result goes to the error below.
        HRESULT hr = auth.GetADUserAttributes(domain, userGuid, dates);
        if (hr < 0 || dates.empty()) {
            char message[96];
            std::snprintf(message, sizeof message, "User object %s Not reachable",
                          userGuid.c_str());
            orvUserAuthentication::buildErrorMsgAndThrow(message);
        }
        // Only the first entry of dates is kept; it replaces whatever row the table already held
        // under the user's GUID.
        table[userGuid] = dates.begin()->second;
    } catch (OrvAuthFailure const& failure) {
        std::string message = *failure.what() ? failure.what() : kNoCause;
        status.addError(ORV_ERR_USER_LOOKUP, OrvString(tag), OrvString(message.c_str()));
        // The message also lands in the table under key, which holds the user's GUID only when the
        // failure came at the dates step.
        addErrorToResultsInPlace(table, key, message);
        LogStatus(tag, status, u"Cannot find user");
    }
    return status;
}

OrvStatus OrvMan::verifyUser2(OrvString const& user, OrvString const& domain,
                              AttributeTable& table) {
    char const* const tag = "OrvMan::verifyUser2";
    OrvStatus status;
    std::string key;
    try {
        std::string name(N(user));
        if (name.empty())
            orvUserAuthentication::buildErrorMsgAndThrow("Invalid Arguments, Missing user name.");
        OrvString upn, downLevel;
        // The form is picked by separator. For a bare name, the domain text up to its first dot
        // becomes the down-level prefix: "corp.example.com" and "acct" give "corp\acct". A domain
        // with no dot is used whole.
        if (name.find('@') != std::string::npos) {
            LogInfo(tag, " working with UPN");
            upn = user;
        } else if (name.find('\\') != std::string::npos) {
            LogInfo(tag, " working with SAM");
            downLevel = user;
        } else {
            LogInfo(tag, " working with SAM");
            std::string domainText(N(domain));
            downLevel =
                OrvString((domainText.substr(0, domainText.find('.')) + "\\" + name).c_str());
        }
        status = searchForUser(upn, downLevel, OrvString(), table, key);
        // verifyAccount runs only after a successful search, with key by then set to the user's
        // GUID.
        if (status.isOK()) status = verifyAccount(key, table);
    } catch (OrvAuthFailure const& failure) {
        // searchForUser handles its own failures, so this handler catches failures raised in this
        // function, such as the empty name, with key still empty.
        std::string message = *failure.what() ? failure.what() : kNoCause;
        status.addError(ORV_ERR_USER_LOOKUP, OrvString(tag), OrvString(message.c_str()));
        addErrorToResultsInPlace(table, key, message);
    }
    return status;
}
