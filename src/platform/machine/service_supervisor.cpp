/*
 * Starts a service's binary as a detached process, watches it through a pidfd and an inotify watch
 * on its status file's directory, and stops it by signalling its process group.
 * StartServiceProcess builds argv and environment, removes any old report and sets up the watch.
 * It then spawns through a middle process and learns from an error pipe whether exec succeeded,
 * before waiting for the first report or the exit. A process is matched by pid plus the boot id
 * and start time from /proc, so a reused pid fails ProcessAlive. StopServiceProcess sends SIGTERM,
 * waits for an exit or a new report, and falls back to SIGKILL.
 */
#include "platform/machine/service_supervisor.h"

#include "platform/machine/winsvc.h"
#include "platform/win/winerror.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace scm {

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    int get() const { return m_fd; }
    // Closes the held descriptor before taking the new one; -1 means none held.
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The command line's words: a quoted word runs to its closing quote.
std::vector<std::string> Words(std::string const& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size()) break;
        std::string word;
        // There are no escapes: `"/opt/my svc/run" -v` gives ["/opt/my svc/run", "-v"], and a
        // quote with no closing quote takes the rest of the line.
        if (line[i] == '"') {
            std::size_t end = line.find('"', i + 1);
            word = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            std::size_t end = line.find_first_of(" \t", i);
            word = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? line.size() : end;
        }
        words.push_back(std::move(word));
    }
    return words;
}

// A missing or unreadable file yields an empty string.
std::string ReadLine(std::string const& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "<boot id>:<start time>" of a process; empty when it is gone or a zombie.
std::string IdentityOf(DWORD pid) {
    std::string stat = ReadLine("/proc/" + std::to_string(pid) + "/stat");
    // The command name is in parentheses and may hold anything: read after the last ')'.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string state, field;
    fields >> state;
    // Z and X count as gone, so an exited but unreaped process does not read as alive.
    if (state.empty() || state == "Z" || state == "X") return {};
    // Field 22 is the start time; the state was field 3.
    for (int i = 4; i <= 22; ++i)
        if (!(fields >> field)) return {};
    // Read once per process. The start time counts clock ticks since boot, so the boot id
    // separates processes with the same pid and start time from different boots.
    static std::string const boot = ReadLine("/proc/sys/kernel/random/boot_id");
    return boot + ":" + field;
}

// Gives -1 when the process is gone or pidfd_open fails, and wait then answers Exited at once.
int PidFd(DWORD pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

enum class Event { Exited, Reported, TimedOut, Failed };

// Waits for the process to exit or the status file to be written anew.
class ServiceWatch {
public:
    // Watches the directory rather than the file, because the file may not exist yet and a report
    // replaces it by rename (IN_MOVED_TO) or by a write and close (IN_CLOSE_WRITE); with no '/'
    // the current directory is watched.
    explicit ServiceWatch(std::string const& statusFile) {
        std::size_t slash = statusFile.find_last_of('/');
        m_dir = slash == std::string::npos ? "." : statusFile.substr(0, slash);
        m_name = statusFile.substr(slash == std::string::npos ? 0 : slash + 1);
        m_inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (m_inotify.get() >= 0)
            m_ok = ::inotify_add_watch(m_inotify.get(), m_dir.c_str(),
                                       IN_CLOSE_WRITE | IN_MOVED_TO) >= 0;
    }
    bool ok() const { return m_ok; }
    void follow(DWORD pid) { m_pidfd.reset(PidFd(pid)); }

    // The time left is recomputed on each pass, so EINTR and reports for other files do not
    // stretch the deadline; an exit seen in the same poll wins over a report.
    Event wait(DWORD timeoutMs) {
        if (m_pidfd.get() < 0) return Event::Exited; // gone before it could be watched
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return Event::TimedOut;
            pollfd fds[2] = {{m_pidfd.get(), POLLIN, 0}, {m_inotify.get(), POLLIN, 0}};
            int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, INT_MAX)));
            if (n < 0 && errno != EINTR) return Event::Failed;
            if (n <= 0) continue;
            if (fds[0].revents) return Event::Exited;
            // Events for other files in the directory are drained and ignored, and the wait goes
            // on.
            if (fds[1].revents && reportWritten()) return Event::Reported;
        }
    }

