// Whether a domain runs in mixed mode ("ntMixedDomain" of its head object).
#include <orvlib/OrvInstanceCredentials.h>
#include <orvlib/OrvMan.h>

#include "directory/OrvGroup.h"
#include "directory/attribute_text.h"
#include "directory/text.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

OrvStatus OrvMan::getDomainMode(OrvString const& domain, bool& mixed,
                                OrvInstanceCredentials* instance) {
    char const* const tag = "OrvMan::getDomainMode";
    OrvThread::InitComEx(tag);
    OrvStatus status;
    // The RootDSE's defaultNamingContext names the domain's head object, which is then bound
    // through getAdObject with the same instance.
    OrvString path = OrvString("LDAP://") + domain + OrvString("/RootDSE");
    LogInfo(tag, "Calling ADsOpenObject with Query %s", N(path));
    BindCredentials credentials;
    // Without an instance, the RootDSE is read with empty credentials.
    if (instance) credentials = FromInstance(*instance, "instance");
    OrvString head;
    status = ReadPathText(path, credentials, u"defaultNamingContext", "Unable to bind to domain",
                          "Unable to get default caming context", head);
    if (status.isError()) return status;
    ComPtr<IADs> object;
    HRESULT hr = OrvGroup::getAdObject(instance, object, head);
    if (status.isError(hr)) {
        status.appendText("Unable to bind to domain", head);
        return status;
    }
    VARIANT value;
    hr = object->Get(u"ntMixedDomain", value);
    if (status.isError(hr)) {
        status.appendText("Unable to get ntMixedDomain", head);
        return status;
    }
    // `mixed` is set only when the value holds a long; otherwise it keeps the caller's value and
    // the status stays without error.
    if (auto const* number = value.lVal()) {
        mixed = *number != 0;
        LogInfo(tag, "%s", mixed ? "Mixed mode is true" : "Mixed mode is false");
    }
    return status;
}
