/*
 * Checks the group kind's range before OrvTesk forms a unit's product group DN. Builds the group's
 * record from the name OrvTesk forms for that unit and kind.
 */
#include "product/product_group.h"

#include "core/status_codes.h"

OrvStatus ProductGroupDn(OrvString const& unitDn, TESKAD_SG kind, OrvString& groupDn) {
    groupDn.empty();
    // Any other kind would name a group without a suffix, which no unit has.
    if (kind < SG_CONFIG || kind > SG_SERVICE) {
        OrvStatus status;
        status.addError(ORV_ERR_SG_TYPE_ILLEGAL, status_text::kSgTypeIllegal, unitDn);
        return status;
    }
    return OrvTesk::formSecurityGroupDN(unitDn, kind, groupDn);
}

OrvStatus ProductGroupRecord(OrvString const& unitDn, TESKAD_SG kind, OrvRecord& group) {
    group.clear();
    OrvString name;
    OrvStatus status = OrvTesk::formSGname(unitDn, kind, name);
    if (status.isError()) return status;
    OrvString dn;
    // The DN is the group name as a CN component under the unit's DN. If forming the name fails,
    // the record is returned still cleared.
    dn.formDN(unitDn, u"CN", name);
    group.setKey(name);
    group.setValue(dn);
    return status;
}
