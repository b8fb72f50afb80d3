// Full control of a registry key for a directory account, merged into the key's DACL.
#include <orvlib/OrvMan.h>

#include "directory/text.h"
#include "platform/ads/aclapi.h"
#include "platform/win/message.h"
#include "runtime/log.h"

#include <string>

namespace {

constexpr DWORD kKeyFullControl = 0xF003F;
constexpr SECURITY_INFORMATION kDaclUnprotected =
    DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION; // 0x20000004

} // namespace

// Grants full control on keyName to the trustee NETBIOS\sam built from accountDn and keeps the
// key's other DACL entries; the unnamed last parameter is ignored.
OrvStatus OrvMan::setRegistrySecurity(OrvString const& accountDn, OrvString keyName,
                                      unsigned long) {
    char const* const tag = "OrvMan::setRegistrySecurity";
    OrvString account;
    OrvStatus status = getSam(accountDn, account);
    if (status.isError()) return status;
    // The domain part comes back upper-cased, e.g. "CORP" plus "\" plus "ann" gives CORP\ann.
    OrvString trustee = convertDnNetBios(accountDn);
    trustee += "\\";
    trustee += account;
    LogInfo(tag, "trustee %s key %s", N(trustee), N(keyName));

    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD err = GetNamedSecurityInfoW(keyName.w_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &oldDacl, nullptr, &descriptor);
    if (err != 0) {
        status.isWin32Error(err);
        status.appendText(OrvString("Cannot get security information for registry key [1]"),
                          keyName);
        return status;
    }
    // Copied because the API takes a mutable string.
    std::u16string name(trustee.view());
    EXPLICIT_ACCESS_W access;
    // SET_ACCESS replaces whatever entries this trustee already had; the inheritance flag carries
    // the grant to subkeys.
    BuildExplicitAccessWithNameW(&access, name.data(), kKeyFullControl, SET_ACCESS,
                                 SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    PACL newDacl = nullptr;
    // oldDacl points into descriptor, so descriptor is freed only after this merge, both on this
    // failure path and at the end.
    err = SetEntriesInAclW(1, &access, oldDacl, &newDacl);
    if (err != 0) {
        LocalFree(descriptor);
        status.isWin32Error(err);
        status.appendText(OrvString("Cannot add security information for registry key [2]"),
                          keyName);
        return status;
    }
    std::u16string object(keyName.view());
    // The unprotected flag lets the key keep inheriting entries from its parent key.
    err = SetNamedSecurityInfoW(object.data(), SE_REGISTRY_KEY, kDaclUnprotected, nullptr, nullptr,
                                newDacl, nullptr);
    if (err != 0) {
        status.isWin32Error(err);
        status.appendText(OrvString("Cannot set security information for registry key [3]"),
                          keyName);
    }
    // Both buffers are freed whether or not the write succeeded.
    LocalFree(newDacl);
    LocalFree(descriptor);
    return status;
}
