// The LDAP path of a domain's controller.
#include "directory/text.h"
#include "platform/ads/netapi.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>

OrvStatus OrvMan::getDomainLDAP(OrvString const& domain, OrvString& path) {
    static char const tag[] = "OrvMan::getDomainLDAP";
    OrvStatus status;
    OrvString dns = domain.contains(u"DC=") || domain.contains(u"dc=") ? domain.convertDnDns()
                                                                      : domain;
    DOMAIN_CONTROLLER_INFOW* info = nullptr;
    DWORD err = DsGetDcNameW(nullptr, dns.w_str(), nullptr, nullptr,
                             DS_RETURN_DNS_NAME | DS_IS_DNS_NAME | DS_DIRECTORY_SERVICE_REQUIRED,
                             &info);
    if (err != NERR_Success || info == nullptr) {
        status.isWin32Error(err != NERR_Success ? err : ERROR_NO_SUCH_DOMAIN);
        status.appendText(OrvString("Unable to find a domain controller to get information "
                                    "about the Domain Admins group."),
                          domain);
        return status;
    }
    std::u16string_view name = info->DomainControllerName;
    while (!name.empty() && name.front() == u'\\') name.remove_prefix(1);
    path = "LDAP://";
    path += OrvString(name);
    path += "/";
    NetApiBufferFree(info);
    LogInfo(tag, "Domain controller = %s", N(path));
    return status;
}
