// CServiceControl::isServiceInstalled: whether a product service matching a name exists.
#include <orvlib/CServiceControl.h>

#include "platform/machine/winsvc.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"
#include "services/service_log.h"

#include <string>
#include <vector>

using namespace services;

namespace {

// A product service's display name carries "Velcor": it matches the name ignoring case or
// holding it; a Tomcat service matches any name that says Tomcat.
bool Matches(std::string const& displayName, std::string const& wanted) {
    if (displayName.find("Velcor") != std::string::npos)
        return OrvString(displayName.c_str()).icompare(OrvString(wanted.c_str())) ||
               displayName.find(wanted) != std::string::npos;
    return displayName.find("Tomcat") != std::string::npos &&
           wanted.find("Tomcat") != std::string::npos;
}

} // namespace

OrvStatus CServiceControl::isServiceInstalled(OrvString const& machine, OrvString const& name,
                                              bool& installed) {
    OperationLog log("isServiceInstalled");
    installed = false;
    OrvStatus status = openSCManagerDB(machine);
    if (status.isError()) {
        LogError(log.tag(), "Unable to open service control manager for remote host %s",
                 N(machine));
        return status;
    }
    // First one entry's room, then what the manager says the rest needs.
    std::vector<ENUM_SERVICE_STATUSA> list(1);
    DWORD needed = 0, count = 0;
    auto enumerate = [&] {
        return EnumServicesStatusA(m_hSCManager, SERVICE_WIN32, SERVICE_STATE_ALL, list.data(),
                                   static_cast<DWORD>(list.size() * sizeof list[0]), &needed,
                                   &count, nullptr) != FALSE;
    };
    bool listed = enumerate();
    // The list may grow between two reads: a few tries, each with the room last asked for.
    for (int attempt = 0; !listed && attempt < 3 && GetLastError() == ERROR_MORE_DATA; ++attempt) {
        list.resize(list.size() + needed / sizeof list[0] + 1);
        listed = enumerate();
    }
    if (!listed) {
        // A list that cannot be read is no answer: "not installed" would be a guess.
        RecordLastError(status, log.tag(), "EnumServicesStatus failed", name);
        closeManager();
        return status;
    }
    LogInfo(log.tag(), "Count of NT Services using EnumServicesStatus : %d",
            static_cast<int>(count));
    std::string wanted = N(name);
    for (DWORD i = 0; i < count; ++i) {
        std::string displayName = list[i].lpDisplayName ? list[i].lpDisplayName : "";
        if (Matches(displayName, wanted)) {
            LogInfo(log.tag(), "Found service  %s", displayName.c_str());
            installed = true;
            break;
        }
    }
    closeManager();
    return status;
}
