/*
 * Lists KDC hosts for a domain from the join record. For the joined domain, the controller's host
 * comes first. Then come the controllers the DNS locator finds, each given by its first address
 * when it has one. Empty names, and names repeating an earlier one apart from ASCII case, are
 * skipped.
 */
#include "platform/wiring/kdc_locator.h"

#include "platform/ldap/dc_locator.h"
#include "platform/ldap/url.h"
#include "platform/win/ascii.h"
#include "platform/wiring/join_record.h"

#include <algorithm>
#include <optional>

namespace wiring {

std::vector<std::string> JoinedKdcs(std::string const& domainDns) {
    std::optional<JoinRecordData> record;
    // A read error and not being joined both give an empty list.
    if (ReadJoinRecord(record) != 0 || !record) return {};
    std::optional<ldapdir::ServerUrl> url = ldapdir::ParseServerUrl(record->url);
    std::vector<std::string> kdcs;
    auto add = [&](std::string const& kdc) {
        if (!kdc.empty() && std::none_of(kdcs.begin(), kdcs.end(), [&](std::string const& k) {
                return AsciiIEquals(k, kdc);
            }))
            kdcs.push_back(kdc);
    };
    // The controller the machine joined through is a KDC of its domain.
    if (url && AsciiIEquals(domainDns, record->domain)) add(url->host);
    ldapdir::LocatorOptions options;
    options.nameServer = !record->dnsServer.empty() ? record->dnsServer
                         : url                      ? ldapdir::HostAddress(url->host)
                                                    : std::string();
    // With no name server to ask, only the joined controller, if added, is returned.
    if (options.nameServer.empty()) return kdcs;
    std::vector<ldapdir::SrvTarget> controllers;
    if (ldapdir::LocateDomainControllers(domainDns, options, controllers).ok())
        for (ldapdir::SrvTarget const& dc : controllers)
            add(dc.addresses.empty() ? dc.host : dc.addresses.front());
    return kdcs;
}

} // namespace wiring
