#include "platform/ldap/connection.h"

#include "platform/ldap/operations.h"
#include "platform/ldap/quiet_pipe.h"

#include <openssl/crypto.h>

namespace ldapdir {

namespace {

// Sessions kept open between calls; more are opened while calls overlap, and closed after.
constexpr size_t kMaxIdleSessions = 4;

} // namespace

LdapConnection::LdapConnection(ServerUrl url, SessionSettings settings, BindSpec who,
                               std::string host, std::unique_ptr<Session> session)
    : m_url(std::move(url)), m_settings(std::move(settings)), m_who(std::move(who)),
      m_host(std::move(host)) {
    m_idle.push_back(std::move(session));
}

bool LdapConnection::boundAs(BindSpec const& who) const {
    if (who.kerberos != m_who.kerberos || who.user != m_who.user) return false;
    return who.password.size() == m_who.password.size() &&
           CRYPTO_memcmp(who.password.data(), m_who.password.data(), who.password.size()) == 0;
}

std::unique_ptr<Session> LdapConnection::take() {
    MutexGuard guard(m_lock);
    if (m_idle.empty()) return nullptr;
    std::unique_ptr<Session> session = std::move(m_idle.back());
    m_idle.pop_back();
    return session;
}

void LdapConnection::giveBack(std::unique_ptr<Session> session) {
    {
        MutexGuard guard(m_lock);
        if (m_idle.size() < kMaxIdleSessions) {
            m_idle.push_back(std::move(session));
            return;
        }
    }
    // One more than is kept: closed here, its unbind written outside the lock.
}

void LdapConnection::dropIdle() {
    std::vector<std::unique_ptr<Session>> gone;
    {
        MutexGuard guard(m_lock);
        gone.swap(m_idle);
    }
    // Closed here, outside the lock.
}

template <typename Op> dirsvc::Result LdapConnection::run(Op op) {
    QuietPipe quiet;
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Session> session = take();
        if (!session) {
            dirsvc::Result opened = Session::Open(m_url, m_settings, m_who, session);
            if (!opened.ok()) return opened;
        }
        dirsvc::Result result = op(*session);
        if (result.code != dirsvc::LdapServerDown) {
            giveBack(std::move(session));
            return result;
        }
        // What dropped this one (a restart, a firewall) dropped those idle beside it too: they
        // are closed now rather than each found dead by a later call.
        session.reset();
        dropIdle();
        if (attempt == 1) return result;
    }
}

dirsvc::Result LdapConnection::search(dirsvc::SearchRequest const& request,
                                      dirsvc::SearchResult& out) {
    dirsvc::Result r = run([&](Session& s) {
        out = {};
        return Search(s, request, out);
    });
    // AD stops at the size limit and says so; some servers (Samba) ignore it.
    size_t const limit = request.sizeLimit > 0 ? size_t(request.sizeLimit) : 0;
    if (limit && out.entries.size() > limit &&
        (r.ok() || r.code == dirsvc::LdapSizeLimitExceeded)) {
        out.entries.resize(limit);
        out.cookie.clear();
        return dirsvc::Result::error(dirsvc::LdapSizeLimitExceeded, "Size limit exceeded");
    }
    return r;
}

dirsvc::Result LdapConnection::add(dirsvc::AddRequest const& request) {
    return run([&](Session& s) { return Add(s, request); });
}

dirsvc::Result LdapConnection::modify(dirsvc::ModifyRequest const& request) {
    return run([&](Session& s) { return Modify(s, request); });
}

dirsvc::Result LdapConnection::remove(dirsvc::DeleteRequest const& request) {
    return run([&](Session& s) { return Remove(s, request); });
}

} // namespace ldapdir
