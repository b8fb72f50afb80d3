// A unit's security groups and their nesting: each unit's Setup group in its Config group,
// the parent unit's groups in the unit's groups of the same kind, Domain Admins in the root's.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "runtime/log.h"

namespace {

// Indexed directly by the group kind, so this order has to follow TESKAD_SG from SG_CONFIG to
// SG_SERVICE; addTeskSG checks that range before it indexes.
char16_t const* const kDescription[] = {u"TESK Configuration Users", u"TESK Setup Users",
                                        u"TESK Service Accounts"};

} // namespace

OrvStatus OrvTesk::addTeskSGs(OrvString const& unitDn) {
    char const* const tag = "OrvTesk::addTeskSGs";
    LogInfo(tag, "Entering");
    OrvStatus status;
    // The first kind that fails returns at once; groups already made stay in place, and no nesting
    // is tried.
    for (TESKAD_SG kind : {SG_CONFIG, SG_SERVICE, SG_SETUP}) {
        status = addTeskSG(unitDn, kind);
        if (status.isError()) return status;
    }
    // Nesting comes only after all three groups exist, because it needs both the Config and the
    // Setup group; each step runs only if the one before it succeeded.
    OrvString configDn, setupDn;
    status = formSecurityGroupDN(unitDn, SG_CONFIG, configDn);
    if (status.isOK()) status = formSecurityGroupDN(unitDn, SG_SETUP, setupDn);
    if (status.isOK()) status = OrvMan::addSGMember(configDn, setupDn);
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::addTeskSG(OrvString const& unitDn, TESKAD_SG kind) {
    char const* const tag = "OrvTesk::addTeskSG";
    LogInfo(tag, "Entering");
    OrvStatus status;
    int level = evalTeskTarget(unitDn);
    LogInfo(tag, "sgType = %d, iLevel = %d, dnTarget = %s", static_cast<int>(kind), level,
            N(unitDn));
    // Service groups exist at instances only.
    if (level != 3 && kind == SG_SERVICE) return status;
    // An out-of-range kind is never SG_SERVICE, so the skip above never hides it; this check also
    // keeps kDescription from being read out of bounds.
    if (kind < SG_CONFIG || kind > SG_SERVICE) {
        status.addError(ORV_ERR_SG_TYPE_ILLEGAL, status_text::kSgTypeIllegal, unitDn);
        return status;
    }

    OrvString name, accountName;
    status = formSGname(unitDn, kind, name, accountName);
    if (status.isError()) return status;
    status = OrvMan::addSG(unitDn, name, OrvString(kDescription[kind]), accountName,
                           TESKAD_TYPE_GROUP_DOMAINLOCAL);
    if (status.isError()) return status;

    // Level 1 is a root, which addTeskOU makes under a level-0 parent, and its groups take Domain
    // Admins as a member. A facility's or instance's Config and Setup groups take the parent
    // unit's group of the same kind instead, and a Service group takes neither.
    if (level < 2) {
        OrvString domainAdminsDn, groupDn;
        status = OrvMan::getDomainAdminsDN(unitDn, domainAdminsDn);
        if (status.isError()) return status;
        groupDn.formDN(unitDn, u"CN", name);
        status = OrvMan::addSGMember(groupDn, domainAdminsDn);
    } else if (kind != SG_SERVICE) {
        status = addSGParentMember(unitDn, kind, name);
    }
    if (status.isError()) return status;

    // Only the Setup group gets addTeskSec, and only once it has been made and nested.
    if (kind == SG_SETUP) status = addTeskSec(unitDn, SG_SETUP);
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::addSGParentMember(OrvString const& unitDn, TESKAD_SG kind,
                                     OrvString const& groupName) {
    char const* const tag = "OrvTesk::addSGParentMember";
    LogInfo(tag, "Entering");
    OrvString childDn;
    // For unit OU=F,OU=R,DC=d and kind Config, the member is CN=<formSGname of OU=R,DC=d> under
    // OU=R,DC=d; only its DN is formed here, and the group is not looked up first.
    childDn.formDN(unitDn, u"CN", groupName);
    OrvString parentUnitDn = unitDn.convertDnParentDn();
    OrvString parentName;
    OrvStatus status = formSGname(parentUnitDn, kind, parentName);
    if (status.isError()) return status;
    OrvString parentGroupDn;
    parentGroupDn.formDN(parentUnitDn, u"CN", parentName);
    status = OrvMan::addSGMember(childDn, parentGroupDn);
    LogInfo(tag, "Exiting");
    return status;
}
