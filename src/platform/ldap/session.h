#pragma once
// One libldap handle to one server, bound. One call at a time: the connection that owns it
// lends it to one caller at a time.
#include "platform/dirsvc/server.h"
#include "platform/ldap/socket_deadline.h"
#include "platform/ldap/url.h"

#include <ldap.h>

#include <memory>
#include <string>

namespace ldapdir {

struct SessionSettings {
    std::string caCertFile;
    int networkTimeoutSeconds = 10;
    int operationTimeoutSeconds = 120;
};

struct BindSpec {
    bool kerberos = false;  // GSSAPI from the credential cache; else a simple bind
    bool anonymous = false; // no bind at all, over TLS: only the rootDSE is read so
    std::string user;
    std::string password;

    ~BindSpec();
};

class Session {
public:
    // Connects to `url` and binds. A simple bind always runs over TLS (LDAPS, or StartTLS on
    // a plain URL); a Kerberos bind always over plain LDAP with SASL sealing.
    static dirsvc::Result Open(ServerUrl const& url, SessionSettings const& settings,
                               BindSpec const& who, std::unique_ptr<Session>& out);
    ~Session();
    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;

    LDAP* handle() const { return m_ld; }
    // The connection encrypts what it carries (TLS or a SASL security layer).
    bool confidential() const { return m_confidential; }
    int operationTimeoutSeconds() const { return m_operationTimeout; }
    // Binds again as `who` (a simple bind) on this open session: proves a password without a
    // new connection and handshake. A refused bind leaves the session unbound: close it.
    dirsvc::Result rebind(BindSpec const& who);
    // Sessions this process has opened (connected and bound).
    static unsigned long Opened();

private:
    Session(LDAP* ld, int networkTimeoutSeconds) : m_ld(ld), m_deadline(networkTimeoutSeconds) {}
    LDAP* m_ld;
    bool m_confidential = false;
    int m_operationTimeout = 120;
    // The outcome of a failed call while opening.
    dirsvc::Result failed(int rc) const;

    SocketDeadline m_deadline; // set on the handle: outlives it
};

// The outcome of a failed libldap call: its code with the server's (or libldap's) text.
dirsvc::Result ClientResult(LDAP* ld, int rc);

} // namespace ldapdir
