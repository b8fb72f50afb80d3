#pragma once
// Access tokens: the user and group SIDs of a logon and where it came from. Tokens are handed
// out as HANDLEs and read with GetTokenInformation, as on the original.
#include <orvlib/wintypes.h>

#include <cstdint>
#include <string>
#include <vector>

using HANDLE = void*;
using PSID = void*;

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2, TokenSource = 7 };

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};
struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};
struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};
struct LUID {
    DWORD LowPart;
    int32_t HighPart;
};
struct TOKEN_SOURCE {
    char SourceName[8];
    LUID SourceIdentifier;
};

constexpr DWORD SE_GROUP_ENABLED = 0x4;

// A new token for a completed logon; `source` is at most 8 characters ("NtLmSsp ").
HANDLE CreateTokenHandle(std::vector<uint8_t> userSid, std::vector<std::vector<uint8_t>> groupSids,
                         std::string const& source);
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS cls, void* info, DWORD length,
                         DWORD* returnLength);
// Closes a token handle; false (nothing done) when `h` is not a token.
bool CloseTokenHandle(HANDLE h);

// The calling thread acts as the token's account until RevertToSelf; the thread keeps its own
// copy, so the handle may be closed meanwhile. FALSE with ERROR_INVALID_HANDLE for a non-token.
BOOL ImpersonateLoggedOnUser(HANDLE token);
BOOL RevertToSelf();
// The user and group SIDs the calling thread impersonates; false when it acts as the process.
bool ThreadImpersonation(std::vector<uint8_t>& user, std::vector<std::vector<uint8_t>>& groups);
