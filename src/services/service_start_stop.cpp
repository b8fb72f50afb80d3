// CServiceControl: starting a service and waiting while it makes progress; stopping it, its
// active dependents first when asked, waiting up to the caller's time-out at each step.
#include <orvlib/CServiceControl.h>
#include <orvlib/OrvStatusCodes.h>

#include "core/status_codes.h"
#include "platform/machine/winsvc.h"
#include "platform/win/clock.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"
#include "services/service_log.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace services;

namespace {

// The rights each dependent is opened with in stopDependents: enough to send it the stop control
// and then read its state while waiting.
constexpr DWORD kDependentAccess = SERVICE_STOP | SERVICE_QUERY_STATUS; // 0x24
// Pause between two status reads while a stop is pending. With a time-out of 5000 ms, the service
// is read about five times before the wait gives up.
constexpr DWORD kStopPollMs = 1000;
char const kStartDetail[] = "Start Service";
char const kStopDetail[] = "Stop Service";

// The pause between two reads of a starting service: a tenth of its wait hint, within 1 to 10
// seconds.
DWORD StartPoll(DWORD waitHint) {
    // Examples: a hint of 30000 ms gives 3000 ms. A hint of 0 or 5000 gives 0 or 500, raised to
    // 1000. A hint of 200000 gives 20000, lowered to 10000.
    return std::clamp<DWORD>(waitHint / 10, 1000, 10000);
}

// Unsigned subtraction of two tick counts still gives the right span when GetTickCount wraps past
// zero. A time-out of 0 counts as elapsed at once, so the stop loops then make no read and judge
// the state already held.
bool Elapsed(DWORD since, unsigned long timeoutMs) {
    return GetTickCount() - since >= timeoutMs;
}

// Used when a service ends in some state other than stopped, rather than after a failing call, so
// there is no last error to record.
void AddStopError(OrvStatus& status, char const* text) {
    status.addError(ORV_ERR_SERVICE_STOP, OrvString(text), OrvString(kStopDetail));
}

} // namespace

// Opens the manager on `machine`, then the service `name`, and returns the first error. Only when
// both opened does it go on to the overload without arguments, which works on the handles these
// calls leave in the object.
OrvStatus CServiceControl::startService(OrvString const& machine, OrvString const& name) {
    OperationLog log("startService");
    OrvStatus status = openSCManagerDB(machine);
    if (status.isError()) {
        LogError(log.tag(), "openSCDBManager returned an error for remote host = %s", N(machine));
        return status;
    }
    status = openServiceConfig(name);
    if (status.isError()) {
        LogError(log.tag(), "openServiceConfig returned an error for servicename = %s", N(name));
        return status;
    }
    return startService();
}

// Needs an open service handle. It sends the start, then polls until the state leaves
// start-pending, a read fails, or the checkpoint stops rising for longer than the wait hint. The
// status carries an error unless the last state read is running.
OrvStatus CServiceControl::startService() {
    OperationLog log("startService");
    OrvStatus status;
    OrvString const detail(kStartDetail);
    if (!StartServiceA(m_hService, 0, nullptr)) {
        RecordLastError(status, log.tag(), "Starting Service failed", detail);
        return status;
    }
    // Zeroed, so if the first read fails the state is not start-pending and the wait loop is
    // skipped.
    SERVICE_STATUS_PROCESS now{};
    DWORD needed = 0;
    // Refreshes `now` in place; `needed` only receives the size the call asked for.
    auto read = [&] {
        return QueryServiceStatusEx(m_hService, SC_STATUS_PROCESS_INFO,
                                    reinterpret_cast<BYTE*>(&now), sizeof now, &needed) != FALSE;
    };
    if (!read()) RecordLastError(status, log.tag(), "Service failed to start", detail);
    DWORD since = GetTickCount();
    DWORD checkPoint = now.dwCheckPoint;
    // Each rise of the checkpoint restarts the clock, so a service that keeps reporting progress
    // is waited on with no overall limit. Example: checkpoint 3 seen at tick 1000 with a hint of
    // 20000 ends the wait once a read after tick 21000 still shows 3.
    while (now.dwCurrentState == SERVICE_START_PENDING) {
        Sleep(StartPoll(now.dwWaitHint));
        if (!read()) break;
        if (now.dwCheckPoint > checkPoint) {
            since = GetTickCount();
            checkPoint = now.dwCheckPoint;
        } else if (GetTickCount() - since > now.dwWaitHint) {
            LogInfo(log.tag(), "Wait time out for QueryServiceStatusEx. No Progress madde within "
                               "the wait hint.");
            break;
        }
    }
    // Also catches a service that stopped again while starting, or a read that failed inside the
    // loop.
    if (now.dwCurrentState != SERVICE_RUNNING)
        RecordLastError(status, log.tag(), "Could not start service", detail);
    return status;
}

// Same opening order as startService. A nonzero `dependents` asks for the active dependents to be
// stopped first, and `timeoutMs` bounds each single wait, not the whole call.
OrvStatus CServiceControl::stopService(OrvString const& machine, OrvString const& name,
                                       int dependents, unsigned long timeoutMs) {
    OperationLog log("stopService");
    OrvStatus status = openSCManagerDB(machine);
    if (status.isError()) {
        LogError(log.tag(), "openSCManagerDB returned an error for remote host = %s", N(machine));
        return status;
    }
    status = openServiceConfig(name);
    if (status.isError()) {
        LogError(log.tag(), "openServiceConfig returned an error for service = %s", N(name));
        return status;
    }
    return stopService(dependents, timeoutMs);
}

