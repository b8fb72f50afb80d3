#include "platform/ldap/connection.h"

#include "platform/ldap/operations.h"
#include "platform/ldap/quiet_pipe.h"

#include <openssl/crypto.h>

namespace ldapdir {

LdapConnection::LdapConnection(ServerUrl url, SessionSettings settings, BindSpec who,
                               std::shared_ptr<SessionPool> pool)
    : m_url(std::move(url)), m_settings(std::move(settings)), m_who(std::move(who)),
      m_identity(IdentityKey(m_who)), m_pool(std::move(pool)), m_host(m_url.host) {}

bool LdapConnection::boundAs(BindSpec const& who) const {
    if (who.kerberos != m_who.kerberos || who.user != m_who.user) return false;
    return who.password.size() == m_who.password.size() &&
           CRYPTO_memcmp(who.password.data(), m_who.password.data(), who.password.size()) == 0;
}

dirsvc::Result LdapConnection::lease(std::unique_ptr<Session>& out, bool& opened,
                                     std::string const& cookie) {
    out = m_pool->take(m_identity, cookie);
    opened = !out;
    if (out) return dirsvc::Result::success();
    dirsvc::Result r = Session::Open(m_url, m_settings, m_who, out);
    if (!r.ok()) m_pool->discard(std::move(out));
    return r;
}

template <typename Op>
dirsvc::Result LdapConnection::run(Op op, std::string const& cookie, std::string const* keepFor) {
    QuietPipe quiet;
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<Session> session;
        bool opened = false;
        dirsvc::Result leased = lease(session, opened, cookie);
        if (!leased.ok()) return leased;
        dirsvc::Result result = op(*session, opened);
        if (result.code != dirsvc::LdapServerDown &&
            result.code != dirsvc::LdapInvalidCredentials) {
            m_pool->giveBack(m_identity, std::move(session), keepFor ? *keepFor : std::string());
            return result;
        }
        // A dropped session is never handed out again, nor one a refused bind left unbound.
        m_pool->discard(std::move(session));
        if (result.code != dirsvc::LdapServerDown) return result;
        // What dropped this one (a restart, a firewall) dropped those idle beside it too: they
        // are closed now rather than each found dead by a later call.
        m_pool->dropIdle();
        if (attempt == 1) return result;
    }
}

dirsvc::Result LdapConnection::authenticate() {
    return run([&](Session& s, bool opened) {
        // A session opened for this call has just bound.
        return opened ? dirsvc::Result::success() : s.rebind(m_who);
    });
}

dirsvc::Result LdapConnection::search(dirsvc::SearchRequest const& request,
                                      dirsvc::SearchResult& out) {
    // A paged search's pages all go to the session that gave the first: the server keeps the
    // search's state there.
    bool const paged = request.pageSize > 0;
    dirsvc::Result r = run(
        [&](Session& s, bool) {
            out = {};
            return Search(s, request, out);
        },
        paged ? request.cookie : std::string(), paged ? &out.cookie : nullptr);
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
    return run([&](Session& s, bool) { return Add(s, request); });
}

dirsvc::Result LdapConnection::modify(dirsvc::ModifyRequest const& request) {
    return run([&](Session& s, bool) { return Modify(s, request); });
}

dirsvc::Result LdapConnection::remove(dirsvc::DeleteRequest const& request) {
    return run([&](Session& s, bool) { return Remove(s, request); });
}

} // namespace ldapdir
