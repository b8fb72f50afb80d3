#pragma once
// A loopback TLS endpoint that shows clients a certificate of the test's choosing and relays
// what it decrypts to a TLS server behind it (not verified): it lets a test decide which names
// a controller's certificate carries.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TlsRelay {
public:
    // Listens on `address` (IPv4) on a free port; each connection that completes the handshake
    // with `certFile`/`keyFile` is relayed to targetHost:targetPort over TLS.
    TlsRelay(std::string const& address, std::string const& certFile, std::string const& keyFile,
             std::string targetHost, int targetPort);
    ~TlsRelay();
    TlsRelay(TlsRelay const&) = delete;
    TlsRelay& operator=(TlsRelay const&) = delete;

    bool ok() const { return m_listen >= 0 && m_server != nullptr; }
    int port() const { return m_port; }

private:
    void accept();
    void relay(int client);

    std::string m_targetHost;
    int m_targetPort;
    void* m_server = nullptr; // SSL_CTX
    void* m_client = nullptr; // SSL_CTX
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers; // the acceptor's only, until it is joined
};

// A throwaway CA in `dir` (ca.pem) and a certificate it signed for `name` alone
// (`name`.pem, `name`.key), made with the openssl tool; false when that failed.
bool MakeCertificate(std::string const& dir, std::string const& name);

} // namespace testsupport
