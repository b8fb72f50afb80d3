#pragma once
// The services as the machine store keeps them, and the state each reads as: a service is
// running (or pending) while the process it was started with lives; its state then is what the
// process last reported. (The service table's own state column is not used: a recorded state
// would outlive the process it describes.) The password is kept sealed (CryptProtectData), never in the clear.
#include "platform/machine/machine_db.h"
#include "platform/machine/service_supervisor.h"
#include "platform/machine/winsvc.h"

#include <optional>
#include <string>
#include <vector>

namespace scm {

struct ServiceRow {
    std::string key; // the name folded: services compare without regard to case
    std::string name;
    std::string displayName;
    std::string binaryPath;
    DWORD serviceType = SERVICE_WIN32_OWN_PROCESS;
    DWORD startType = SERVICE_DEMAND_START;
    DWORD errorControl = SERVICE_ERROR_NORMAL;
    std::string account;
    std::vector<BYTE> sealedPassword; // empty: none
    bool deletePending = false;
    ProcessIdentity process;
    bool stopRequested = false;
    std::vector<std::string> environment;
    std::vector<std::string> dependencies; // names as given
};

std::string ServiceKey(std::string_view name);

// Reads one service, or every service in name order. Win32 codes.
DWORD ReadService(MachineDb& store, std::string const& key, std::optional<ServiceRow>& out);
DWORD ReadServices(MachineDb& store, std::vector<ServiceRow>& out);

// Adds (1073 when the name is taken, 1072 when it is taken by one marked for deletion) or
// rewrites a service with its dependencies, in one transaction.
DWORD InsertService(MachineDb& store, ServiceRow const& row);
DWORD UpdateService(MachineDb& store, ServiceRow const& row);
DWORD RemoveService(MachineDb& store, std::string const& key);
// Records the process a service runs as (none: a zeroed identity), and clears a stop asked for.
DWORD RecordProcess(MachineDb& store, std::string const& key, ProcessIdentity const& process);
DWORD RecordStopRequested(MachineDb& store, std::string const& key);

// Where the service's process reports its state.
std::string StatusFileOf(MachineDb& store, std::string const& key);

// The status as SERVICE_STATUS_PROCESS, read from the live process and its report.
SERVICE_STATUS_PROCESS StatusOf(MachineDb& store, ServiceRow const& row);
inline bool Active(SERVICE_STATUS_PROCESS const& s) {
    return s.dwCurrentState != SERVICE_STOPPED;
}

// Seals / opens a password; Win32 codes.
DWORD SealPassword(std::string const& password, std::vector<BYTE>& sealed);
DWORD OpenPassword(std::vector<BYTE> const& sealed, std::string& password);

} // namespace scm
