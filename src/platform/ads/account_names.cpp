#include "platform/ads/account_names.h"

#include "platform/ads/environment.h"
#include "platform/ads/forest.h"
#include "platform/machine/local_accounts.h"
#include "platform/security/wellknown.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"

namespace ads {

namespace {

constexpr char kNtAuthority[] = "NT AUTHORITY";

std::optional<ResolvedAccount> FromLocal(std::optional<local::Account> const& found) {
    if (!found) return std::nullopt;
    auto sid = sec::Sid::fromString(found->sid);
    if (!sid) return std::nullopt;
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
    if (!name || sid.isAccountDomainSid()) return std::nullopt;
    return ResolvedAccount{
        sid, WideToAnsi(name->domain), WideToAnsi(name->name), local::SidTypeWellKnownGroup, false,
        {}};
}

} // namespace

std::string ThisComputerName() {
    auto join = CurrentJoinRecord();
    return join ? join->computerName : std::string();
}

std::optional<ResolvedAccount> ResolveAccountName(std::string const& name) {
    std::string domain, account = name;
    size_t sep = name.find('\\');
    if (sep != std::string::npos) {
        domain = name.substr(0, sep);
        account = name.substr(sep + 1);
    }
    if (account.empty()) return std::nullopt;
    bool builtin = AsciiIEquals(domain, local::kBuiltinDomain);
    bool machine = !domain.empty() && AsciiIEquals(domain, ThisComputerName());
    if (domain.empty() || builtin || machine) {
        std::optional<local::Account> found;
        if (local::FindAccountByName(account, found) == 0 && found &&
            (domain.empty() || builtin == (found->domain == local::kBuiltinDomain)))
            return FromLocal(found);
        if (builtin || machine) return std::nullopt;
    }
    if (domain.empty() || AsciiIEquals(domain, kNtAuthority)) {
        if (auto sid = sec::LookupWellKnownName(AnsiToWide(name)))
            if (auto known = FromWellKnown(*sid)) return known;
        if (!domain.empty()) return std::nullopt;
    }
    return FromDirectory(FindDirectoryAccount(JoinedBinding(), name));
}

std::optional<ResolvedAccount> ResolveLocalAccountSid(sec::Sid const& sid) {
    std::optional<local::Account> found;
    if (local::FindAccountBySid(sid.toString(), found) != 0) return std::nullopt;
    return FromLocal(found);
}

std::optional<ResolvedAccount> ResolveAccountSid(sec::Sid const& sid) {
    if (auto mine = ResolveLocalAccountSid(sid)) return mine;
    if (auto known = FromWellKnown(sid)) return known;
    return FromDirectory(FindDirectoryAccount(JoinedBinding(), sid));
}

} // namespace ads
