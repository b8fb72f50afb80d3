/*
 * Creates and deletes local users and groups of this machine through the local account store,
 * after checking that the call is addressed to this machine and that level and buffer are usable.
 * Reserved names are refused with the matching "already exists" code before the store is touched.
 */
#include "platform/ads/netlocal.h"

#include "platform/ads/account_names.h"
#include "platform/ads/netapi.h"
#include "platform/machine/local_accounts.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"
#include "platform/win/memory.h"
#include "platform/win/winerror.h"

#include <string>

namespace {

constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD NERR_GroupExists = 2223;
constexpr DWORD NERR_UserExists = 2224;

// Only this machine answers: no name, or its own (with or without "\\").
bool ThisServer(WCHAR const* serverName) {
    // A null or empty name means this machine; a leading "\\" is stripped before the
    // case-insensitive compare.
    if (!serverName || !*serverName) return true;
    std::string server = WideToAnsi(serverName);
    if (server.rfind("\\\\", 0) == 0) server = server.substr(2);
    return AsciiIEquals(server, ads::ThisComputerName());
}

// Null gives an empty string, so a missing password becomes an empty one.
std::string Text(WCHAR const* text) {
    return text ? WideToAnsi(text) : std::string();
}

} // namespace

DWORD NetUserAdd(WCHAR const* serverName, DWORD level, BYTE* buffer, DWORD* parmError) {
    // parmError is only ever set to 0 here.
    if (parmError) *parmError = 0;
    if (!ThisServer(serverName)) return ERROR_BAD_NETPATH;
    if (level != 1) return ERROR_INVALID_LEVEL;
    if (!buffer) return ERROR_INVALID_PARAMETER;
    auto const* info = reinterpret_cast<USER_INFO_1 const*>(buffer);
    if (!info->usri1_name) return ERROR_INVALID_PARAMETER;
    std::string name = Text(info->usri1_name);
    // Such a name resolves to something else first: the account could never be named.
    if (ads::IsReservedAccountName(name)) return NERR_UserExists;
    std::string password = Text(info->usri1_password);
    // UF_ACCOUNTDISABLE in the flags creates the user disabled; no USER_INFO_1 field besides name,
    // password and flags is read.
    DWORD rc = local::CreateUser(name, password, (info->usri1_flags & UF_ACCOUNTDISABLE) != 0);
    // The local copy of the password is wiped once the store has been called; the caller's buffer
    // is left as it is.
    SecureZeroMemory(password.data(), password.size());
    return rc;
}

DWORD NetUserDel(WCHAR const* serverName, WCHAR const* userName) {
    if (!ThisServer(serverName)) return ERROR_BAD_NETPATH;
    if (!userName) return ERROR_INVALID_PARAMETER;
    return local::DeleteUser(Text(userName));
}

DWORD NetLocalGroupAdd(WCHAR const* serverName, DWORD level, BYTE* buffer, DWORD* parmError) {
    if (parmError) *parmError = 0;
    if (!ThisServer(serverName)) return ERROR_BAD_NETPATH;
    // Levels 0 and 1 both pass; a level 1 comment is not read.
    if (level > 1) return ERROR_INVALID_LEVEL;
    if (!buffer) return ERROR_INVALID_PARAMETER;
    // Both levels begin with the name.
    auto const* info = reinterpret_cast<LOCALGROUP_INFO_0 const*>(buffer);
    if (!info->lgrpi0_name) return ERROR_INVALID_PARAMETER;
    std::string name = Text(info->lgrpi0_name);
    if (ads::IsReservedAccountName(name)) return NERR_GroupExists;
    return local::CreateGroup(name);
}

DWORD NetLocalGroupDel(WCHAR const* serverName, WCHAR const* groupName) {
    if (!ThisServer(serverName)) return ERROR_BAD_NETPATH;
    if (!groupName) return ERROR_INVALID_PARAMETER;
    return local::DeleteGroup(Text(groupName));
}
