#pragma once
// A dirsvc::Connection over bound libldap sessions of one identity. Each call has a session to
// itself, taken from those kept idle or opened for it, so a call the server stalls holds up no
// other thread's. A session the server dropped is replaced once before a call fails.
#include "platform/ldap/session.h"
#include "platform/win/annotated_mutex.h"

#include <memory>
#include <vector>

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
    std::unique_ptr<Session> take();
    void giveBack(std::unique_ptr<Session> session);
    void dropIdle();

    ServerUrl const m_url;
    SessionSettings const m_settings;
    BindSpec const m_who;
    std::string const m_host;
    // Guards only the list: no call, open or close runs under it.
    Mutex m_lock;
    std::vector<std::unique_ptr<Session>> m_idle GUARDED_BY(m_lock);
};

} // namespace ldapdir
