// One access-control entry as a value.
#include <orvlib/OrvSec.h>

#include "acl/rights.h"

OrvSecAce::OrvSecAce(OrvSecAce const& other) {
    copyFrom(other);
}

OrvSecAce& OrvSecAce::operator=(OrvSecAce const& other) {
    if (&other != this) copyFrom(other);
    return *this;
}

OrvSecAce& OrvSecAce::operator=(OrvSecAce const* other) {
    if (other && other != this) copyFrom(*other);
    return *this;
}

// Copies the stored fields, then rebuilds the per-right booleans from accessMask with setFlags
// instead of copying them.
void OrvSecAce::copyFrom(OrvSecAce const& other) {
    accessMask = other.accessMask;
    aceType = other.aceType;
    aceFlags = other.aceFlags;
    flags = other.flags;
    objectTypeGuid = other.objectTypeGuid;
    inheritedObjectTypeGuid = other.inheritedObjectTypeGuid;
    trustee = other.trustee;
    setFlags();
}

// The derived right booleans are not compared; only accessMask stands for the rights.
bool OrvSecAce::operator==(OrvSecAce const& other) const {
    return accessMask == other.accessMask && aceType == other.aceType &&
           aceFlags == other.aceFlags && flags == other.flags &&
           objectTypeGuid.icompare(other.objectTypeGuid) &&
           inheritedObjectTypeGuid.icompare(other.inheritedObjectTypeGuid) &&
           trustee.icompare(other.trustee);
}

// Zeroes the four numeric fields and every right boolean listed in acl::kRights; the GUIDs and the
// trustee are kept.
void OrvSecAce::clear() {
    accessMask = aceType = aceFlags = flags = 0;
    for (auto const& r : acl::kRights)
        this->*r.field = false;
}

// Each kRights entry pairs a member pointer with its bit; e.g. a mask of 0x5 sets each flag whose
// bit is 0x1 or 0x4 and clears all the others.
void OrvSecAce::setFlags() {
    auto mask = static_cast<std::uint32_t>(accessMask);
    for (auto const& r : acl::kRights)
        this->*r.field = (mask & r.bit) != 0;
}

// The inverse of setFlags: accessMask is rebuilt only from the kRights bits, so any mask bit
// outside that table is lost.
void OrvSecAce::useFlags() {
    std::uint32_t mask = 0;
    for (auto const& r : acl::kRights)
        if (this->*r.field) mask |= r.bit;
    accessMask = static_cast<std::int32_t>(mask);
}

namespace {
// Tells which GUIDs are present: 0x1 for an object type, 0x2 for an inherited object type; both
// present gives 3, neither 0.
std::int32_t presentFlags(OrvSecAce const& ace) {
    return (ace.objectTypeGuid.length() ? 0x1 : 0) |
           (ace.inheritedObjectTypeGuid.length() ? 0x2 : 0);
}
} // namespace

// Setting a GUID recomputes flags from both GUIDs, overwriting what flags held; an empty GUID
// clears its bit.
void OrvSecAce::setObjectTypeGuid(OrvString const& guid) {
    objectTypeGuid = guid;
    flags = presentFlags(*this);
}

void OrvSecAce::setInheritedObjectTypeGuid(OrvString const& guid) {
    inheritedObjectTypeGuid = guid;
    flags = presentFlags(*this);
}
