// A domain's controller by host name, from the root of the directory service.
#include <orvlib/OrvMan.h>

#include "directory/attribute_text.h"
#include "runtime/orv_thread.h"

OrvStatus OrvMan::getDomainController(OrvString const& domain, OrvString& host) {
    OrvThread::InitComEx("OrvMan::getDomainController");
    return ReadPathText(OrvString("LDAP://") + domain + OrvString("/rootDSE"), BindCredentials{},
                        u"dnsHostName", "Cannot bind to the root of the domain",
                        "Cannot read the domain controller's host name", host);
}
