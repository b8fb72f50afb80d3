// GetNamedSecurityInfoW / SetNamedSecurityInfoW over the registry stand-in's key descriptors
// (the registry itself passes inheritable entries down to subkeys).
#include "platform/ads/aclapi.h"

#include "platform/machine/registry.h"
#include "platform/security/descriptor.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"
#include "platform/win/winerror.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {

// Returned whenever a SACL is requested or supplied; neither function reads or writes SACLs.
constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;

// "MACHINE\Software\..." -> HKEY_LOCAL_MACHINE and "Software\...".
bool SplitName(WCHAR const* objectName, HKEY& root, std::u16string& subKey) {
    // A null name is rejected.
    if (!objectName) return false;
    std::u16string name(objectName);
    size_t sep = name.find(u'\\');
    std::string head = WideToAnsi(name.substr(0, sep));
    // With no backslash the whole name is the root and the subkey is empty, so "MACHINE" opens
    // HKEY_LOCAL_MACHINE itself.
    subKey = sep == std::u16string::npos ? std::u16string() : name.substr(sep + 1);
    // Only MACHINE and CURRENT_USER are accepted, case-insensitively; any other root leads to
    // ERROR_INVALID_PARAMETER.
    if (AsciiIEquals(head, "MACHINE"))
        root = HKEY_LOCAL_MACHINE;
    else if (AsciiIEquals(head, "CURRENT_USER"))
        root = HKEY_CURRENT_USER;
    else
        return false;
    return true;
}

DWORD OpenKey(WCHAR const* objectName, SE_OBJECT_TYPE type, REGSAM access, HKEY& key) {
    // Only registry keys are handled.
    if (type != SE_REGISTRY_KEY) return ERROR_NOT_SUPPORTED;
    HKEY root = nullptr;
    std::u16string subKey;
    if (!SplitName(objectName, root, subKey)) return ERROR_INVALID_PARAMETER;
    return static_cast<DWORD>(RegOpenKeyExW(root, subKey.c_str(), 0, access, &key));
}

DWORD ReadDescriptor(HKEY key, sec::SecurityDescriptor& out) {
    std::vector<BYTE> bytes;
    if (DWORD rc = static_cast<DWORD>(RegGetKeySecurityBlob(key, bytes))) return rc;
    // Preset in case parse fails without setting the error.
    DWORD err = ERROR_INVALID_SECURITY_DESCR;
    auto sd = sec::SecurityDescriptor::parse(bytes, &err);
    if (!sd) return err;
    out = *sd;
    return ERROR_SUCCESS;
}

// The part at header offset `at` (4 owner, 8 group, 12 SACL, 16 DACL), or null.
void* Part(BYTE* sd, int at) {
    std::uint32_t offset = 0;
    // memcpy avoids an unaligned read, and an offset of 0 means the part is absent.
    std::memcpy(&offset, sd + at, 4);
    return offset ? sd + offset : nullptr;
}

std::optional<sec::Sid> SidAt(PSID sid) {
    auto head = static_cast<BYTE const*>(sid);
    // The length comes from the sub-authority count at byte 1: 8 + 4*count, so 5 sub-authorities
    // give 28 bytes.
    return sec::Sid::readFrom(std::span<BYTE const>(head, 8 + 4 * std::size_t(head[1])));
}

std::optional<sec::Acl> AclAt(PACL acl) {
    auto head = static_cast<BYTE const*>(acl);
    // The ACL's total size is the 16-bit little-endian value in bytes 2 and 3.
    std::size_t size = head[2] | (std::size_t(head[3]) << 8);
    return sec::Acl::parse(std::span<BYTE const>(head, size));
}

} // namespace

