/*
 * Adapts a Dsa to the dirsvc::Directory interface. connect picks a controller from the world,
 * binds a Session for the caller and wraps the shared Dsa with that session in an
 * EmbeddedConnection, whose operations all forward to the Dsa. The directory doubles as the NTLM
 * account source, handing pass-through logons to the same Dsa. Registration maps "embedded:PATH"
 * URLs onto OpenEmbeddedDirectory.
 */
#include "platform/dirsvc/ntlm_logon.h"
#include "platform/dirsvc/open.h"
#include "platform/embedded/dsa.h"
#include "platform/embedded/embedded.h"
#include "platform/embedded/ids.h"
#include "platform/win/ascii.h"

namespace embedded {

using dirsvc::Result;

namespace {

// Holds the Dsa by shared pointer, so it outlives the directory that opened it, and a const
// session, so the bound identity stays fixed for the connection's life.
class EmbeddedConnection final : public dirsvc::Connection {
public:
    EmbeddedConnection(std::shared_ptr<Dsa> dsa, Session s)
        : dsa_(std::move(dsa)), s_(std::move(s)) {}
    Result search(dirsvc::SearchRequest const& rq, dirsvc::SearchResult& out) override {
        return dsa_->search(s_, rq, out);
    }
    Result add(dirsvc::AddRequest const& rq) override { return dsa_->add(s_, rq); }
    Result modify(dirsvc::ModifyRequest const& rq) override { return dsa_->modify(s_, rq); }
    Result remove(dirsvc::DeleteRequest const& rq) override { return dsa_->remove(s_, rq); }
    std::string serverHost() const override { return s_.host; }

private:
    std::shared_ptr<Dsa> dsa_;
    Session const s_;
};

Result serverDown(std::string const& host) {
    return Result::error(dirsvc::LdapServerDown, "Can't contact LDAP server (" + host + ")");
}

// Also the account source of the NTLM package: logons are checked where the hashes are.
class EmbeddedDirectory final : public dirsvc::Directory, public ntlm::AccountSource {
public:
    ntlm::AccountSource* ntlmAccountSource() override { return this; }
    ntlm::LogonStatus validateNtlmLogon(ntlm::LogonRequest const& request,
                                        ntlm::LogonResult& out) override {
        return dsa_->validateNtlmLogon(request, out);
    }

    explicit EmbeddedDirectory(std::shared_ptr<Dsa> dsa) : dsa_(std::move(dsa)) {}

    Result connect(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                   std::shared_ptr<dirsvc::Connection>& out) override {
        // Cleared first, so every failure leaves the caller with no connection.
        out.reset();
        // An empty host means the domain this process is joined to.
        std::string host = where.host.empty() ? dsa_->joinedDomain() : where.host;
        auto dcs = dsa_->controllers();
        Controller const* dc = nullptr;
        // An exact host-name match, case-insensitive; no break, so with duplicate names the last
        // one wins.
        for (auto const& c : dcs)
            if (AsciiIEquals(c.hostName, host)) dc = &c;
        // A server bind wants that exact host; otherwise the name is tried as a domain, taking the
        // first reachable controller, and when the global catalog is asked for, only one that
        // serves it.
        if (!dc && !where.serverBind) // a domain: any reachable controller of it
            for (auto const& c : dcs)
                if (AsciiIEquals(c.domainDns, host) && c.reachable &&
                    (!where.globalCatalog || c.globalCatalog)) {
                    dc = &c;
                    break;
                }
        // A controller named directly that is down, or lacks the global catalog when asked for it,
        // is not replaced by another.
        if (!dc || !dc->reachable || (where.globalCatalog && !dc->globalCatalog))
            return serverDown(host);
        Session s;
        s.host = dc->hostName;
        s.gc = where.globalCatalog;
        // `dc` points into the local copy `dcs`, which is still alive here; a domain the world
        // does not know gives an index below zero.
        s.domain = dsa_->domainIndex(dc->domainDns);
        if (s.domain < 0) return serverDown(host);
        // The bind may fill in the session's account; its failure is returned as it stands.
        Result r = dsa_->bind(s, who);
        if (!r.ok()) return r;
        out = std::make_shared<EmbeddedConnection>(dsa_, std::move(s));
        return Result::success();
    }

    Result domainControllers(std::string const& domainDns,
                             std::vector<dirsvc::DomainControllerInfo>& out) override {
        out.clear();
        auto dcs = dsa_->controllers();
        for (auto const& c : dcs) {
            if (!AsciiIEquals(c.domainDns, domainDns)) continue;
            out.push_back({c.hostName,
                           c.domainDns,
                           dsa_->forestOfDomain(c.domainDns),
                           c.reachable,
                           c.globalCatalog,
                           {}});
        }
        // No controllers for the domain is reported as no such object, not as an empty success.
        if (out.empty())
            return Result::error(dirsvc::LdapNoSuchObject, "no controllers of " + domainDns);
        return Result::success();
    }

private:
    std::shared_ptr<Dsa> dsa_;
};

} // namespace

std::shared_ptr<dirsvc::Directory>
OpenEmbeddedDirectory(std::string const& path, EmbeddedOptions const& options, std::string* error) {
    auto dsa = std::make_shared<Dsa>(options);
    Result r = dsa->open(path);
    if (!r.ok()) {
        if (error) *error = r.diagnostic;
        return nullptr;
    }
    return std::make_shared<EmbeddedDirectory>(std::move(dsa));
}

void RegisterEmbeddedScheme() {
    dirsvc::RegisterDirectoryScheme(
        "embedded", [](dirsvc::DirectoryLocation const& where, std::string* error) {
            // Everything after the first colon is the store path: "embedded:/tmp/ad.db" opens
            // "/tmp/ad.db", and "embedded:" gives "", a memory store. Options are left at their
            // defaults.
            return OpenEmbeddedDirectory(where.url.substr(where.url.find(':') + 1), {}, error);
        });
}

} // namespace embedded
