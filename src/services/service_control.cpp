// CServiceControl: opening and closing, creating, deleting, the state and the configuration.
#include <orvlib/CServiceControl.h>

#include "platform/machine/winsvc.h"
#include "platform/win/lasterror.h"
#include "platform/win/memory.h"
#include "runtime/log.h"
#include "services/service_log.h"

#include <string>
#include <vector>

using namespace services;

namespace {

// The byte budget for the configuration query: the fixed structure plus the strings the manager
// writes after it.
constexpr DWORD kConfigBufferSize = 0x1000;

// A narrow copy of a secret, wiped when it goes.
struct NarrowSecret {
    // The narrow text is copied into value, which the destructor zeroes. Copying is deleted so no
    // unwiped duplicate can exist.
    explicit NarrowSecret(OrvString const& text) : value(static_cast<char const*>(text)) {}
    ~NarrowSecret() { SecureZeroMemory(value.data(), value.size()); }
    NarrowSecret(NarrowSecret const&) = delete;
    NarrowSecret& operator=(NarrowSecret const&) = delete;
    std::string value;
};

// The dependency list as the manager takes it: each name ended by a NUL, the list by another.
std::string DependencyList(OrvString const& dependencies) {
    // Splits the wide list at NULs and skips empty names. For example u"a\0\0b" gives "a\0b\0\0",
    // and an empty list gives a single NUL, which is an empty list to the manager.
    std::string list;
    std::u16string_view wide = dependencies.view();
    std::size_t at = 0;
    while (at < wide.size()) {
        std::size_t end = wide.find(u'\0', at);
        // A last name with no trailing NUL still counts and ends at the end of the string.
        if (end == std::u16string_view::npos) end = wide.size();
        if (end > at) {
            list += static_cast<char const*>(OrvString(wide.substr(at, end - at)));
            list += '\0';
        }
        // Steps past the separator. At the last name this passes size and ends the loop.
        at = end + 1;
    }
    list += '\0';
    return list;
}

} // namespace

CServiceControl::~CServiceControl() {
    // The service handle is closed before the manager handle it was opened through.
    closeService();
    closeManager();
}

void CServiceControl::closeManager() {
    if (m_hSCManager) CloseServiceHandle(m_hSCManager);
    m_hSCManager = nullptr;
}

void CServiceControl::closeService() {
    if (m_hService) CloseServiceHandle(m_hService);
    m_hService = nullptr;
}

OrvStatus CServiceControl::openSCManagerDB(OrvString const& machine) {
    OperationLog log("openSCManagerDB");
    OrvStatus status;
    // Any manager handle already held is closed first, so the object holds at most one.
    closeManager();
    m_hSCManager =
        OpenSCManagerA(machine.length() ? N(machine) : nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!m_hSCManager)
        RecordLastError(status, log.tag(), "Open Service Control Manager failed.", machine);
    return status;
}

OrvStatus CServiceControl::openServiceConfig(OrvString name) {
    OperationLog log("openServiceConfig");
    OrvStatus status;
    closeService();
    // Opened through m_hSCManager, so openSCManagerDB must have succeeded first.
    m_hService = OpenServiceA(m_hSCManager, N(name), SERVICE_ALL_ACCESS);
    if (!m_hService) RecordLastError(status, log.tag(), "OpenService failed", name);
    return status;
}

OrvStatus CServiceControl::openManagerAndService(OrvString const& machine, OrvString const& name,
                                                 char const* tag) {
    // The manager is opened first because the service is opened through it; if that fails, the
    // service step is skipped.
    OrvStatus status = openSCManagerDB(machine);
    if (status.isError()) {
        LogError(tag, "Unable to open service control manager for remote host %s", N(machine));
        return status;
    }
    status = openServiceConfig(name);
    if (status.isError()) LogError(tag, "Failed to open service config for service %s", N(name));
    return status;
}

