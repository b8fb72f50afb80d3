#pragma once
// Proving a password with the domain's Kerberos KDC, where the directory cannot check an
// NTLM response itself (a real Active Directory reached over LDAP). The realm's KDCs come
// from the Kerberos configuration (KRB5_CONFIG or /etc/krb5.conf).
#include "platform/sspi/sspi.h"

#include <string>

namespace krb {

struct PasswordCheck {
    std::string principal; // user@REALM
    std::string password;
    // When set, the ticket is also checked against this keytab's service key, so a rogue KDC
    // cannot vouch for a password (as SSSD's validation does).
    std::string keytab;
    ~PasswordCheck();
};

// SEC_E_OK, or the result the library expects for the KDC's answer: SEC_E_LOGON_DENIED (wrong
// password, unknown user), SEC_E_ACCOUNT_DISABLED (disabled or locked),
// SEC_E_PASSWORD_EXPIRED, SEC_E_TIME_SKEW, SEC_E_NO_AUTHENTICATING_AUTHORITY (no KDC).
SECURITY_STATUS VerifyPassword(PasswordCheck const& check, std::string* detail = nullptr);

} // namespace krb
