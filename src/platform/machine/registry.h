#pragma once
// The registry, kept in the machine store: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER with their
// keys and values. Key and value names compare without regard to case (ASCII letters) and keep
// the case they were created with. The access mask a key is opened with decides what its
// handle may do, with the original's result codes: 2 missing key or value, 5 access denied,
// 6 bad handle, 87 bad parameter, 234 buffer too small, 259 no more items, 1018 key deleted.
#include "platform/security/constants.h"

#include <orvlib/wintypes.h>

#include <cstdint>
#include <vector>

using LSTATUS = std::int32_t;
using REGSAM = ACCESS_MASK;
struct HKEY__;
using HKEY = HKEY__*;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = 0x00020019;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Only REG_OPTION_NON_VOLATILE keys exist; `securityAttributes` must be null (a new key's
// descriptor is set with RegSetKeySecurityBlob). `lastWriteTime` is not reported.
LSTATUS RegOpenKeyExW(HKEY key, WCHAR const* subKey, DWORD options, REGSAM desired, HKEY* result);
LSTATUS RegOpenKeyExA(HKEY key, char const* subKey, DWORD options, REGSAM desired, HKEY* result);
LSTATUS RegCreateKeyExW(HKEY key, WCHAR const* subKey, DWORD reserved, WCHAR* keyClass,
                        DWORD options, REGSAM desired, void* securityAttributes, HKEY* result,
                        DWORD* disposition);
LSTATUS RegCreateKeyExA(HKEY key, char const* subKey, DWORD reserved, char* keyClass, DWORD options,
                        REGSAM desired, void* securityAttributes, HKEY* result, DWORD* disposition);
LSTATUS RegQueryValueExW(HKEY key, WCHAR const* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* dataSize);
LSTATUS RegQueryValueExA(HKEY key, char const* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* dataSize);
LSTATUS RegSetValueExW(HKEY key, WCHAR const* valueName, DWORD reserved, DWORD type,
                       BYTE const* data, DWORD dataSize);
LSTATUS RegSetValueExA(HKEY key, char const* valueName, DWORD reserved, DWORD type,
                       BYTE const* data, DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, WCHAR const* valueName);
LSTATUS RegDeleteValueA(HKEY key, char const* valueName);
// A key that still has subkeys is not deleted (5).
LSTATUS RegDeleteKeyW(HKEY key, WCHAR const* subKey);
LSTATUS RegDeleteKeyA(HKEY key, char const* subKey);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, WCHAR* name, DWORD* nameSize, DWORD* reserved,
                      WCHAR* keyClass, DWORD* classSize, void* lastWriteTime);
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                      char* keyClass, DWORD* classSize, void* lastWriteTime);
LSTATUS RegEnumValueW(HKEY key, DWORD index, WCHAR* valueName, DWORD* valueNameSize,
                      DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LSTATUS RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameSize, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataSize);
LSTATUS RegCloseKey(HKEY key);

// Opening or creating a key checks its descriptor against the calling identity (the thread's
// impersonation, else the process, which runs as the machine's owner); a key without a
// descriptor of its own carries what its parent's inheritable entries give it.
//
// The key's security descriptor (self-relative bytes), for the named-object security
// functions. Reading needs READ_CONTROL, writing WRITE_DAC; a write recomputes the inherited
// entries (unless the DACL is protected) and passes its inheritable ones down to the subkeys.
LSTATUS RegGetKeySecurityBlob(HKEY key, std::vector<BYTE>& descriptor);
LSTATUS RegSetKeySecurityBlob(HKEY key, std::vector<BYTE> const& descriptor);