DWORD GetNamedSecurityInfoW(WCHAR const* objectName, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                            PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                            PSECURITY_DESCRIPTOR* descriptor) {
    // Every output is cleared first, so any failure leaves them null.
    for (void** p : {owner, group, dacl, sacl, descriptor})
        if (p) *p = nullptr;
    // The part pointers point into the descriptor block, so they cannot be handed out without it.
    if (!descriptor && (owner || group || dacl || sacl)) return ERROR_INVALID_PARAMETER;
    // A SACL request is refused before the key is opened.
    if (info & SACL_SECURITY_INFORMATION) return ERROR_PRIVILEGE_NOT_HELD;
    HKEY key = nullptr;
    if (DWORD rc = OpenKey(objectName, type, READ_CONTROL, key)) return rc;
    sec::SecurityDescriptor sd;
    DWORD rc = ReadDescriptor(key, sd);
    // The key is closed before rc is checked, so it is closed on both paths.
    RegCloseKey(key);
    if (rc) return rc;
    // Only the parts asked for are handed out.
    if (!(info & OWNER_SECURITY_INFORMATION)) sd.owner.reset();
    if (!(info & GROUP_SECURITY_INFORMATION)) sd.group.reset();
    if (!(info & DACL_SECURITY_INFORMATION)) {
        sd.dacl.reset();
        sd.control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~SE_DACL_PRESENT);
    }
    // The SACL is always dropped, so `sacl` stays null.
    sd.sacl.reset();
    sd.control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~SE_SACL_PRESENT);
    std::vector<BYTE> bytes = sd.serialize();
    // One allocated block holds the whole descriptor, and the owner, group and DACL pointers all
    // point into it.
    auto out = static_cast<BYTE*>(std::malloc(bytes.size()));
    if (!out) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(out, bytes.data(), bytes.size());
    // The offsets come from the serialized header; a part removed above has offset 0 and yields
    // null.
    if (owner) *owner = Part(out, 4);
    if (group) *group = Part(out, 8);
    if (dacl) *dacl = Part(out, 16);
    if (descriptor) *descriptor = out;
    return ERROR_SUCCESS;
}

DWORD SetNamedSecurityInfoW(WCHAR* objectName, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                            PSID owner, PSID group, PACL dacl, PACL sacl) {
    // Any non-null `sacl` is refused even when the SACL flag is not set.
    if (info & SACL_SECURITY_INFORMATION || sacl) return ERROR_PRIVILEGE_NOT_HELD;
    // READ_CONTROL is always needed because the current descriptor is read before it is changed;
    // write rights are added per part.
    REGSAM access = READ_CONTROL;
    if (info & DACL_SECURITY_INFORMATION) access |= WRITE_DAC;
    if (info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) access |= WRITE_OWNER;
    HKEY key = nullptr;
    if (DWORD rc = OpenKey(objectName, type, access, key)) return rc;
    sec::SecurityDescriptor sd;
    DWORD rc = ReadDescriptor(key, sd);
    // Each step runs only while rc is still success, so the first failure skips the rest and the
    // write, though the key is still closed.
    if (rc == ERROR_SUCCESS && (info & OWNER_SECURITY_INFORMATION)) {
        auto sid = owner ? SidAt(owner) : std::nullopt;
        if (sid)
            sd.owner = *sid;
        else
            rc = ERROR_INVALID_OWNER;
    }
    if (rc == ERROR_SUCCESS && (info & GROUP_SECURITY_INFORMATION)) {
        auto sid = group ? SidAt(group) : std::nullopt;
        if (sid)
            sd.group = *sid;
        else
            rc = ERROR_INVALID_PRIMARY_GROUP;
    }
    if (rc == ERROR_SUCCESS && (info & DACL_SECURITY_INFORMATION)) {
        if (!dacl) {
            // A NULL DACL would open the key to everyone: refused.
            rc = ERROR_INVALID_ACL;
        } else if (auto acl = AclAt(dacl)) {
            sd.setDacl(*acl);
            // If both flags are given, protect runs first and unprotect second, so the DACL ends
            // up unprotected.
            if (info & PROTECTED_DACL_SECURITY_INFORMATION) sd.control |= SE_DACL_PROTECTED;
            if (info & UNPROTECTED_DACL_SECURITY_INFORMATION)
                sd.control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~SE_DACL_PROTECTED);
        } else {
            rc = ERROR_INVALID_ACL;
        }
    }
    // The whole descriptor is written back, and parts not named in `info` keep their stored
    // values.
    if (rc == ERROR_SUCCESS) rc = static_cast<DWORD>(RegSetKeySecurityBlob(key, sd.serialize()));
    RegCloseKey(key);
    return rc;
}
