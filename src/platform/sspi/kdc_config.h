#pragma once
// The library's own Kerberos configuration: the KDCs of a domain's realm, as a joined machine
// knows them (its controller, then what the DNS locator finds), so that password checks reach
// the domain's KDC without a hand-written krb5.conf. Written in the state directory and read
// before the system's configuration; the system's file is never changed.
#include <functional>
#include <string>
#include <vector>

namespace krb {

// The KDCs of a domain in the order to try them, each "host" or "host:port"; empty when the
// domain's KDCs are not known here.
using KdcSource = std::function<std::vector<std::string>(std::string const& domainDns)>;
// Installs `source` and returns the one it replaces.
KdcSource SetKdcSource(KdcSource source);

// The configuration text naming `kdcs` for `domainDns`'s realm; empty when the domain or a
// KDC is not a plain host name, IPv4 address or either with a port (nothing else may reach
// the file).
std::string KdcConfigText(std::string const& domainDns, std::vector<std::string> const& kdcs);

// The path of the configuration for `domainDns`, written (or rewritten when the KDCs changed)
// in the state directory; empty when no KDC of the domain is known, or on a failure (krb5's own
// configuration then stands alone).
std::string KdcConfigFor(std::string const& domainDns);

} // namespace krb
