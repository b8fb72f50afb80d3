/*
 * Maps LDAP result codes to Win32 errors and HRESULTs with a linear table lookup, and records
 * failures as the thread's ADSI extended error. RecordResult prefers the Win32 code at the start
 * of the server's diagnostic text and otherwise uses the low 16 bits of the table's HRESULT.
 * RecordFailure records an HRESULT the caller supplies, without using the table. Both widen the
 * text from ANSI and record it under the provider name "LDAP Provider".
 */
#include "platform/ads/ldaperr.h"

#include "platform/ads/adserr.h"
#include "platform/win/adserror.h"
#include "platform/win/codepage.h"

#include <cctype>
#include <cstdlib>

namespace ads {
namespace {
// One table row: an LDAP result code and the Win32 error it maps to.
struct Mapping {
    int ldap;
    DWORD win32;
};
// As the original client maps them (LdapMapErrorToWin32).
constexpr Mapping kTable[] = {
    {dirsvc::LdapSuccess, 0},
    {dirsvc::LdapOperationsError, 8224},              // ERROR_DS_OPERATIONS_ERROR
    {dirsvc::LdapProtocolError, 8225},                // ERROR_DS_PROTOCOL_ERROR
    {dirsvc::LdapTimeLimitExceeded, 8226},            // ERROR_DS_TIMELIMIT_EXCEEDED
    {dirsvc::LdapSizeLimitExceeded, 8227},            // ERROR_DS_SIZELIMIT_EXCEEDED
    {dirsvc::LdapCompareFalse, 8229},                 // ERROR_DS_COMPARE_FALSE
    {dirsvc::LdapCompareTrue, 8230},                  // ERROR_DS_COMPARE_TRUE
    {dirsvc::LdapAuthMethodNotSupported, 8231},       // ERROR_DS_AUTH_METHOD_NOT_SUPPORTED
    {dirsvc::LdapStrongAuthRequired, 8232},           // ERROR_DS_STRONG_AUTH_REQUIRED
    {dirsvc::LdapReferral, 8235},                     // ERROR_DS_REFERRAL
    {dirsvc::LdapAdminLimitExceeded, 8228},           // ERROR_DS_ADMIN_LIMIT_EXCEEDED
    {dirsvc::LdapUnavailableCriticalExtension, 8236}, // ERROR_DS_UNAVAILABLE_CRIT_EXTENSION
    {dirsvc::LdapConfidentialityRequired, 8237},      // ERROR_DS_CONFIDENTIALITY_REQUIRED
    {dirsvc::LdapSaslBindInProgress, 8235},
    {dirsvc::LdapNoSuchAttribute, 8202},             // ERROR_DS_NO_ATTRIBUTE_OR_VALUE
    {dirsvc::LdapUndefinedAttributeType, 8204},      // ERROR_DS_ATTRIBUTE_TYPE_UNDEFINED
    {dirsvc::LdapInappropriateMatching, 8238},       // ERROR_DS_INAPPROPRIATE_MATCHING
    {dirsvc::LdapConstraintViolation, 8239},         // ERROR_DS_CONSTRAINT_VIOLATION
    {dirsvc::LdapAttributeOrValueExists, 8205},      // ERROR_DS_ATTRIBUTE_OR_VALUE_EXISTS
    {dirsvc::LdapInvalidAttributeSyntax, 8203},      // ERROR_DS_INVALID_ATTRIBUTE_SYNTAX
    {dirsvc::LdapNoSuchObject, 8240},                // ERROR_DS_NO_SUCH_OBJECT
    {dirsvc::LdapAliasProblem, 8241},                // ERROR_DS_ALIAS_PROBLEM
    {dirsvc::LdapInvalidDnSyntax, 8242},             // ERROR_DS_INVALID_DN_SYNTAX
    {dirsvc::LdapIsLeaf, 8243},                      // ERROR_DS_IS_LEAF
    {dirsvc::LdapAliasDerefProblem, 8244},           // ERROR_DS_ALIAS_DEREF_PROBLEM
    {dirsvc::LdapInappropriateAuthentication, 8233}, // ERROR_DS_INAPPROPRIATE_AUTH
    {dirsvc::LdapInvalidCredentials, 1326},          // ERROR_LOGON_FAILURE
    {dirsvc::LdapInsufficientAccessRights, 5},       // ERROR_ACCESS_DENIED
    {dirsvc::LdapBusy, 8206},                        // ERROR_DS_BUSY
    {dirsvc::LdapUnavailable, 8207},                 // ERROR_DS_UNAVAILABLE
    {dirsvc::LdapUnwillingToPerform, 8245},          // ERROR_DS_UNWILLING_TO_PERFORM
    {dirsvc::LdapLoopDetect, 8246},                  // ERROR_DS_LOOP_DETECT
    {dirsvc::LdapNamingViolation, 8247},             // ERROR_DS_NAMING_VIOLATION
    {dirsvc::LdapObjectClassViolation, 8212},        // ERROR_DS_OBJ_CLASS_VIOLATION
    {dirsvc::LdapNotAllowedOnNonLeaf, 8213},         // ERROR_DS_CANT_ON_NON_LEAF
    {dirsvc::LdapNotAllowedOnRdn, 8214},             // ERROR_DS_CANT_ON_RDN
    {dirsvc::LdapEntryAlreadyExists, 5010},          // ERROR_OBJECT_ALREADY_EXISTS
    {dirsvc::LdapObjectClassModsProhibited, 8215},   // ERROR_DS_CANT_MOD_OBJ_CLASS
    {dirsvc::LdapAffectsMultipleDsas, 8248},         // ERROR_DS_AFFECTS_MULTIPLE_DSAS
    {dirsvc::LdapOther, 8341},                       // ERROR_DS_GENERIC_ERROR
    {dirsvc::LdapServerDown, 8250},                  // ERROR_DS_SERVER_DOWN
    {dirsvc::LdapLocalError, 8251},                  // ERROR_DS_LOCAL_ERROR
    {dirsvc::LdapEncodingError, 8252},               // ERROR_DS_ENCODING_ERROR
    {dirsvc::LdapDecodingError, 8253},               // ERROR_DS_DECODING_ERROR
    {dirsvc::LdapTimeout, 1460},                     // ERROR_TIMEOUT
    {dirsvc::LdapAuthUnknown, 8234},                 // ERROR_DS_AUTH_UNKNOWN
    {dirsvc::LdapFilterError, 8254},                 // ERROR_DS_FILTER_UNKNOWN
    {dirsvc::LdapUserCancelled, 1223},               // ERROR_CANCELLED
    {dirsvc::LdapParamError, 87},                    // ERROR_INVALID_PARAMETER
    {dirsvc::LdapNoMemory, 8},                       // ERROR_NOT_ENOUGH_MEMORY
    {dirsvc::LdapConnectError, 1225},                // ERROR_CONNECTION_REFUSED
    {dirsvc::LdapNotSupported, 50},                  // ERROR_NOT_SUPPORTED
    {dirsvc::LdapControlNotFound, 1168},             // ERROR_NOT_FOUND
    {dirsvc::LdapNoResultsReturned, 8257},           // ERROR_DS_NO_RESULTS_RETURNED
    {dirsvc::LdapMoreResultsToReturn, 234},          // ERROR_MORE_DATA
    {dirsvc::LdapClientLoop, 8259},                  // ERROR_DS_CLIENT_LOOP
    {dirsvc::LdapReferralLimitExceeded, 8260},       // ERROR_DS_REFERRAL_LIMIT_EXCEEDED
};

// AD's diagnostics start with the Win32 code in eight hex digits: "00002030: ...".
DWORD diagnosticCode(std::string const& text) {
    // Text needs at least eight characters followed by ':' at index 8; "00002030: text" qualifies,
    // while "2030: text" returns 0.
    if (text.size() < 9 || text[8] != ':') return 0;
    // The cast to unsigned char keeps isxdigit defined for negative char values, and requiring
    // eight hex digits means strtoul parses exactly them.
    for (int i = 0; i < 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return 0;
    // "00002030" parses as 0x2030 = 8240; a prefix of "00000000:" yields 0, which the caller
    // treats the same as no code.
    return static_cast<DWORD>(std::strtoul(text.substr(0, 8).c_str(), nullptr, 16));
}
} // namespace

DWORD LdapCodeToWin32(int ldapCode) {
    // Linear scan in which the first matching row wins; codes missing from the table fall through.
    for (Mapping const& m : kTable)
        if (m.ldap == ldapCode) return m.win32;
    // 0xFFFFFFFF marks an unknown code and matches no value in the table.
    return 0xFFFFFFFFu;
}

HRESULT LdapCodeToHResult(int ldapCode) {
    DWORD w = LdapCodeToWin32(ldapCode);
    if (w == 0xFFFFFFFFu) return E_FAIL;
    // Zero becomes S_OK and anything else is wrapped, so 5 becomes 0x80070005.
    return w == 0 ? S_OK : HRESULT_FROM_WIN32(w);
}

HRESULT RecordResult(dirsvc::Result const& r) {
    HRESULT hr = LdapCodeToHResult(r.code);
    // Success is not recorded, so the thread's previous extended error is left in place.
    if (r.ok()) return hr;
    DWORD code = diagnosticCode(r.diagnostic);
    // The low 16 bits of a wrapped HRESULT give back the Win32 code (0x80070005 gives 5); for an
    // unknown code, E_FAIL 0x80004005 gives 0x4005.
    if (code == 0) code = static_cast<DWORD>(hr) & 0xFFFFu;
    std::u16string text = AnsiToWide(r.diagnostic);
    ADsSetLastError(code, text.c_str(), u"LDAP Provider");
    return hr;
}

HRESULT RecordFailure(HRESULT hr, std::string const& text) {
    std::u16string wide = AnsiToWide(text);
    // Unlike RecordResult, the whole HRESULT is recorded as the code.
    ADsSetLastError(static_cast<DWORD>(hr), wide.c_str(), u"LDAP Provider");
    return hr;
}

} // namespace ads
