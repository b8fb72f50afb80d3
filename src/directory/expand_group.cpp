// OrvMan::expandGroup: one expansion on the pool, waited for by the caller.
#include <orvlib/OrvMan.h>

#include "directory/OrvGroup.h"
#include "runtime/orv_thread.h"

OrvStatus OrvMan::expandGroup(OrvString const& groupDn, std::vector<OrvExpandedUser>& users,
                              std::vector<OrvString>* orphaned) {
    OrvThread::InitComEx("OrvMan::expandGroup");
    users.clear();
    if (orphaned) orphaned->clear();
    OrvStatus status;
    if (groupDn.length() == 0) {
        status.isError(E_INVALIDARG);
        status.appendText(OrvString("Cannot see SecurityGroup members; no group given"), groupDn);
        return status;
    }
    std::shared_ptr<OrvGroup> expansion = OrvGroup::NewExpansion(groupDn, 0, "UNKNOWN", nullptr);
    bool started = expansion->Start();
    // Every queued step ends, run or dropped by a tear-down, so this wait ends too.
    OrvGroup::WaitForChildThreads({expansion}, INFINITE);
    status = expansion->Status();
    if (!started && status.isOK()) {
        status.isError(E_FAIL);
        status.appendText(OrvString("Cannot start the group expansion"), groupDn);
    }
    users = expansion->Users();
    if (orphaned) *orphaned = expansion->OrphanedFsps();
    expansion->FreeChildren();
    return status;
}
