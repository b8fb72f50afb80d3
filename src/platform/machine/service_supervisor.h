#pragma once
// The processes behind services. A service runs as a child of no one: started through an
// intermediate process in a session of its own (setsid), as the calling user, with stdin and
// stdout on /dev/null, the environment it was given and its working directory at "/". Its
// process id and the process's identity (the boot and the start time, from /proc) are kept
// by the caller, so a reused process id is never taken for the service.
//
// A service reports its state by writing one line "STATE CHECKPOINT WAITHINT" (decimal, the
// SERVICE_* state numbers) to the file named by $ORV_SERVICE_STATUS_FILE, replaced whole
// (written aside and renamed over it). Its first report ends the start; a process that exits
// reads as stopped whatever it reported last. Stopping sends SIGTERM to its process group.
//
// Waits are for real events (the process's exit, a new report), bounded only so that a
// service that never answers cannot hold the caller forever.
#include <orvlib/wintypes.h>

#include <optional>
#include <string>
#include <vector>

namespace scm {

struct ProcessIdentity {
    DWORD pid = 0;
    std::string identity; // "<boot id>:<start time>"; empty: no process
};

struct ServiceReport {
    DWORD state = 0;
    DWORD checkPoint = 0;
    DWORD waitHint = 0;
};

struct Launch {
    std::string commandLine; // the binary path, optionally quoted, then arguments
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // NAME=VALUE, after the inherited basics
    std::string statusFile;
};

// How long a service may take to make its first report, or to answer a stop (as the
// original's service pipe and kill time-outs).
constexpr DWORD kReportTimeoutMs = 30000;

// Runs the service and waits for its first report. Win32 codes: 2 / 5 the binary cannot be
// found / run, 1053 it exited or did not report in time (it is then killed).
DWORD StartServiceProcess(Launch const& launch, ProcessIdentity& started, ServiceReport& first);

// The identity of a running process (empty when it is gone or a zombie).
ProcessIdentity IdentityOfProcess(DWORD pid);

// Whether the process is still the one that was started (and not a zombie).
bool ProcessAlive(ProcessIdentity const& process);

// The last report in `statusFile`; nothing when there is none or it does not read.
std::optional<ServiceReport> ReadServiceReport(std::string const& statusFile);

// SIGTERM to the service's process group; waits up to `timeoutMs` for it to exit or report
// again (a service that needs longer reports stop pending), else kills the group and waits for
// the exit. `report` holds the state afterwards (SERVICE_STOPPED when it is gone).
DWORD StopServiceProcess(ProcessIdentity const& process, std::string const& statusFile,
                         DWORD timeoutMs, ServiceReport& report);

} // namespace scm