OrvStatus CServiceControl::createService(OrvString const& machine, OrvString const& name,
                                         OrvString const& displayName, OrvString const& path,
                                         bool autoStart, OrvString const& dependencies,
                                         OrvString const& account, OrvString const& password) {
    OperationLog log("createService");
    OrvStatus status = openSCManagerDB(machine);
    if (status.isError()) {
        LogError(log.tag(), "Unable to open service control manager for remote host %s",
                 N(machine));
        return status;
    }
    // Without an account the service runs as the local system, interactively.
    bool system = account.length() == 0;
    DWORD type = system ? SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS
                        : SERVICE_WIN32_OWN_PROCESS;
    // Built before the call so its buffer lives until CreateServiceA returns.
    std::string deps = DependencyList(dependencies);
    // The password is narrowed once, and the copy is wiped when the function returns.
    NarrowSecret secret(password);
    // Account and password are passed only for a named account; a system service gets nulls. The
    // returned handle is closed at once, because only success matters here.
    SC_HANDLE created =
        CreateServiceA(m_hSCManager, N(name), N(displayName), SERVICE_ALL_ACCESS, type,
                       autoStart ? SERVICE_AUTO_START : SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                       N(path), nullptr, nullptr, deps.data(), system ? nullptr : N(account),
                       system ? nullptr : secret.value.c_str());
    if (!created)
        RecordLastError(status, log.tag(), "Failed to create service", name);
    else
        CloseServiceHandle(created);
    // The manager is closed on both paths, so no handle is kept after a create.
    closeManager();
    return status;
}

OrvStatus CServiceControl::deleteService(OrvString const& machine, OrvString const& name) {
    OperationLog log("deleteService");
    OrvStatus status = openManagerAndService(machine, name, log.tag());
    if (status.isError()) return status;
    // DeleteService acts on the handle just opened, and both handles are closed afterwards on
    // success or failure.
    if (!DeleteService(m_hService))
        RecordLastError(status, log.tag(), "Delete service failed", name);
    closeService();
    closeManager();
    return status;
}

OrvStatus CServiceControl::getServiceStatus(OrvString const& machine, OrvString const& name,
                                            unsigned long* state) {
    OperationLog log("getServiceStatus");
    OrvStatus status = openManagerAndService(machine, name, log.tag());
    if (status.isError()) return status;
    // Forwards to the one-argument form, which queries the service handle just opened. Both
    // handles stay open afterwards.
    return getServiceStatus(state);
}

OrvStatus CServiceControl::getServiceStatus(unsigned long* state) {
    OperationLog log("getServiceStatus");
    OrvStatus status;
    SERVICE_STATUS now{};
    if (!QueryServiceStatus(m_hService, &now)) {
        RecordLastError(status, log.tag(), "ControlService failed for",
                        OrvString("getServiceStatus"));
        return status;
    }
    // A null state pointer still checks that the service can be queried.
    if (state) *state = now.dwCurrentState;
    return status;
}

OrvStatus CServiceControl::changeConfig(OrvString const& machine, OrvString const& name,
                                        char const* tag, unsigned long startType,
                                        OrvString const* account, OrvString const* password) {
    OrvStatus status = openManagerAndService(machine, name, tag);
    if (status.isError()) return status;
    // The database stays locked around the change and is unlocked on every path once the lock
    // succeeds.
    SC_LOCK lock = LockServiceDatabase(m_hSCManager);
    if (!lock) {
        RecordLastError(status, tag, "Locking Service Database failed", name);
        closeService();
        return status;
    }
    // Narrow copies are made before the call so their buffers live through it.
    std::string accountText = account ? std::string(N(*account)) : std::string();
    NarrowSecret secret(password ? *password : OrvString());
    // With an account the start type becomes SERVICE_NO_CHANGE and only the logon changes. Without
    // one, startType is applied, and the null account and password leave the logon unchanged.
    if (!ChangeServiceConfigA(m_hService, SERVICE_NO_CHANGE,
                              account ? SERVICE_NO_CHANGE : static_cast<DWORD>(startType),
                              SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                              account ? accountText.c_str() : nullptr,
                              password ? secret.value.c_str() : nullptr, nullptr))
        RecordLastError(status, tag, "ChangeServiceConfig failed", name);
    if (!account) LogInfo(tag, "Release the database lock");
    // Unlocked before the service handle is closed; the manager handle stays open in the object.
    UnlockServiceDatabase(lock);
    closeService();
    return status;
}

