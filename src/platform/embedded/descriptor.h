#pragma once
// Self-relative security descriptors (MS-DTYP 2.4.6) as the directory stores them (SIDs and
// GUIDs as their bytes), the inheritance of entries from a parent to a child and the DACL
// access check: a thin face over the shared security primitives (platform/security), so the
// server parses, inherits and checks exactly as the rest of the library does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedded {

enum AceType : uint8_t {
    kAceAllowed = 0,
    kAceDenied = 1,
    kAceAllowedObject = 5,
    kAceDeniedObject = 6,
};
enum AceFlag : uint8_t {
    kAceObjectInherit = 0x1,
    kAceContainerInherit = 0x2,
    kAceNoPropagate = 0x4,
    kAceInheritOnly = 0x8,
    kAceInherited = 0x10,
};
// Directory rights.
enum Right : uint32_t {
    kCreateChild = 0x1,
    kDeleteChild = 0x2,
    kListChildren = 0x4,
    kSelfWrite = 0x8,
    kReadProperty = 0x10,
    kWriteProperty = 0x20,
    kDeleteTree = 0x40,
    kListObject = 0x80,
    kControlAccess = 0x100,
    kDelete = 0x10000,
    kReadControl = 0x20000,
    kWriteDac = 0x40000,
    kWriteOwner = 0x80000,
    kGenericAll = 0x10000000,
    kFullControl = 0xF01FF,
};

struct Ace {
    uint8_t type = kAceAllowed;
    uint8_t flags = 0;
    uint32_t mask = 0;
    std::string objectType;          // 16 bytes or empty
    std::string inheritedObjectType; // 16 bytes or empty
    std::string sid;                 // binary
};

struct Acl {
    std::vector<Ace> aces;
};

constexpr uint16_t kSeDaclPresent = 0x4, kSeSaclPresent = 0x10, kSeDaclAutoInherited = 0x400,
                   kSeSaclAutoInherited = 0x800, kSeDaclProtected = 0x1000,
                   kSeSelfRelative = 0x8000;

struct SecurityDescriptor {
    uint16_t control = kSeSelfRelative;
    std::string owner, group; // binary SIDs, may be empty
    std::optional<Acl> dacl, sacl;
};

std::optional<SecurityDescriptor> parseDescriptor(std::string_view bytes);
std::string formatDescriptor(SecurityDescriptor const& sd);

// The descriptor of a new object: the class's own entries, then the parent's inheritable
// entries that apply (AD treats every object as a container for inheritance).
SecurityDescriptor inheritDescriptor(SecurityDescriptor const& parent,
                                     SecurityDescriptor const& explicitPart,
                                     std::string_view childClassGuid);
// Replace the inherited entries of `sd` with those `parent` passes on (after a DACL write).
void reapplyInheritance(SecurityDescriptor& sd, SecurityDescriptor const* parent,
                        std::string_view classGuid);

// Does the DACL grant every bit of `wanted` to a token of `sids`? `objectType` narrows
// object entries (a class for create/delete child, an attribute for write property).
// `objectClass`, the class of the object checked, heads the object type list as a domain
// controller's does, so an entry naming that class grants on the whole object; it is empty
// for create/delete child, whose list is the child's class alone.
bool accessAllowed(SecurityDescriptor const& sd, std::vector<std::string> const& sids,
                   uint32_t wanted, std::string_view objectType = {},
                   std::string_view objectClass = {});

} // namespace embedded
