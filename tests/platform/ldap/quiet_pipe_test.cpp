// The library's socket writes never raise SIGPIPE in its caller's process, and leave the
// caller's signal mask and its own pending SIGPIPE as they were.
#include "platform/ldap/quiet_pipe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ldapdir {
namespace {

bool Blocked() {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, SIGPIPE) == 1;
}

bool Pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// Writes to a socket whose peer is gone until the write fails.
void WriteToClosedPeer() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::_Exit(4);
    close(pair[1]);
    char byte = 0;
    for (int i = 0; i < 3; ++i)
        if (write(pair[0], &byte, 1) < 0) break;
    close(pair[0]);
}

TEST(QuietPipe, AWriteToAClosedPeerDoesNotKillTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            {
                QuietPipe quiet;
                WriteToClosedPeer();
            }
            std::_Exit(!Blocked() && !Pending() ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QuietPipe, LeavesTheCallersBlockedAndPendingSignalAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            WriteToClosedPeer(); // the caller's own
            {
                QuietPipe quiet;
                WriteToClosedPeer();
            }
            std::_Exit(Blocked() && Pending() ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace ldapdir
