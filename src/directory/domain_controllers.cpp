// A domain's controller by host name, from the root of the directory service.
#include <orvlib/OrvMan.h>

#include "platform/ads/adsi.h"
#include "runtime/orv_thread.h"

OrvStatus OrvMan::getDomainController(OrvString const& domain, OrvString& host) {
    OrvThread::InitComEx("OrvMan::getDomainController");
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
