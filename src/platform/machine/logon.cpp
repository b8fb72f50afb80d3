/*
 * Implements LogonUserA for local accounts. It checks the arguments, verifies the password through
 * CheckPassword, applies the blank-password rule, and then hands the user's SID and the SIDs of
 * the local groups that directly hold it to CreateTokenHandle. Every failure goes out through
 * Fail, which sets the last error and returns FALSE.
 */
#include "platform/machine/logon.h"

#include "platform/machine/local_accounts.h"
#include "platform/machine/local_members.h"
#include "platform/security/sid.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

BOOL Fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

bool KnownLogonType(DWORD type) {
    return type == LOGON32_LOGON_INTERACTIVE || type == LOGON32_LOGON_NETWORK ||
           type == LOGON32_LOGON_BATCH || type == LOGON32_LOGON_SERVICE ||
           type == LOGON32_LOGON_NETWORK_CLEARTEXT;
}

std::vector<BYTE> Bytes(std::string const& sidText) {
    auto sid = sec::Sid::fromString(sidText);
    return sid ? sid->bytes() : std::vector<BYTE>{};
}

} // namespace

BOOL LogonUserA(char const* user, char const* domain, char const* password, DWORD logonType,
                DWORD provider, HANDLE* token) {
    // The handle is cleared first, so every failure path leaves the caller with a null handle.
    if (token) *token = nullptr;
    if (!user || !token || !KnownLogonType(logonType) || provider != LOGON32_PROVIDER_DEFAULT)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!domain || std::strcmp(domain, ".") != 0) return Fail(ERROR_NO_SUCH_DOMAIN);
    local::Account account;
    std::string_view given = password ? password : "";
    // A null password counts as empty. The blank-password rule below is reached only after a
    // correct password and an enabled account.
    if (DWORD rc = local::CheckPassword(user, given, account)) return Fail(rc);
    // An account with a blank password may only sit at the console: no network, batch or
    // service logon lets anyone in without knowing anything.
    if (given.empty() && logonType != LOGON32_LOGON_INTERACTIVE)
        return Fail(ERROR_ACCOUNT_RESTRICTION);
    std::vector<std::string> groups;
    if (DWORD rc = local::GroupsOfMember(account.sid, groups)) return Fail(rc);
    std::vector<std::vector<BYTE>> groupSids;
    // A group SID that does not parse is left out of the token rather than failing the logon.
    for (auto const& g : groups)
        if (auto bytes = Bytes(g); !bytes.empty()) groupSids.push_back(std::move(bytes));
    *token = CreateTokenHandle(Bytes(account.sid), std::move(groupSids), "User32  ");
    return *token ? TRUE : Fail(ERROR_NOT_ENOUGH_MEMORY);
}