OrvStatus CServiceControl::modifyServiceConfig(OrvString const& machine, OrvString const& name,
                                               unsigned long, OrvString account,
                                               OrvString password) {
    OperationLog log("modifyServiceConfig");
    // The start type is never applied here: only the logon account changes.
    OrvStatus status =
        changeConfig(machine, name, log.tag(), SERVICE_NO_CHANGE, &account, &password);
    // password is a by-value copy, and wiping it clears that copy once the change is done.
    password.wipe();
    return status;
}

OrvStatus CServiceControl::modifyServiceConfig(OrvString const& machine, OrvString const& name,
                                               OrvString account, OrvString password) {
    OperationLog log("modifyServiceConfig");
    LogInfo(log.tag(), "Service start type = SERVICE_DISABLED");
    // Forwards to the overload above with SERVICE_DISABLED, which that overload does not apply, so
    // only the account changes.
    OrvStatus status = modifyServiceConfig(machine, name, SERVICE_DISABLED, account, password);
    password.wipe();
    return status;
}

OrvStatus CServiceControl::modifyServiceConfigEx(OrvString const& machine, OrvString const& name,
                                                 unsigned long startType) {
    OperationLog log("modifyServiceConfigEx");
    // Only the start type changes; the null account and password keep the logon as it is.
    return changeConfig(machine, name, log.tag(), startType, nullptr, nullptr);
}

OrvStatus CServiceControl::modifyServiceConfigStartUpType(OrvString const& machine,
                                                          OrvString const& name,
                                                          unsigned long startType) {
    OperationLog log("modifyServiceConfigStartUpType");
    // The same change as modifyServiceConfigEx: only the start type is applied.
    return changeConfig(machine, name, log.tag(), startType, nullptr, nullptr);
}

OrvStatus CServiceControl::readConfig(OrvString const& machine, OrvString const& name,
                                      char const* tag, OrvString* account) {
    // Emptied first, so the caller gets an empty account on any failure.
    if (account) account->empty();
    OrvStatus status = openManagerAndService(machine, name, tag);
    if (status.isError()) return status;
    // Sized by the structure, not by a byte count: strings follow it in the same block.
    std::vector<QUERY_SERVICE_CONFIGA> block(kConfigBufferSize / sizeof(QUERY_SERVICE_CONFIGA));
    // With 0x1000 bytes the vector holds as many whole structures as fit, and size is their exact
    // byte count.
    DWORD size = static_cast<DWORD>(block.size() * sizeof(QUERY_SERVICE_CONFIGA));
    DWORD needed = 0;
    if (!QueryServiceConfigA(m_hService, block.data(), size, &needed))
        RecordLastError(status, tag, "QueryServiceConfig failed for ", name);
    else if (account && block[0].lpServiceStartName)
        *account = OrvString(block[0].lpServiceStartName);
    closeService();
    closeManager();
    return status;
}

OrvStatus CServiceControl::queryServiceConfig(OrvString const& machine, OrvString const& name) {
    OperationLog log("queryServiceConfig");
    // Only checks that the configuration can be read; nothing but the status is returned.
    return readConfig(machine, name, log.tag(), nullptr);
}

OrvStatus CServiceControl::queryServiceConfigEx(OrvString const& machine, OrvString const& name,
                                                OrvString& account) {
    OperationLog log("queryServiceConfigEx");
    return readConfig(machine, name, log.tag(), &account);
}
