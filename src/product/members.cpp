// The members of a unit's product groups: adding, removing and listing them.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "directory/text.h"
#include "product/product_group.h"
#include "runtime/log.h"

// Hands the formed group DN back to the caller. If the DN cannot be formed, the call returns
// before any member is added.
OrvStatus OrvTesk::addTeskSGMember(OrvString const& unitDn, TESKAD_SG kind,
                                   OrvString const& memberDn, OrvString& groupDn) {
    char const* const tag = "OrvTesk::addTeskSGMember";
    LogInfo(tag, "Entering");
    OrvStatus status = ProductGroupDn(unitDn, kind, groupDn);
    if (status.isError()) return status;
    LogInfo(tag, "Calling OrvMan::addSGMember dnUser %s in  Security Group DN %s", N(memberDn),
            N(groupDn));
    status = OrvMan::addSGMember(groupDn, memberDn);
    LogInfo(tag, "Exiting");
    return status;
}

// Unlike the add, the group DN stays local. The member DN goes to the directory as given.
OrvStatus OrvTesk::removeTeskSGMember(OrvString const& unitDn, TESKAD_SG kind,
                                      OrvString const& memberDn) {
    char const* const tag = "OrvTesk::removeTeskSGMember";
    LogInfo(tag, "Entering");
    OrvString groupDn;
    OrvStatus status = ProductGroupDn(unitDn, kind, groupDn);
    if (status.isError()) return status;
    status = OrvMan::removeSGMember(groupDn, memberDn);
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::getTeskSGMembersUsers(OrvString const& unitDn, TESKAD_SG kind,
                                         OrvRecordA& users) {
    // Cleared first, so a group DN that cannot be formed leaves an empty list rather than the
    // caller's earlier contents.
    users.clear();
    OrvString groupDn;
    OrvStatus status = ProductGroupDn(unitDn, kind, groupDn);
    if (status.isError()) return status;
    return OrvMan::getSGMembersUsers(groupDn, users);
}

// The kind is fixed to Setup here, while the other calls in this file take it from the caller.
OrvStatus OrvTesk::getTeskSgSetup(OrvString const& unitDn, OrvRecord& group) {
    return ProductGroupRecord(unitDn, SG_SETUP, group);
}
