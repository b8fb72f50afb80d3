#pragma once
// Finding a domain's controllers the way AD clients do: the DNS SRV records
// _ldap._tcp.dc._msdcs.<domain>, asked of one chosen name server.
#include "platform/dirsvc/server.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ldapdir {

struct SrvTarget {
    std::string host; // without the trailing dot
    std::uint16_t port = 0;
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::vector<std::string> addresses; // IPv4 addresses the answer carried for `host`
};

// The SRV records of a DNS answer, with the A records of its additional section attached to
// their hosts. A malformed answer is an error and leaves `out` as it was.
dirsvc::Result ParseSrvAnswer(unsigned char const* answer, std::size_t size,
                              std::vector<SrvTarget>& out);

// RFC 2782 order: lower priorities first; within one priority a weighted random order, each
// next target drawn with a chance proportional to its weight. `draw(n)` returns a number in
// [0, n].
void OrderSrvTargets(std::vector<SrvTarget>& targets,
                     std::function<std::uint32_t(std::uint32_t)> const& draw);

struct LocatorOptions {
    std::string nameServer; // an IPv4 address; empty: the system's resolver configuration
    int timeoutSeconds = 3; // per attempt
    int attempts = 2;
};

// The controllers of `domainDns` in the order to try them, each with its addresses (asked
// for separately when the answer did not carry them).
dirsvc::Result LocateDomainControllers(std::string const& domainDns, LocatorOptions const& options,
                                       std::vector<SrvTarget>& out);

// The IPv4 address of `host` as the system resolves it (an address is its own); empty when
// it has none. The joined controller's address is the DNS server asked when none is named.
std::string HostAddress(std::string const& host);

// The IPv4 addresses of a host name (its A records).
dirsvc::Result ResolveAddresses(std::string const& host, LocatorOptions const& options,
                                std::vector<std::string>& out);

} // namespace ldapdir
