#pragma once
// libldap bounds the TCP connect, but not the TLS handshake after it: on the socket it leaves
// non-blocking, a peer that accepts and never answers keeps the handshake spinning for good.
// A SocketDeadline watches the sockets of one handle: until it is disarmed (the session is
// open), a read or write that would block waits at most until the network timeout has passed
// since the connect, then fails.
#include <ldap.h>

#include <chrono>

namespace ldapdir {

class SocketDeadline {
public:
    explicit SocketDeadline(int timeoutSeconds);
    SocketDeadline(SocketDeadline const&) = delete;
    SocketDeadline& operator=(SocketDeadline const&) = delete;

    // For LDAP_OPT_CONNECT_CB; lives as long as the handle it is set on.
    ldap_conncb* hook() { return &m_hook; }
    // For a socket connected by the caller (libldap calls no hook for it): starts the
    // deadline now.
    void attach(Sockbuf* sb);
    // From now on the socket's reads and writes are libldap's own again.
    void disarm() { m_armed = false; }
    // A connection was made and the timeout has passed since: libldap reports a handshake
    // that ran out of time as a server that is down, and this tells the two apart.
    bool expired() const;

    // Used by the socket layer.
    bool armed() const { return m_armed; }
    // Waits until the socket is ready for `events`; false when the deadline came first.
    bool wait(int fd, short events) const;

private:
    static int connected(LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*, ldap_conncb* self);
    static void closed(LDAP*, Sockbuf*, ldap_conncb*) {}

    int const m_timeoutSeconds;
    bool m_armed = true;
    bool m_connected = false;
    mutable bool m_timedOut = false; // a wait ran into the deadline
    std::chrono::steady_clock::time_point m_deadline;
    ldap_conncb m_hook;
};

} // namespace ldapdir
