// OrvMan::verifyUser: the DN of an account name in one domain, the lookup behind getDN.
#include <orvlib/OrvMan.h>

#include "auth/rows_in_domain.h"
#include "core/status_codes.h"
#include "directory/search_failure.h"
#include "directory/text.h"
#include "platform/ads/dnutil.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

// Searches `domain` for the account whose sAMAccountName equals accountName, through an NTLM
// orvUserAuthentication, and keeps only the row that lies in that domain. On success `dn` holds
// its distinguishedName and the status has no error; otherwise the status carries the error and is
// logged.
OrvStatus OrvMan::verifyUser(OrvString const& domain, OrvString const& accountName, OrvString& dn) {
    char const* const tag = "OrvMan::verifyUser";
    OrvThread::InitComEx(tag);
    OrvStatus status;
    dn.empty();
    // An empty account name is refused before any search, with the domain as the error's context.
    if (accountName.length() == 0) {
        status.addError(ORV_ERR_SAM_ACCOUNT_NAME_MISSING,
                        status_text::kSamAccountNameMissingForDomain, domain);
        LogStatus(tag, status, u"Cannot verify user");
        return status;
    }
    std::string filter = "(sAMAccountName=" + ads::EscapeFilterValue(N(accountName)) + ")";
    AttributeTable table;
    orvUserAuthentication auth("NTLM");
    LogInfo(tag, "Calling orvUserAuthentication::searchAD");
    if (!auth.searchAD(N(domain), {"distinguishedName"}, filter, table, false)) {
        // SearchFailed decides whether the failure ends the call; when it does not, the lookup
        // goes on with an emptied table, so no row can match.
        if (SearchFailed(auth, status, "Cannot search for the account in", domain)) {
            LogStatus(tag, status, u"Cannot verify user");
            return status;
        }
        table.clear();
    }

    // The account of this domain, not a namesake of a child domain the search also returns.
    std::string domainDn(N(domain));
    // A domain written without any '=' (such as a DNS name) is converted to DN form so
    // FindRowInDomain can compare it with the rows' DNs; one that already holds '=' is used as it
    // stands.
    if (domainDn.find('=') == std::string::npos)
        domainDn = orvUserAuthentication::convertDomainTextToDistName(domainDn);
    std::string found, key;
    AttributeRow row;
    if (FindRowInDomain(table, domainDn, row, key))
        orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", found, 0);
    // Both cases end here: no row in the domain, and a row without a distinguishedName value.
    if (found.empty()) {
        status.addError(E_FAIL, OrvString(tag), status_text::kUserNotFoundValue);
        LogStatus(tag, status, u"Cannot verify user");
        return status;
    }
    LogInfo(tag, "Returned orvUserAuthentication::searchAD with DN %s", found.c_str());
    // `dn` is set only on this path.
    dn = OrvString(found.c_str());
    return status;
}
