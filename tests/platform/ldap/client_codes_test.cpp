// libldap's own failures reach callers as the codes AD's client gives for them.
#include "platform/ads/ldaperr.h"
#include "platform/ldap/client_codes.h"

#include <gtest/gtest.h>
#include <ldap.h>

namespace ldapdir {
namespace {

// Each row pairs a libldap return code with the dirsvc code that DirsvcCode must give for it, and
// with the value that ads::LdapCodeToHResult must then give. The second value is always reached
// through the first mapping, so both mappings are checked as one chain. LDAP_X_CONNECTING must
// land on the same pair as LDAP_CONNECT_ERROR. The -99 row requires any code without a mapping to
// fall back to the local-error pair.
TEST(ClientCodes, MapToTheResultsAdClientsSee) {
    struct {
        int libldap;
        int dirsvc;
        std::uint32_t hr;
    } const table[] = {
        {LDAP_SUCCESS, dirsvc::LdapSuccess, 0},
        {LDAP_SERVER_DOWN, dirsvc::LdapServerDown, 0x8007203A},
        {LDAP_LOCAL_ERROR, dirsvc::LdapLocalError, 0x8007203B},
        {LDAP_ENCODING_ERROR, dirsvc::LdapEncodingError, 0x8007203C},
        {LDAP_DECODING_ERROR, dirsvc::LdapDecodingError, 0x8007203D},
        {LDAP_TIMEOUT, dirsvc::LdapTimeout, 0x800705B4},
        {LDAP_AUTH_UNKNOWN, dirsvc::LdapAuthUnknown, 0x8007202A},
        {LDAP_FILTER_ERROR, dirsvc::LdapFilterError, 0x8007203E},
        {LDAP_USER_CANCELLED, dirsvc::LdapUserCancelled, 0x800704C7},
        {LDAP_PARAM_ERROR, dirsvc::LdapParamError, 0x80070057},
        {LDAP_NO_MEMORY, dirsvc::LdapNoMemory, 0x80070008},
        {LDAP_CONNECT_ERROR, dirsvc::LdapConnectError, 0x800704C9},
        {LDAP_X_CONNECTING, dirsvc::LdapConnectError, 0x800704C9},
        {LDAP_NOT_SUPPORTED, dirsvc::LdapNotSupported, 0x80070032},
        {LDAP_CONTROL_NOT_FOUND, dirsvc::LdapControlNotFound, 0x80070490},
        {LDAP_NO_RESULTS_RETURNED, dirsvc::LdapNoResultsReturned, 0x80072041},
        {LDAP_MORE_RESULTS_TO_RETURN, dirsvc::LdapMoreResultsToReturn, 0x800700EA},
        {LDAP_CLIENT_LOOP, dirsvc::LdapClientLoop, 0x80072043},
        {LDAP_REFERRAL_LIMIT_EXCEEDED, dirsvc::LdapReferralLimitExceeded, 0x80072044},
        {-99, dirsvc::LdapLocalError, 0x8007203B}, // a code libldap adds later
        // the server's own codes pass unchanged
        {LDAP_SIZELIMIT_EXCEEDED, dirsvc::LdapSizeLimitExceeded, 0x80072023},
        {LDAP_INVALID_CREDENTIALS, dirsvc::LdapInvalidCredentials, 0x8007052E},
    };
    for (auto const& row : table) {
        // The trace carries the libldap code itself, so a failing row is reported by its input
        // value.
        SCOPED_TRACE("libldap code " + std::to_string(row.libldap));
        EXPECT_EQ(DirsvcCode(row.libldap), row.dirsvc);
        // Both sides are compared as unsigned 32-bit values, so rows whose literal has the high
        // bit set match whatever signedness the returned type has.
        EXPECT_EQ(static_cast<std::uint32_t>(ads::LdapCodeToHResult(DirsvcCode(row.libldap))),
                  row.hr);
    }
}

} // namespace
} // namespace ldapdir
