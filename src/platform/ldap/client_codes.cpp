/*
 * Maps libldap's own client-side result codes, which are negative, to the numbers the server
 * interface uses, so callers get one code whatever the server. Each known client code has its own
 * target, and any unknown negative code becomes a local error. For example, LDAP_TIMEOUT becomes
 * dirsvc::LdapTimeout, and an unlisted negative code becomes dirsvc::LdapLocalError.
 */
#include "platform/ldap/client_codes.h"

#include "platform/dirsvc/ldap_result.h"

#include <ldap.h>

namespace ldapdir {

int DirsvcCode(int rc) {
    switch (rc) {
    case LDAP_SERVER_DOWN:
        return dirsvc::LdapServerDown;
    case LDAP_LOCAL_ERROR:
        return dirsvc::LdapLocalError;
    case LDAP_ENCODING_ERROR:
        return dirsvc::LdapEncodingError;
    case LDAP_DECODING_ERROR:
        return dirsvc::LdapDecodingError;
    case LDAP_TIMEOUT:
        return dirsvc::LdapTimeout;
    case LDAP_AUTH_UNKNOWN:
        return dirsvc::LdapAuthUnknown;
    case LDAP_FILTER_ERROR:
        return dirsvc::LdapFilterError;
    case LDAP_USER_CANCELLED:
        return dirsvc::LdapUserCancelled;
    case LDAP_PARAM_ERROR:
        return dirsvc::LdapParamError;
    case LDAP_NO_MEMORY:
        return dirsvc::LdapNoMemory;
    case LDAP_CONNECT_ERROR:
    case LDAP_X_CONNECTING: // a connect left half done is a connect that failed
        return dirsvc::LdapConnectError;
    case LDAP_NOT_SUPPORTED:
        return dirsvc::LdapNotSupported;
    case LDAP_CONTROL_NOT_FOUND:
        return dirsvc::LdapControlNotFound;
    case LDAP_NO_RESULTS_RETURNED:
        return dirsvc::LdapNoResultsReturned;
    case LDAP_MORE_RESULTS_TO_RETURN:
        return dirsvc::LdapMoreResultsToReturn;
    case LDAP_CLIENT_LOOP:
        return dirsvc::LdapClientLoop;
    case LDAP_REFERRAL_LIMIT_EXCEEDED:
        return dirsvc::LdapReferralLimitExceeded;
    // Zero and positive codes are the server's own result codes and pass through as they are, so a
    // server result of 32 stays 32.
    default:
        // Any other negative code is a client-side failure libldap added later.
        return rc < 0 ? dirsvc::LdapLocalError : rc;
    }
}

} // namespace ldapdir
