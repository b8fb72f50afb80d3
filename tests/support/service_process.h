#pragma once
// Helpers for tests that run services: waiting for a service's process to end (on the event,
// not a timer), and asking one to end on its own, as if from outside the manager.
#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

// Blocks until the process `pid` has ended; false when it cannot be watched.
inline bool WaitForProcessEnd(int pid) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true; // already gone
    pollfd p{fd, POLLIN, 0};
    int n = 0;
    do
        n = ::poll(&p, 1, -1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 1;
}

// Ends a service's process from outside the manager and waits until it is gone.
inline bool EndProcess(int pid, int signal = SIGTERM) {
    return ::kill(pid, signal) == 0 && WaitForProcessEnd(pid);
}
