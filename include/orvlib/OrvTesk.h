#pragma once
// OrvTesk: the product's unit tree in the directory.
#include <orvlib/OrvRecord.h>
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

#include <string>

class OrvSecAceA;

// The product's security-group kinds.
enum TESKAD_SG : int { SG_CONFIG = 0, SG_SETUP = 1, SG_SERVICE = 2 };

// The product's Windows service kinds.
enum TESKAD_SERVICE_TYPE : int {
    SVC_NONE = 0,
    SVC_DISTRIBUTOR = 1,
    SVC_LOGGERA = 2,
    SVC_LOGGERB = 3,
    SVC_TOMCAT = 4,
    SVC_RECSTAT = 5,
    SVC_SYNC = 6,
};

class ORVLIB_API OrvTesk {
public:
    // Naming: where a DN stands in the tree, and the names of units and groups.
    static int evalTeskTarget(OrvString const& dn);
    static OrvStatus validTeskFacilityName(OrvString const& name);
    static OrvStatus validTeskInstanceName(OrvString const& name);
    static OrvStatus validTeskOuName(OrvString const& name, int level);
    static OrvStatus formSGname(OrvString const& unitDn, TESKAD_SG kind, OrvString& groupName,
                                OrvString& accountName);
    static OrvStatus formSGname(OrvString const& unitDn, TESKAD_SG kind, OrvString& groupName);
    static OrvStatus formSecurityGroupDN(OrvString const& unitDn, TESKAD_SG kind,
                                         OrvString& groupDn);
    static OrvString getRootOU(OrvString const& instanceDn);
    static OrvString getFacilityOU(OrvString const& instanceDn);
    static OrvString getFacilityName(OrvString const& dn);

    // The process-wide map of known product group DNs.
    static OrvStatus setupTeskGroupMap(OrvString const& instanceDn);
    static void ClearTESKGroupNameMap();
    static int isGroupTeskGroup(OrvString const& groupDn);
    static void setSecurityGroups(OrvRecordB* user, OrvString& groupDn, OrvString const& unused);

    // The service table.
    static OrvString getServiceName(OrvString instanceDn, TESKAD_SERVICE_TYPE kind);
    static OrvString getServiceMapOrvName(TESKAD_SERVICE_TYPE kind);
    static unsigned char isServiceLogon(TESKAD_SERVICE_TYPE kind);
    static unsigned char isServiceStartup(TESKAD_SERVICE_TYPE kind);

    // The product's install drive from the local registry; empty when none is recorded.
    static OrvString getTESKDrive();

    // Building the tree: a root, facility or instance unit under `parentDn`, by its level,
    // with its groups, their nesting and the Setup group's entries on the unit.
    static OrvStatus addTeskOU(OrvString const& parentDn, OrvString const& name);
    // Writes the kind's entries for the unit's group onto the unit's DACL; entries already
    // there are not written again.
    static OrvStatus addTeskSec(OrvString const& unitDn, TESKAD_SG kind);
    // Appends the kind's entries for `trustee` (DOMAIN\account) to `aces`.
    static OrvStatus genTeskSecACEs(TESKAD_SG kind, OrvString trustee, OrvSecAceA& aces);
    // Copies the members of the instance's older SQLUser group into its Config group;
    // `migrated` tells whether an older group was there.
    static OrvStatus migrateGroups(OrvString const& instanceDn, bool& migrated);

    // Finding the tree: the product units one level below `dn` (empty: the current domain).
    static OrvStatus queryTeskOU(OrvString const& dn, OrvRecordA& units);
    // Whether the root unit `found` lies in the domain of `target` (a DN or a NetBIOS name).
    static bool checkDomainForTESKRoot(std::string const& found, std::string const& target);

protected:
    // The unit's groups, with the Setup group nested into the Config group.
    static OrvStatus addTeskSGs(OrvString const& unitDn);
    // One group with its nesting and, for SG_SETUP, its entries.
    static OrvStatus addTeskSG(OrvString const& unitDn, TESKAD_SG kind);
    // Nests the parent unit's group of the same kind into the unit's group `groupName`.
    static OrvStatus addSGParentMember(OrvString const& unitDn, TESKAD_SG kind,
                                       OrvString const& groupName);
};
