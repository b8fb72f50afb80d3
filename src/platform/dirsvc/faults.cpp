/*
 * Wraps a Directory and every connection it opens so tests can inject failures, drops, delays and
 * stalls. FaultyDirectory keeps all settings and counters under mutex_. Each FaultyConnection
 * holds a shared_ptr back to it and, before forwarding an operation, asks gate (dropping, then
 * before), and for searches also beforeRead. Successful adds are recorded by added, and later
 * search results are filtered through hidden to model replication delay. connect counts the
 * attempt, applies Connect faults, stalls while connects are held, resolves a domain name to a
 * reachable controller, and only then opens and wraps the inner connection.
 */
#include "platform/dirsvc/faults.h"

#include "platform/dirsvc/dn.h"
#include "platform/win/ascii.h"
#include "platform/win/clock.h"

namespace dirsvc {

using dirsvc::Result;

namespace {

// This is the result every refused or dropped path returns, with the host named in the diagnostic.
Result down(std::string const& host) {
    return Result::error(dirsvc::LdapServerDown, "Can't contact LDAP server (" + host + ")");
}

class FaultyConnection final : public dirsvc::Connection {
public:
    FaultyConnection(std::shared_ptr<FaultyDirectory> owner,
                     std::shared_ptr<dirsvc::Connection> inner)
        : owner_(std::move(owner)), inner_(std::move(inner)) {}

    // Faults come first, so an injected failure returns without reaching the inner server. The
    // host is read once, so every visibility check in this call compares against the same
    // controller.
    Result search(dirsvc::SearchRequest const& rq, dirsvc::SearchResult& out) override {
        if (auto r = gate(Operation::Search)) return *r;
        if (auto r = owner_->beforeRead(rq)) return *r;
        std::string host = inner_->serverHost();
        // A base read of an object still hidden on this controller clears the output and answers
        // NoSuchObject, as a controller that has not yet received the object would.
        if (rq.scope == dirsvc::Scope::Base && owner_->hidden(rq.base, host)) {
            out = {};
            return Result::error(dirsvc::LdapNoSuchObject,
                                 "0000208D: NameErr: DSID-03100241, problem 2001 (NO_OBJECT), data "
                                 "0, best match of:\n\t''\n");
        }
        Result r = inner_->search(rq, out);
        // Other scopes run normally and drop hidden entries afterwards, keeping the inner result
        // code.
        std::erase_if(out.entries,
                      [&](dirsvc::Entry const& e) { return owner_->hidden(e.dn, host); });
        return r;
    }
    Result add(dirsvc::AddRequest const& rq) override {
        if (auto r = gate(Operation::Add)) return *r;
        Result r = inner_->add(rq);
        // Only successful adds start a replication delay, tied to the controller that took them.
        if (r.ok()) owner_->added(rq.dn, inner_->serverHost());
        return r;
    }
    Result modify(dirsvc::ModifyRequest const& rq) override {
        if (auto r = gate(Operation::Modify)) return *r;
        return inner_->modify(rq);
    }
    Result remove(dirsvc::DeleteRequest const& rq) override {
        if (auto r = gate(Operation::Delete)) return *r;
        return inner_->remove(rq);
    }
    std::string serverHost() const override { return inner_->serverHost(); }

private:
    // Once a drop hits, dead_ latches, and later calls return LdapServerDown without consulting
    // the owner, so a dead connection uses up no further drop or failure. The drop is decided
    // before before(), so dropped calls are neither counted in operations nor delayed.
    std::optional<Result> gate(Operation op) {
        if (dead_ || owner_->dropping()) {
            dead_ = true;
            return down(inner_->serverHost());
        }
        return owner_->before(op);
    }

