#include "directory/account_dn.h"

#include <orvlib/orvUserAuthentication.h>

#include "auth/rows_in_domain.h"
#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/ads/dnutil.h"
#include "runtime/orv_thread.h"

OrvStatus LookupAccountDn(OrvString const& domainDn, OrvString const& accountName, OrvString& dn) {
    OrvThread::InitComEx("OrvMan::getDN");
    OrvStatus status;
    std::string filter = "(sAMAccountName=" + ads::EscapeFilterValue(N(accountName)) + ")";
    AttributeTable rows;
    try {
        orvUserAuthentication auth("NTLM");
        if (!auth.searchAD(N(domainDn), {"distinguishedName"}, filter, rows, false)) rows.clear();
    } catch (OrvAuthFailure const& failure) {
        status.addError(ORV_ERR_USER_LOOKUP, "OrvMan::getDN", failure.what());
        return status;
    }
    // The account of this domain, not a namesake of a child domain the search also returns.
    std::string text, key;
    AttributeRow row;
    if (FindRowInDomain(rows, N(domainDn), row, key))
        orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", text, 0);
    if (text.empty()) {
        status.addError(ORV_ERR_NOT_FOUND, status_text::kUserNotFound, accountName);
        return status;
    }
    dn = OrvString(text.c_str());
    return status;
}
