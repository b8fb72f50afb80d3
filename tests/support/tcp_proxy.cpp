/*
 * A TCP proxy for tests. It listens on a port the kernel picks and relays each accepted client to
 * a target on one background thread. Tests steer it with flags kept under m_mutex: holdNew leaves
 * new clients unconnected, stallOpen freezes relaying on open pairs, and cutAll resets every
 * connection. After setting a flag, a byte on the wake pipe breaks the loop out of poll. Callers
 * are released through m_changed once the loop has acted. Only the loop thread touches m_pairs.
 */
#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

int Connect(std::string const& host, int port) {
    // The host must be an IPv4 literal, since inet_pton does no name lookup. The connect call
    // blocks.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// A close that sends a reset rather than an orderly end, as a peer that went away does.
void Reset(int fd) {
    if (fd < 0) return;
    // Lingering on with a zero timeout makes close drop unsent data and send a reset.
    linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd);
}

bool Relay(int from, int to) {
    char buffer[16384];
    // One read of up to 16 KiB per wake-up. A read of 0 (the peer ended) or an error ends the
    // pair. MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE.
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
        ssize_t w = send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
        if (w <= 0) return false;
        sent += w;
    }
    return true;
}

} // namespace

TcpProxy::TcpProxy(std::string const& address, std::string targetHost, int targetPort)
    : m_targetHost(std::move(targetHost)), m_targetPort(targetPort) {
    // If the pipe or listening socket cannot be made, no thread starts.
    if (pipe2(m_wake, O_CLOEXEC) != 0) return;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    socklen_t size = sizeof at;
    // The port is left 0 so the kernel chooses one, and getsockname reads it back into m_port.
    if (fd < 0 || inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    m_listen = fd;
    m_port = ntohs(at.sin_port);
    // The thread starts last, after m_listen and m_port are set.
    m_thread = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // The byte wakes poll so run sees m_stop. The thread is joined before its descriptors are
    // closed.
    if (m_wake[1] >= 0) (void)!write(m_wake[1], "x", 1);
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
    for (int fd : m_wake)
        if (fd >= 0) close(fd);
}

void TcpProxy::holdNew(bool hold) {
    std::lock_guard lock(m_mutex);
    m_hold = hold;
}

void TcpProxy::cutAll() {
    std::unique_lock lock(m_mutex);
    m_cut = true;
    (void)!write(m_wake[1], "x", 1);
    // Blocks until the loop has reset every pair and cleared m_cut.
    m_changed.wait(lock, [this] { return !m_cut; });
}

void TcpProxy::stallOpen() {
    std::unique_lock lock(m_mutex);
    m_stall = true;
    (void)!write(m_wake[1], "x", 1);
    m_changed.wait(lock, [this] { return !m_stall; });
}

bool TcpProxy::waitForStalledRequests(int count, std::chrono::seconds limit) {
    std::unique_lock lock(m_mutex);
    // The counters only grow until a cut sets them back to 0.
    return m_changed.wait_for(lock, limit, [&] { return m_stalledRequests >= count; });
}

bool TcpProxy::waitForHeld(int count, std::chrono::seconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_held >= count; });
}

void TcpProxy::closeAll() {
    for (Pair const& p : m_pairs) {
        Reset(p.client);
        Reset(p.server);
    }
    m_pairs.clear();
}

void TcpProxy::run() {
    for (;;) {
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (Pair const& p : m_pairs) {
            bool relaying = p.server >= 0 && !p.stalled;
            // A stalled pair is watched only for the client's first request.
            fds.push_back({p.client, short(relaying || (p.stalled && !p.asked) ? POLLIN : 0), 0});
            if (p.server >= 0) fds.push_back({p.server, short(relaying ? POLLIN : 0), 0});
        }
        // A failed poll, such as one broken by a signal, just starts the next round.
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        bool hold = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) break;
            if (m_cut) {
                closeAll();
                m_held = 0;
                m_stalledRequests = 0;
                m_cut = false;
                m_changed.notify_all();
                char drain[64];
                (void)!read(m_wake[0], drain, sizeof drain);
                continue;
            }
            if (m_stall) {
                for (Pair& p : m_pairs)
                    p.stalled = p.server >= 0;
                m_stall = false;
                m_changed.notify_all();
            }
            // A target port of 0 holds every new client.
            hold = m_hold || m_targetPort == 0;
        }
        if (fds[0].revents) {
            char drain[64];
            (void)!read(m_wake[0], drain, sizeof drain);
        }
        // Relay what arrived; a side that ended or failed ends its pair.
        std::vector<Pair> live;
        // Descriptors follow m_pairs in the order the list was built: one entry for a held pair,
        // two for any other.
        size_t i = 2;
        for (Pair& p : m_pairs) {
            short clientEvents = fds[i++].revents;
            if (p.server < 0) { // held: nothing is read, nothing answered
                live.push_back(p);
                continue;
            }
            short serverEvents = fds[i++].revents;
            if (p.stalled) { // nothing relayed; a request that arrives is only counted
                // A pair that hangs up while stalled is closed plainly, not reset.
                if ((clientEvents | serverEvents) & (POLLHUP | POLLERR)) {
                    close(p.client);
                    close(p.server);
                    continue;
                }
                if (!p.asked && (clientEvents & POLLIN)) {
                    p.asked = true;
                    std::lock_guard lock(m_mutex);
                    ++m_stalledRequests;
                    m_changed.notify_all();
                }
                live.push_back(p);
                continue;
            }
            bool alive = true;
            // Hang-ups and errors also go to Relay, whose read then returns 0 or fails and so ends
            // the pair.
            if (clientEvents & (POLLIN | POLLHUP | POLLERR)) alive = Relay(p.client, p.server);
            if (alive && (serverEvents & (POLLIN | POLLHUP | POLLERR)))
                alive = Relay(p.server, p.client);
            if (alive) {
                live.push_back(p);
            } else {
                close(p.client);
                close(p.server);
            }
        }
        m_pairs.swap(live);
        if (fds[1].revents & POLLIN) {
            int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // A held client gets server -1 and is never read or answered. A client whose target
            // connect fails is dropped.
            int server = hold ? -1 : Connect(m_targetHost, m_targetPort);
            if (!hold && server < 0) {
                close(client);
                continue;
            }
            m_pairs.push_back({client, server});
            if (hold) {
                std::lock_guard lock(m_mutex);
                ++m_held;
                m_changed.notify_all();
            }
        }
    }
    // Reached only after m_stop: every remaining pair is reset.
    closeAll();
}

} // namespace testsupport
