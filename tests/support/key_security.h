#pragma once
// Registry keys for tests of their security: making a key, and reading the ACL a PACL points
// at within its own AclSize.
#include "platform/machine/registry.h"
#include "platform/security/descriptor.h"

#include <optional>
#include <span>

// Creates HKEY_LOCAL_MACHINE\`path`; false when it cannot.
inline bool CreateMachineKey(char const* path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != 0)
        return false;
    RegCloseKey(key);
    return true;
}

inline std::optional<sec::Acl> AclAt(void const* acl) {
    auto head = static_cast<BYTE const*>(acl);
    std::size_t size = head[2] | (std::size_t(head[3]) << 8);
    return sec::Acl::parse(std::span<BYTE const>(head, size));
}
