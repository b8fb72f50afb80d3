/*
 * Terminates client TLS with a certificate chosen by the test, opens a second TLS connection to
 * the target, and passes decrypted bytes both ways, with one thread per connection. The
 * constructor loads the server context, makes an unverified client context, binds an ephemeral
 * port and starts the acceptor. The acceptor and every relay loop poll the read end of a wake
 * pipe. The destructor sets m_stop, writes one byte to that pipe and joins all threads before
 * freeing the contexts. MakeCertificate calls the openssl tool to make a CA and a leaf certificate
 * signed by it.
 */
#include "support/tls_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testsupport {

namespace {

// m_server and m_client are held as void*; this gives them back their SSL_CTX type.
SSL_CTX* Ctx(void* p) {
    return static_cast<SSL_CTX*>(p);
}

// Returns a connected IPv4 socket or -1. host must be a numeric address, because inet_pton does no
// name lookup.
int ConnectTo(std::string const& host, int port) {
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

// Moves what `from` has decrypted to `to`; false when either side ended.
bool Pass(SSL* from, SSL* to) {
    // Decrypted bytes that OpenSSL has already buffered never make the socket readable, so the
    // loop drains SSL_pending here rather than waiting for another poll.
    char buffer[16384];
    do {
        int n = SSL_read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        if (SSL_write(to, buffer, n) != n) return false;
    } while (SSL_pending(from) > 0);
    return true;
}

} // namespace

TlsRelay::TlsRelay(std::string const& address, std::string const& certFile,
                   std::string const& keyFile, std::string targetHost, int targetPort)
    : m_targetHost(std::move(targetHost)), m_targetPort(targetPort) {
    SSL_CTX* server = SSL_CTX_new(TLS_server_method());
    if (!server || SSL_CTX_use_certificate_chain_file(server, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(server, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(server);
        return;
    }
    m_server = server;
    m_client = SSL_CTX_new(TLS_client_method()); // the server behind is not checked
    // If this fails, m_listen stays -1, ok() is false, and the destructor still frees both
    // contexts.
    if (!m_client || pipe2(m_wake, O_CLOEXEC) != 0) return;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    socklen_t size = sizeof at;
    // The port in `at` is zero from value-initialisation, so the kernel picks a free one, and
    // getsockname reads it back into m_port.
    if (fd < 0 || inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    m_listen = fd;
    m_port = ntohs(at.sin_port);
    // Started last, after m_listen and m_port are set, because accept() reads them.
    m_acceptor = std::thread([this] { accept(); });
}

TlsRelay::~TlsRelay() {
    m_stop = true;
    // The pipe is never drained, so this one byte leaves m_wake[0] readable for good and wakes the
    // acceptor and every relay poll, however many there are.
    if (m_wake[1] >= 0) (void)!write(m_wake[1], "x", 1);
    if (m_acceptor.joinable()) m_acceptor.join();
    // These are joined only after the acceptor, so no thread can be added to m_workers while this
    // loop runs.
    for (std::thread& t : m_workers)
        t.join();
    if (m_listen >= 0) close(m_listen);
    for (int fd : m_wake)
        if (fd >= 0) close(fd);
    SSL_CTX_free(Ctx(m_server));
    SSL_CTX_free(Ctx(m_client));
}

void TlsRelay::accept() {
    while (!m_stop) {
        pollfd fds[] = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        // A poll error retries. A wake byte goes back to the m_stop check, which is now true.
        if (poll(fds, 2, -1) < 0 || fds[0].revents) continue;
        int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        // Only this thread appends to m_workers. The destructor reads the vector only after
        // joining this thread.
        if (client >= 0) m_workers.emplace_back([this, client] { relay(client); });
    }
}

void TlsRelay::relay(int client) {
    // A write to a side that went away fails with EPIPE here instead of ending the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL* front = SSL_new(Ctx(m_server));
    SSL* back = SSL_new(Ctx(m_client));
    // server stays -1 when the front handshake fails, so the cleanup below closes only the
    // descriptors that were opened.
    int server = -1;
    SSL_set_fd(front, client);
    // A client that refuses the certificate ends here.
    if (SSL_accept(front) == 1 && (server = ConnectTo(m_targetHost, m_targetPort)) >= 0) {
        SSL_set_fd(back, server);
        if (SSL_connect(back) == 1) {
            for (bool alive = true; alive && !m_stop;) {
                pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
                // poll is skipped while either side still holds buffered plaintext. fds then keeps
                // zero revents, and only the SSL_pending checks drive the passes.
                if (SSL_pending(front) == 0 && SSL_pending(back) == 0 && poll(fds, 3, -1) < 0)
                    continue;
                if (fds[2].revents) break;
                if (SSL_pending(front) > 0 || fds[0].revents) alive = Pass(front, back);
                // Checking alive first keeps a side that already ended from being read or written
                // again.
                if (alive && (SSL_pending(back) > 0 || fds[1].revents)) alive = Pass(back, front);
            }
        }
    }
    SSL_free(front);
    SSL_free(back);
    // SSL_free leaves descriptors set with SSL_set_fd open, so both sockets are closed here.
    close(client);
    if (server >= 0) close(server);
}

bool MakeCertificate(std::string const& dir, std::string const& name) {
    namespace fs = std::filesystem;
    std::string const d = "'" + dir + "'";
    std::string const quiet = " > /dev/null 2>&1";
    // The CA is made only when dir has no ca.pem yet, so every certificate made in one directory
    // shares one CA.
    if (!fs::exists(fs::path(dir) / "ca.pem") &&
        std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                     "-days 1 -subj '/CN=Throwaway test CA' -keyout " +
                     d + "/ca.key -out " + d + "/ca.pem" + quiet)
                        .c_str()) != 0)
        return false;
    // The extension file gives the leaf exactly one subjectAltName, DNS:name.
    std::ofstream(fs::path(dir) / (name + ".ext")) << "subjectAltName=DNS:" << name << "\n";
    std::string const base = d + "/'" + name + "'";
    // Makes a key and a signing request, then signs them with the CA. -CAcreateserial creates the
    // serial file on first use. Each stage must exit 0, and output goes to /dev/null.
    return std::system(("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                        "-subj '/CN=" +
                        name + "' -keyout " + base + ".key -out " + base + ".csr" + quiet)
                           .c_str()) == 0 &&
           std::system(("openssl x509 -req -days 1 -in " + base + ".csr -CA " + d +
                        "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -extfile " + base +
                        ".ext -out " + base + ".pem" + quiet)
                           .c_str()) == 0;
}

} // namespace testsupport
