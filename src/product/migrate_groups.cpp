// Moving an instance from the older naming scheme: the members of its SQLUser group join
// the instance's Config group.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "runtime/log.h"

namespace {

// The DN of the domain's account, empty when there is none: the lookup reports an absent
// account as a failure, but for the older groups absence is the usual case.
OrvStatus findOlderGroup(OrvString const& accountName, OrvString const& domain, OrvString& dn) {
    OrvStatus status = OrvMan::getDN(accountName, domain, dn);
    if (status.isOK()) return status;
    for (unsigned i = 0; i < status.entries(); ++i)
        if (status.index(i).getValueString() != OrvString(status_text::kUserNotFoundValue))
            return status;
    dn.empty();
    return OrvStatus();
}

} // namespace

OrvStatus OrvTesk::migrateGroups(OrvString const& instanceDn, bool& migrated) {
    char const* const tag = "OrvTesk::migrateGroups";
    LogInfo(tag, "Entering");
    migrated = false;
    OrvString instance = instanceDn.convertDnRdn();
    // The lookup takes a domain by DNS name or DN; a NetBIOS name finds no domain.
    OrvString domain = instanceDn.convertDnDns();

    OrvString sqlUserDn, kpScriptDn;
    OrvStatus status = findOlderGroup(instance + OrvString(u"SQLUser"), domain, sqlUserDn);
    if (status.isError()) return status;
    status = findOlderGroup(instance + OrvString(u"KPScript"), domain, kpScriptDn);
    if (status.isError()) return status;
    if (sqlUserDn.length() == 0 && kpScriptDn.length() == 0) return status;

    if (sqlUserDn.length()) {
        OrvString configDn;
        status = formSecurityGroupDN(instanceDn, SG_CONFIG, configDn);
        if (status.isError()) return status;
        status = OrvMan::copySGMembers(sqlUserDn, configDn);
        if (status.isError()) return status;
    }
    migrated = true;
    LogInfo(tag, "Exiting");
    return status;
}
