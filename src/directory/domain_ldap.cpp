// The LDAP path of a domain's controller.
#include "directory/netapi_buffers.h"
#include "directory/text.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>

OrvStatus OrvMan::getDomainLDAP(OrvString const& domain, OrvString& path) {
    static char const tag[] = "OrvMan::getDomainLDAP";
    OrvStatus status;
    // A DN holding "DC=" or "dc=" is turned into its DNS name; any other text is used as a DNS
    // name as it is.
    OrvString dns = domain.contains(u"DC=") || domain.contains(u"dc=") ? domain.convertDnDns()
                                                                      : domain;
    OrvString host;
    // A nonzero Win32 result from FindControllerHost ends the call and leaves `path` unchanged.
    if (status.isWin32Error(FindControllerHost(nullptr, dns.w_str(), kDcFlags, host))) {
        status.appendText(OrvString("Unable to find a domain controller to get information "
                                    "about the Domain Admins group."),
                          domain);
        return status;
    }
    path = "LDAP://";
    path += host;
    path += "/";
    LogInfo(tag, "Domain controller = %s", N(path));
    return status;
}
