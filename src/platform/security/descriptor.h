#pragma once
// Access-control entries, access-control lists and self-relative security descriptors in the
// binary layout of MS-DTYP 2.4.4-2.4.6, which is what Active Directory stores in
// nTSecurityDescriptor. parse() never reads outside the bytes it is given and refuses
// malformed input; serialize() writes the same layout back, so that a descriptor read from a
// domain controller serialises to the very same bytes (part order included; see Layout).
#include "platform/security/constants.h"
#include "platform/security/guid.h"
#include "platform/security/sid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sec {

// One entry. Fields are named as IADsAccessControlEntry and OrvSecAce name them:
// AceType, AceFlags, AccessMask, ObjectType, InheritedObjectType; ADSI's "Flags" is
// objectFlags(), computed from which object types are present; the trustee is a SID here
// (turning it into "DOMAIN\account" is a name lookup, not part of the entry). Object types
// exist only in object ACEs (types 5 to 8 and the object callback types).
struct Ace {
    BYTE aceType = ACCESS_ALLOWED_ACE_TYPE;
    BYTE aceFlags = 0; // OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE, ... INHERITED_ACE
    ACCESS_MASK accessMask = 0;
    std::optional<Guid> objectType;          // object ACEs only
    std::optional<Guid> inheritedObjectType; // object ACEs only
    Sid sid;
    // Bytes after the SID inside AceSize (callback application data, padding), kept so that
    // such entries round-trip; for a type whose layout is unknown, the whole body after the
    // 4-byte header (and then accessMask, sid and object types are unused).
    std::vector<BYTE> extra;

    static Ace allow(Sid const& s, ACCESS_MASK m, BYTE f = 0) {
        return {ACCESS_ALLOWED_ACE_TYPE, f, m, std::nullopt, std::nullopt, s, {}};
    }
    static Ace deny(Sid const& s, ACCESS_MASK m, BYTE f = 0) {
        return {ACCESS_DENIED_ACE_TYPE, f, m, std::nullopt, std::nullopt, s, {}};
    }
    static Ace allowObject(Sid const& s, ACCESS_MASK m, BYTE f, std::optional<Guid> objectType,
                           std::optional<Guid> inheritedObjectType = std::nullopt) {
        return {ACCESS_ALLOWED_OBJECT_ACE_TYPE, f, m, objectType, inheritedObjectType, s, {}};
    }
    static Ace denyObject(Sid const& s, ACCESS_MASK m, BYTE f, std::optional<Guid> objectType,
                          std::optional<Guid> inheritedObjectType = std::nullopt) {
        return {ACCESS_DENIED_OBJECT_ACE_TYPE, f, m, objectType, inheritedObjectType, s, {}};
    }

    bool isObjectAce() const;    // layout with Flags and object types
    bool hasKnownLayout() const; // false: the body is kept opaque in `extra`
    bool isInherited() const { return aceFlags & INHERITED_ACE; }
    bool isInheritOnly() const { return aceFlags & INHERIT_ONLY_ACE; }
    DWORD objectFlags() const; // ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT
    std::size_t size() const;  // AceSize of the binary form

    // Reads one ACE at the start of `bytes` (AceSize bytes of it). Null when malformed.
    static std::optional<Ace> parse(std::span<BYTE const> bytes);
    void appendTo(std::vector<BYTE>& out) const;

    friend bool operator==(Ace const&, Ace const&) = default;
};

struct Acl {
    BYTE revision = ACL_REVISION_DS;
    std::vector<Ace> aces;

    // Reads an ACL of exactly AclSize bytes at the start of `bytes`; bytes of AclSize after the
    // last ACE (unused space some writers leave) are kept as `slack` so the size round-trips.
    static std::optional<Acl> parse(std::span<BYTE const> bytes);
    std::vector<BYTE> serialize() const;
    void appendTo(std::vector<BYTE>& out) const;
    std::size_t size() const;

    // Revision 4 is needed once the list holds an object ACE; raises the revision if so.
    void fixRevision();
    std::uint16_t slack = 0;

    friend bool operator==(Acl const&, Acl const&) = default;
};

enum class SdPart : BYTE { Owner, Group, Sacl, Dacl };

class SecurityDescriptor {
public:
    BYTE revision = SECURITY_DESCRIPTOR_REVISION;
    BYTE rmControl = 0; // Sbz1, meaningful with SE_RM_CONTROL_VALID
    SECURITY_DESCRIPTOR_CONTROL control = SE_SELF_RELATIVE;
    std::optional<Sid> owner;
    std::optional<Sid> group;
    // A DACL that is absent with SE_DACL_PRESENT set is the NULL DACL (everyone may do
    // everything); serialize() sets SE_DACL_PRESENT when `dacl` holds a list. Same for SACL.
    std::optional<Acl> dacl;
    std::optional<Acl> sacl;
    // Order of the parts after the 20-byte header. Windows writes SACL, DACL, owner, group;
    // Samba writes owner, group, SACL, DACL. parse() records what it read.
    std::array<SdPart, 4> layout{SdPart::Sacl, SdPart::Dacl, SdPart::Owner, SdPart::Group};

    static constexpr std::array<SdPart, 4> kWindowsLayout{SdPart::Sacl, SdPart::Dacl, SdPart::Owner,
                                                          SdPart::Group};
    static constexpr std::array<SdPart, 4> kSambaLayout{SdPart::Owner, SdPart::Group, SdPart::Sacl,
                                                        SdPart::Dacl};

    // Parses a self-relative descriptor (revision 1, SE_SELF_RELATIVE set, every offset
    // inside the buffer). Bytes after the last part are ignored. Null when malformed; `error`
    // then receives ERROR_INVALID_SECURITY_DESCR, ERROR_INVALID_SID or ERROR_INVALID_ACL.
    static std::optional<SecurityDescriptor> parse(std::span<BYTE const> bytes,
                                                   DWORD* error = nullptr);
    std::vector<BYTE> serialize() const;
    std::size_t size() const;

    bool daclPresent() const { return dacl || (control & SE_DACL_PRESENT); }
    bool hasNullDacl() const { return !dacl && (control & SE_DACL_PRESENT); }
    void setDacl(Acl a);
    void setSacl(Acl a);

    // Same meaning: everything but `layout` (and SE_SELF_RELATIVE) compared.
    bool sameAs(SecurityDescriptor const& other) const;
    friend bool operator==(SecurityDescriptor const&, SecurityDescriptor const&) = default;
};

// ---- Canonical order ----------------------------------------------------------------------
// The canonical order of a DACL: explicit deny, explicit deny-object, explicit allow, explicit
// allow-object, then the inherited entries in their own order.
//   IsCanonicalAcl tells whether a list is in that order (audit and other types are allowed
//   anywhere among the explicit entries only by being absent: an explicit entry of another
//   type makes the list non-canonical).
//   CanonicalizeAcl sorts stably into the five groups, exactly like OrvSecAcl::reorderAcl of
//   the library: an entry with INHERITED_ACE goes to the inherited group whatever its type,
//   explicit entries of other types are dropped, and the result has revision 4.
// The group of an entry in that order: 0 deny, 1 deny-object, 2 allow, 3 allow-object,
// 4 inherited; -1 for an explicit entry of another type (dropped). Lists of other shapes (the
// ADSI entry objects) sort by this same rule.
int CanonicalGroup(BYTE aceType, BYTE aceFlags);
bool IsCanonicalAcl(Acl const& acl);
Acl CanonicalizeAcl(Acl const& acl);

} // namespace sec
