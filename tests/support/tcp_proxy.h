#pragma once
// A loopback TCP relay in front of a server, for tests of what a client does when the network
// misbehaves: each accepted connection is forwarded to the server, or held (accepted and never
// answered, as a hung peer does), and every connection can be cut at once, as a restarted
// server or a firewall dropping idle connections does, or stalled, as a hung server does.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TcpProxy {
public:
    // Listens on `address` (IPv4) on a free port; forwards to targetHost:targetPort, or holds
    // every connection when targetPort is 0.
    TcpProxy(std::string const& address, std::string targetHost, int targetPort);
    ~TcpProxy();
    TcpProxy(TcpProxy const&) = delete;
    TcpProxy& operator=(TcpProxy const&) = delete;

    bool ok() const { return m_listen >= 0; }
    int port() const { return m_port; }
    // Connections accepted from now on are held instead of forwarded.
    void holdNew(bool hold);
    // Closes every open connection, held ones too, with a reset.
    void cutAll();
    // The connections open now relay nothing more, either way, until cut; new ones are
    // forwarded as before.
    void stallOpen();
    // Waits until a request arrived on `count` stalled connections; false when `limit`
    // passed first (a guard against a hanging test, not a measure of time).
    bool waitForStalledRequests(int count, std::chrono::seconds limit);
    // Waits until `count` connections are held; false when `limit` passed first (a guard
    // against a hanging test, not a measure of time).
    bool waitForHeld(int count, std::chrono::seconds limit);

private:
    struct Pair {
        int client;
        int server; // -1: held
        bool stalled = false;
        bool asked = false; // stalled, and the client has sent something since
    };
    void run();
    void closeAll();

    std::string m_targetHost;
    int m_targetPort;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_cut = false;
    bool m_stall = false;
    int m_stalledRequests = 0;
    bool m_stop = false;
    int m_held = 0;
    std::vector<Pair> m_pairs; // the relay thread's only
    std::thread m_thread;
};

} // namespace testsupport
