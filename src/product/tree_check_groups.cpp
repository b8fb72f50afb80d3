// Checking and repairing one group of a unit and one nesting between groups.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "product/tree_repair.h"
#include "runtime/log.h"

OrvStatus OrvTesk::checkTeskSG(OrvString const& unitDn, TESKAD_SG kind, OrvStatus& fixReport,
                               bool fix) {
    char const* const tag = "OrvTesk::checkTeskSG";
    OrvStatus status;
    OrvString groupDn;
    status = formSecurityGroupDN(unitDn, kind, groupDn);
    if (status.isError()) return status;
    TESKAD_TYPE type = TESKAD_TYPE_NONE;
    OrvStatus read = OrvMan::objectType(groupDn, type);
    if (read.isError() && !OnlyNoSuchObject(read)) return read; // not asked: no verdict
    if (type == TESKAD_TYPE_GROUP_DOMAINLOCAL) return status;
    LogInfo(tag, "Group %s has type %s", N(groupDn), teskAdTypeName(type));
    if (!fix) {
        status.addError(ORV_ERR_SG_TYPE_WRONG, status_text::kSgTypeWrong, groupDn);
        return status;
    }
    // Creating a group that is there counts as done, whatever its type: a group of the wrong
    // scope or kind is made a domain-local security group first, keeping its SID and members,
    // or every later check would report it again.
    if (type != TESKAD_TYPE_NONE)
        status = OrvMan::setSGType(groupDn, TESKAD_TYPE_GROUP_DOMAINLOCAL);
    if (status.isOK()) status = addTeskSG(unitDn, kind);
    if (status.isOK()) {
        RecordFix(fixReport, status_text::kFixSecurityGroup, groupDn);
    } else if (!status.appendText(status_text::kFailedRepairSg, groupDn)) {
        status.addError(ORV_ERR_SG_TYPE_WRONG, status_text::kFailedRepairSg, groupDn);
    }
    return status;
}

OrvStatus OrvTesk::checkTeskSgNesting(OrvString const& groupDn, OrvString const& memberDn,
                                      OrvStatus& fixReport, bool fix) {
    char const* const tag = "OrvTesk::checkTeskSgNesting";
    OrvStatus status;
    bool member = false;
    LogInfo(tag, "OrvGroup::isSGMember( dnNest: %s, dnSG,: %s fMember)", N(memberDn), N(groupDn));
    OrvStatus asked = OrvGroup::isSGMember(groupDn, memberDn, nullptr, member);
    if (asked.isError() && !OnlyNoSuchObject(asked)) return asked; // a missing group holds none
    if (member) return status;

    OrvString text(status_text::kSgNestingBefore);
    text += memberDn;
    text += status_text::kSgNestingAfter;
    if (!fix) {
        status.addError(ORV_ERR_SG_NESTING_MISSING, text, groupDn);
        return status;
    }
    LogInfo(tag, "OrvMan::addSGMember( dnNest: %s, dnSG,: %s fMember )", N(memberDn), N(groupDn));
    status = OrvMan::addSGMember(groupDn, memberDn);
    if (status.isOK()) {
        RecordFix(fixReport, OrvString(status_text::kFixPrefix) + text, groupDn);
    } else {
        OrvString failed = OrvString(status_text::kFailedRepairPrefix) + text;
        if (!status.appendText(failed, groupDn))
            status.addError(ORV_ERR_SG_NESTING_MISSING, failed, groupDn);
    }
    return status;
}
