#pragma once
// LogonUserA for the machine's own accounts (domain "."): a good password of an enabled local
// user gives a token naming the user and the local groups that hold it; CloseHandle closes it.
// Win32 codes: 1326 unknown user or wrong password, 1331 disabled, 1327 a blank password for
// any logon but an interactive one, 87 a bad argument, 1355 a domain other than this machine
// (domain logons go through the security packages).
#include "platform/win/token.h"

#include <orvlib/wintypes.h>

constexpr DWORD LOGON32_LOGON_INTERACTIVE = 2;
constexpr DWORD LOGON32_LOGON_NETWORK = 3;
constexpr DWORD LOGON32_LOGON_BATCH = 4;
constexpr DWORD LOGON32_LOGON_SERVICE = 5;
constexpr DWORD LOGON32_LOGON_NETWORK_CLEARTEXT = 8;
constexpr DWORD LOGON32_PROVIDER_DEFAULT = 0;

BOOL LogonUserA(char const* user, char const* domain, char const* password, DWORD logonType,
                DWORD provider, HANDLE* token);
