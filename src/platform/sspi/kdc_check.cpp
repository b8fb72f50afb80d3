/*
 * Checks a password by requesting initial credentials from the Kerberos KDC and, when a keytab is
 * given, by verifying the returned ticket against that keytab's key. VerifyPassword builds its
 * context through initContext and keeps every krb5 object in a Session, so one destructor frees
 * them on any return. mapKdcAnswer turns krb5 error codes into SSPI results. PasswordCheck's
 * destructor zeroes the password before the string releases its memory.
 */
#include "platform/sspi/kdc_check.h"

#include <krb5/krb5.h>
#include <profile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace krb {

namespace {

// Only errors that speak to the credentials become logon results. Network and realm failures
// become SEC_E_NO_AUTHENTICATING_AUTHORITY, so they are not mistaken for a wrong password.
SECURITY_STATUS mapKdcAnswer(krb5_error_code code) {
    switch (code) {
    case 0:
        return SEC_E_OK;
    case KRB5KDC_ERR_PREAUTH_FAILED:
    case KRB5KRB_AP_ERR_BAD_INTEGRITY:
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
    case KRB5_PRINC_NOMATCH:
        return SEC_E_LOGON_DENIED;
    case KRB5KDC_ERR_CLIENT_REVOKED:
    case KRB5KDC_ERR_NAME_EXP:
        return SEC_E_ACCOUNT_DISABLED;
    case KRB5KDC_ERR_KEY_EXP:
        return SEC_E_PASSWORD_EXPIRED;
    case KRB5KRB_AP_ERR_SKEW:
        return SEC_E_TIME_SKEW;
    case KRB5_KDC_UNREACH:
    case KRB5_REALM_UNKNOWN:
    case KRB5_REALM_CANT_RESOLVE:
        return SEC_E_NO_AUTHENTICATING_AUTHORITY;
    default:
        // A system error (a socket's errno) says nothing about the password either.
        return code > 0 && code < 4096 ? SEC_E_NO_AUTHENTICATING_AUTHORITY : SEC_E_LOGON_DENIED;
    }
}

// A context that reads `config` first, then krb5's own files (KRB5_CONFIG, a list separated
// by ":", else /etc/krb5.conf); files that are absent are passed over.
krb5_error_code initContext(std::string const& config, krb5_context* ctx) {
    // With no extra file, krb5's default file lookup is used unchanged.
    if (config.empty()) return krb5_init_context(ctx);
    char const* own = std::getenv("KRB5_CONFIG");
    std::vector<std::string> paths{config};
    std::string rest = own ? own : "/etc/krb5.conf";
    // Splits on ':' and keeps only nonempty pieces, so "a::b" gives a and b. start may equal
    // rest.size(), so a trailing piece is still read, and the loop ends once end reaches
    // rest.size().
    for (size_t start = 0, end; start <= rest.size(); start = end + 1) {
        end = std::min(rest.find(':', start), rest.size());
        if (end > start) paths.push_back(rest.substr(start, end - start));
    }
    std::vector<char const*> files;
    for (std::string const& p : paths)
        files.push_back(p.c_str());
    // profile_init takes a null-terminated array. The pointers stay valid because paths outlives
    // the call.
    files.push_back(nullptr);
    profile_t profile = nullptr;
    // A profile failure returns as a krb5 code, which VerifyPassword reports as
    // SEC_E_INTERNAL_ERROR.
    if (long code = profile_init(files.data(), &profile); code != 0)
        return static_cast<krb5_error_code>(code);
    krb5_error_code code = krb5_init_context_profile(profile, 0, ctx);
    // The local profile reference is released whether or not context creation succeeded.
    profile_release(profile);
    return code;
}

// Frees what a check allocated, on every path.
struct Session {
    krb5_context ctx = nullptr;
    krb5_principal client = nullptr;
    krb5_get_init_creds_opt* options = nullptr;
    krb5_creds creds{};
    bool haveCreds = false;
    krb5_keytab keytab = nullptr;
    krb5_principal server = nullptr;

