/*
 * Builds the LDAP error results the embedded server returns, each an LDAP result code paired with
 * diagnostic text in the layout a domain controller uses. Also formats FILETIME values as
 * GeneralizedTime strings. noSuchObject also looks up the nearest stored object along the DN and
 * reports it as the matched name.
 */
#include "platform/dirsvc/dn.h"
#include "platform/embedded/ops.h"

namespace embedded::ops {

using dirsvc::Result;

// Tries dnKey with i from 1 up to the RDN count and keeps the first stored object found; a DN that
// does not parse, or no hit, leaves `best` empty.
Result noSuchObject(Store const& store, std::string_view dn) {
    std::string best;
    if (auto rdns = dirsvc::parseDn(dn)) {
        for (size_t i = 1; i <= rdns->size(); ++i) {
            if (Object const* o = store.byKey(dirsvc::dnKey(*rdns, i))) {
                best = o->dn;
                break;
            }
        }
    }
    // The best match goes both into the text and into the result as its third argument.
    return Result::error(dirsvc::LdapNoSuchObject,
                         "0000208D: NameErr: DSID-03100241, problem 2001 (NO_OBJECT), data 0, "
                         "best match of:\n\t'" +
                             best + "'\n",
                         best);
}

Result invalidDn(std::string_view dn) {
    return Result::error(dirsvc::LdapInvalidDnSyntax,
                         "00002081: NameErr: DSID-03050F42, problem 2003 (BAD_NAME), data 8350, "
                         "best match of:\n\t'" +
                             std::string(dn) + "'\n");
}

Result entryExists() {
    return Result::error(dirsvc::LdapEntryAlreadyExists,
                         "00000524: UpdErr: DSID-031A11E2, problem 6005 (ENTRY_EXISTS), data 0\n");
}

// The reason is appended in parentheses only when given, e.g. why "no parent" ends the text with "
// (no parent)\n"; the caller supplies the leading code.
Result unwilling(char const* code, std::string_view why) {
    return Result::error(dirsvc::LdapUnwillingToPerform,
                         std::string(code) +
                             ": SvcErr: DSID-031A1236, problem 5003 (WILL_NOT_PERFORM), data 0" +
                             (why.empty() ? "" : " (" + std::string(why) + ")") + "\n");
}

// The caller's code appears twice: as the message prefix and again in the single problem entry,
// with the attribute name at the end.
Result constraint(char const* code, std::string_view attribute) {
    return Result::error(dirsvc::LdapConstraintViolation,
                         std::string(code) + ": AtrErr: DSID-03152D2C, #1:\n\t0: " + code +
                             ": DSID-03152D2C, problem 1005 (CONSTRAINT_ATT_TYPE), data 0, Att (" +
                             std::string(attribute) + ")\n");
}

Result accessDenied() {
    return Result::error(dirsvc::LdapInsufficientAccessRights,
                         "00002098: SecErr: DSID-03150F94, problem 4003 (INSUFF_ACCESS_RIGHTS), "
                         "data 0\n");
}

// An unbound caller gets an operations error, not an access error.
Result unauthenticated() {
    return Result::error(dirsvc::LdapOperationsError,
                         "000004DC: LdapErr: DSID-0C090A4C, comment: In order to perform this "
                         "operation a successful bind must be completed on the connection., data "
                         "0, v4563");
}

// This text and badSyntax's are identical; only the result code tells them apart.
Result undefinedAttribute(std::string_view name) {
    return Result::error(dirsvc::LdapUndefinedAttributeType,
                         "00000057: LdapErr: DSID-0C090D8A, comment: Error in attribute "
                         "conversion operation, data 0, v4563 (" +
                             std::string(name) + ")");
}

Result badSyntax(std::string_view name) {
    return Result::error(dirsvc::LdapInvalidAttributeSyntax,
                         "00000057: LdapErr: DSID-0C090D8A, comment: Error in attribute "
                         "conversion operation, data 0, v4563 (" +
                             std::string(name) + ")");
}

Result commitFailed(std::string const& error) {
    return Result::error(dirsvc::LdapOther,
                         "00002024: SvcErr: DSID-031A1236, problem 5012 (DIR_ERROR), data 0 (" +
                             error + ")\n");
}

// FILETIME counts 100-ns ticks since 1601: dividing by 10^7 gives seconds, and the subtraction
// moves them to the Unix epoch, e.g. 116444736000000000 gives 0 and then "19700101000000.0Z".
std::string generalizedTime(int64_t filetime) {
    int64_t secs = filetime / 10000000 - 11644473600LL;
    time_t t = static_cast<time_t>(secs);
    std::tm tm{};
    // gmtime_r writes into the local `tm`, so concurrent calls do not share a static buffer.
    gmtime_r(&t, &tm);
    char buf[64];
    // Fractional seconds are dropped; the tenths field is always written as 0.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d.0Z", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace embedded::ops
