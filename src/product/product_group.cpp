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
