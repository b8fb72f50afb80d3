#pragma once
// OrvTesk: the product's unit tree in the directory.
#include <orvlib/OrvRecord.h>
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/OrvStringA.h>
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

    // Members of a unit's product groups. A kind that names no group is error 206, a DN that
    // is no unit of the tree error 122. `groupDn` receives the group's DN.
    static OrvStatus addTeskSGMember(OrvString const& unitDn, TESKAD_SG kind,
                                     OrvString const& memberDn, OrvString& groupDn);
    static OrvStatus removeTeskSGMember(OrvString const& unitDn, TESKAD_SG kind,
                                        OrvString const& memberDn);
    // The users that are direct members of the group.
    static OrvStatus getTeskSGMembersUsers(OrvString const& unitDn, TESKAD_SG kind,
                                           OrvRecordA& users);
    // The unit's Setup group: key its name, value its DN.
    static OrvStatus getTeskSgSetup(OrvString const& unitDn, OrvRecord& group);

    // An instance's rights on this machine (error 149 for a DN that is no instance): full
    // control of the product's key for its Config group, of the maker's key for its Service
    // group (the second argument is not used).
    static OrvStatus initTeskLocalSecurity(OrvString const& instanceDn);
    static OrvStatus setServiceTeskLocalSecurity(OrvString const& instanceDn,
                                                 OrvString const& unused);
    static OrvStatus setServiceTeskLocalSecurity(OrvString const& instanceDn);
    // The unit's group of `kind` joins, or leaves, the local Administrators group.
    static OrvStatus addGroupLocalAdmin(OrvString const& unitDn, TESKAD_SG kind);
    static OrvStatus removeGroupLocalAdmin(OrvString const& unitDn, TESKAD_SG kind);

    // Finding the tree: the product units one level below `dn` (empty: the current domain).
    static OrvStatus queryTeskOU(OrvString const& dn, OrvRecordA& units);
    // Whether the root unit `found` lies in the domain of `target` (a DN or a NetBIOS name).
    static bool checkDomainForTESKRoot(std::string const& found, std::string const& target);
    // The unit's Config and Setup groups: key "Config" or "Setup", value the group's DN.
    static OrvStatus queryTeskGroups(OrvString const& unitDn, OrvRecordA& groups);
    // The instance's Service group: key its name, value its DN.
    static OrvStatus queryTeskServiceGroup(OrvString const& instanceDn, OrvRecord& group);

    // Checking and repairing: what is wrong goes into the returned status; with `fix`, each
    // repair made is recorded in `fixReport` (code 0, "Fix: ...") and a failed repair in the
    // returned status.
    // The units below `dn`, two levels deep (from a domain: roots, facilities, instances).
    static OrvStatus checkAllTesk(OrvString const& dn, OrvStatus& fixReport, bool fix);
    // One unit: its groups, their nesting and the Setup group's entries.
    static OrvStatus checkTeskOU(OrvString const& unitDn, OrvStatus& fixReport, bool fix);
    static OrvStatus checkTeskGroups(OrvString const& unitDn, OrvStatus& fixReport, bool fix);
    // The Setup group's entries on the unit, entry by entry against what building writes.
    static OrvStatus checkTeskSec(OrvString const& unitDn, OrvStatus& fixReport, bool fix);

    // Reports: the tree's outline as report lines, its units, and their DACL entries.
    static OrvStatus reportTesk(OrvString const& dn, OrvRecordA& lines);
    static OrvStatus reportTeskOU(OrvString const& dn, OrvRecordA& units);
    static OrvStatus reportTeskOUSecurity(OrvString& unitDn, OrvStringA& lines);
    static OrvStatus reportTeskTreeSecurity(OrvString const& dn, OrvStringA& lines);

    // Deletes a product unit with everything below it.
    static OrvStatus deleteTeskOU(OrvString const& dn);
    // Deletes the user's profile on this machine.
    static OrvStatus deleteTESKProfile(OrvString const& userName);

    // Whether the user may act as `kind` (SG_CONFIG or SG_SETUP; SG_SERVICE answers false) on
    // the instance `unitDn`: the local groups first, then the instance's fresh cache. Error 162
    // when not a member; any other error when the answer could not be had.
    static OrvStatus isTeskSGMember(OrvString const& unitDn, TESKAD_SG kind, OrvString const& user,
                                    OrvString const& userKey, bool& member);
    static OrvStatus isTeskSGMember(OrvString const& userDn, OrvString const& unitDn,
                                    TESKAD_SG kind, bool& member);

protected:
    // The unit's groups, with the Setup group nested into the Config group.
    static OrvStatus addTeskSGs(OrvString const& unitDn);
    // One group with its nesting and, for SG_SETUP, its entries.
    static OrvStatus addTeskSG(OrvString const& unitDn, TESKAD_SG kind);
    // Nests the parent unit's group of the same kind into the unit's group `groupName`.
    static OrvStatus addSGParentMember(OrvString const& unitDn, TESKAD_SG kind,
                                       OrvString const& groupName);

    // One group of the unit: there, and a domain-local security group.
    static OrvStatus checkTeskSG(OrvString const& unitDn, TESKAD_SG kind, OrvStatus& fixReport,
                                 bool fix);
    // `memberDn` is a direct member of `groupDn`.
    static OrvStatus checkTeskSgNesting(OrvString const& groupDn, OrvString const& memberDn,
                                        OrvStatus& fixReport, bool fix);
    // True when the report step's status holds no error; otherwise its errors become
    // "===>>>ERROR: ..." lines of the report.
    static bool checkReportStatus(wchar_t const* label, OrvStatus& status, OrvRecordA& report);
    // One report line per group, at `level`.
    static void querySGMembers(int level, OrvRecordA const& groups, OrvRecordA& lines);
    // `count` times four blanks on the standard output.
    static void indent(int count);
};
