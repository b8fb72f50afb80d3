#pragma once
// Proving a password with the domain's Kerberos KDC, where the directory cannot check an
// NTLM response itself (a real Active Directory reached over LDAP). The realm's KDCs come
// from `config` when given, then from krb5's own configuration (KRB5_CONFIG or
// /etc/krb5.conf).
#include "platform/sspi/sspi.h"

#include <string>

namespace krb {

struct PasswordCheck {
    std::string principal; // user@REALM
    std::string password;
    // The ticket is also checked against this keytab's key for `servicePrincipal`, so a
    // rogue KDC cannot vouch for a password. Without a keytab the check is refused before the
    // KDC is asked, unless unverified answers are explicitly allowed.
    std::string keytab;
    std::string servicePrincipal; // host/fqdn@REALM
    bool allowUnverified = false;
    std::string config; // a Kerberos configuration file read before krb5's own
    ~PasswordCheck();
};

// SEC_E_OK, or the result the library expects for the KDC's answer: SEC_E_LOGON_DENIED (wrong
// password, unknown user), SEC_E_ACCOUNT_DISABLED (disabled or locked),
// SEC_E_PASSWORD_EXPIRED, SEC_E_TIME_SKEW, SEC_E_NO_AUTHENTICATING_AUTHORITY (no KDC known
// or none answered, or no keytab to check its answer with).
SECURITY_STATUS VerifyPassword(PasswordCheck const& check, std::string* detail = nullptr);

} // namespace krb
