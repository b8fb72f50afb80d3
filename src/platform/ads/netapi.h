#pragma once
// The network-API stand-ins for domain controllers, trusts and the machine's account domain,
// and the account and computer names of the process. All answer from the directory the
// machine is joined to, through the same server interface as the ADSI objects.
#include "platform/ads/adserr.h"

#include <orvlib/wintypes.h>

#include <string>
#include <vector>

constexpr ULONG DS_DIRECTORY_SERVICE_REQUIRED = 0x00000010;
constexpr ULONG DS_GC_SERVER_REQUIRED = 0x00000040;
constexpr ULONG DS_IS_FLAT_NAME = 0x00010000;
constexpr ULONG DS_IS_DNS_NAME = 0x00020000;
constexpr ULONG DS_RETURN_DNS_NAME = 0x40000000;
constexpr ULONG DS_RETURN_FLAT_NAME = 0x80000000;

constexpr ULONG DS_DOMAIN_IN_FOREST = 0x0001;
constexpr ULONG DS_DOMAIN_DIRECT_OUTBOUND = 0x0002;
constexpr ULONG DS_DOMAIN_TREE_ROOT = 0x0004;
constexpr ULONG DS_DOMAIN_PRIMARY = 0x0008;
constexpr ULONG DS_DOMAIN_NATIVE_MODE = 0x0010;
constexpr ULONG DS_DOMAIN_DIRECT_INBOUND = 0x0020;
constexpr ULONG DS_DOMAIN_VALID_FLAGS = 0x003F;

constexpr ULONG TRUST_TYPE_DOWNLEVEL = 1;
constexpr ULONG TRUST_TYPE_UPLEVEL = 2;
constexpr ULONG TRUST_ATTRIBUTE_NON_TRANSITIVE = 0x1;
constexpr ULONG TRUST_ATTRIBUTE_UPLEVEL_ONLY = 0x2;

constexpr DWORD NERR_Success = 0;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_INVALID_LEVEL = 124;

struct DOMAIN_CONTROLLER_INFOW {
    std::u16string DomainControllerName;    // "\\dc1.corp.example.test"
    std::u16string DomainControllerAddress; // "\\dc1.corp.example.test"
    std::u16string DomainName;
    std::u16string DnsForestName;
    ULONG Flags = 0;
};

struct DS_DOMAIN_TRUSTSA {
    std::string NetbiosDomainName;
    std::string DnsDomainName; // empty for a down-level trust without one
    ULONG Flags = 0;
    ULONG ParentIndex = 0;
    ULONG TrustType = 0;
    ULONG TrustAttributes = 0;
    std::vector<BYTE> DomainSid; // binary SID; empty when unknown
};

struct USER_MODALS_INFO_2 {
    std::u16string usrmod2_domain_name;
    std::vector<BYTE> usrmod2_domain_id; // binary SID
};

// Buffers come back allocated; release them with NetApiBufferFree.
DWORD DsGetDcNameW(WCHAR const* computerName, WCHAR const* domainName, void const* domainGuid,
                   WCHAR const* siteName, ULONG flags, DOMAIN_CONTROLLER_INFOW** info);
DWORD DsEnumerateDomainTrustsA(char const* serverName, ULONG flags, DS_DOMAIN_TRUSTSA** domains,
                               ULONG* domainCount);
DWORD NetUserModalsGet(WCHAR const* serverName, DWORD level, BYTE** buffer);
DWORD NetApiBufferFree(void* buffer);

// The account the process runs as (its name only) and this machine's name.
BOOL GetUserNameA(char* buffer, DWORD* size);
BOOL GetComputerNameA(char* buffer, DWORD* size);
