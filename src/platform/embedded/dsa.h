#pragma once
// The directory system agent: the world's objects and the LDAP operations on them, with
// readers in parallel and writers one at a time.
#include "platform/dirsvc/filter.h"
#include "platform/dirsvc/server.h"
#include "platform/embedded/descriptor.h"
#include "platform/embedded/options.h"
#include "platform/embedded/store.h"

#include <shared_mutex>

namespace ntlm {
struct LogonRequest;
struct LogonResult;
enum class LogonStatus;
} // namespace ntlm

namespace embedded {

// Who is asking and through which controller.
struct Session {
    int domain = -1; // the controller's domain
    bool gc = false; // connected to the global catalog port
    std::string host;
    ObjId account = 0;   // 0: anonymous
    bool system = false; // the server itself (world building): no access checks
};

class Dsa {
public:
    explicit Dsa(EmbeddedOptions options) : options_(std::move(options)) {}

    // Loads `path` ("" = memory) and, when it is fresh, fills it with the configured world.
    dirsvc::Result open(std::string const& path);

    dirsvc::Result bind(Session& session, dirsvc::Credentials const& who);
    dirsvc::Result search(Session const& s, dirsvc::SearchRequest const& rq,
                          dirsvc::SearchResult& out);
    dirsvc::Result add(Session const& s, dirsvc::AddRequest const& rq);
    dirsvc::Result modify(Session const& s, dirsvc::ModifyRequest const& rq);
    dirsvc::Result remove(Session const& s, dirsvc::DeleteRequest const& rq);

    // Checks an NTLMv2 response against the account's NT hash, as a controller does for a
    // member server's pass-through logon.
    ntlm::LogonStatus validateNtlmLogon(ntlm::LogonRequest const& request, ntlm::LogonResult& out);

    std::vector<Controller> controllers() const;
    int domainIndex(std::string const& dns) const;
    std::string forestOfDomain(std::string const& dns) const;
    std::string processIdentity() const;
    std::string joinedDomain() const;
    EmbeddedOptions const& options() const { return options_; }
    int64_t now() const;

    // World building (loader, demo world, tests): writers, under the lock.
    dirsvc::Result loadWorldText(std::string const& text);

    // Used by the operations (callers hold the lock).
    Store& store() { return store_; }
    Store const& store() const { return store_; }

private:
    friend class WorldBuilder;
    EmbeddedOptions options_;
    mutable std::shared_mutex mutex_;
    Store store_;
};

} // namespace embedded
