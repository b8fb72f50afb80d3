// The entries that let a unit's Setup group administer the unit: seven allowing object
// entries on the unit's own DACL.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSec.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "product/tree_trustee.h"
#include "runtime/log.h"

namespace {

// These values fill each ACE's type and flags. kBelowOnly combines the inherit and inherit-only
// flags.
constexpr std::int32_t kAllowedObject = 5;
constexpr std::int32_t kInherit = 0x2;
constexpr std::int32_t kBelowOnly = 0xA; // inherit, inherit only
// A fixed GUID used as the object type of the Member entry, unlike the other GUIDs, which are
// looked up from the schema.
char16_t const kMemberAttribute[] = u"{bf9679c0-0de6-11d0-a285-00aa003049e2}";

// Selects which GUID an entry gets. None gives an empty GUID.
enum class Type { None, Group, Unit, User, Member };

struct Entry {
    std::int32_t mask;
    std::int32_t aceFlags;
    Type objectType;
    Type inheritedType;
};

// In the order they are generated.
Entry const kSetupEntries[] = {
    {0x40, kBelowOnly, Type::None, Type::None},    // delete subtrees below the unit
    {0x40000, kBelowOnly, Type::None, Type::None}, // change permissions below the unit
    {0x3, kInherit, Type::Unit, Type::None},       // create and delete child units
    {0x1, kBelowOnly, Type::Group, Type::None},    // create groups below the unit
    {0x30, kBelowOnly, Type::Member, Type::Group}, // read and write groups' members
    {0xF01FF, kInherit, Type::User, Type::None},   // all rights on user objects
    {0x3, kInherit, Type::User, Type::None},       // create and delete users
};

} // namespace

OrvStatus OrvTesk::genTeskSecACEs(TESKAD_SG kind, OrvString trustee, OrvSecAceA& aces) {
    char const* const tag = "OrvTesk::genTeskSecACEs";
    LogInfo(tag, "Entering");
    OrvStatus status;
    // An empty trustee is refused before any schema lookup.
    if (trustee.length() == 0) {
        status.addError(ORV_ERR_ACE_TRUSTEE_MISSING, status_text::kAceTrusteeMissing, u"");
        return status;
    }
    OrvString group, unit, user;
    // The three schema lookups run before the kind check, and their statuses are not looked at.
    OrvMan::querySchemaGuid(OrvString("Group"), group);
    OrvMan::querySchemaGuid(OrvString("OrganizationalUnit"), unit);
    OrvMan::querySchemaGuid(OrvString("User"), user);
    // Only SG_SETUP has entries. Any other kind is refused after the lookups.
    if (kind != SG_SETUP) {
        status.addError(ORV_ERR_ACE_SG_TYPE_INVALID, status_text::kAceSgTypeInvalid, u"");
        return status;
    }
    auto guidOf = [&](Type type) {
        switch (type) {
        case Type::Group:
            return group;
        case Type::Unit:
            return unit;
        case Type::User:
            return user;
        case Type::Member:
            return OrvString(kMemberAttribute);
        case Type::None:
            break;
        }
        return OrvString();
    };
    // Each table entry becomes one ACE, appended to aces in table order, so each successful call
    // adds seven. aces is not cleared first.
    for (Entry const& e : kSetupEntries) {
        OrvSecAce ace;
        ace.aceType = kAllowedObject;
        ace.trustee = trustee;
        ace.accessMask = e.mask;
        ace.aceFlags = e.aceFlags;
        ace.setFlags();
        ace.setObjectTypeGuid(guidOf(e.objectType));
        ace.setInheritedObjectTypeGuid(guidOf(e.inheritedType));
        aces.insert(ace);
    }
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus GroupTrusteeAces(OrvString const& unitDn, TESKAD_SG kind, OrvString& trustee,
                           OrvSecAceA& aces) {
    OrvString groupDn, accountName;
    OrvStatus status = OrvTesk::formSecurityGroupDN(unitDn, kind, groupDn);
    if (status.isError()) return status;
    status = OrvMan::getSam(groupDn, accountName);
    if (status.isError()) return status;
    // The trustee is the unit's NetBIOS domain, a backslash, and the group's SAM account name. It
    // is also passed back to the caller.
    trustee = OrvMan::convertDnNetBios(unitDn) + OrvString(u"\\") + accountName;
    return OrvTesk::genTeskSecACEs(kind, trustee, aces);
}

OrvStatus OrvTesk::addTeskSec(OrvString const& unitDn, TESKAD_SG kind) {
    char const* const tag = "OrvTesk::addTeskSec";
    LogInfo(tag, "Entering");
    OrvString trustee;
    OrvSecAceA aces(10);
    OrvStatus status = GroupTrusteeAces(unitDn, kind, trustee, aces);
    if (status.isError()) return status;

    OrvSec sec;
    // Only addDaclAce's status decides the result. The load's own outcome is not checked.
    sec.load(unitDn);
    status = sec.addDaclAce(aces);
    LogInfo(tag, "Exiting");
    return status;
}
