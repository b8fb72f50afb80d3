#pragma once
// The process's own access token: the account it runs as according to the machine's record
// (a domain account when joined, a local account of the machine otherwise), and the SID to
// account-name lookup over the directory and the machine's own accounts.
#include "platform/win/token.h"

#include <orvlib/wintypes.h>

constexpr DWORD TOKEN_QUERY = 0x0008;

HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
// The token of the thread's impersonation (ImpersonateLoggedOnUser); ERROR_NO_TOKEN when the
// thread acts as the process.
BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, HANDLE* token);
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// `name` and `domain` receive the account; sizes in characters, as on the original.
BOOL LookupAccountSidA(char const* system, PSID sid, char* name, DWORD* nameSize, char* domain,
                       DWORD* domainSize, int* use);
