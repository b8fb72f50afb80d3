// A product instance's rights on this machine: its groups' full control of the product's
// registry keys, and a unit's group in the local Administrators group.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "product/product_group.h"
#include "runtime/log.h"

namespace {

constexpr char16_t kProductKey[] = u"MACHINE\\SOFTWARE\\VELCOR SYSTEMS, INC.\\TESK";
constexpr char16_t kMakerKey[] = u"MACHINE\\SOFTWARE\\VELCOR SYSTEMS, INC.";
constexpr unsigned long kKeyAllAccess = 0xF003F;

// The instance's group of `kind`, or error 149 with `notInstance` when the DN is no instance.
OrvStatus InstanceGroupDn(OrvString const& instanceDn, TESKAD_SG kind, char const* notInstance,
                          OrvString& groupDn) {
    if (OrvTesk::evalTeskTarget(instanceDn) != 3) {
        OrvStatus status;
        status.addError(ORV_ERR_LOCAL_SECURITY_TARGET, notInstance, instanceDn);
        return status;
    }
    return ProductGroupDn(instanceDn, kind, groupDn);
}

// The unit's group joins or leaves the local Administrators group as DOMAIN/account; the
// account name is read from the directory, since a long one carries random digits.
OrvStatus ChangeLocalAdmin(OrvString const& unitDn, TESKAD_SG kind, bool add) {
    OrvString groupDn, account, administrators;
    OrvStatus status = ProductGroupDn(unitDn, kind, groupDn);
    if (status.isOK()) status = OrvMan::getSam(groupDn, account);
    if (status.isOK()) status = OrvMan::getLocalAdministratorsGroupName(administrators);
    if (status.isError()) return status;
    OrvString member = OrvMan::convertDnNetBios(groupDn);
    member += "/";
    member += account;
    return add ? OrvMan::addLocalMember(administrators, member)
               : OrvMan::removeLocalMember(administrators, member);
}

} // namespace

OrvStatus OrvTesk::initTeskLocalSecurity(OrvString const& instanceDn) {
    char const* const tag = "OrvTesk::initTeskLocalSecurity";
    LogInfo(tag, "Entering");
    OrvString groupDn;
    OrvStatus status =
        InstanceGroupDn(instanceDn, SG_CONFIG, status_text::kLocalSecurityTarget, groupDn);
    if (status.isError()) return status;
    status = OrvMan::setRegistrySecurity(groupDn, OrvString(kProductKey), kKeyAllAccess);
    LogInfo(tag, "instance %s and group SG_CONFIG with KEY_ALL_ACCESS", N(instanceDn));
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::setServiceTeskLocalSecurity(OrvString const& instanceDn, OrvString const&) {
    char const* const tag = "OrvTesk::setServiceTeskLocalSecurity";
    LogInfo(tag, "Entering");
    OrvString groupDn;
    OrvStatus status =
        InstanceGroupDn(instanceDn, SG_SERVICE, status_text::kLocalSecurityServiceTarget, groupDn);
    if (status.isError()) return status;
    LogInfo(tag, "Setting Registry Security -- Service Group DN is %s", N(groupDn));
    status = OrvMan::setRegistrySecurity(groupDn, OrvString(kMakerKey), kKeyAllAccess);
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::setServiceTeskLocalSecurity(OrvString const& instanceDn) {
    return setServiceTeskLocalSecurity(instanceDn, OrvString());
}

OrvStatus OrvTesk::addGroupLocalAdmin(OrvString const& unitDn, TESKAD_SG kind) {
    char const* const tag = "OrvTesk::addGroupLocalAdim";
    LogInfo(tag, "Entering");
    OrvStatus status = ChangeLocalAdmin(unitDn, kind, true);
    LogInfo(tag, "Exiting");
    return status;
}

OrvStatus OrvTesk::removeGroupLocalAdmin(OrvString const& unitDn, TESKAD_SG kind) {
    char const* const tag = "OrvTesk::removeGroupLocalAdmin";
    LogInfo(tag, "Entering");
    OrvStatus status = ChangeLocalAdmin(unitDn, kind, false);
    LogInfo(tag, "Exiting");
    return status;
}
