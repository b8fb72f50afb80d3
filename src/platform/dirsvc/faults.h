#pragma once
// Fault injection around any directory server, so tests can drive retry and fallback paths:
// unreachable controllers, the next N operations of a kind answered with a chosen result,
// added latency, and a replication delay during which an object added through one
// controller is not seen through the others. Time is the platform clock's, so a virtual
// clock makes all of it instant.
#include "platform/dirsvc/server.h"
#include "platform/win/annotated_mutex.h"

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
    void setLatency(Operation op, uint32_t milliseconds);
    void setReplicationDelay(uint32_t milliseconds);

    dirsvc::Result connect(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                           std::shared_ptr<dirsvc::Connection>& out) override;
    dirsvc::Result domainControllers(std::string const& domainDns,
                                     std::vector<dirsvc::DomainControllerInfo>& out) override;
    ntlm::AccountSource* ntlmAccountSource() override { return inner_->ntlmAccountSource(); }

    // Used by the wrapped connections.
    std::optional<dirsvc::Result> before(Operation op);
    void added(std::string const& dn, std::string const& host);
    bool hidden(std::string const& dn, std::string const& host);

private:
    struct Failure {
        int count = 0;
        dirsvc::Result result;
    };
    std::shared_ptr<dirsvc::Directory> inner_;
    Mutex mutex_;
    std::set<std::string> unreachable_ GUARDED_BY(mutex_); // lower-case host names
    std::map<Operation, Failure> failures_ GUARDED_BY(mutex_);
    std::map<Operation, uint32_t> latency_ GUARDED_BY(mutex_);
    uint32_t replicationDelay_ GUARDED_BY(mutex_) = 0;
    struct Pending {
        std::string host;
        uint64_t visibleAt;
    };
    std::map<std::string, Pending> pending_ GUARDED_BY(mutex_); // by case-folded DN
};

} // namespace dirsvc
