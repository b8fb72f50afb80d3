#pragma once
// The security descriptor of a new directory object (MS-DTYP 2.5.3.4, as Active Directory
// applies it; checked against a Samba AD domain controller, see the unit tests):
//
// - Each part (owner, group, DACL, SACL) comes from the descriptor the creator supplied,
//   else from the class's default descriptor (defaultSecurityDescriptor), else (owner and
//   group only) from the defaults given, which then sets SE_OWNER_/SE_GROUP_DEFAULTED.
// - Explicit entries: entries flagged INHERITED_ACE are dropped; an entry naming CREATOR
//   OWNER / CREATOR GROUP or holding GENERIC_* bits becomes an inherit-only copy (when it is
//   inheritable) followed by an effective copy for the owner / group with mapped rights.
// - Inherited entries, in the parent's order, flagged INHERITED_ACE: an entry inherits when
//   it has CONTAINER_INHERIT_ACE (or OBJECT_INHERIT_ACE: it then stays inherit-only on a
//   container, to reach leaf objects below); it takes effect on the child when the child is a
//   container and its inherited object type, if any, is one of the child's classes (otherwise
//   it stays inherit-only); NO_PROPAGATE_INHERIT_ACE makes the child's copy effective only
//   (without inheritance flags or inherited object type) or drops it when it does not apply.
//   A CREATOR OWNER / generic entry that takes effect and propagates becomes two: the
//   effective copy (owner SID, mapped rights) and then the inherit-only original.
// - The DACL is the explicit entries followed by the inherited ones, or only the explicit
//   ones when the creator's DACL is protected; SE_DACL_AUTO_INHERITED is set (AD always sets
//   it). With no DACL from either side the DACL is empty (the owner keeps its implicit
//   rights), never absent. The SACL likewise, when the parent or the source has one.
// The same function recomputes an existing object's descriptor after a write (creatorSd =
// the descriptor written) or after its parent changed.
#include "platform/security/descriptor.h"

#include <optional>
#include <span>
#include <vector>

namespace sec {

struct InheritOptions {
    // The descriptor supplied with the new object (nTSecurityDescriptor of the add), if any.
    std::optional<SecurityDescriptor> creatorSd;
    // Further GUIDs that count as the child's class when matching inherited object types
    // (its superclasses, when a caller wants those to match too).
    std::vector<Guid> moreClasses;
    // Every directory object may hold children, so AD treats all of them as containers.
    bool isContainer = true;
    std::array<SdPart, 4> layout = SecurityDescriptor::kWindowsLayout;
};

SecurityDescriptor InheritSecurityDescriptor(SecurityDescriptor const* parentSd,
                                             Guid const& childClass,
                                             SecurityDescriptor const* defaultSd,
                                             Sid const& defaultOwner, Sid const& defaultGroup,
                                             InheritOptions const& options = {});

// The inherited part alone: the entries of a parent's list that a child of these classes
// receives, flagged INHERITED_ACE. `owner` and `group` replace CREATOR OWNER and CREATOR GROUP.
Acl ComputeInheritedAcl(Acl const& parent, std::span<Guid const> childClasses, bool isContainer,
                        Sid const& owner, Sid const& group);

} // namespace sec
