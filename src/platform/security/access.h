#pragma once
// The access check of MS-DTYP 2.5.3.2 as a directory server applies it to an operation on an
// object, object-specific entries included.
//
// The caller describes what is asked for with an object type list (MS-DTYP 2.5.3.2's
// ObjectTypeList): a tree in pre-order, level 0 the object (or, to create a child, the child's
// class), level 1 a property set, level 2 a property. An allow entry with an object type
// grants on that node and below; a deny entry with an object type denies that node, the
// nodes below it and its ancestors; entries without an object type act on the whole tree.
// The answer is about the last node of the list (the most specific thing asked about).
//
// As on the original: entries flagged inherit-only are skipped; the first entry that decides
// a bit wins (so order matters, and a deny after an allow does not take the right back); the
// owner is granted READ_CONTROL and WRITE_DAC unless the DACL holds OWNER RIGHTS entries,
// which then say what the owner gets; a NULL DACL grants everything; an empty DACL grants
// nothing beyond the owner's rights; PRINCIPAL_SELF in an entry stands for the object's own
// SID when the caller gives one; GENERIC_* bits in the request and in entries are mapped with
// the directory's generic mapping. Object entries' inherited object type plays no part here
// (inheritance already turned non-matching entries into inherit-only ones).
#include "platform/security/descriptor.h"

#include <optional>
#include <span>
#include <vector>

namespace sec {

struct AccessToken {
    Sid user;
    std::vector<Sid> groups; // every group the user is in, nested and well-known ones included
    bool securityPrivilege = false;      // SeSecurityPrivilege: ACCESS_SYSTEM_SECURITY
    bool takeOwnershipPrivilege = false; // SeTakeOwnershipPrivilege: WRITE_OWNER

    bool contains(Sid const& s) const;
};

struct ObjectTypeNode {
    std::uint16_t level = 0;
    Guid guid;
};

using ObjectTypeList = std::vector<ObjectTypeNode>;

// The lists of the common directory checks.
ObjectTypeList ObjectTypesForClass(Guid const& classGuid); // create/delete child
ObjectTypeList ObjectTypesForProperty(Guid const& objectClass, Guid const& property,
                                      std::optional<Guid> const& propertySet = std::nullopt);
ObjectTypeList ObjectTypesForControlAccess(Guid const& objectClass, Guid const& right);

struct AccessCheckResult {
    bool granted = false;
    ACCESS_MASK grantedAccess = 0; // what the token holds on the node (mapped, up to the ask
                                   // or everything it holds when MAXIMUM_ALLOWED was asked)
    DWORD status = 0;              // ERROR_SUCCESS or ERROR_ACCESS_DENIED
};

// `desiredAccess` may hold GENERIC_* bits and MAXIMUM_ALLOWED; `self` is the SID of the object
// checked (for PRINCIPAL_SELF entries), when it has one.
AccessCheckResult AccessCheck(AccessToken const& token, SecurityDescriptor const& sd,
                              ACCESS_MASK desiredAccess,
                              std::span<ObjectTypeNode const> objectTypes = {},
                              std::optional<Sid> const& self = std::nullopt);
// Shorthand: the object type list of one node (a class GUID for create-child, for example).
AccessCheckResult AccessCheck(AccessToken const& token, SecurityDescriptor const& sd,
                              ACCESS_MASK desiredAccess, Guid const& objectType,
                              std::optional<Sid> const& self = std::nullopt);

} // namespace sec
