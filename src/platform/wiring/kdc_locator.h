#pragma once
// Where a joined machine finds a domain's KDCs, as joined Linux machines do: for its own
// domain the controller its join record names, then the domain's controllers as the DNS
// locator finds them (asked of the record's DNS server, else of that controller).
#include <string>
#include <vector>

namespace wiring {

// "host" entries in the order to try; empty when the machine is not joined to a real domain.
std::vector<std::string> JoinedKdcs(std::string const& domainDns);

} // namespace wiring
