#pragma once
// The bound sessions of one controller, shared by every identity that binds there. A session
// serves one call at a time: a caller takes an idle one of its own identity, or opens one
// while the controller has fewer than the limit open (closing an idle one of another identity
// to make room), or waits until one comes back. Sessions between calls are kept, so later
// calls and later expansions open none. A paged search continues on the session that gave its
// cookie (a server keeps the search's state per connection): such a session is kept for that
// cookie, and other callers wait rather than take it while any session is in use.
#include "platform/ldap/session.h"
#include "platform/win/annotated_mutex.h"

#include <condition_variable>
#include <memory>
#include <string>
#include <vector>

namespace ldapdir {

class SessionPool {
public:
    explicit SessionPool(size_t limit);
    SessionPool(SessionPool const&) = delete;
    SessionPool& operator=(SessionPool const&) = delete;

    // An idle session bound as `identity` (the one that gave `cookie`, when it is idle); or
    // null, and the caller holds a place to open one (returned through giveBack or discard).
    std::unique_ptr<Session> take(std::string const& identity, std::string const& cookie = {});
    // Kept for the identity's next call; with a cookie, for the next page of that search.
    void giveBack(std::string const& identity, std::unique_ptr<Session> session,
                  std::string const& cookie = {});
    // Ends a taken session (or an unused place): closed, never handed out again.
    void discard(std::unique_ptr<Session> session);
    // Closes every idle session: what dropped one (a restart) dropped those beside it.
    void dropIdle();

    size_t idle();
    size_t open();

private:
    struct Idle {
        std::string identity;
        std::string cookie; // a paged search's, to be continued here
        std::unique_ptr<Session> session;
    };
    // The place of the idle entry `at`, closed outside the lock by the caller.
    std::unique_ptr<Session> evict(std::vector<Idle>::iterator at);

    size_t const m_limit;
    // Guards only the lists and counts: no open, call or close runs under it.
    std::mutex m_lock;
    std::condition_variable m_returned;
    std::vector<Idle> m_idle;
    size_t m_open = 0; // idle, in use, or being opened
};

// Identifies a bind without keeping its password: a digest of the account and password.
std::string IdentityKey(BindSpec const& who);

} // namespace ldapdir
