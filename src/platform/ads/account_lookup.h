#pragma once
// LookupAccountNameA: the SID behind an account name, as the machine resolves names
// (platform/ads/account_names.h). 1332 when nothing has that name; the directory's failure
// when it did not answer; 122 when a buffer is too small, with both sizes set to what is
// needed (the domain's with its terminator).
#include <orvlib/wintypes.h>

using PSID = void*;
enum SID_NAME_USE : int {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
};

BOOL LookupAccountNameA(char const* systemName, char const* accountName, PSID sid, DWORD* sidSize,
                        char* domain, DWORD* domainSize, SID_NAME_USE* use);
