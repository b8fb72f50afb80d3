/*
 * Turns a search continuation reference into the host and DN to follow. It takes only ldap or
 * ldaps URLs, drops any port, and percent-decodes the DN up to the query. The result is accepted
 * only when the DN's own DNS name equals the host, compared case-insensitively.
 */
#include "platform/ads/referrals.h"

#include "platform/ads/dnutil.h"
#include "platform/win/ascii.h"

namespace ads {
namespace {

// Null on a '%' without two hex digits after it, as in a trailing "%4"; "%2C" decodes to 2*16+12,
// a comma.
std::optional<std::string> PercentDecoded(std::string const& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = AsciiHexValue(s[i + 1]), lo = AsciiHexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

} // namespace

std::optional<Continuation> ParseContinuation(std::string const& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    std::string prefix = AsciiLowerCopy(url.substr(0, scheme));
    if (prefix != "ldap" && prefix != "ldaps") return std::nullopt;
    size_t slash = url.find('/', scheme + 3);
    if (slash == std::string::npos) return std::nullopt;
    std::string host = url.substr(scheme + 3, slash - scheme - 3);
    if (size_t colon = host.find(':'); colon != std::string::npos) host.resize(colon);
    auto dn = PercentDecoded(url.substr(slash + 1, url.find('?', slash + 1) - slash - 1));
    if (host.empty() || !dn || dn->empty()) return std::nullopt;
    if (!AsciiIEquals(DnsNameOfDn(*dn), host)) return std::nullopt;
    return Continuation{AsciiLowerCopy(host), *dn};
}

} // namespace ads
