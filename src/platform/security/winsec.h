#pragma once
// The Windows security functions the library's code calls, by their Windows names, as thin
// functions over the value types of this folder. Raw-pointer forms (PSID) behave as on
// Windows: the caller vouches for the memory. Memory they hand out comes from the C heap:
// release a SID from AllocateAndInitializeSid with FreeSid and every string or buffer from
// a Convert* function with LocalFree (platform/win/message.h). C++ callers use the overloads
// on Sid and byte spans, which need no release.
// Deviation: the descriptor functions take the self-relative bytes as a span, because a bare
// PSECURITY_DESCRIPTOR does not say how many bytes may be read.
#include "platform/security/constants.h"
#include "platform/security/sid.h"

#include <span>

using PSID = void*;
using PSECURITY_DESCRIPTOR = void*;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NULL_SID_AUTHORITY{{0, 0, 0, 0, 0, 0}};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY{{0, 0, 0, 0, 0, 1}};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_LOCAL_SID_AUTHORITY{{0, 0, 0, 0, 0, 2}};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_CREATOR_SID_AUTHORITY{{0, 0, 0, 0, 0, 3}};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY{{0, 0, 0, 0, 0, 5}};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_MANDATORY_LABEL_AUTHORITY{{0, 0, 0, 0, 0, 16}};

constexpr DWORD SECURITY_NULL_RID = 0;
constexpr DWORD SECURITY_WORLD_RID = 0;
constexpr DWORD SECURITY_CREATOR_OWNER_RID = 0;
constexpr DWORD SECURITY_CREATOR_GROUP_RID = 1;
constexpr DWORD SECURITY_DIALUP_RID = 1;
constexpr DWORD SECURITY_NETWORK_RID = 2;
constexpr DWORD SECURITY_BATCH_RID = 3;
constexpr DWORD SECURITY_INTERACTIVE_RID = 4;
constexpr DWORD SECURITY_SERVICE_RID = 6;
constexpr DWORD SECURITY_ANONYMOUS_LOGON_RID = 7;
constexpr DWORD SECURITY_ENTERPRISE_CONTROLLERS_RID = 9;
constexpr DWORD SECURITY_PRINCIPAL_SELF_RID = 10;
constexpr DWORD SECURITY_AUTHENTICATED_USER_RID = 11;
constexpr DWORD SECURITY_LOCAL_SYSTEM_RID = 18;
constexpr DWORD SECURITY_LOCAL_SERVICE_RID = 19;
constexpr DWORD SECURITY_NETWORK_SERVICE_RID = 20;
constexpr DWORD SECURITY_NT_NON_UNIQUE = 21;
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;
constexpr DWORD DOMAIN_ALIAS_RID_GUESTS = 546;
constexpr DWORD DOMAIN_ALIAS_RID_POWER_USERS = 547;
constexpr DWORD DOMAIN_ALIAS_RID_ACCOUNT_OPS = 548;
constexpr DWORD DOMAIN_ALIAS_RID_SYSTEM_OPS = 549;
constexpr DWORD DOMAIN_ALIAS_RID_PRINT_OPS = 550;
constexpr DWORD DOMAIN_ALIAS_RID_BACKUP_OPS = 551;
constexpr DWORD DOMAIN_ALIAS_RID_REPLICATOR = 552;
constexpr DWORD DOMAIN_ALIAS_RID_PREW2KCOMPACCESS = 554;
constexpr DWORD DOMAIN_ALIAS_RID_REMOTE_DESKTOP_USERS = 555;

constexpr DWORD SDDL_REVISION_1 = 1;
constexpr DWORD SECURITY_MAX_SID_SIZE = 68;

// ---- SIDs ---------------------------------------------------------------------------------
BOOL IsValidSid(PSID sid);
DWORD GetLengthSid(PSID sid); // 0 for an invalid SID
DWORD GetSidLengthRequired(BYTE subAuthorityCount);
BOOL EqualSid(PSID a, PSID b);
BOOL EqualPrefixSid(PSID a, PSID b); // equal but for the last sub-authority
BOOL CopySid(DWORD destLength, PSID dest, PSID src);
BOOL AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY const* authority, BYTE subAuthorityCount,
                              DWORD s0, DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6,
                              DWORD s7, PSID* sid);
void* FreeSid(PSID sid);
BOOL ConvertSidToStringSidW(PSID sid, WCHAR** stringSid);
BOOL ConvertSidToStringSidA(PSID sid, char** stringSid);
// Also accepts the SDDL aliases that need no domain ("BA", "SY", "WD", ...), as Windows does.
BOOL ConvertStringSidToSidW(WCHAR const* stringSid, PSID* sid);
BOOL ConvertStringSidToSidA(char const* stringSid, PSID* sid);

// The same over value types and bounded bytes.
bool IsValidSid(std::span<BYTE const> bytes); // exactly one SID
inline bool IsValidSid(sec::Sid const&) {
    return true;
} // a Sid is valid by construction
inline DWORD GetLengthSid(sec::Sid const& sid) {
    return static_cast<DWORD>(sid.length());
}
inline bool EqualSid(sec::Sid const& a, sec::Sid const& b) {
    return a == b;
}

// ---- Security descriptors -----------------------------------------------------------------
bool IsValidSecurityDescriptor(std::span<BYTE const> selfRelative);
DWORD GetSecurityDescriptorLength(std::span<BYTE const> selfRelative); // 0 when invalid
BOOL ConvertSecurityDescriptorToStringSecurityDescriptorW(std::span<BYTE const> selfRelative,
                                                          DWORD sddlRevision,
                                                          SECURITY_INFORMATION information,
                                                          WCHAR** stringSd, DWORD* stringLength);
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(WCHAR const* stringSd, DWORD sddlRevision,
                                                          PSECURITY_DESCRIPTOR* sd,
                                                          DWORD* sdLength);