    // Nothing else is allocated without a context, so a failed initContext leaves nothing to free.
    // The context is freed last because the other frees need it.
    ~Session() {
        if (!ctx) return;
        if (server) krb5_free_principal(ctx, server);
        if (keytab) krb5_kt_close(ctx, keytab);
        // haveCreds guards creds because they hold contents only after
        // krb5_get_init_creds_password succeeds.
        if (haveCreds) krb5_free_cred_contents(ctx, &creds);
        if (options) krb5_get_init_creds_opt_free(ctx, options);
        if (client) krb5_free_principal(ctx, client);
        krb5_free_context(ctx);
    }
};

} // namespace

PasswordCheck::~PasswordCheck() {
    // The stores go through volatile so they are not dropped as dead writes just before
    // destruction.
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i)
        p[i] = 0;
}

SECURITY_STATUS VerifyPassword(PasswordCheck const& check, std::string* detail) {
    // An answer nobody can check proves nothing: the password is not even sent.
    if (check.keytab.empty() && !check.allowUnverified) {
        if (detail) *detail = "no machine keytab to verify the KDC's answer with";
        return SEC_E_NO_AUTHENTICATING_AUTHORITY;
    }
    Session s;
    krb5_error_code code = initContext(check.config, &s.ctx);
    if (code != 0) {
        if (detail) *detail = "cannot read the Kerberos configuration";
        // A configuration failure is an internal error, not an answer from any KDC.
        return SEC_E_INTERNAL_ERROR;
    }
    // When detail is asked for, fills it with krb5's message for c, then returns the mapped
    // status.
    auto fail = [&](krb5_error_code c) {
        if (detail) {
            char const* text = krb5_get_error_message(s.ctx, c);
            *detail = text ? text : "";
            krb5_free_error_message(s.ctx, text);
        }
        return mapKdcAnswer(c);
    };
    if ((code = krb5_parse_name(s.ctx, check.principal.c_str(), &s.client)) != 0) return fail(code);
    if ((code = krb5_get_init_creds_opt_alloc(s.ctx, &s.options)) != 0) return fail(code);
    // Only a yes or no is wanted: no prompts, no password change, nothing cached.
    krb5_get_init_creds_opt_set_forwardable(s.options, 0);
    krb5_get_init_creds_opt_set_proxiable(s.options, 0);
    krb5_get_init_creds_opt_set_change_password_prompt(s.options, 0);
    // A null prompter and data, a start time of zero and a null service name request the krbtgt
    // ticket with no interaction.
    code = krb5_get_init_creds_password(s.ctx, &s.creds, s.client, check.password.c_str(), nullptr,
                                        nullptr, 0, nullptr, s.options);
    if (code != 0) return fail(code);
    // Set only after success, so the destructor frees creds only when they were filled.
    s.haveCreds = true;
    if (!check.keytab.empty()) {
        if ((code = krb5_kt_resolve(s.ctx, check.keytab.c_str(), &s.keytab)) != 0)
            return fail(code);
        // Without a service principal, s.server stays null and krb5 chooses its default host
        // principal.
        if (!check.servicePrincipal.empty() &&
            (code = krb5_parse_name(s.ctx, check.servicePrincipal.c_str(), &s.server)) != 0)
            return fail(code);
        krb5_verify_init_creds_opt verify;
        krb5_verify_init_creds_opt_init(&verify);
        // ap_req_nofail makes a ticket that cannot be checked against the keytab fail instead of
        // pass.
        krb5_verify_init_creds_opt_set_ap_req_nofail(&verify, 1);
        if ((code = krb5_verify_init_creds(s.ctx, &s.creds, s.server, s.keytab, nullptr,
                                           &verify)) != 0)
            return fail(code);
    }
    // Reached with a keytab only after the ticket has been verified, or without one only when
    // allowUnverified is set.
    return SEC_E_OK;
}

} // namespace krb
