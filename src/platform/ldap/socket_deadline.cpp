/*
 * A libldap Sockbuf I/O layer, pushed just above the socket provider by attach. attach is reached
 * through the connect hook, or called directly for a socket the caller connected. attach starts
 * the deadline and sets kernel send and receive timeouts. While the SocketDeadline is armed, a
 * read or write that would block polls the socket until the deadline instead. A wait that times
 * out is recorded, so expired can tell a stalled handshake apart from a server that is down.
 */
#include "platform/ldap/socket_deadline.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace ldapdir {

namespace {

int SocketOf(Sockbuf_IO_Desc* layer) {
    ber_socket_t fd = -1;
    ber_sockbuf_ctrl(layer->sbiod_sb, LBER_SB_OPT_GET_FD, &fd);
    return fd;
}

int Setup(Sockbuf_IO_Desc* layer, void* deadline) {
    // The SocketDeadline passed to ber_sockbuf_add_io is kept here, for Bounded to read.
    layer->sbiod_pvt = deadline;
    return 0;
}

// The layer owns nothing, so removing or closing it frees nothing.
int Remove(Sockbuf_IO_Desc*) {
    return 0;
}

// Every control option goes to the layer below, which reports the socket and the buffered data.
int Control(Sockbuf_IO_Desc* layer, int option, void* arg) {
    return LBER_SBIOD_CTRL_NEXT(layer, option, arg);
}

// Passes the call down; while armed, a call that would block waits for the socket instead.
template <typename Call> ber_slen_t Bounded(Sockbuf_IO_Desc* layer, short events, Call call) {
    auto const* deadline = static_cast<SocketDeadline const*>(layer->sbiod_pvt);
    for (;;) {
        ber_slen_t n = call();
        // Returns as it is a transfer, a call made while disarmed, and any failure other than
        // would-block. Only would-block is retried.
        if (n >= 0 || !deadline->armed() || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
        if (!deadline->wait(SocketOf(layer), events)) {
            // A deadline hit is reported as a failed call with ETIMEDOUT.
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

ber_slen_t Read(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length) {
    return Bounded(layer, POLLIN, [&] { return LBER_SBIOD_READ_NEXT(layer, buffer, length); });
}

ber_slen_t Write(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length) {
    return Bounded(layer, POLLOUT, [&] { return LBER_SBIOD_WRITE_NEXT(layer, buffer, length); });
}

int Close(Sockbuf_IO_Desc*) {
    return 0;
}

// Member order follows Sockbuf_IO: setup, remove, control, read, write, close.
Sockbuf_IO kLayer = {Setup, Remove, Control, Read, Write, Close};

} // namespace

SocketDeadline::SocketDeadline(int timeoutSeconds)
    : m_timeoutSeconds(timeoutSeconds), m_hook{connected, closed, this} {}

bool SocketDeadline::expired() const {
    // m_timedOut also catches a wait that gave up before the clock check below would.
    return m_timedOut || (m_connected && std::chrono::steady_clock::now() >= m_deadline);
}

bool SocketDeadline::wait(int fd, short events) const {
    for (;;) {
        // An unknown socket cannot be polled, so the wait ends as failed.
        if (fd < 0) return false;
        // Rounded up, so 0.4 ms left polls for 1 ms rather than 0. With no time left, ready stays
        // 0 and the deadline counts as reached.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline -
                                                                 std::chrono::steady_clock::now());
        pollfd p{fd, events, 0};
        int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready > 0) return true;
        if (ready == 0) m_timedOut = true;
        // A signal restarts the poll with the time recomputed. Any other poll error fails without
        // marking a timeout.
        if (ready == 0 || errno != EINTR) return false;
    }
}

int SocketDeadline::connected(LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*, ldap_conncb* hook) {
    static_cast<SocketDeadline*>(hook->lc_arg)->attach(sb);
    return 0;
}

void SocketDeadline::attach(Sockbuf* sb) {
    m_connected = true;
    // The deadline counts from the connect, so the whole handshake shares one network timeout.
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_timeoutSeconds);
    // Between the TCP layer and TLS, so the handshake's reads and writes pass through it.
    ber_sockbuf_add_io(sb, &kLayer, LBER_SBIOD_LEVEL_PROVIDER + 1, this);
    // Once the session runs on a blocking socket, a stalled read or write still ends.
    ber_socket_t fd = -1;
    if (ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd) == 1 && fd >= 0) {
        // Example: a 10 s network timeout makes each blocking read or write fail after 10 s of
        // silence, long after the layer is disarmed.
        timeval limit{m_timeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
}

} // namespace ldapdir
