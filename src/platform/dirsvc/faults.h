#pragma once
// Fault injection around any directory server, so tests can drive retry and fallback paths:
// unreachable controllers, the next N operations of a kind answered with a chosen result,
// connections that drop, a count of connects, added latency, and a replication delay during
// which an object added through one controller is not seen through the others. Time is the
// platform clock's, so a virtual clock makes all of it instant.
#include "platform/dirsvc/server.h"
#include "platform/win/annotated_mutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace dirsvc {

enum class Operation { Connect, Search, Add, Modify, Delete };

class FaultyDirectory final : public dirsvc::Directory,
                              public std::enable_shared_from_this<FaultyDirectory> {
public:
    explicit FaultyDirectory(std::shared_ptr<dirsvc::Directory> inner) : inner_(std::move(inner)) {}

    void setUnreachable(std::string const& host, bool unreachable);
    // The next `count` operations of `op` answer `code` (and `diagnostic`) without running.
    void failNext(Operation op, int count, int code, std::string diagnostic = {});
    // As failNext, after the next `pass` operations of `op` have gone through.
    void failAfter(Operation op, int pass, int count, int code, std::string diagnostic = {});
    // The next `count` searches that ask for `attribute` (by name, any case) answer `code`.
    void failReadsOf(std::string const& attribute, int count, int code,
                     std::string diagnostic = {});
    // The next `count` searches below `base` (one level or subtree, base named in any case)
    // answer `code`; reads of the object itself go through.
    void failSearchesBelow(std::string const& base, int count, int code,
                           std::string diagnostic = {});
    // The next `count` operations on open connections, of any kind, find their connection
    // dropped; a dropped connection answers LdapServerDown from then on, as a closed socket
    // does, so only a new connection recovers.
    void dropNext(int count);
    // How many connects were asked for, refused ones included.
    int connects() const { return connects_; }
    // How many operations of `op` were asked for on open connections, failed ones included.
    int operations(Operation op);
    void setLatency(Operation op, uint32_t milliseconds);
    void setReplicationDelay(uint32_t milliseconds);
    // While held, connects stall (a controller that accepts and never answers) until released.
    void holdConnects(bool hold);
    // Waits until `count` connects are stalled; false when `limit` passed first (a guard
    // against a test that would hang, not a measure of time).
    bool waitForHeldConnects(int count, std::chrono::seconds limit) NO_THREAD_SAFETY_ANALYSIS;

    dirsvc::Result connect(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                           std::shared_ptr<dirsvc::Connection>& out) override;
    dirsvc::Result domainControllers(std::string const& domainDns,
                                     std::vector<dirsvc::DomainControllerInfo>& out) override;
    ntlm::AccountSource* ntlmAccountSource() override { return inner_->ntlmAccountSource(); }

    // Used by the wrapped connections.
    bool dropping();
    std::optional<dirsvc::Result> before(Operation op);
    std::optional<dirsvc::Result> beforeRead(dirsvc::SearchRequest const& request);
    void added(std::string const& dn, std::string const& host);
    bool hidden(std::string const& dn, std::string const& host);

private:
    // A connect waits here while connects are held.
    void waitWhileHeld() REQUIRES(mutex_) NO_THREAD_SAFETY_ANALYSIS;

    struct Failure {
        int count = 0;
        int pass = 0; // operations let through before the failures start
        dirsvc::Result result;
    };
    std::shared_ptr<dirsvc::Directory> inner_;
    Mutex mutex_;
    std::set<std::string> unreachable_ GUARDED_BY(mutex_); // lower-case host names
    std::map<Operation, Failure> failures_ GUARDED_BY(mutex_);
    std::map<Operation, int> operations_ GUARDED_BY(mutex_);
    std::map<std::string, Failure> readFailures_ GUARDED_BY(mutex_); // by lower-case name
    std::map<std::string, Failure> baseFailures_ GUARDED_BY(mutex_); // by lower-case base
    int drops_ GUARDED_BY(mutex_) = 0;
    std::atomic<int> connects_{0};
    std::map<Operation, uint32_t> latency_ GUARDED_BY(mutex_);
    uint32_t replicationDelay_ GUARDED_BY(mutex_) = 0;
    bool holdConnects_ GUARDED_BY(mutex_) = false;
    int heldConnects_ GUARDED_BY(mutex_) = 0;
    std::condition_variable_any held_;
    struct Pending {
        std::string host;
        uint64_t visibleAt;
    };
    std::map<std::string, Pending> pending_ GUARDED_BY(mutex_); // by case-folded DN
};

} // namespace dirsvc
