// NetBIOS domain names to DNs and back, through the forest's and the trusted domains.
#include <orvlib/OrvMan.h>

#include "directory/netapi_buffers.h"
#include "runtime/log.h"

namespace {
constexpr ULONG kKnownDomains =
    DS_DOMAIN_IN_FOREST | DS_DOMAIN_DIRECT_OUTBOUND | DS_DOMAIN_PRIMARY | DS_DOMAIN_DIRECT_INBOUND;
} // namespace

OrvString OrvMan::convertNetBiosDN(OrvString const& netBiosName) {
    OrvString dn;
    TrustRecords records;
    if (records.enumerate(nullptr, kKnownDomains) != 0) return dn;
    for (ULONG i = 0; i < records.count(); ++i) {
        if (!OrvString(records[i].NetbiosDomainName.c_str()).icompare(netBiosName)) continue;
        dn = OrvString(records[i].DnsDomainName.c_str()).convertDnsDn();
        break;
    }
    return dn;
}

OrvString OrvMan::convertDnNetBios(OrvString const& dn) {
    OrvString dns = dn.convertDnDns();
    // Unknown domains keep their first DNS label as the name.
    OrvString name(dns.view().substr(0, dns.view().find(u'.')));
    TrustRecords records;
    if (records.enumerate(nullptr, kKnownDomains) == 0) {
        for (ULONG i = 0; i < records.count(); ++i) {
            if (!OrvString(records[i].DnsDomainName.c_str()).icompare(dns)) continue;
            name = OrvString(records[i].NetbiosDomainName.c_str());
            break;
        }
    }
    name.toUpper();
    return name;
}
