// Adding a unit of the product tree: the root under a domain or an ordinary container, a
// facility under the root, an instance under a facility.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "product/root_name.h"
#include "runtime/log.h"

namespace {

char const* const kTag = "OrvTesk::addTeskOU";
OrvString const kRootName(kTeskRootName);

// The checks before a root is made: none in the domain yet, and the domain in native mode.
OrvStatus checkRootAllowed(OrvString const& parentDn) {
    OrvString dns = parentDn.convertDnDns();
    OrvString domainDn = dns.convertDnsDn();
    LogInfo(kTag, "Calling queryTeskOU for adding Velcor_Tesk OU in DN %s", N(domainDn));
    OrvRecordA roots;
    OrvStatus status = OrvTesk::queryTeskOU(domainDn, roots);
    if (roots.entries() > 0) {
        status.addError(ORV_ERR_ROOT_OU_EXISTS, status_text::kRootOuExists,
                        roots.index(0).getValueString());
        return status;
    }
    // A search that failed is not "no root here".
    if (status.isError()) return status;

    bool mixed = false;
    status = OrvMan::getDomainMode(dns, mixed, nullptr);
    if (status.isError()) return status;
    if (mixed) {
        LogInfo(kTag, "Returned OrvMan::getDomainMode Target Domain MUST be in NATIVE mode but "
                      "domain is in MIXED mode");
        status.addError(ORV_ERR_DOMAIN_NOT_NATIVE, status_text::kDomainNotNative, dns);
    }
    return status;
}

} // namespace

OrvStatus OrvTesk::addTeskOU(OrvString const& parentDn, OrvString const& name) {
    LogInfo(kTag, "Entering");
    OrvStatus status;
    OrvString unitDn;
    switch (evalTeskTarget(parentDn)) {
    case 0: {
        status = checkRootAllowed(parentDn);
        if (status.isError()) break;
        status = OrvMan::addOU(parentDn, kRootName, OrvString("Velcor TESK Root"));
        if (status.isError()) break;
        unitDn.formDN(parentDn, u"OU", kRootName);
        status = addTeskSGs(unitDn);
        if (status.isError()) break;
        // Whoever builds the root may set it up: the process's own directory identity.
        OrvString setupDn;
        status = formSecurityGroupDN(unitDn, SG_SETUP, setupDn);
        if (status.isError()) break;
        status = OrvMan::addSGMember(setupDn, OrvSysInfo::getUserName().getValueString());
        break;
    }
    case 1:
        status = validTeskFacilityName(name);
        if (status.isError()) break;
        status = OrvMan::addOU(parentDn, name, OrvString("Velcor TESK Facility"));
        if (status.isError()) break;
        unitDn.formDN(parentDn, u"OU", name);
        status = addTeskSGs(unitDn);
        break;
    case 2:
        status = validTeskInstanceName(name);
        if (status.isError()) break;
        status = OrvMan::addOU(parentDn, name, OrvString("Velcor TESK Instance"));
        if (status.isError()) break;
        unitDn.formDN(parentDn, u"OU", name);
        status = addTeskSGs(unitDn);
        break;
    case 3:
        status.addError(ORV_ERR_INSTANCE_UNDER_INSTANCE, status_text::kInstanceUnderInstance, name);
        break;
    default:
        // Below an instance nothing of the product's is ever made.
        break;
    }
    LogInfo(kTag, "Exiting");
    return status;
}
