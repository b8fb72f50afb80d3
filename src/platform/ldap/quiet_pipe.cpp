/*
 * Blocks SIGPIPE on this thread while a QuietPipe lives. The constructor saves the old mask and
 * notes whether a SIGPIPE was already pending; the destructor takes a newly raised one, only when
 * this object did the blocking, and then restores the mask.
 */
#include "platform/ldap/quiet_pipe.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace ldapdir {

namespace {

bool Pending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

QuietPipe::QuietPipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigemptyset(&m_old);
    if (pthread_sigmask(SIG_BLOCK, &pipe, &m_old) != 0) return;
    m_blocked = sigismember(&m_old, SIGPIPE) == 0;
    m_pending = Pending();
}

QuietPipe::~QuietPipe() {
    if (!m_blocked) return; // the caller blocks it: what is pending is the caller's to take
    if (!m_pending && Pending()) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        timespec none{0, 0};
        // The zero timeout keeps this from waiting; it retries only when interrupted.
        while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

} // namespace ldapdir
