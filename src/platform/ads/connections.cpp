/*
 * Runs each Binding operation on a connection from the process-wide ConnectionCache through
 * withConnection. When the server reports the connection dropped, withConnection removes that
 * cached connection and retries once on a fresh one. The cache keys connections by lower-cased
 * host, catalog and server-bind flags, credential kind, user and password, all under m_lock. It
 * connects through CurrentDirectory outside the lock, and when two threads race, the entry
 * inserted first wins unless the caller asked to reauthenticate.
 */
#include "platform/ads/connections.h"

#include "platform/ads/environment.h"
#include "platform/win/ascii.h"

namespace ads {
namespace {

// Only these two codes mean the connection itself is unusable; every other error is returned
// without a retry.
bool isDropped(int code) {
    return code == dirsvc::LdapServerDown || code == dirsvc::LdapConnectError;
}

template <class Op> dirsvc::Result withConnection(Binding const& b, Op op) {
    auto& cache = ConnectionCache::Instance();
    // Attempts 0 and 1 only: the second result is returned whatever it is.
    for (int attempt = 0;; ++attempt) {
        std::shared_ptr<dirsvc::Connection> conn;
        dirsvc::Result r = cache.Get(b.endpoint, b.who, conn);
        if (!r.ok()) return r;
        r = op(*conn);
        if (!isDropped(r.code) || attempt == 1) return r;
        // Drop removes the entry only if it is still this connection, so the next Get opens a new
        // one without discarding a replacement another thread already kept.
        cache.Drop(b.endpoint, b.who, conn);
    }
}

} // namespace

dirsvc::Result Binding::search(dirsvc::SearchRequest const& request,
                               dirsvc::SearchResult& out) const {
    return withConnection(*this, [&](dirsvc::Connection& c) {
        // The result is cleared on every attempt so a retry does not keep entries left from the
        // failed first try.
        out = {};
        return c.search(request, out);
    });
}

dirsvc::Result Binding::add(dirsvc::AddRequest const& request) const {
    return withConnection(*this, [&](dirsvc::Connection& c) { return c.add(request); });
}

dirsvc::Result Binding::modify(dirsvc::ModifyRequest const& request) const {
    return withConnection(*this, [&](dirsvc::Connection& c) { return c.modify(request); });
}

dirsvc::Result Binding::remove(dirsvc::DeleteRequest const& request) const {
    return withConnection(*this, [&](dirsvc::Connection& c) { return c.remove(request); });
}

dirsvc::Result Binding::connect(std::shared_ptr<dirsvc::Connection>& out,
                                bool reauthenticate) const {
    // Goes straight to the cache with no retry on a dropped connection.
    return ConnectionCache::Instance().Get(endpoint, who, out, reauthenticate);
}

ConnectionCache& ConnectionCache::Instance() {
    static ConnectionCache cache;
    return cache;
}

ConnectionCache::Key::~Key() {
    // The stores go through a volatile pointer so they are not optimised away before the password
    // copy is freed.
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i)
        p[i] = 0;
}

ConnectionCache::Key ConnectionCache::makeKey(dirsvc::Endpoint const& where,
                                              dirsvc::Credentials const& who) {
    Key k{where.host, where.globalCatalog, where.serverBind, static_cast<int>(who.kind),
          who.user,   who.password};
    // Only the host is lower-cased, so "DC1" and "dc1" share an entry while user names and
    // passwords keep their case.
    AsciiLowerInPlace(k.host);
    return k;
}

dirsvc::Result ConnectionCache::Get(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                                    std::shared_ptr<dirsvc::Connection>& out, bool reauthenticate) {
    Key key = makeKey(where, who);
    // Reauthenticating skips the lookup, so a new connection is always made and checked.
    if (!reauthenticate) {
        MutexGuard lock(m_lock);
        auto it = m_connections.find(key);
        if (it != m_connections.end()) {
            out = it->second;
            return dirsvc::Result::success();
        }
    }
    auto directory = CurrentDirectory();
    if (!directory)
        return dirsvc::Result::error(dirsvc::LdapServerDown, "no directory server is configured");
    // Connect outside the lock: a slow server must not hold up binds to others.
    std::shared_ptr<dirsvc::Connection> conn;
    dirsvc::Result r = directory->connect(where, who, conn);
    if (!r.ok()) return r;
    if (!conn) return dirsvc::Result::error(dirsvc::LdapServerDown, "no connection");
    MutexGuard lock(m_lock);
    // If another thread inserted the key meanwhile, emplace keeps that entry, the caller receives
    // it, and the new connection is released.
    auto [it, inserted] = m_connections.emplace(std::move(key), conn);
    if (reauthenticate) it->second = conn; // the proven connection replaces the kept one
    out = it->second;
    return dirsvc::Result::success();
}

void ConnectionCache::Drop(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                           std::shared_ptr<dirsvc::Connection> const& conn) {
    Key key = makeKey(where, who);
    MutexGuard lock(m_lock);
    auto it = m_connections.find(key);
    // Comparing the pointer keeps a connection stored by another thread after this one failed.
    if (it != m_connections.end() && it->second == conn) m_connections.erase(it);
}

void ConnectionCache::Clear() {
    // The map is swapped out under the lock and destroyed when the scope ends, so the connections
    // are released without m_lock held.
    std::map<Key, std::shared_ptr<dirsvc::Connection>> old;
    {
        MutexGuard lock(m_lock);
        old.swap(m_connections);
    }
}

size_t ConnectionCache::Size() {
    MutexGuard lock(m_lock);
    return m_connections.size();
}

} // namespace ads
