// A unit's groups as the checks and reports see them: its Config and Setup groups, and an
// instance's Service group.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "product/product_group.h"
#include "runtime/log.h"

OrvStatus OrvTesk::queryTeskGroups(OrvString const& unitDn, OrvRecordA& groups) {
    char const* const tag = "OrvTesk::queryTeskGroups";
    LogInfo(tag, "Entering");
    OrvStatus status;
    groups.clear();
    if (evalTeskTarget(unitDn) < 1) {
        status.addError(ORV_ERR_TESK_OU_GROUP_NOT_FOUND, status_text::kTeskOuGroupNotFound, unitDn);
        return status;
    }
    // The unit's base name and "_": the Config group's name without its kind.
    OrvString prefix;
    status = formSGname(unitDn, SG_CONFIG, prefix);
    if (status.isError()) return status;
    prefix.truncate(prefix.length() - (sizeof "Config" - 1));

    OrvRecordA found;
    status = OrvMan::querySG(unitDn, found);
    if (status.isError()) return status;
    for (unsigned i = 0; i < found.entries(); ++i) {
        OrvRecord const& group = found.index(i);
        OrvString rest = group.getKeyString();
        if (!rest.stripPrefix(prefix)) continue;
        if (rest != "Config" && rest != "Setup") continue;
        groups.insert(OrvRecord(rest, group.getValueString()));
    }
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::queryTeskServiceGroup(OrvString const& instanceDn, OrvRecord& group) {
    OrvStatus status;
    if (evalTeskTarget(instanceDn) != 3) {
        status.addError(ORV_ERR_SERVICE_GROUP_TARGET, status_text::kServiceGroupTarget, instanceDn);
        return status;
    }
    return ProductGroupRecord(instanceDn, SG_SERVICE, group);
}
