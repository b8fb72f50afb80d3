#include "platform/ldap/connection.h"
#include "platform/ldap/ldap_directory.h"

#include "platform/ldap/dc_locator.h"

#include "platform/dirsvc/dn.h"
#include "platform/dirsvc/open.h"
#include "platform/ldap/operations.h"
#include "platform/ldap/quiet_pipe.h"
#include "platform/ldap/session_pool.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace ldapdir {

LdapOptions::~LdapOptions() {
    volatile char* p = machinePassword.data();
    for (size_t i = 0; i < machinePassword.size(); ++i)
        p[i] = 0;
}

namespace {

using dirsvc::Result;

// DC=corp,DC=example,DC=test -> corp.example.test
std::string DnsFromDn(std::string const& dn) {
    std::string dns;
    size_t pos = 0;
    while (pos < dn.size()) {
        size_t end = dn.find(',', pos);
        std::string rdn = dn.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (AsciiLowerCopy(rdn.substr(0, 3)) == "dc=")
            dns += (dns.empty() ? "" : ".") + rdn.substr(3);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return dns;
}

std::string First(dirsvc::Entry const& e, char const* name) {
    dirsvc::Attribute const* a = e.find(name);
    return a && !a->values.empty() ? a->values.front() : std::string();
}

dirsvc::SearchRequest RootDse(std::vector<std::string> attributes) {
    dirsvc::SearchRequest request;
    request.base = "";
    request.scope = dirsvc::Scope::Base;
    request.attributes = std::move(attributes);
    return request;
}

class LdapDirectory : public dirsvc::Directory {
public:
    LdapDirectory(ServerUrl url, LdapOptions const& options)
        : m_url(std::move(url)), m_domain(AsciiLowerCopy(options.domainDns)),
          m_dnsServer(options.dnsServer),
          m_sessionsPerController(size_t(options.sessionsPerController)) {
        m_settings.caCertFile = options.caCertFile;
        m_settings.networkTimeoutSeconds = options.networkTimeoutSeconds;
        m_settings.operationTimeoutSeconds = options.operationTimeoutSeconds;
        m_machine.kerberos = options.machineUser.empty();
        m_machine.user = options.machineUser;
        m_machine.password = options.machinePassword;
    }

    Result connect(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                   std::shared_ptr<dirsvc::Connection>& out) override {
        BindSpec how = bindSpec(who);
        std::string controller;
        ServerUrl url = serverFor(where.host, where.serverBind, controller);
        if (where.globalCatalog) url = url.globalCatalog();
        auto key = std::make_tuple(url.text(), how.kerberos, AsciiLowerCopy(how.user));

        // Every identity keeps its connection, and its sessions between calls. The process's
        // own is trusted as kept; credentials a caller presents are proved by a bind every
        // time (on a kept session: no new connection), so a password reset or a disabled
        // account is not let in by a bind made before.
        bool own = who.kind == dirsvc::Credentials::Kind::ProcessIdentity;
        std::shared_ptr<LdapConnection> kept;
        {
            MutexGuard guard(m_lock);
            auto found = m_connections.find(key);
            if (found != m_connections.end() && found->second->boundAs(how)) kept = found->second;
        }
        if (kept && own) {
            out = kept;
            return Result::success();
        }
        bool const fresh = !kept;
        if (fresh)
            kept = std::make_shared<LdapConnection>(url, m_settings, copy(how), poolFor(url));
        // The bind runs outside the lock: a controller that does not answer must not hold up
        // connects to the others.
        Result bound = kept->authenticate();
        if (!bound.ok()) {
            if (!controller.empty() && bound.code == dirsvc::LdapServerDown)
                forget(where.host, where.serverBind);
            return bound;
        }
        if (fresh) {
            if (where.host.empty() || AsciiLowerCopy(where.host) == m_domain)
                kept->setServerHost(controllerName(*kept, url));
            else
                kept->setServerHost(controller.empty() ? where.host : controller);
            MutexGuard guard(m_lock);
            m_connections[key] = kept;
        }
        out = kept;
        return Result::success();
    }

    Result domainControllers(std::string const& domainDns,
                             std::vector<dirsvc::DomainControllerInfo>& out) override {
        out.clear();
        if (AsciiLowerCopy(domainDns) != m_domain) return otherDomainControllers(domainDns, out);
        std::shared_ptr<dirsvc::Connection> c;
        Result r = connect({}, dirsvc::Credentials{}, c);
        if (!r.ok()) return r;
        dirsvc::SearchRequest rootDse =
            RootDse({"configurationNamingContext", "rootDomainNamingContext"});
        dirsvc::SearchResult root;
        if (r = c->search(rootDse, root); !r.ok()) return r;
        if (root.entries.empty()) return Result::error(dirsvc::LdapNoSuchObject, "no rootDSE");
        std::string forest = DnsFromDn(First(root.entries[0], "rootDomainNamingContext"));

        // Each controller is a server object in the sites container; its settings child
        // (nTDSDSA) says whether it holds the global catalog (options bit 1).
        dirsvc::SearchRequest servers;
        servers.base = "CN=Sites," + First(root.entries[0], "configurationNamingContext");
        servers.filter = "(|(objectClass=server)(objectClass=nTDSDSA))";
        servers.attributes = {"objectClass", "dNSHostName", "options"};
        servers.pageSize = 500;
        std::vector<dirsvc::Entry> entries;
        do {
            dirsvc::SearchResult page;
            if (r = c->search(servers, page); !r.ok()) return r;
            entries.insert(entries.end(), page.entries.begin(), page.entries.end());
            servers.cookie = page.cookie;
        } while (!servers.cookie.empty());
        for (dirsvc::Entry const& e : entries) {
            std::string host = First(e, "dNSHostName");
            if (host.empty()) continue;
            dirsvc::DomainControllerInfo info{host, m_domain, forest, true, false, {}};
            std::string settings = AsciiLowerCopy("CN=NTDS Settings," + e.dn);
            for (dirsvc::Entry const& s : entries)
                if (AsciiLowerCopy(s.dn) == settings)
                    info.globalCatalog = (std::atoi(First(s, "options").c_str()) & 1) != 0;
            out.push_back(info);
        }
        return Result::success();
    }

private:
    BindSpec bindSpec(dirsvc::Credentials const& who) const {
        if (who.kind == dirsvc::Credentials::Kind::ProcessIdentity) return copy(m_machine);
        BindSpec how;
        how.user = who.user;
        // AD binds a bare account name only in some forms; name its domain explicitly.
        bool bare = who.user.find_first_of("=@\\") == std::string::npos;
        if (bare && !m_domain.empty()) how.user += "@" + m_domain;
        how.password = who.password;
        return how;
    }

    static BindSpec copy(BindSpec const& b) {
        BindSpec out;
        out.kerberos = b.kerberos;
        out.user = b.user;
        out.password = b.password;
        return out;
    }

    // The domain, the configured controller and "" are served at the configured URL. Another
    // domain is reached at a controller DNS names for it (`controller` says which); any other
    // host is a controller reached directly, at the address DNS gives it when it does. Both on
    // the same scheme and port, and the certificate checked against the controller's name.
    ServerUrl serverFor(std::string const& host, bool serverBind, std::string& controller) {
        std::string h = AsciiLowerCopy(host);
        if (h.empty() || h == m_domain || h == AsciiLowerCopy(m_url.host)) return m_url;
        {
            MutexGuard guard(m_nameLock);
            if (h == m_controllerName) return m_url;
        }
        Located where = locate(h, serverBind);
        ServerUrl other = m_url;
        // Connected at the address DNS gave, but by name: the certificate names the host.
        other.host = where.controller.empty() ? host : where.controller;
        other.address = where.address;
        controller = where.controller;
        return other;
    }

    struct Located {
        std::string controller; // set when `name` is a domain
        std::string address;    // empty: leave the name to the system's resolver
    };

    // What DNS says about a name (a domain, unless `serverBind`), asked outside the lock.
    // Answers are kept; a DNS server that did not answer is asked again next time.
    Located locate(std::string const& name, bool serverBind) {
        auto key = std::make_pair(name, serverBind);
        {
            MutexGuard guard(m_nameLock);
            if (auto found = m_located.find(key); found != m_located.end()) return found->second;
        }
        LocatorOptions options = locatorOptions();
        Located where;
        std::vector<SrvTarget> targets;
        Result r = serverBind ? Result::error(dirsvc::LdapNoSuchObject, "")
                              : LocateDomainControllers(name, options, targets);
        for (SrvTarget const& t : targets)
            if (!t.addresses.empty()) {
                where = {t.host, t.addresses.front()};
                break;
            }
        if (r.code == dirsvc::LdapNoSuchObject) { // not a domain: a host name
            std::vector<std::string> addresses;
            r = ResolveAddresses(name, options, addresses);
            if (r.ok()) where.address = addresses.front();
        }
        if (r.ok() || r.code == dirsvc::LdapNoSuchObject) {
            MutexGuard guard(m_nameLock);
            m_located[key] = where;
        }
        return where;
    }

    void forget(std::string const& name, bool serverBind) {
        MutexGuard guard(m_nameLock);
        m_located.erase(std::make_pair(AsciiLowerCopy(name), serverBind));
    }

    // The joined controller answers DNS for its forest and the domains it trusts, unless
    // the join names another DNS server.
    LocatorOptions locatorOptions() const {
        LocatorOptions options;
        options.nameServer = m_dnsServer.empty() ? HostAddress(m_url.host) : m_dnsServer;
        return options;
    }

    Result otherDomainControllers(std::string const& domainDns,
                                  std::vector<dirsvc::DomainControllerInfo>& out) {
        std::vector<SrvTarget> targets;
        Result r = LocateDomainControllers(domainDns, locatorOptions(), targets);
        if (!r.ok()) return r;
        // DNS does not say which controllers hold the global catalog, nor the forest: each
        // one's rootDSE does.
        for (SrvTarget const& t : targets) {
            dirsvc::DomainControllerInfo info{t.host, AsciiLowerCopy(domainDns), {}, true, false,
                                              {}};
            if (std::optional<RootFacts> facts = rootFacts(t.host)) {
                if (!facts->hostName.empty()) info.hostName = facts->hostName;
                info.forestDns = facts->forestDns;
                info.globalCatalog = facts->globalCatalog;
                info.site = facts->site;
            }
            out.push_back(info);
        }
        return Result::success();
    }

    struct RootFacts {
        std::string hostName;
        std::string forestDns;
        bool globalCatalog = false;
        std::string site;
    };

    // What a controller's rootDSE says of it, read without a bind (AD answers it to anyone)
    // the first time it is asked for. A controller that did not answer is asked again later;
    // meanwhile its fields stay empty.
    std::optional<RootFacts> rootFacts(std::string const& host) {
        std::string const key = AsciiLowerCopy(host);
        {
            MutexGuard guard(m_nameLock);
            if (auto found = m_rootFacts.find(key); found != m_rootFacts.end())
                return found->second;
        }
        std::string controller;
        ServerUrl url = serverFor(host, true, controller);
        BindSpec anonymous;
        anonymous.anonymous = true;
        std::unique_ptr<Session> session;
        dirsvc::SearchResult root;
        QuietPipe quiet;
        if (!Session::Open(url, m_settings, anonymous, session).ok() ||
            !Search(*session,
                    RootDse({"dnsHostName", "rootDomainNamingContext", "isGlobalCatalogReady",
                             "serverName"}),
                    root)
                 .ok() ||
            root.entries.empty())
            return std::nullopt;
        dirsvc::Entry const& e = root.entries[0];
        RootFacts facts;
        facts.hostName = First(e, "dnsHostName");
        facts.forestDns = AsciiLowerCopy(DnsFromDn(First(e, "rootDomainNamingContext")));
        facts.globalCatalog = AsciiIEquals(First(e, "isGlobalCatalogReady"), "TRUE");
        facts.site = dirsvc::siteOfServer(First(e, "serverName"));
        MutexGuard guard(m_nameLock);
        return m_rootFacts.emplace(key, facts).first->second;
    }

    std::string controllerName(LdapConnection& connection, ServerUrl const& url) {
        dirsvc::SearchRequest rootDse = RootDse({"dnsHostName"});
        dirsvc::SearchResult root;
        std::string name = url.host;
        if (connection.search(rootDse, root).ok() && !root.entries.empty()) {
            std::string dns = First(root.entries[0], "dnsHostName");
            if (!dns.empty()) name = dns;
        }
        MutexGuard guard(m_nameLock);
        if (url.host == m_url.host) m_controllerName = AsciiLowerCopy(name);
        return name;
    }

    // One pool of sessions per controller (and port), shared by the identities bound there.
    std::shared_ptr<SessionPool> poolFor(ServerUrl const& url) {
        MutexGuard guard(m_lock);
        std::shared_ptr<SessionPool>& pool = m_pools[url.text()];
        if (!pool) pool = std::make_shared<SessionPool>(m_sessionsPerController);
        return pool;
    }

    ServerUrl const m_url;
    std::string const m_domain;
    std::string const m_dnsServer;
    SessionSettings m_settings;
    BindSpec m_machine;
    Mutex m_lock;
    std::map<std::tuple<std::string, bool, std::string>, std::shared_ptr<LdapConnection>>
        m_connections GUARDED_BY(m_lock);
    std::map<std::string, std::shared_ptr<SessionPool>> m_pools GUARDED_BY(m_lock); // by URL
    size_t const m_sessionsPerController;
    mutable Mutex m_nameLock;
    std::string m_controllerName GUARDED_BY(m_nameLock);
    std::map<std::pair<std::string, bool>, Located> m_located GUARDED_BY(m_nameLock);
    std::map<std::string, RootFacts> m_rootFacts GUARDED_BY(m_nameLock); // by lower-case host
};

} // namespace

std::shared_ptr<dirsvc::Directory> OpenLdapDirectory(LdapOptions const& options,
                                                     std::string* error) {
    std::optional<ServerUrl> url = ParseServerUrl(options.url);
    if (!url) {
        if (error) *error = "not an ldap:// or ldaps:// server URL: " + options.url;
        return nullptr;
    }
    if (options.networkTimeoutSeconds <= 0 || options.operationTimeoutSeconds <= 0) {
        if (error) *error = "LDAP timeouts must be positive";
        return nullptr;
    }
    if (options.sessionsPerController <= 0) {
        if (error) *error = "a controller needs at least one session";
        return nullptr;
    }
    return std::make_shared<LdapDirectory>(*url, options);
}

unsigned long SessionsOpened() {
    return Session::Opened();
}

void RegisterLdapSchemes() {
    auto open = [](dirsvc::DirectoryLocation const& where, std::string* error) {
        LdapOptions options;
        options.url = where.url;
        options.domainDns = where.domainDns;
        options.caCertFile = where.caCertFile;
        options.machineUser = where.machineUser;
        options.machinePassword = where.machinePassword;
        if (where.networkTimeoutSeconds > 0)
            options.networkTimeoutSeconds = where.networkTimeoutSeconds;
        if (where.operationTimeoutSeconds > 0)
            options.operationTimeoutSeconds = where.operationTimeoutSeconds;
        options.dnsServer = where.dnsServer;
        if (where.sessionsPerController > 0)
            options.sessionsPerController = where.sessionsPerController;
        return OpenLdapDirectory(options, error);
    };
    dirsvc::RegisterDirectoryScheme("ldap", open);
    dirsvc::RegisterDirectoryScheme("ldaps", open);
}

} // namespace ldapdir
