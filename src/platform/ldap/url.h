#pragma once
// The parts of an ldap:// or ldaps:// URL the client needs.
#include <optional>
#include <string>

namespace ldapdir {

struct ServerUrl {
    bool tls = false; // ldaps
    std::string host;
    int port = 0;
    // Where to connect when DNS already gave `host`'s address; `host` is still the name the
    // certificate must carry (a controller's rarely names its address).
    std::string address;

    std::string text() const; // scheme://host:port
    // The same host on another port: the global catalog, or plain LDAP for Kerberos binds.
    ServerUrl globalCatalog() const;
    ServerUrl plain() const;
};

// Only scheme://host[:port][/]; no DN, attributes or extensions.
std::optional<ServerUrl> ParseServerUrl(std::string const& url);

} // namespace ldapdir
