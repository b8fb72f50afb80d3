// The service control manager: starting, stopping and reading the state of services.
#include "platform/machine/scm_handles.h"
#include "platform/machine/service_accounts.h"
#include "platform/machine/service_store.h"
#include "platform/win/lasterror.h"
#include "platform/win/memory.h"
#include "platform/win/winerror.h"

#include <cstring>
#include <set>

namespace scm {

namespace {

// Wipes the password it holds when it goes.
struct Secret {
    // The password text; the destructor overwrites all size() bytes in place, so the secret is
    // scrubbed on every path that leaves the enclosing scope, including early error returns.
    std::string text;
    ~Secret() { SecureZeroMemory(text.data(), text.size()); }
};

// Compares normalised keys rather than raw names, so a dependency entry written in another
// spelling that ServiceKey maps to the same key still counts as a match.
bool DependsOn(ServiceRow const& row, std::string const& key) {
    for (auto const& d : row.dependencies)
        if (ServiceKey(d) == key) return true;
    return false;
}

// Declared ahead because Start and StartDependencies call each other, sharing one `starting` set
// through the whole recursion.
DWORD Start(MachineDb& store, std::string const& key, std::vector<std::string> const& arguments,
            std::set<std::string>& starting);

// Starts the dependencies that are not running, first.
DWORD StartDependencies(MachineDb& store, ServiceRow const& row, std::set<std::string>& starting) {
    // Dependencies are handled in listed order and the first failure ends the loop; dependencies
    // already started before it keep running.
    for (auto const& dep : row.dependencies) {
        std::optional<ServiceRow> d;
        if (DWORD rc = ReadService(store, ServiceKey(dep), d)) return rc;
        if (!d || d->deletePending) return ERROR_SERVICE_DEPENDENCY_DELETED;
        // An active dependency is left alone, so it is neither restarted nor added to `starting`.
        if (Active(StatusOf(store, *d))) continue;
        // The dependency gets no arguments; any error from the nested start, including a circular
        // dependency, reaches the caller as ERROR_SERVICE_DEPENDENCY_FAIL.
        if (Start(store, d->key, {}, starting) != ERROR_SUCCESS)
            return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    return ERROR_SUCCESS;
}

DWORD Start(MachineDb& store, std::string const& key, std::vector<std::string> const& arguments,
            std::set<std::string>& starting) {
    // `starting` keeps every key tried in this call chain. If A depends on B and B depends on A,
    // Start(A) inserts A, then B's dependency on A fails this insert; each level of the chain then
    // reports ERROR_SERVICE_DEPENDENCY_FAIL.
    if (!starting.insert(key).second) return ERROR_CIRCULAR_DEPENDENCY;
    std::optional<ServiceRow> row;
    if (DWORD rc = ReadService(store, key, row)) return rc;
    if (!row) return ERROR_SERVICE_DOES_NOT_EXIST;
    if (row->deletePending) return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (row->startType == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
    // These checks all run before any dependency is touched, so a disabled, deleted or running
    // service starts nothing else.
    if (Active(StatusOf(store, *row))) return ERROR_SERVICE_ALREADY_RUNNING;
    if (DWORD rc = StartDependencies(store, *row, starting)) return rc;

    // An account string that does not parse is reported as a logon failure, before the password is
    // unsealed.
    std::optional<ServiceAccount> account = ParseServiceAccount(row->account.c_str());
    if (!account) return ERROR_SERVICE_LOGON_FAILED;
    // From here on, every return path scrubs the unsealed password.
    Secret password;
    if (DWORD rc = OpenPassword(row->sealedPassword, password.text)) return rc;
    if (DWORD rc = CheckServiceLogon(*account, password.text)) return rc;

    // The launch uses a copy of the stored environment plus the service-name variable, so the row
    // itself is unchanged.
    Launch launch{row->binaryPath, arguments, row->environment, StatusFileOf(store, key)};
    launch.environment.push_back("ORV_SERVICE_NAME=" + row->name);
    ProcessIdentity process;
    ServiceReport first;
    // The process's first report is not used here; only the process identity is stored.
    if (DWORD rc = StartServiceProcess(launch, process, first)) return rc;
    return RecordProcess(store, key, process);
}

// The state after a stop that ended the process: recorded, and a service marked for deletion
// goes.
void Stopped(MachineDb& store, ServiceRow const& row) {
    // Clears the recorded process with an empty identity before any removal; neither call's result
    // is checked.
    RecordProcess(store, row.key, {});
    if (row.deletePending) RemoveService(store, row.key);
}

// Keeps the first seven fields in order and drops the process id and service flags of the extended
// structure.
SERVICE_STATUS Short(SERVICE_STATUS_PROCESS const& s) {
    return {s.dwServiceType,
            s.dwCurrentState,
            s.dwControlsAccepted,
            s.dwWin32ExitCode,
            s.dwServiceSpecificExitCode,
            s.dwCheckPoint,
            s.dwWaitHint};
}

// Only services that list this one directly are checked; a running one blocks the stop before
// anything is recorded.
DWORD Stop(OpenHandle const& h, ServiceRow& row, SERVICE_STATUS_PROCESS& status) {
    std::vector<ServiceRow> all;
    if (DWORD rc = ReadServices(*h.store, all)) return rc;
    for (auto const& other : all)
        if (DependsOn(other, row.key) && Active(StatusOf(*h.store, other)))
            return ERROR_DEPENDENT_SERVICES_RUNNING;
    // A stop already requested or pending is refused, so the process is signalled at most once per
    // request.
    if (row.stopRequested || status.dwCurrentState == SERVICE_STOP_PENDING)
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    // The request is stored first, and the local row copy is marked too, so Stopped and StatusOf
    // below see the same state as the store.
    if (DWORD rc = RecordStopRequested(*h.store, row.key)) return rc;
    row.stopRequested = true;
    ServiceReport report;
    if (DWORD rc = StopServiceProcess(row.process, StatusFileOf(*h.store, row.key),
                                      kReportTimeoutMs, report))
        return rc;
    // When the process reports stopped, the status returned is a zeroed structure carrying only
    // the type and the stopped state, because Stopped may already have removed the row.
    if (report.state == SERVICE_STOPPED) Stopped(*h.store, row);
    status = StatusOf(*h.store, row);
    if (report.state == SERVICE_STOPPED) {
        status = SERVICE_STATUS_PROCESS{};
        status.dwServiceType = row.serviceType;
        status.dwCurrentState = SERVICE_STOPPED;
    }
    return ERROR_SUCCESS;
}

} // namespace

} // namespace scm

using namespace scm;

BOOL StartServiceA(SC_HANDLE service, DWORD argc, char const** argv) {
    std::optional<OpenHandle> h = UseHandle(service, HandleKind::Service, SERVICE_START);
    if (!h) return FALSE;
    std::vector<std::string> arguments;
    // A null argv gives no arguments, and null entries are skipped, so fewer arguments than argc
    // can reach the service.
    for (DWORD i = 0; argv && i < argc; ++i)
        if (argv[i]) arguments.emplace_back(argv[i]);
    // A fresh set for each call, so the cycle check covers only this start and its dependencies.
    std::set<std::string> starting;
    DWORD rc = Start(*h->store, h->key, arguments, starting);
    return rc ? Fail(rc) : TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    // Only stop and interrogate are accepted; any other control needs access 0, which passes the
    // handle check here and is then rejected with ERROR_INVALID_SERVICE_CONTROL.
    DWORD access = control == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                   : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                            : 0;
    std::optional<OpenHandle> h = UseHandle(service, HandleKind::Service, access);
    if (!h) return FALSE;
    // Handle errors are reported before parameter errors, because the handle is checked first.
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    if (access == 0) return Fail(ERROR_INVALID_SERVICE_CONTROL);
    std::optional<ServiceRow> row;
    if (DWORD rc = ReadService(*h->store, h->key, row)) return Fail(rc);
    if (!row) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    SERVICE_STATUS_PROCESS now = StatusOf(*h->store, *row);
    // A stopped service refuses interrogate as well as stop.
    if (!Active(now)) return Fail(ERROR_SERVICE_NOT_ACTIVE);
    // For interrogate, the status is simply the current one; for stop, Stop replaces `now` with
    // the state after the request.
    if (control == SERVICE_CONTROL_STOP)
        if (DWORD rc = Stop(*h, *row, now)) return Fail(rc);
    *status = Short(now);
    return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, DWORD infoLevel, BYTE* buffer, DWORD size,
                          DWORD* needed) {
    std::optional<OpenHandle> h = UseHandle(service, HandleKind::Service, SERVICE_QUERY_STATUS);
    if (!h) return FALSE;
    // The needed size is written before the buffer check, so a call with a null or small buffer
    // still reports sizeof(SERVICE_STATUS_PROCESS).
    if (infoLevel != SC_STATUS_PROCESS_INFO || !needed) return Fail(ERROR_INVALID_PARAMETER);
    *needed = sizeof(SERVICE_STATUS_PROCESS);
    if (!buffer || size < sizeof(SERVICE_STATUS_PROCESS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::optional<ServiceRow> row;
    if (DWORD rc = ReadService(*h->store, h->key, row)) return Fail(rc);
    if (!row) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    SERVICE_STATUS_PROCESS status = StatusOf(*h->store, *row);
    // A process that ended on its own leaves the service stopped.
    if (!Active(status) && row->process.pid != 0) Stopped(*h->store, *row);
    std::memcpy(buffer, &status, sizeof status);
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    // With no status pointer, the handle is still checked first, so a bad handle reports its own
    // error rather than ERROR_INVALID_PARAMETER.
    if (!status) {
        if (!UseHandle(service, HandleKind::Service, SERVICE_QUERY_STATUS)) return FALSE;
        return Fail(ERROR_INVALID_PARAMETER);
    }
    SERVICE_STATUS_PROCESS full{};
    DWORD needed = 0;
    // Passing through the extended query means a process that ended on its own is cleaned up here
    // too.
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&full),
                              sizeof full, &needed))
        return FALSE;
    *status = Short(full);
    return TRUE;
}
