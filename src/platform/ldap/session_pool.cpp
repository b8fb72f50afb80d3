/*
 * Hands bound sessions out per identity under one mutex and one condition variable. take either
 * returns an idle session or returns null after counting a new place in m_open. Every place taken
 * is later ended by exactly one giveBack or discard. giveBack, discard and dropIdle wake the
 * waiters, who search again. Sessions that leave the pool are destroyed only after the lock is
 * released, so their unbinds never run under it.
 */
#include "platform/ldap/session_pool.h"

#include <openssl/evp.h>

#include <algorithm>

namespace ldapdir {

// A limit of 0 is raised to 1, so take can always open at least one session.
SessionPool::SessionPool(size_t limit) : m_limit(std::max<size_t>(limit, 1)) {}

// Only removes the entry. take hands its place to the caller and leaves m_open unchanged, while
// giveBack lowers m_open itself.
std::unique_ptr<Session> SessionPool::evict(std::vector<Idle>::iterator at) {
    std::unique_ptr<Session> session = std::move(at->session);
    m_idle.erase(at);
    return session;
}

std::unique_ptr<Session> SessionPool::take(std::string const& identity, std::string const& cookie) {
    // Declared before the lock, so an evicted session is destroyed only after the lock is gone.
    std::unique_ptr<Session> evicted; // closed after the lock is let go
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        auto const mine = [&](std::string const& tag) {
            return std::find_if(m_idle.rbegin(), m_idle.rend(), [&](Idle const& i) {
                return i.identity == identity && i.cookie == tag;
            });
        };
        // Searches newest first. The search's own cookie wins, then a cookie-less session of this
        // identity. A session of this identity kept for another cookie is never taken.
        auto found = cookie.empty() ? m_idle.rend() : mine(cookie);
        if (found == m_idle.rend()) found = mine({});
        // std::next(found).base() is the forward iterator at the same entry the reverse iterator
        // names.
        if (found != m_idle.rend()) return evict(std::next(found).base());
        if (m_open < m_limit) {
            ++m_open;
            return nullptr;
        }
        // Full: another identity's idle session gives its place up; a session kept for a
        // search's next page only when nothing in use would come back to wait for.
        auto other = std::find_if(m_idle.begin(), m_idle.end(),
                                  [](Idle const& i) { return i.cookie.empty(); });
        // Example: limit 4, all 4 open and idle, each holding a cookie: none would ever come back,
        // so the oldest is closed. With 3 such idle and 1 in use, the caller waits instead.
        if (other == m_idle.end() && m_idle.size() == m_open) other = m_idle.begin();
        if (other != m_idle.end()) {
            evicted = evict(other);
            lock.unlock();
            return nullptr; // its place passes to the caller
        }
        // Woken by giveBack, discard or dropIdle. The loop then searches from the start again.
        m_returned.wait(lock);
    }
}

void SessionPool::giveBack(std::string const& identity, std::unique_ptr<Session> session,
                           std::string const& cookie) {
    // A null session ends the place take counted for the caller, for instance after a failed open.
    if (!session) {
        discard(nullptr);
        return;
    }
    std::unique_ptr<Session> evicted;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Searches left unfinished keep their sessions at most up to half the places.
        if (!cookie.empty()) {
            size_t kept = size_t(std::count_if(m_idle.begin(), m_idle.end(),
                                               [](Idle const& i) { return !i.cookie.empty(); }));
            // The cap is half the limit, at least 1. Example: limit 4 allows 2 kept searches,
            // limit 1 allows 1. At the cap, the oldest kept search is closed and its place freed.
            if (kept >= std::max<size_t>(m_limit / 2, 1)) {
                auto oldest = std::find_if(m_idle.begin(), m_idle.end(),
                                           [](Idle const& i) { return !i.cookie.empty(); });
                evicted = evict(oldest);
                --m_open;
            }
        }
        m_idle.push_back(Idle{identity, cookie, std::move(session)});
    }
    m_returned.notify_all();
}

void SessionPool::discard(std::unique_ptr<Session> session) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        --m_open;
    }
    m_returned.notify_all();
    // The unbind runs outside the lock.
    session.reset(); // its unbind written outside the lock
}

void SessionPool::dropIdle() {
    std::vector<Idle> gone;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        gone.swap(m_idle);
        // gone is destroyed at the end of this function, after the lock is released and the
        // waiters are woken.
        m_open -= gone.size();
    }
    m_returned.notify_all();
    // Closed here, outside the lock.
}

size_t SessionPool::idle() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_idle.size();
}

size_t SessionPool::open() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open;
}

std::string IdentityKey(BindSpec const& who) {
    // The prefix separates the bind kinds. The NUL separates the user from the password, so user
    // "ab" with password "c" and user "a" with password "bc" digest differently.
    std::string text = std::string(who.kerberos ? "k" : who.anonymous ? "a" : "s") + who.user;
    text.push_back('\0');
    text += who.password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    // Writes zeros through a volatile pointer, so the plain copy of the password is wiped before
    // the string frees its memory.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    return std::string(reinterpret_cast<char const*>(digest), size);
}

} // namespace ldapdir