// Stops the active services that depend on this one, one at a time in the order listed. The first
// one that cannot be opened, stopped, read, or brought to stopped ends the call, and those already
// stopped stay stopped. When there are none, the status is left as made.
OrvStatus CServiceControl::stopDependents(unsigned long timeoutMs) {
    char const* const tag = "CServiceControl::stopService";
    OrvStatus status;
    OrvString const detail(kStopDetail);
    LogInfo(tag, "Begin Stopping dependent services");
    DWORD needed = 0, count = 0;
    // An empty buffer is enough when there are none.
    if (EnumDependentServicesA(m_hService, SERVICE_ACTIVE, nullptr, 0, &needed, &count))
        return status;
    // Any failure other than a buffer that is too small ends the call.
    if (GetLastError() != ERROR_MORE_DATA) {
        RecordLastError(status, tag, "Unexpected error found", detail);
        return status;
    }
    // `needed` is in bytes and covers the name strings as well, so the count is rounded up by one
    // entry. For example, 2.5 entries' worth gives 3. The names point into this buffer, so it must
    // live through the loop.
    std::vector<ENUM_SERVICE_STATUSA> list(needed / sizeof(ENUM_SERVICE_STATUSA) + 1);
    DWORD size = static_cast<DWORD>(list.size() * sizeof(ENUM_SERVICE_STATUSA));
    if (!EnumDependentServicesA(m_hService, SERVICE_ACTIVE, list.data(), size, &needed, &count)) {
        RecordLastError(status, tag, "Unexpected error found", detail);
        return status;
    }
    for (DWORD i = 0; i < count; ++i) {
        // Opened through the manager handle kept by openSCManagerDB, not through this service's
        // handle.
        SC_HANDLE dependent = OpenServiceA(m_hSCManager, list[i].lpServiceName, kDependentAccess);
        SERVICE_STATUS now{};
        if (!dependent || !ControlService(dependent, SERVICE_CONTROL_STOP, &now)) {
            RecordLastError(status, tag,
                            "Cannot stop service because dependent service failed to stop", detail);
            if (dependent) CloseServiceHandle(dependent);
            return status;
        }
        // Each dependent gets the full `timeoutMs`, so n dependents can take up to n times the
        // time-out before the service itself is waited on.
        DWORD since = GetTickCount();
        while (!Elapsed(since, timeoutMs)) {
            LogInfo(tag, "Begin wait of 1000ms on SERVICE_STOP_PENDING ");
            Sleep(kStopPollMs);
            if (!QueryServiceStatus(dependent, &now)) {
                RecordLastError(status, tag, "Unable to query service status", detail);
                CloseServiceHandle(dependent);
                return status;
            }
            if (now.dwCurrentState != SERVICE_STOP_PENDING) break;
        }
        CloseServiceHandle(dependent);
        // A dependent still stop-pending at the time-out, or left in any other state, fails the
        // whole stop.
        if (now.dwCurrentState != SERVICE_STOPPED) {
            AddStopError(status, status_text::kDependentServiceStop);
            return status;
        }
    }
    return status;
}

// Reads the state first. An already stopped service returns with a note instead of an error. A
// stop already pending is waited on up to `timeoutMs` and must reach stopped.
OrvStatus CServiceControl::stopService(int dependents, unsigned long timeoutMs) {
    OperationLog log("stopService");
    OrvStatus status;
    OrvString const detail(kStopDetail);
    SERVICE_STATUS now{};
    if (!QueryServiceStatus(m_hService, &now)) {
        RecordLastError(status, log.tag(), "Stop Service was unable to find the service", detail);
        return status;
    }
    if (now.dwCurrentState == SERVICE_STOPPED) {
        LogInfo(log.tag(), "Service was already stopped");
        // Being stopped already is reported as text only; no error is added.
        status.appendText(OrvString("Service was already stopped"), detail);
        return status;
    }
    if (now.dwCurrentState == SERVICE_STOP_PENDING) {
        DWORD since = GetTickCount();
        while (now.dwCurrentState == SERVICE_STOP_PENDING && !Elapsed(since, timeoutMs)) {
            LogInfo(log.tag(), "Begin wait of 1000ms on SERVICE_STOP_PENDING");
            Sleep(kStopPollMs);
            if (!QueryServiceStatus(m_hService, &now)) {
                RecordLastError(status, log.tag(), "Unable to query service status", detail);
                return status;
            }
        }
        if (now.dwCurrentState != SERVICE_STOPPED) {
            AddStopError(status, status_text::kServiceStop);
            return status;
        }
    }
    // Dependents go before the stop control is sent, because the service manager refuses to stop a
    // service while active services depend on it.
    if (dependents) {
        status = stopDependents(timeoutMs);
        if (status.isError()) return status;
    }
    if (!ControlService(m_hService, SERVICE_CONTROL_STOP, &now)) {
        RecordLastError(status, log.tag(), "Service was not found", detail);
        return status;
    }
    DWORD since = GetTickCount();
    while (!Elapsed(since, timeoutMs)) {
        Sleep(kStopPollMs);
        if (!QueryServiceStatus(m_hService, &now)) {
            RecordLastError(status, log.tag(), "Unable to query service status", detail);
            return status;
        }
        if (now.dwCurrentState != SERVICE_STOP_PENDING) break;
    }
    // Both handles are let go once the wait is over, whether or not the service stopped.
    closeService();
    closeManager();
    // The last state read decides, including the one returned by ControlService when the time-out
    // was 0.
    if (now.dwCurrentState != SERVICE_STOPPED) {
        AddStopError(status, status_text::kServiceStop);
        LogError(log.tag(), "Unable to stop service");
    }
    return status;
}
