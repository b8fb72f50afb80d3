#pragma once
// The directory system agent: the world's objects and the LDAP operations on them, with
// readers in parallel and writers one at a time.
#include "platform/dirsvc/filter.h"
#include "platform/dirsvc/server.h"
#include "platform/embedded/descriptor.h"
#include "platform/embedded/options.h"
#include "platform/embedded/store.h"

#include <mutex>
#include <optional>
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

    std::vector<Controller> controllers();
    int domainIndex(std::string const& dns);
    std::string forestOfDomain(std::string const& dns);
    std::string processIdentity();
    std::string joinedDomain();
    EmbeddedOptions const& options() const { return options_; }
    int64_t now() const;

    // World building (loader, demo world, tests): writers, under the lock.
    dirsvc::Result loadWorldText(std::string const& text);

    // Used by the operations (callers hold the lock).
    Store& store() { return store_; }
    Store const& store() const { return store_; }

    // A writer's hold: for a persistent store the file's write lock (waited for without
    // holding up readers), then the lock, with what others committed loaded. Check ok()
    // before changing anything.
    class WriteHold {
    public:
        explicit WriteHold(Dsa& dsa);
        ~WriteHold();
        WriteHold(WriteHold const&) = delete;
        WriteHold& operator=(WriteHold const&) = delete;
        bool ok() const { return failure_.ok(); }
        dirsvc::Result const& failure() const { return failure_; }
        // The write's answer, unless a read of the file failed on the way: then what the
        // write decided may rest on a missing object, and it is the error instead.
        dirsvc::Result checked(dirsvc::Result r) const;

    private:
        std::unique_lock<std::mutex> writer_;
        std::unique_lock<std::shared_mutex> lock_;
        Store& store_;
        dirsvc::Result failure_;
        std::optional<Store::Reading> reading_; // the write's reads, on the writer's connection
    };
    // A reader's hold: a snapshot of the file, with the memory brought to it. Check ok()
    // before answering: a read of the file that failed is the operation's error.
    class ReadHold {
    public:
        explicit ReadHold(Dsa& dsa);
        ReadHold(ReadHold const&) = delete;
        ReadHold& operator=(ReadHold const&) = delete;
        bool ok() const { return reading_.ok(); }
        dirsvc::Result failure() const;

    private:
        // after a refresh the hold stays exclusive: the memory is at this snapshot's revision
        std::shared_lock<std::shared_mutex> shared_;
        std::unique_lock<std::shared_mutex> exclusive_;
        Store::Reading reading_; // ended before the locks are released
    };
    ReadHold readHold() { return ReadHold(*this); }

private:
    friend class WorldBuilder;
    // Under the hold the callers take.
    dirsvc::Result addHeld(Session const& s, dirsvc::AddRequest const& rq);
    dirsvc::Result modifyHeld(Session const& s, dirsvc::ModifyRequest const& rq);
    dirsvc::Result removeHeld(Session const& s, dirsvc::DeleteRequest const& rq);
    dirsvc::Result checkBind(Session& session, dirsvc::Credentials const& who);
    ntlm::LogonStatus checkNtlmLogon(ntlm::LogonRequest const& request, ntlm::LogonResult& out);
    EmbeddedOptions options_;
    mutable std::shared_mutex mutex_;
    std::mutex writers_; // one writer at a time, held while waiting for the file
    Store store_;
};

} // namespace embedded
