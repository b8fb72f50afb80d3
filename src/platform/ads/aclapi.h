#pragma once
// The named-object security functions for registry keys and the explicit-access helpers:
// GetNamedSecurityInfoW / SetNamedSecurityInfoW on SE_REGISTRY_KEY names ("MACHINE\...",
// "CURRENT_USER\..."), BuildExplicitAccessWithNameW and SetEntriesInAclW (trustees by name are
// resolved as LookupAccountNameA resolves them). ACLs and descriptors are in the binary
// layout; what these functions hand out is released with LocalFree.
#include "platform/security/constants.h"

#include <orvlib/wintypes.h>

#include <cstdint>

using ULONG = std::uint32_t;
using PSID = void*;
using PACL = void*;
using PSECURITY_DESCRIPTOR = void*;

enum SE_OBJECT_TYPE : int {
    SE_UNKNOWN_OBJECT_TYPE = 0,
    SE_FILE_OBJECT,
    SE_SERVICE,
    SE_PRINTER,
    SE_REGISTRY_KEY,
};

enum ACCESS_MODE : int {
    NOT_USED_ACCESS = 0,
    GRANT_ACCESS,
    SET_ACCESS,
    DENY_ACCESS,
    REVOKE_ACCESS,
};

enum TRUSTEE_FORM : int { TRUSTEE_IS_SID = 0, TRUSTEE_IS_NAME = 1 };
enum TRUSTEE_TYPE : int { TRUSTEE_IS_UNKNOWN = 0, TRUSTEE_IS_USER, TRUSTEE_IS_GROUP };

constexpr DWORD NO_INHERITANCE = 0x0;
constexpr DWORD SUB_OBJECTS_ONLY_INHERIT = 0x1;
constexpr DWORD SUB_CONTAINERS_ONLY_INHERIT = 0x2;
constexpr DWORD SUB_CONTAINERS_AND_OBJECTS_INHERIT = 0x3;

constexpr SECURITY_INFORMATION PROTECTED_DACL_SECURITY_INFORMATION = 0x80000000;
constexpr SECURITY_INFORMATION UNPROTECTED_DACL_SECURITY_INFORMATION = 0x20000000;

struct TRUSTEE_W {
    void* pMultipleTrustee = nullptr;
    int MultipleTrusteeOperation = 0;
    TRUSTEE_FORM TrusteeForm = TRUSTEE_IS_NAME;
    TRUSTEE_TYPE TrusteeType = TRUSTEE_IS_UNKNOWN;
    WCHAR* ptstrName = nullptr; // a name, or the PSID when TrusteeForm is TRUSTEE_IS_SID
};

struct EXPLICIT_ACCESS_W {
    DWORD grfAccessPermissions = 0;
    ACCESS_MODE grfAccessMode = NOT_USED_ACCESS;
    DWORD grfInheritance = 0;
    TRUSTEE_W Trustee;
};

// The entry keeps `trusteeName` (not a copy): it must outlive the entry's use.
void BuildExplicitAccessWithNameW(EXPLICIT_ACCESS_W* access, WCHAR* trusteeName, DWORD permissions,
                                  ACCESS_MODE mode, DWORD inheritance);
// Merges the entries into `oldAcl` (may be null) into a new list in canonical order: explicit
// denials, explicit grants, then the inherited entries as they were. Returns a Win32 code
// (1332 for a trustee name nothing answers to).
DWORD SetEntriesInAclW(ULONG count, EXPLICIT_ACCESS_W* entries, PACL oldAcl, PACL* newAcl);

// `*descriptor` receives the key's self-relative descriptor; the part pointers point into it.
// A key nobody set a descriptor on has the registry's default one. Returns a Win32 code.
DWORD GetNamedSecurityInfoW(WCHAR const* objectName, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                            PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                            PSECURITY_DESCRIPTOR* descriptor);
DWORD SetNamedSecurityInfoW(WCHAR* objectName, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                            PSID owner, PSID group, PACL dacl, PACL sacl);
