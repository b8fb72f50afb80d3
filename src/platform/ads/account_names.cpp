/*
 * Resolves account names and SIDs from three sources: well-known and built-in names, the machine's
 * own accounts, then the joined directory. The From helpers turn each source's answer into a
 * ResolvedAccount. LookupAccountName keeps "no such account" (success, empty out) apart from a
 * failed store or directory (a nonzero code). ResolveAccountName and ResolveAccountSid drop that
 * difference.
 */
#include "platform/ads/account_names.h"

#include "platform/ads/environment.h"
#include "platform/ads/forest.h"
#include "platform/ads/ldaperr.h"
#include "platform/ads/netapi.h"
#include "platform/machine/local_accounts.h"
#include "platform/security/wellknown.h"
#include "platform/win/casefold.h"
#include "platform/win/codepage.h"
#include "platform/win/winerror.h"

namespace ads {

namespace {

constexpr char kNtAuthority[] = "NT AUTHORITY";
// Returned when the directory failed but its LDAP code maps to no Win32 code, so a failure never
// reads as success.
constexpr DWORD ERROR_TRUSTED_RELATIONSHIP_FAILURE = 1789;

std::optional<ResolvedAccount> FromLocal(std::optional<local::Account> const& found) {
    if (!found) return std::nullopt;
    auto sid = sec::Sid::fromString(found->sid);
    if (!sid) return std::nullopt;
    // An account with an empty domain is the machine's own and takes the computer name from the
    // join record, which may itself be empty.
    std::string domain = found->domain.empty() ? ThisComputerName() : found->domain;
    return ResolvedAccount{*sid, domain, found->name, found->kind, true, {}};
}

std::optional<ResolvedAccount> FromDirectory(std::optional<DirectoryAccount> const& found) {
    if (!found) return std::nullopt;
    return ResolvedAccount{found->sid,     found->netbios,
                           found->account, found->group ? local::SidTypeGroup : local::SidTypeUser,
                           false,          found->dn};
}

std::optional<ResolvedAccount> FromWellKnown(sec::Sid const& sid) {
    auto name = sec::LookupWellKnownSid(sid);
    // Account-domain SIDs are left to the machine store and the directory.
    if (!name || sid.isAccountDomainSid()) return std::nullopt;
    // The built-in groups the store does not keep are local groups all the same.
    int use = sid.parent() == sec::wk::Builtin ? local::SidTypeAlias : local::SidTypeWellKnownGroup;
    return ResolvedAccount{sid, WideToAnsi(name->domain), WideToAnsi(name->name), use, false, {}};
}

// A built-in group the store keeps ("Administrators"), then any other well-known name.
std::optional<ResolvedAccount> WellKnown(std::string const& name, std::string const& account,
                                         bool builtinToo) {
    if (builtinToo) {
        std::optional<local::Account> found;
        // Only an account of the built-in domain counts here; a machine account of the same name
        // waits for the machine step.
        if (local::FindAccountByName(account, found) == 0 && found &&
            found->domain == local::kBuiltinDomain)
            return FromLocal(found);
    }
    // The whole name, folded to one case and with any domain prefix kept, is looked up.
    if (auto sid = sec::LookupWellKnownName(AnsiToWide(FoldCaseCopy(name))))
        return FromWellKnown(*sid);
    return std::nullopt;
}

DWORD LookupFailure(dirsvc::Result const& r) {
    DWORD err = LdapCodeToWin32(r.code);
    return err ? err : ERROR_TRUSTED_RELATIONSHIP_FAILURE;
}

} // namespace

std::string ThisComputerName() {
    auto join = CurrentJoinRecord();
    return join ? join->computerName : std::string();
}

bool IsReservedAccountName(std::string const& account) {
    // The name the machine answers to, joined or not.
    char computer[256] = {};
    DWORD size = sizeof computer;
    // When GetComputerNameA fails or returns nothing, only well-known and built-in names count.
    if (GetComputerNameA(computer, &size) && size && FoldCaseEquals(account, computer)) return true;
    return WellKnown(account, account, true).has_value();
}

DWORD LookupAccountName(std::string const& name, std::optional<ResolvedAccount>& out) {
    out.reset();
    std::string domain, account = name;
    size_t sep = name.find('\\');
    if (sep != std::string::npos) {
        domain = name.substr(0, sep);
        account = name.substr(sep + 1);
    }
    // An empty account, such as "DOMAIN\" or "", finds nothing but is not an error.
    if (account.empty()) return ERROR_SUCCESS;
    bool builtin = FoldCaseEquals(domain, local::kBuiltinDomain);
    bool authority = FoldCaseEquals(domain, kNtAuthority);
    bool machine = !domain.empty() && FoldCaseEquals(domain, ThisComputerName());
    // Windows' order: well-known names and the built-in groups, this machine, the domain.
    if (domain.empty() || builtin || authority) {
        out = WellKnown(name, account, domain.empty() || builtin);
        // A "BUILTIN" or "NT AUTHORITY" name stops here even when unresolved; a bare name falls
        // through to the machine's accounts.
        if (out || builtin || authority) return ERROR_SUCCESS;
    }
    if (domain.empty() || machine) {
        std::optional<local::Account> found;
        if (DWORD rc = local::FindAccountByName(account, found)) return rc;
        // Only accounts with an empty domain are the machine's own; built-in store accounts carry
        // a domain and are skipped.
        if (found && found->domain.empty()) out = FromLocal(found);
        // A name qualified with the computer's name stops here; a bare name goes on to the
        // directory.
        if (out || machine) return ERROR_SUCCESS;
    }
    std::optional<DirectoryAccount> found;
    // The directory is searched with the name exactly as given, domain part included.
    dirsvc::Result r = LookupDirectoryAccount(JoinedBinding(), name, found);
    if (!r.ok()) return LookupFailure(r);
    out = FromDirectory(found);
    return ERROR_SUCCESS;
}

std::optional<ResolvedAccount> ResolveAccountName(std::string const& name) {
    std::optional<ResolvedAccount> found;
    // The return code is dropped, so a directory failure looks the same as no account.
    LookupAccountName(name, found);
    return found;
}

std::optional<ResolvedAccount> ResolveLocalAccountSid(sec::Sid const& sid) {
    std::optional<local::Account> found;
    if (local::FindAccountBySid(sid.toString(), found) != 0) return std::nullopt;
    return FromLocal(found);
}

std::optional<ResolvedAccount> ResolveAccountSid(sec::Sid const& sid) {
    // SIDs try the machine store before well-known SIDs, the reverse of the order used for names.
    if (auto mine = ResolveLocalAccountSid(sid)) return mine;
    if (auto known = FromWellKnown(sid)) return known;
    return FromDirectory(FindDirectoryAccount(JoinedBinding(), sid));
}

} // namespace ads
