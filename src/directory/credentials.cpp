#include "directory/credentials.h"

#include <orvlib/OrvInstanceCredentials.h>

BindCredentials ChooseBindCredentials(OrvInstanceCredentials const* instance) {
    if (OrvCredentials const* pair = ThreadCredentials(s_GroupChangesTlsIndex))
        return FromPair(pair->user, pair->password,
                        "Using authentication information from TLS slot s_GroupChangesTlsIndex");
    if (instance)
        return FromPair(instance->getUser(), instance->getPassword(),
                        "Using authentication information from TESK Instance object");
    if (OrvCredentials const* pair = ThreadCredentials(s_AuthTlsIndex))
        return FromPair(pair->user, pair->password,
                        "Using authentication information from TLS slot s_AuthTlsIndex");
    return {};
}

BindCredentials InstanceOrAuthCredentials(OrvInstanceCredentials const* instance) {
    if (instance) return FromPair(instance->getUser(), instance->getPassword(), nullptr);
    if (OrvCredentials const* pair = ThreadCredentials(s_AuthTlsIndex))
        return FromPair(pair->user, pair->password, nullptr);
    return {};
}
