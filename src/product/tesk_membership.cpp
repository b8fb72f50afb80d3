// The product membership question: local groups of this machine first, then the instance's
// cache of its product groups.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/OrvTeskInstance.h>

#include "directory/text.h"
#include "runtime/call_context.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

namespace {

char const kLocalConfigGroup[] = "LumoConfig";

// NetBIOS domain + "\" + account of the user, as local groups name domain members.
bool DownLevelName(OrvString const& userDn, OrvString& name) {
    OrvRecordB record;
    OrvStatus status = OrvMan::findUserInfo(userDn, record);
    // On failure the first status entry's key is logged and no name is formed, so the user counts
    // as no member of any local group.
    if (status.isError()) {
        OrvRecordA const& records = status;
        LogInfo("OrvTeskInstance::IsUserMemberOfLocalAdminGroup",
                "Returned OrvMan::getSam Failed for User DN %s with Error %s", N(userDn),
                records.entries() ? N(records.index(0).getKeyString()) : "");
        return false;
    }
    name = OrvMan::convertDnNetBios(record.getValueString());
    name += "\\";
    name += record.getsAMAccountNameString();
    return true;
}

bool InLocalGroup(OrvString const& userDn, OrvString const& group) {
    OrvString name;
    // If the down-level name cannot be formed, the group is never queried.
    return DownLevelName(userDn, name) && OrvMan::isLocalMember(group, name);
}

} // namespace

bool OrvTeskInstance::IsUserMemberOfLocalAdminGroup(OrvString const& userDn) {
    OrvString admins;
    // If the local Administrators group's name cannot be fetched, the user counts as no member.
    bool member =
        OrvMan::getLocalAdministratorsGroupName(admins).isOK() && InLocalGroup(userDn, admins);
    LogInfo("OrvTeskInstance::IsUserMemberOfLocalAdminGroup",
            "Local Membership , in LocalAdmin (%s) ,", member ? "True" : "False");
    return member;
}

bool OrvTeskInstance::IsUserMemberOfLocalConfigGroup(OrvString const& userDn) {
    bool member = InLocalGroup(userDn, OrvString(kLocalConfigGroup));
    LogInfo("OrvTeskInstance::IsUserMemberOfLocalConfigGroup",
            "Local Membership , in LumoConfig (%s)", member ? "True" : "False");
    return member;
}

bool OrvTeskInstance::IsUserMemberOfLocalSetupConfig(OrvString const& userDn) {
    OrvString admins;
    bool admin =
        OrvMan::getLocalAdministratorsGroupName(admins).isOK() && InLocalGroup(userDn, admins);
    // LumoConfig is checked only for users who are not admins, so for an admin the log shows False
    // even if the user belongs to LumoConfig.
    bool config = !admin && InLocalGroup(userDn, OrvString(kLocalConfigGroup));
    LogInfo("OrvTeskInstance::IsUserMemberOfLocalSetupConfig",
            "Local Membership , in LocalAdmin (%s) , in LumoConfig (%s)", admin ? "True" : "False",
            config ? "True" : "False");
    return admin || config;
}

OrvStatus OrvTesk::isTeskSGMember(OrvString const& unitDn, TESKAD_SG kind, OrvString const& user,
                                  OrvString const& /*userKey*/, bool& member) {
    char const* const tag = "OrvTesk::isTeskSGMember";
    OrvThread::InitComEx(tag);
    member = false;
    OrvString userDn;
    // A user who cannot be found is passed on as an empty DN instead of failing the call.
    if (OrvMan::findUser(user, userDn).isError()) userDn = OrvString();
    OrvString groupName;
    OrvStatus status = formSGname(unitDn, kind, groupName);
    // A failure to form the group name is returned before any membership check, with member still
    // false.
    if (status.isError()) return status;
    OrvStatus answer;
    switch (kind) {
    case SG_SETUP:
        LogInfo(tag, " Calling OrvTeskInstance::IsUserMemberOfSetupSgEx");
        // For Setup, a local admin is a member at once. Otherwise the instance's cache decides.
        if (OrvTeskInstance::IsUserMemberOfLocalAdminGroup(userDn)) {
            member = true;
            return status;
        }
        answer = OrvTeskInstance::GetTeskInstance(unitDn)->IsUserMemberOfSetupSgEx(userDn, unitDn);
        break;
    case SG_CONFIG:
        LogInfo(tag, " Calling OrvTeskInstance::IsUserMemberOfConfigSgEx");
        // For Config, a member of the local LumoConfig group passes at once. Otherwise the
        // instance's cache decides.
        if (OrvTeskInstance::IsUserMemberOfLocalConfigGroup(userDn)) {
            member = true;
            return status;
        }
        answer = OrvTeskInstance::GetTeskInstance(unitDn)->IsUserMemberOfConfigSgEx(userDn, unitDn);
        break;
    // Any other kind returns the OK name status with member left false.
    default:
        LogInfo(tag, "switch(sgType) non setup, config : %d", static_cast<int>(kind));
        return status;
    }
    // member is true exactly when the instance's answer is OK, and that answer is returned.
    member = answer.isOK();
    return answer;
}

OrvStatus OrvTesk::isTeskSGMember(OrvString const& userDn, OrvString const& unitDn, TESKAD_SG kind,
                                  bool& member) {
    LogInfo("OrvTesk::isTeskSGMember", "dnUser: %s dnOU: %s sgType: %d", N(userDn), N(unitDn),
            static_cast<int>(kind));
    // Calls the other overload with its arguments reordered and an empty user key. userDn becomes
    // the user that overload looks up with findUser.
    return isTeskSGMember(unitDn, kind, userDn, OrvString(), member);
}

void OrvMan::InitTeskInstance(OrvString const& instanceDn) {
    OrvCallScope context("OrvMan::InitTeskInstance");
    LogDebug("OrvMan::InitTeskInstance", "Entering");
    // Called only to obtain the instance for instanceDn. The returned pointer is not kept.
    OrvTeskInstance::GetTeskInstance(instanceDn);
    LogDebug("OrvMan::InitTeskInstance", "Exiting");
}
