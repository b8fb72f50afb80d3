// The DN of an account name in a domain of the forest or an externally trusted one.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "runtime/log.h"

namespace {

// The DN of the listed domain named by DNS name or DN, or empty.
OrvString listedDomain(OrvRecordA const& list, OrvString const& domain) {
    for (unsigned i = 0; i < list.entries(); ++i) {
        OrvRecord const& r = list.index(i);
        if (r.getKeyString().icompare(domain) || r.getValueString().icompare(domain))
            return r.getValueString();
    }
    return OrvString();
}

} // namespace

OrvStatus OrvMan::getDN(OrvString const& accountName, OrvString const& domain, OrvString& dn) {
    char const* const tag = "OrvMan::getDN";
    OrvStatus status;
    if (accountName.length() == 0) {
        status.addError(ORV_ERR_SAM_ACCOUNT_NAME_MISSING, status_text::kEmptySamAccountName,
                        accountName);
        return status;
    }
    OrvString domainDn;
    if (domain.length() == 0) {
        LogInfo(tag, "Find Current domains");
        OrvRecord current;
        status = findCurrentDomain(current);
        if (status.isError()) return status;
        domainDn = current.getValueString();
    } else {
        OrvRecordA forest, trusts;
        // A list that could not be read may hold the domain: that is a failure, not "no
        // such domain".
        OrvStatus unread, listed = findForestDomains(OrvString(), forest);
        if (listed.isOK())
            domainDn = listedDomain(forest, domain);
        else
            unread += listed;
        if (domainDn.length() == 0) {
            listed = findExternalTrustedDomains(OrvString(), trusts);
            if (listed.isOK())
                domainDn = listedDomain(trusts, domain);
            else
                unread += listed;
        }
        if (domainDn.length() == 0 && unread.isError()) return unread;
        if (domainDn.length() == 0) {
            LogInfo(tag, "Cannot find  domain %s in Forest  as well as in  External Trust",
                    N(domain));
            status.addError(ORV_ERR_DOMAIN_NOT_FOUND, status_text::kNoDomainFound, domain);
            return status;
        }
    }
    return verifyUser(domainDn, accountName, dn);
}
