// orv-test-service: the smallest service the supervisor can run. It reports its state the way
// every service of this platform does, one line "STATE CHECKPOINT WAITHINT" written whole to
// $ORV_SERVICE_STATUS_FILE (SERVICE_RUNNING is 4), and exits cleanly on SIGTERM.
//
//   orv-test-service                      report running; exit 0 on SIGTERM
//   orv-test-service --start-pending MS   report start pending with that wait hint, and stay so
//   orv-test-service --stop-pending MS    on SIGTERM report stop pending with that wait hint
//                                         and go on running (until killed)
//   orv-test-service --describe FILE      first write its process and session ids and its
//                                         environment to FILE
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

extern char** environ;

namespace {

// Writes the report aside and renames it over the status file, so no reader sees half of it.
bool Report(int state, long checkPoint, long waitHint) {
    char const* path = std::getenv("ORV_SERVICE_STATUS_FILE");
    if (path == nullptr || *path == '\0') return false;
    std::string aside = std::string(path) + ".tmp";
    {
        std::ofstream out(aside, std::ios::trunc);
        out << state << ' ' << checkPoint << ' ' << waitHint << '\n';
        if (!out.flush()) return false;
    }
    return std::rename(aside.c_str(), path) == 0;
}

void Describe(char const* file) {
    std::ofstream out(file, std::ios::trunc);
    out << "pid=" << ::getpid() << "\nsid=" << ::getsid(0) << "\n";
    for (char** e = environ; *e; ++e)
        out << *e << "\n";
}

int Usage() {
    std::fprintf(stderr, "usage: orv-test-service [--start-pending MS | --stop-pending MS] "
                         "[--describe FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    long startPending = -1, stopPending = -1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        if (arg == "--start-pending")
            startPending = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--stop-pending")
            stopPending = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--describe")
            Describe(argv[++i]);
        else
            return Usage();
    }
    // The stop request is taken synchronously: no work happens in a signal handler.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    bool reported = startPending >= 0 ? Report(2, 0, startPending) : Report(4, 0, 0);
    if (!reported) return 1;
    int sig = 0;
    sigwait(&stop, &sig);
    if (stopPending >= 0) {
        Report(3, 1, stopPending);
        for (;;)
            sigwait(&stop, &sig);
    }
    Report(1, 0, 0);
    return 0;
}
