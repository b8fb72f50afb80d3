#pragma once
// OrvTesk: the product's unit tree in the directory.
#include <orvlib/OrvRecord.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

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
};
