// A domain's controller: as the LDAP path the binding routine starts from, and by host name.
#include <orvlib/OrvMan.h>

#include "directory/netapi_buffers.h"
#include "platform/ads/adsi.h"
#include "runtime/log.h"

OrvStatus OrvMan::getDomainLDAP(OrvString const& domain, OrvString& path) {
    OrvStatus status;
    OrvString upper(domain);
    upper.toUpper();
    OrvString dns = upper.contains(u"DC=") ? domain.convertDnDns() : domain;
    OrvString host;
    DWORD err = FindControllerHost(nullptr, dns.w_str(), kDcFlags, host);
    if (status.isWin32Error(err)) {
        status.appendText(
            "Unable to find a domain controller to get information about the Domain Admins group.",
            domain);
        return status;
    }
    path = OrvString("LDAP://") + host + OrvString("/");
    LogInfo("OrvMan::getDomainLDAP", "Domain controller = %s", static_cast<char const*>(host));
    return status;
}

OrvStatus OrvMan::getDomainController(OrvString const& domain, OrvString& host) {
    OrvStatus status;
    OrvString path = OrvString("LDAP://") + domain + OrvString("/rootDSE");
    ComPtr<IADs> root;
    HRESULT hr = ADsOpenObject(path.w_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, root);
    if (status.isError(hr)) {
        status.appendText("Cannot bind to the root of the domain", path);
        return status;
    }
    VARIANT value;
    hr = root->Get(u"dnsHostName", value);
    if (hr >= 0 && !value.bstr()) hr = E_ADS_CANT_CONVERT_DATATYPE;
    if (status.isError(hr)) {
        status.appendText("Cannot read the domain controller's host name", path);
        return status;
    }
    host = OrvString(*value.bstr());
    return status;
}
