// Entering an instance's product groups, and the domain's Domain Admins, in the group map.
#include "product/group_map.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

namespace {

// The unit's Config and Setup group DNs under the given codes.
OrvStatus enterUnitGroups(OrvString const& unitDn, int configCode, int setupCode) {
    // Each pass enters the unit's Config group under the first code and its Setup group under the
    // second. The first DN that cannot be formed returns its error at once, and any group entered
    // before it stays in the map.
    OrvStatus status;
    for (auto [kind, code] : {std::pair{SG_CONFIG, configCode}, std::pair{SG_SETUP, setupCode}}) {
        OrvString groupDn;
        status = OrvTesk::formSecurityGroupDN(unitDn, kind, groupDn);
        if (status.isError()) return status;
        product::GroupMap::instance().enter(groupDn, code);
    }
    return status;
}

} // namespace

// The facility is the instance's parent and the root is the facility's parent. For
// OU=I,OU=F,OU=Root,DC=x the root is OU=Root,DC=x.
OrvStatus OrvTesk::setupTeskGroupMap(OrvString const& instanceDn) {
    OrvString facilityDn = instanceDn.convertDnParentDn();
    OrvString rootDn = facilityDn.convertDnParentDn();
    // Instance, facility and root get codes 1 and 2, 4 and 5, and 6 and 7, for Config and Setup in
    // that order.
    OrvStatus status = enterUnitGroups(instanceDn, 1, 2);
    if (status.isError()) return status;
    status = enterUnitGroups(facilityDn, 4, 5);
    if (status.isError()) return status;
    status = enterUnitGroups(rootDn, 6, 7);
    if (status.isError()) return status;

    OrvRecord domain;
    status = OrvMan::findCurrentDomain(domain);
    if (status.isError()) return status;
    OrvString domainAdminsDn;
    status = OrvMan::getDomainAdminsDN(domain.getValueString(), domainAdminsDn);
    if (status.isError()) return status;
    // Because enter keeps an existing entry's code, a Domain Admins DN that is already in the map
    // keeps its former code.
    product::GroupMap::instance().enter(domainAdminsDn, product::kDomainAdminsCode);
    return status;
}