private:
    // Reads the non-blocking descriptor until nothing is left and says whether any event named the
    // status file; each record is sizeof(inotify_event) plus its name length long.
    bool reportWritten() {
        alignas(inotify_event) char buffer[4096];
        bool seen = false;
        for (;;) {
            ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
            if (n <= 0) return seen;
            for (ssize_t at = 0; at < n;) {
                auto* ev = reinterpret_cast<inotify_event*>(buffer + at);
                if (ev->len && m_name == ev->name) seen = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
    }

    std::string m_dir, m_name;
    Fd m_inotify, m_pidfd;
    bool m_ok = false;
};

// A negative pid signals the whole group; the service called setsid, so its pid is its group id
// and children left in that group are signalled too.
void KillGroup(DWORD pid, int signal) {
    ::kill(-static_cast<pid_t>(pid), signal);
}

// Runs in the service's process between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecService(char const* path, char* const* argv, char* const* envp, int devNull,
                              int errWrite) {
    ::setsid();
    // The blocked mask and ignored dispositions survive exec, so the mask is emptied and these
    // signals are set back to default.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        ::signal(sig, SIG_DFL);
    // The error pipe moves to descriptor 100 or above with close-on-exec. There the dup2 calls
    // onto 0 to 2 cannot overwrite it, close_range can spare just it, and a successful exec closes
    // it.
    int err = ::fcntl(errWrite, F_DUPFD_CLOEXEC, 100);
    if (err < 0 || ::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(devNull, 2) < 0 ||
        ::chdir("/") < 0)
        ::_exit(127);
    ::syscall(SYS_close_range, 3u, static_cast<unsigned>(err - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(err + 1), ~0u, 0u);
    ::execve(path, argv, envp);
    // Reached only when execve failed: the errno goes down the pipe for FromErrno.
    int code = errno;
    [[maybe_unused]] ssize_t w = ::write(err, &code, sizeof code);
    ::_exit(127);
}

// ENOENT or ENOTDIR gives ERROR_FILE_NOT_FOUND, EACCES or EPERM ERROR_ACCESS_DENIED; any other
// exec failure reads as ERROR_SERVICE_REQUEST_TIMEOUT.
DWORD FromErrno(int code) {
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
}

// The inherited basics of a service's environment.
std::vector<std::string> BaseEnvironment() {
    // PATH is fixed; the other names are copied from this process's environment only when set, and
    // the launch's entries follow.
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin"};
    for (char const* name : {"HOME", "USER", "LOGNAME", "ORVLIB_HOME", "XDG_STATE_HOME", "TZ"})
        if (char const* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

// The pointers point into the strings' buffers, so the strings must outlive the result unchanged;
// the trailing null ends the list for execve.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Forks twice so that the service belongs to no caller (and is reaped by the system); returns
// the service's process id, 0 on failure.
DWORD Spawn(char const* path, char* const* argv, char* const* envp, int devNull, int errWrite) {
    int pidPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) return 0;
    pid_t middle = ::fork();
    if (middle == 0) {
        ::close(pidPipe[0]);
        pid_t service = ::fork();
        if (service == 0) ExecService(path, argv, envp, devNull, errWrite);
        [[maybe_unused]] ssize_t w = ::write(pidPipe[1], &service, sizeof service);
        ::_exit(service > 0 ? 0 : 1);
    }
    ::close(pidPipe[1]);
    pid_t service = 0;
    if (middle > 0) {
        // A short read (the middle process died first) or a failed inner fork (-1) both end as 0;
        // waitpid is retried on EINTR so the middle process is always reaped.
        if (::read(pidPipe[0], &service, sizeof service) != sizeof service) service = 0;
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pidPipe[0]);
    return service > 0 ? static_cast<DWORD>(service) : 0;
}

} // namespace

DWORD StartServiceProcess(Launch const& launch, ProcessIdentity& started, ServiceReport& first) {
    started = {};
    std::vector<std::string> argv = Words(launch.commandLine);
    if (argv.empty()) return ERROR_FILE_NOT_FOUND;
    argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> env = BaseEnvironment();
    env.insert(env.end(), launch.environment.begin(), launch.environment.end());
    env.push_back("ORV_SERVICE_STATUS_FILE=" + launch.statusFile);
    std::vector<char*> argp = Pointers(argv), envp = Pointers(env);

    ::unlink(launch.statusFile.c_str());
    // Removing the old report and setting up the watch before the spawn means a report written
    // right after exec is seen and a stale one is not taken for it.
    ServiceWatch watch(launch.statusFile);
    Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int errPipe[2];
    if (!watch.ok() || devNull.get() < 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    DWORD pid = Spawn(argv.front().c_str(), argp.data(), envp.data(), devNull.get(), errPipe[1]);
    ::close(errPipe[1]);
    // The pipe closes when exec succeeds; a failed exec writes its errno first.
    int code = 0;
    // The parent's write end is closed, so this returns 0 once the middle process exits and a
    // successful exec closes the service's copy, or the errno a failed exec wrote.
    ssize_t got = pid ? ::read(errPipe[0], &code, sizeof code) : 0;
    ::close(errPipe[0]);
    if (pid == 0) return ERROR_NOT_ENOUGH_MEMORY;
    // A missing binary fails with ENOENT and so returns ERROR_FILE_NOT_FOUND.
    if (got == sizeof code) return FromErrno(code);

    watch.follow(pid);
    started = {pid, IdentityOf(pid)};
    // An empty identity means the process is already gone or a zombie, so no wait is made.
    Event event = started.identity.empty() ? Event::Exited : watch.wait(kReportTimeoutMs);
    // A report that does not read falls through to the kill below like a timeout.
    if (event == Event::Reported) {
        if (auto report = ReadServiceReport(launch.statusFile)) {
            first = *report;
            return ERROR_SUCCESS;
        }
    }
    // A process still running is killed with its group and awaited once more, so a failed start
    // leaves nothing running.
    if (!started.identity.empty() && event != Event::Exited) {
        KillGroup(pid, SIGKILL);
        watch.wait(kReportTimeoutMs);
    }
    started = {};
    return ERROR_SERVICE_REQUEST_TIMEOUT;
}

ProcessIdentity IdentityOfProcess(DWORD pid) {
    return {pid, IdentityOf(pid)};
}

bool ProcessAlive(ProcessIdentity const& process) {
    return process.pid != 0 && !process.identity.empty() &&
           IdentityOf(process.pid) == process.identity;
}

// Only the first line counts and extra fields are ignored. Reading long long lets negatives and
// values above 32 bits be rejected before narrowing: "4 1 3000" gives checkpoint 1 and hint 3000,
// while "4 -1 0" gives nothing.
std::optional<ServiceReport> ReadServiceReport(std::string const& statusFile) {
    std::istringstream line(ReadLine(statusFile));
    long long state = 0, checkPoint = 0, waitHint = 0;
    if (!(line >> state >> checkPoint >> waitHint)) return std::nullopt;
    if (state < SERVICE_STOPPED || state > SERVICE_PAUSED || checkPoint < 0 || waitHint < 0 ||
        checkPoint > UINT32_MAX || waitHint > UINT32_MAX)
        return std::nullopt;
    return ServiceReport{static_cast<DWORD>(state), static_cast<DWORD>(checkPoint),
                         static_cast<DWORD>(waitHint)};
}

// Returns ERROR_SUCCESS in every case but a failed watch. A reported state other than
// SERVICE_STOPPED comes back with the process alive, and a reported SERVICE_STOPPED waits again
// for the exit. An unreadable report, timeout or failed poll on a live process leads to SIGKILL
// and one more bounded wait.
DWORD StopServiceProcess(ProcessIdentity const& process, std::string const& statusFile,
                         DWORD timeoutMs, ServiceReport& report) {
    report = {SERVICE_STOPPED, 0, 0};
    if (!ProcessAlive(process)) return ERROR_SUCCESS;
    // The watch exists before SIGTERM is sent, so a report written in answer is not missed.
    ServiceWatch watch(statusFile);
    if (!watch.ok()) return ERROR_NOT_ENOUGH_MEMORY;
    watch.follow(process.pid);
    KillGroup(process.pid, SIGTERM);
    Event event = watch.wait(timeoutMs);
    if (event == Event::Reported) {
        auto answer = ReadServiceReport(statusFile);
        if (answer && ProcessAlive(process)) {
            report = *answer;
            if (report.state != SERVICE_STOPPED) return ERROR_SUCCESS;
            // It says it stopped: its exit follows.
            event = watch.wait(timeoutMs);
        }
    }
    if (event != Event::Exited && ProcessAlive(process)) {
        KillGroup(process.pid, SIGKILL);
        watch.wait(kReportTimeoutMs);
    }
    report = {SERVICE_STOPPED, 0, 0};
    return ERROR_SUCCESS;
}

} // namespace scm
