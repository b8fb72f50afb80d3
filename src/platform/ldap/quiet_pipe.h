#pragma once
// A write to a socket the controller has closed raises SIGPIPE, which kills a process that
// keeps the default disposition. The library's own socket writes must not do that to its
// caller, nor may it change the caller's process-wide handler: while a QuietPipe lives, this
// thread blocks SIGPIPE, and a SIGPIPE raised meanwhile is taken before the mask is restored.
#include <signal.h>

namespace ldapdir {

class QuietPipe {
public:
    QuietPipe();
    ~QuietPipe();
    QuietPipe(QuietPipe const&) = delete;
    QuietPipe& operator=(QuietPipe const&) = delete;

private:
    sigset_t m_old;
    bool m_blocked = false; // we blocked it (it was not blocked already)
    bool m_pending = false; // one was pending before: it is the caller's, not ours
};

} // namespace ldapdir
