#pragma once
// A dirsvc::Connection over one bound libldap session. Calls from several threads take turns
// on the session; a session the server dropped is reopened once before a call fails.
#include "platform/ldap/session.h"
#include "platform/win/annotated_mutex.h"

namespace ldapdir {

class LdapConnection : public dirsvc::Connection {
public:
    LdapConnection(ServerUrl url, SessionSettings settings, BindSpec who, std::string host,
                   std::unique_ptr<Session> session);

    dirsvc::Result search(dirsvc::SearchRequest const& request, dirsvc::SearchResult& out) override;
    dirsvc::Result add(dirsvc::AddRequest const& request) override;
    dirsvc::Result modify(dirsvc::ModifyRequest const& request) override;
    dirsvc::Result remove(dirsvc::DeleteRequest const& request) override;
    std::string serverHost() const override { return m_host; }

    // Whether these credentials are the ones this connection was bound with.
    bool boundAs(BindSpec const& who) const;

private:
    template <typename Op> dirsvc::Result run(Op op);

    ServerUrl const m_url;
    SessionSettings const m_settings;
    BindSpec const m_who;
    std::string const m_host;
    Mutex m_lock;
    std::unique_ptr<Session> m_session GUARDED_BY(m_lock);
};

} // namespace ldapdir
