#pragma once
// A dirsvc::Connection over bound libldap sessions of one identity, taken from its
// controller's pool. Each call has a session to itself (idle, or opened for it), so a call the
// server stalls holds up no other thread's. A session the server dropped is closed with those
// idle beside it, and the call tried once more on a new one.
#include "platform/ldap/session.h"
#include "platform/ldap/session_pool.h"

#include <memory>
#include <string>

namespace ldapdir {

class LdapConnection : public dirsvc::Connection {
public:
    LdapConnection(ServerUrl url, SessionSettings settings, BindSpec who,
                   std::shared_ptr<SessionPool> pool);

    dirsvc::Result search(dirsvc::SearchRequest const& request, dirsvc::SearchResult& out) override;
    dirsvc::Result add(dirsvc::AddRequest const& request) override;
    dirsvc::Result modify(dirsvc::ModifyRequest const& request) override;
    dirsvc::Result remove(dirsvc::DeleteRequest const& request) override;
    std::string serverHost() const override { return m_host; }
    // Before the connection is shared: the controller's name, once it is known.
    void setServerHost(std::string host) { m_host = std::move(host); }

    // Whether these credentials are the ones this connection was bound with.
    bool boundAs(BindSpec const& who) const;
    // Proves the credentials now: opening a session binds; a kept one is bound again, so a
    // password changed or an account disabled since is refused.
    dirsvc::Result authenticate();

private:
    // Runs `op` on a session: the one that gave `cookie` when it is idle. With `keepFor`, the
    // session is kept afterwards for the cookie it names (a paged search's next page).
    template <typename Op>
    dirsvc::Result run(Op op, std::string const& cookie = {}, std::string const* keepFor = nullptr);
    // An idle session of this identity, or a new one; `opened` says which.
    dirsvc::Result lease(std::unique_ptr<Session>& out, bool& opened, std::string const& cookie);

    ServerUrl const m_url;
    SessionSettings const m_settings;
    BindSpec const m_who;
    std::string const m_identity;
    std::shared_ptr<SessionPool> const m_pool;
    std::string m_host;
};

} // namespace ldapdir
