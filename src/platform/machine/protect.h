#pragma once
// Data protection: CryptProtectData / CryptUnprotectData. Data is sealed with AES-256-GCM under
// the machine key, a random key kept in the state directory (machine.key, mode 0600); the
// description and the optional entropy are authenticated with it, so a blob only opens on this
// machine, with the same entropy, unaltered.
#include <orvlib/wintypes.h>

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// `out->pbData` (and `*description`) are allocated with LocalAlloc: release them with
// LocalFree. Failures return FALSE with the last error set (13 for a blob that does not open).
BOOL CryptProtectData(DATA_BLOB* in, WCHAR const* description, DATA_BLOB* entropy, void* reserved,
                      void* prompt, DWORD flags, DATA_BLOB* out);
BOOL CryptUnprotectData(DATA_BLOB* in, WCHAR** description, DATA_BLOB* entropy, void* reserved,
                        void* prompt, DWORD flags, DATA_BLOB* out);
