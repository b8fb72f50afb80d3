// The C functions about the product tree: its facilities and instances, whether a domain has
// a root, the check of a unit's groups, and a user's profile.
#include <orvlib/OrvTesk.h>
#include <orvlib/orvlib_c.h>

#include "bindings/c/call.h"
#include "bindings/c/last_error.h"
#include "core/status_codes.h"
#include "runtime/log.h"

namespace {

// The units `queryTeskOU` finds below `dn` become the result set; their number, or -1.
int ListUnits(capi::Call const& call, OrvString const& dn) {
    // The units are moved into the result set on the next line, so their count is read first. The
    // result set is replaced whatever the query's status, and the count is returned only when keep
    // accepts that status.
    OrvRecordA units;
    OrvStatus status = OrvTesk::queryTeskOU(dn, units);
    int count = static_cast<int>(units.entries());
    capi::SetResults(std::move(units));
    return call.keep(std::move(status)) ? count : -1;
}

} // namespace

int getFacilityList(char const* dn) {
    return capi::Guarded("getFacilityList", [&] {
        capi::Call call("getFacilityList");
        call.initCom();
        capi::ClearStatus();
        capi::ClearResults();
        if (!call.pointers({dn})) return -1;
        OrvString target;
        if (!call.input(dn, target)) return -1;
        // The level decides the path. Levels 2 and 3 are rejected as targets, and -1 is a rejected
        // DN. At level 0 the target is first replaced by the one root unit found below it. Any
        // other level is listed as given.
        int level = OrvTesk::evalTeskTarget(target);
        if (level == 2 || level == 3) {
            capi::SetError(ORV_ERR_FACILITY_LIST_TARGET,
                           OrvString(status_text::kFacilityListTarget), target);
            return -1;
        }
        if (level == -1) {
            capi::SetError(ORV_ERR_FACILITY_LIST_DN, OrvString(status_text::kFacilityListDn),
                           target);
            return -1;
        }
        if (level == 0) {
            LogInfo("getFacilityList", "getFacilityList dnTarget = %s",
                    static_cast<char const*>(target));
            OrvRecordA roots;
            OrvStatus status = OrvTesk::queryTeskOU(target, roots);
            // An OK query that finds no root, or several, is turned into an error before keep
            // decides. The index(0) below is reached only after keep has accepted that status.
            if (status.isOK() && roots.entries() != 1)
                status.addError(ORV_ERR_ROOT_OU_NOT_FOUND, OrvString(status_text::kRootOuNotFound),
                                target);
            if (!call.keep(std::move(status))) return -1;
            target = roots.index(0).getValueString();
        }
        // This logs the target actually listed, which at level 0 is the resolved root and not the
        // caller's DN.
        LogInfo("getFacilityList", "getFacilityList dnTarget = %s",
                static_cast<char const*>(target));
        return ListUnits(call, target);
    });
}

// Unlike getFacilityList, the DN goes to ListUnits with no level check and no root resolution.
int getInstanceList(char const* facilityDn) {
    return capi::Guarded("getInstanceList", [&] {
        capi::Call call("getInstanceList");
        call.initCom();
        capi::ClearStatus();
        capi::ClearResults();
        if (!call.pointers({facilityDn})) return -1;
        OrvString dn;
        if (!call.input(facilityDn, dn)) return -1;
        return ListUnits(call, dn);
    });
}

// Returns how many root units the query found, that is 0 or 1, or -1 on failure. The results keep
// every unit found, even when there are too many.
int isValidTESKDomainOU(char const* dn) {
    return capi::Guarded("isValidTESKDomainOU", [&] {
        capi::Call call("isValidTESKDomainOU");
        if (!call.pointers({dn})) return -1;
        capi::ClearStatus();
        capi::ClearResults();
        OrvString target;
        if (!call.input(dn, target)) return -1;
        OrvRecordA roots;
        OrvStatus status = OrvTesk::queryTeskOU(target, roots);
        unsigned found = roots.entries();
        capi::SetResults(std::move(roots));
        // With several roots the query's own status is not kept; only this error is set, and the
        // call fails.
        if (found > 1) {
            // The C interface's own code for it, first, where getLastError looks.
            capi::SetError(ORV_ERR_CAPI_ROOT_OU_NOT_UNIQUE,
                           OrvString(status_text::kRootOuNotUnique), OrvString());
            return -1;
        }
        return call.keep(std::move(status)) ? static_cast<int>(found) : -1;
    });
}

// The report that checkTeskGroups fills is dropped. The caller gets only 0 or -1 from the status
// it returns.
int CheckInstanceGroups(char const* dn) {
    return capi::Guarded("CheckInstanceGroups", [&] {
        capi::Call call("CheckInstanceGroups");
        if (!call.pointers({dn})) return -1;
        OrvString unit;
        if (!call.input(dn, unit)) return -1;
        OrvStatus report;
        return call.keep(OrvTesk::checkTeskGroups(unit, report, false)) ? 0 : -1;
    });
}

int deleteTESKProfile(char const* account) {
    return capi::Guarded("deleteTESKProfile", [&] {
        capi::Call call("deleteTESKProfile");
        call.initCom();
        if (!call.pointers({account})) return -1;
        OrvString user;
        if (!call.input(account, user)) return -1;
        return call.keep(OrvTesk::deleteTESKProfile(user)) ? 0 : -1;
    });
}
