#pragma once
// RegistryKey: the small wrapper through which the library reads and writes its own settings.
// Each operation returns success and keeps the platform's result in `lastError`.
#include "platform/machine/registry.h"

#include <orvlib/wintypes.h>

#include <string>

// The path of an open could not be copied.
constexpr LSTATUS kRegistryKeyNoMemory = static_cast<LSTATUS>(0xE1150002);

class RegistryKey {
public:
    RegistryKey() = default;
    virtual ~RegistryKey();
    RegistryKey(RegistryKey const&) = delete;
    RegistryKey& operator=(RegistryKey const&) = delete;

    bool open(HKEY root, char const* path, REGSAM access);
    void close();
    // A REG_SZ value, without its terminator.
    bool getString(char const* name, std::string& value);
    // A REG_DWORD value.
    bool getDword(char const* name, DWORD& value);
    bool setString(char const* name, char const* value);
    bool setDword(char const* name, DWORD value);
    // A secret, kept sealed with CryptProtectData in a REG_BINARY value, never in the clear.
    bool getProtectedString(char const* name, std::string& value);
    bool setProtectedString(char const* name, char const* value);

    LSTATUS lastError = 0;

private:
    bool query(char const* name, DWORD expectedType, std::string& bytes);
    bool set(char const* name, DWORD type, void const* data, DWORD size);

    HKEY m_key = nullptr;
    HKEY m_root = nullptr;
    REGSAM m_access = 0;
    std::string m_path;
};