    std::shared_ptr<FaultyDirectory> owner_;
    std::shared_ptr<dirsvc::Connection> inner_;
    std::atomic<bool> dead_{false};
};

} // namespace

void FaultyDirectory::setUnreachable(std::string const& host, bool unreachable) {
    MutexGuard lock(mutex_);
    if (unreachable)
        unreachable_.insert(AsciiLowerCopy(host));
    else
        unreachable_.erase(AsciiLowerCopy(host));
}

void FaultyDirectory::failNext(Operation op, int count, int code, std::string diagnostic) {
    MutexGuard lock(mutex_);
    // Replaces any earlier failure set for op, including its remaining count.
    failures_[op] = {count, 0, Result::error(code, std::move(diagnostic))};
}

void FaultyDirectory::failAfter(Operation op, int pass, int count, int code,
                                std::string diagnostic) {
    MutexGuard lock(mutex_);
    failures_[op] = {count, pass, Result::error(code, std::move(diagnostic))};
}

void FaultyDirectory::failReadsOf(std::string const& attribute, int count, int code,
                                  std::string diagnostic) {
    MutexGuard lock(mutex_);
    readFailures_[AsciiLowerCopy(attribute)] = {count, 0,
                                                Result::error(code, std::move(diagnostic))};
}

void FaultyDirectory::failSearchesBelow(std::string const& base, int count, int code,
                                        std::string diagnostic) {
    MutexGuard lock(mutex_);
    baseFailures_[AsciiLowerCopy(base)] = {count, 0, Result::error(code, std::move(diagnostic))};
}

void FaultyDirectory::dropNext(int count) {
    MutexGuard lock(mutex_);
    drops_ = count;
}

// Each call consumes one drop, so with dropNext(2) the next two gated operations, on any live
// connections, are dropped.
bool FaultyDirectory::dropping() {
    MutexGuard lock(mutex_);
    if (drops_ <= 0) return false;
    --drops_;
    return true;
}

int FaultyDirectory::operations(Operation op) {
    MutexGuard lock(mutex_);
    return operations_[op];
}

void FaultyDirectory::setLatency(Operation op, uint32_t ms) {
    MutexGuard lock(mutex_);
    latency_[op] = ms;
}

void FaultyDirectory::setReplicationDelay(uint32_t ms) {
    MutexGuard lock(mutex_);
    replicationDelay_ = ms;
}

// Counts the operation, then either lets it pass or consumes one failure. Example:
// failAfter(Search, 2, 1, code) lets two searches through by decrementing pass, fails the third,
// and lets the fourth through since count is then 0.
std::optional<Result> FaultyDirectory::before(Operation op) {
    uint32_t wait = 0;
    std::optional<Result> fail;
    {
        MutexGuard lock(mutex_);
        ++operations_[op];
        if (auto it = latency_.find(op); it != latency_.end()) wait = it->second;
        if (auto it = failures_.find(op); it != failures_.end() && it->second.count > 0) {
            if (it->second.pass > 0) {
                --it->second.pass;
            } else {
                --it->second.count;
                fail = it->second.result;
            }
        }
    }
    // The sleep runs after the lock is released so other threads are not held up by this latency.
    // Failing calls are delayed too.
    if (wait) CurrentClock().SleepMs(wait);
    return fail;
}

std::optional<Result> FaultyDirectory::beforeRead(dirsvc::SearchRequest const& request) {
    MutexGuard lock(mutex_);
    auto take = [](Failure& f) -> std::optional<Result> {
        if (f.count <= 0) return std::nullopt;
        --f.count;
        return f.result;
    };
    // The base is matched on its lower-cased text as the request gives it, not as a parsed DN.
    // Base failures are checked before attribute failures, and at most one failure is consumed per
    // search.
    if (auto it = baseFailures_.find(AsciiLowerCopy(request.base));
        it != baseFailures_.end() && request.scope != dirsvc::Scope::Base)
        if (auto r = take(it->second)) return r;
    for (std::string const& a : request.attributes)
        if (auto it = readFailures_.find(AsciiLowerCopy(a)); it != readFailures_.end())
            if (auto r = take(it->second)) return r;
    return std::nullopt;
}

void FaultyDirectory::added(std::string const& dn, std::string const& host) {
    MutexGuard lock(mutex_);
    if (!replicationDelay_) return;
    // A DN that does not parse is not recorded. Adding the same DN again restarts its delay and
    // ties it to the new host.
    if (auto key = dnKeyOf(dn))
        pending_[*key] = {AsciiLowerCopy(host), CurrentClock().TickMs() + replicationDelay_};
}

bool FaultyDirectory::hidden(std::string const& dn, std::string const& host) {
    MutexGuard lock(mutex_);
    if (pending_.empty()) return false;
    // extended-DN results carry "<GUID=..>;<SID=..>;" before the DN
    std::string_view plain = dn;
    // Everything through the last ">;" is cut, so only the plain DN is keyed.
    if (auto semi = plain.rfind(">;"); semi != std::string_view::npos)
        plain.remove_prefix(semi + 2);
    auto key = dnKeyOf(plain);
    if (!key) return false;
    auto it = pending_.find(*key);
    if (it == pending_.end()) return false;
    // Expired entries are removed lazily, on the first lookup at or after visibleAt.
    if (CurrentClock().TickMs() >= it->second.visibleAt) {
        pending_.erase(it);
        return false;
    }
    // Example: with a 500 ms delay, an add through dc1 at tick 1000 gives visibleAt 1500. A search
    // through dc2 at tick 1200 hides it, while one through DC1, in any case, sees it.
    return it->second.host != AsciiLowerCopy(host);
}

void FaultyDirectory::holdConnects(bool hold) {
    MutexGuard lock(mutex_);
    holdConnects_ = hold;
    // Wakes both the stalled connects, which recheck holdConnects_, and any waiter counting them.
    held_.notify_all();
}

// The condition variable releases and retakes mutex_ inside its waits, which the analysis
// cannot follow; the caller holds the lock throughout as far as it can tell.
bool FaultyDirectory::waitForHeldConnects(int count, std::chrono::seconds limit) {
    MutexGuard lock(mutex_);
    auto const until = std::chrono::steady_clock::now() + limit;
    // The loop re-tests the count after every wakeup. On timeout the count is tested once more
    // rather than assumed short.
    while (heldConnects_ < count)
        if (held_.wait_until(mutex_, until) == std::cv_status::timeout)
            return heldConnects_ >= count;
    return true;
}

// Called with mutex_ held. The wait releases it while stalled, so holdConnects and other
// operations can proceed.
void FaultyDirectory::waitWhileHeld() {
    if (!holdConnects_) return;
    // The connect is counted and announced before it waits, so waitForHeldConnects sees the stall.
    ++heldConnects_;
    held_.notify_all();
    while (holdConnects_)
        held_.wait(mutex_);
    --heldConnects_;
}

Result FaultyDirectory::connect(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                                std::shared_ptr<dirsvc::Connection>& out) {
    out.reset();
    // Counted before any fault applies, so refused connects are included.
    ++connects_;
    if (auto r = before(Operation::Connect)) return *r;
    {
        MutexGuard lock(mutex_);
        waitWhileHeld();
        // Checked after the hold ends, so a host marked unreachable while connects were stalled is
        // refused.
        if (unreachable_.count(AsciiLowerCopy(where.host))) return down(where.host);
    }
    std::shared_ptr<dirsvc::Connection> inner;
    dirsvc::Endpoint target = where;
    // Goes through this class's domainControllers, so controllers marked unreachable are skipped,
    // and a global-catalog endpoint only takes global-catalog controllers. If the lookup itself
    // fails, the domain name is passed on unchanged.
    if (!where.serverBind && !where.host.empty()) {
        // a domain name: the first controller of it that is reachable here
        std::vector<dirsvc::DomainControllerInfo> dcs;
        if (domainControllers(where.host, dcs).ok()) {
            target.host.clear();
            for (auto const& dc : dcs)
                if (dc.reachable && (!where.globalCatalog || dc.globalCatalog)) {
                    target.host = dc.hostName;
                    break;
                }
            if (target.host.empty()) return down(where.host);
        }
    }
    Result r = inner_->connect(target, who, inner);
    if (!r.ok()) return r;
    {
        MutexGuard lock(mutex_);
        // Rechecked on the host actually reached, which the inner directory may have chosen
        // itself.
        if (unreachable_.count(AsciiLowerCopy(inner->serverHost())))
            return down(inner->serverHost());
    }
    // shared_from_this requires this directory to be owned by a shared_ptr.
    out = std::make_shared<FaultyConnection>(shared_from_this(), std::move(inner));
    return Result::success();
}

Result FaultyDirectory::domainControllers(std::string const& domainDns,
                                          std::vector<dirsvc::DomainControllerInfo>& out) {
    // The marks are applied even when the inner call fails, and its result is returned as is.
    Result r = inner_->domainControllers(domainDns, out);
    MutexGuard lock(mutex_);
    for (auto& dc : out)
        if (unreachable_.count(AsciiLowerCopy(dc.hostName))) dc.reachable = false;
    return r;
}

} // namespace dirsvc
