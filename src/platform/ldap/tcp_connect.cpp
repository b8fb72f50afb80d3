/*
 * Connects a TCP socket to a literal IPv4 address, with no name lookup. The socket starts
 * non-blocking so the connect can be bounded by a poll. It is switched to blocking once connected.
 * Every failure path closes the socket and leaves fd at -1.
 */
#include "platform/ldap/tcp_connect.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
namespace ldapdir {

namespace {

dirsvc::Result Failed(int fd, int code, std::string const& text) {
    // A negative fd is an unopened socket, so there is nothing to close.
    if (fd >= 0) close(fd);
    return dirsvc::Result::error(code, text);
}

// Waits for the non-blocking connect of `fd` until `deadline`; 0, or the errno.
int WaitConnected(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Rounded up, so a fraction of a millisecond left still polls instead of timing out early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        // A signal retries with the remaining time recomputed.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

} // namespace

dirsvc::Result ConnectTcp(std::string const& address, int port, int timeoutSeconds, int& fd) {
    fd = -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
        return dirsvc::Result::error(dirsvc::LdapParamError, "not an IPv4 address: " + address);
    // The deadline counts from before the socket exists, so a slow socket() call uses up the same
    // budget.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return Failed(s, dirsvc::LdapConnectError, "cannot open a socket");
    // A non-blocking connect normally answers EINPROGRESS. An immediate 0 skips the wait.
    int error = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? 0 : errno;
    if (error == EINPROGRESS) error = WaitConnected(s, deadline);
    // ETIMEDOUT from the wait, or straight from connect, becomes LdapTimeout. Every other error
    // becomes LdapServerDown.
    if (error == ETIMEDOUT)
        return Failed(s, dirsvc::LdapTimeout, "no answer from " + address + " in time");
    if (error != 0) return Failed(s, dirsvc::LdapServerDown, "Can't contact LDAP server");
    int flags = fcntl(s, F_GETFL);
    // Clearing O_NONBLOCK is what makes the returned socket blocking.
    if (flags < 0 || fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Failed(s, dirsvc::LdapConnectError, "cannot set up the socket");
    fd = s;
    return dirsvc::Result::success();
}

} // namespace ldapdir
