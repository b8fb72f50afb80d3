// Checking the tree unit by unit: which units a check covers, and what it checks of each.
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "runtime/log.h"

namespace {

// A unit's groups and entries, results added: every unit is checked even after failures.
OrvStatus CheckUnit(OrvString const& unitDn, OrvStatus& fixReport, bool fix) {
    // The group check runs first and the entries check second. += keeps both results, so the
    // entries are checked even when the groups fail.
    OrvStatus status = OrvTesk::checkTeskGroups(unitDn, fixReport, fix);
    status += OrvTesk::checkTeskSec(unitDn, fixReport, fix);
    return status;
}

} // namespace

OrvStatus OrvTesk::checkAllTesk(OrvString const& dn, OrvStatus& fixReport, bool fix) {
    char const* const tag = "OrvTesk::checkAllTesk";
    LogInfo(tag, "Entering");
    OrvRecordA units;
    // A failed listing's error stays in the result, and the loop checks whatever units were
    // returned.
    OrvStatus status = queryTeskOU(dn, units);
    for (unsigned u = 0; u < units.entries(); ++u) {
        OrvString const unit = units.index(u).getValueString();
        status += CheckUnit(unit, fixReport, fix);
        // Units at level 3 or deeper get no descent. For example, a level-1 unit checks its
        // children and grandchildren, while a level-2 unit checks only its children.
        int level = evalTeskTarget(unit);
        if (level >= 3) continue;
        // A listing that failed leaves its units unchecked: the check is then not clean.
        OrvRecordA children;
        status += queryTeskOU(unit, children);
        for (unsigned c = 0; c < children.entries(); ++c) {
            OrvString const child = children.index(c).getValueString();
            status += CheckUnit(child, fixReport, fix);
            if (level != 1) continue;
            OrvRecordA grandchildren;
            status += queryTeskOU(child, grandchildren);
            for (unsigned g = 0; g < grandchildren.entries(); ++g)
                status += CheckUnit(grandchildren.index(g).getValueString(), fixReport, fix);
        }
    }
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::checkTeskOU(OrvString const& unitDn, OrvStatus& fixReport, bool fix) {
    OrvStatus status;
    // Units below level 1 are refused with a root-missing error, and nothing is checked.
    if (evalTeskTarget(unitDn) < 1) {
        status.addError(ORV_ERR_CHECK_ROOT_MISSING, status_text::kCheckRootMissing, unitDn);
        return status;
    }
    return CheckUnit(unitDn, fixReport, fix);
}

OrvStatus OrvTesk::checkTeskGroups(OrvString const& unitDn, OrvStatus& fixReport, bool fix) {
    char const* const tag = "OrvTesk::checkTeskGroups";
    LogInfo(tag, "Entering");
    OrvStatus status;
    int level = evalTeskTarget(unitDn);
    if (level < 1) {
        status.addError(ORV_ERR_CHECK_ROOT_MISSING, status_text::kCheckRootMissing, unitDn);
        return status;
    }
    status += checkTeskSG(unitDn, SG_CONFIG, fixReport, fix);
    status += checkTeskSG(unitDn, SG_SETUP, fixReport, fix);
    // Only level-3 units also get a Service group check.
    if (level == 3) status += checkTeskSG(unitDn, SG_SERVICE, fixReport, fix);

    OrvString config, setup;
    formSecurityGroupDN(unitDn, SG_CONFIG, config);
    formSecurityGroupDN(unitDn, SG_SETUP, setup);
    // The unit's Config group must contain the same unit's Setup group.
    status += checkTeskSgNesting(config, setup, fixReport, fix);
    // Above level 1, the parent's Setup group must contain this unit's Setup group, and the
    // parent's Config group must contain its Config group. Level-1 units get no parent nesting
    // check.
    if (level > 1) {
        OrvString parent = unitDn.convertDnParentDn();
        OrvString parentConfig, parentSetup;
        formSecurityGroupDN(parent, SG_CONFIG, parentConfig);
        formSecurityGroupDN(parent, SG_SETUP, parentSetup);
        status += checkTeskSgNesting(setup, parentSetup, fixReport, fix);
        status += checkTeskSgNesting(config, parentConfig, fixReport, fix);
    }
    LogInfo(tag, "Exiting");
    return status;
}
