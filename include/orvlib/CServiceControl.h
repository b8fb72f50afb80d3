#pragma once
// CServiceControl: the library's wrapper of the service control manager. Every operation names
// the machine (empty: this one) and the service, opens the manager and the service, does its
// work and reports through OrvStatus. Objects are short-lived and hold two handles, the
// manager's and the service's, closed when an operation ends or the object goes; an object is
// not copied (both copies would close the same handles).
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

struct SC_HANDLE__;

class ORVLIB_API CServiceControl {
public:
    CServiceControl() = default;
    virtual ~CServiceControl();
    CServiceControl(CServiceControl const&) = delete;
    CServiceControl& operator=(CServiceControl const&) = delete;

    // Display name, executable path, start automatically, dependencies (names each ended by a
    // NUL character), account (empty: the local system account, interactive), password.
    OrvStatus createService(OrvString const& machine, OrvString const& name,
                            OrvString const& displayName, OrvString const& path, bool autoStart,
                            OrvString const& dependencies, OrvString const& account,
                            OrvString const& password);
    OrvStatus deleteService(OrvString const& machine, OrvString const& name);
    // Starts the service and waits while it reports progress.
    OrvStatus startService(OrvString const& machine, OrvString const& name);
    // Stops the service (its active dependents first when `dependents` is non-zero), waiting up
    // to `timeoutMs` at each step.
    OrvStatus stopService(OrvString const& machine, OrvString const& name, int dependents,
                          unsigned long timeoutMs);
    OrvStatus getServiceStatus(OrvString const& machine, OrvString const& name,
                               unsigned long* state);
    OrvStatus getServiceStatus(unsigned long* state);
    // Sets `installed` when a product service matching `name` exists.
    OrvStatus isServiceInstalled(OrvString const& machine, OrvString const& name, bool& installed);
    // Sets the logon account and password; the start type is never changed.
    OrvStatus modifyServiceConfig(OrvString const& machine, OrvString const& name,
                                  unsigned long startType, OrvString account, OrvString password);
    OrvStatus modifyServiceConfig(OrvString const& machine, OrvString const& name,
                                  OrvString account, OrvString password);
    // Sets the start type only.
    OrvStatus modifyServiceConfigEx(OrvString const& machine, OrvString const& name,
                                    unsigned long startType);
    OrvStatus modifyServiceConfigStartUpType(OrvString const& machine, OrvString const& name,
                                             unsigned long startType);
    // Reads the configuration; only failures are reported.
    OrvStatus queryServiceConfig(OrvString const& machine, OrvString const& name);
    // The service's logon account (empty when the configuration cannot be read).
    OrvStatus queryServiceConfigEx(OrvString const& machine, OrvString const& name,
                                   OrvString& account);

protected:
    OrvStatus openSCManagerDB(OrvString const& machine);
    OrvStatus openServiceConfig(OrvString name);
    OrvStatus startService();
    OrvStatus stopService(int dependents, unsigned long timeoutMs);
    void closeManager();
    void closeService();

private:
    // Opens the manager, then the service; a failure is logged under `tag`.
    OrvStatus openManagerAndService(OrvString const& machine, OrvString const& name,
                                    char const* tag);
    OrvStatus changeConfig(OrvString const& machine, OrvString const& name, char const* tag,
                           unsigned long startType, OrvString const* account,
                           OrvString const* password);
    OrvStatus stopDependents(unsigned long timeoutMs);
    OrvStatus readConfig(OrvString const& machine, OrvString const& name, char const* tag,
                         OrvString* account);

    SC_HANDLE__* m_hSCManager = nullptr;
    SC_HANDLE__* m_hService = nullptr;
};
