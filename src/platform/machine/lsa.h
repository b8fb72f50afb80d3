#pragma once
// The local security authority's account rights: LsaOpenPolicy, LsaAddAccountRights,
// LsaRemoveAccountRights, LsaEnumerateAccountRights, over the machine store's rights table
// (by SID). NTSTATUS results as the original's: an account that holds no right at all is
// STATUS_OBJECT_NAME_NOT_FOUND, a right name the platform does not know
// STATUS_NO_SUCH_PRIVILEGE. Any system name is taken to mean this machine.
#include "platform/security/constants.h"

#include <orvlib/wintypes.h>

#include <cstdint>

using NTSTATUS = std::int32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using BOOLEAN = BYTE;
using LSA_HANDLE = void*;
using PSID = void*;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS STATUS_NO_SUCH_PRIVILEGE = static_cast<NTSTATUS>(0xC0000060);
constexpr NTSTATUS STATUS_INVALID_SID = static_cast<NTSTATUS>(0xC0000078);
constexpr NTSTATUS STATUS_INTERNAL_DB_ERROR = static_cast<NTSTATUS>(0xC0000158);

constexpr ACCESS_MASK POLICY_VIEW_LOCAL_INFORMATION = 0x0001;
constexpr ACCESS_MASK POLICY_CREATE_ACCOUNT = 0x0010;
constexpr ACCESS_MASK POLICY_LOOKUP_NAMES = 0x0800;
constexpr ACCESS_MASK POLICY_ALL_ACCESS = 0x000F0FFF;

struct LSA_UNICODE_STRING {
    USHORT Length; // bytes, without a terminator
    USHORT MaximumLength;
    WCHAR* Buffer;
};
struct LSA_OBJECT_ATTRIBUTES {
    ULONG Length;
    void* RootDirectory;
    LSA_UNICODE_STRING* ObjectName;
    ULONG Attributes;
    void* SecurityDescriptor;
    void* SecurityQualityOfService;
};

NTSTATUS LsaOpenPolicy(LSA_UNICODE_STRING* systemName, LSA_OBJECT_ATTRIBUTES* attributes,
                       ACCESS_MASK desiredAccess, LSA_HANDLE* policy);
NTSTATUS LsaClose(LSA_HANDLE policy);
// Needs POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES on the handle.
NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, PSID account, LSA_UNICODE_STRING* rights,
                             ULONG count);
// Removing a right the account does not hold succeeds, as long as it holds some right.
NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, PSID account, BOOLEAN allRights,
                                LSA_UNICODE_STRING* rights, ULONG count);
// `*rights` is one block: release it with LsaFreeMemory.
NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, PSID account, LSA_UNICODE_STRING** rights,
                                   ULONG* count);
NTSTATUS LsaFreeMemory(void* buffer);
ULONG LsaNtStatusToWinError(NTSTATUS status);
