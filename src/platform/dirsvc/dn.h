#pragma once
// Distinguished names (RFC 4514): parsing, escaping, and the case-folded key by which the
// directory matches them. Values keep the case they were written in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dirsvc {

struct Rdn {
    std::string type;  // upper case: CN, OU, DC
    std::string value; // unescaped
};

// Leaf first. "" parses to no RDNs. Multi-valued RDNs are refused, as AD refuses them.
std::optional<std::vector<Rdn>> parseDn(std::string_view text);
std::string escapeRdnValue(std::string_view value);
std::string formatDn(std::vector<Rdn> const& rdns, size_t from = 0);
// The case-folded form used as index key.
std::string dnKey(std::vector<Rdn> const& rdns, size_t from = 0);
// Key of a DN text, or nullopt if it does not parse.
std::optional<std::string> dnKeyOf(std::string_view text);
// "DC=corp,DC=example,DC=test" <-> "corp.example.test".
std::string dnsToDn(std::string_view dns);
// The site of a controller from its server object's DN (a rootDSE's serverName):
// "CN=DC1,CN=Servers,CN=Lyon,CN=Sites,CN=Configuration,..." gives "Lyon"; "" for any other DN.
std::string siteOfServer(std::string_view serverDn);

} // namespace dirsvc
