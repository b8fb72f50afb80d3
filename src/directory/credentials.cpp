/*
 * Picks the user and password a directory bind uses. ChooseBindCredentials tries the thread's
 * group-change slot, then the instance, then the thread's authentication slot.
 * InstanceOrAuthCredentials skips the group-change slot. An empty BindCredentials means that no
 * source had a pair.
 */
#include "directory/credentials.h"

#include <orvlib/OrvInstanceCredentials.h>

BindCredentials FromInstance(OrvInstanceCredentials const& instance, char const* source) {
    // One consistent pair, even while another thread sets new credentials.
    OrvString user, password;
    instance.getCredentials(user, password);
    BindCredentials c = FromPair(user, password, source);
    // The local password copy is wiped once FromPair has returned, so it does not outlast this
    // call.
    password.wipe();
    return c;
}

BindCredentials ChooseBindCredentials(OrvInstanceCredentials const* instance) {
    if (OrvCredentials const* pair = ThreadCredentials(s_GroupChangesTlsIndex))
        return FromPair(pair->user, pair->password,
                        "Using authentication information from TLS slot s_GroupChangesTlsIndex");
    if (instance)
        return FromInstance(*instance,
                            "Using authentication information from TESK Instance object");
    if (OrvCredentials const* pair = ThreadCredentials(s_AuthTlsIndex))
        return FromPair(pair->user, pair->password,
                        "Using authentication information from TLS slot s_AuthTlsIndex");
    return {};
}

BindCredentials InstanceOrAuthCredentials(OrvInstanceCredentials const* instance) {
    if (instance) return FromInstance(*instance, nullptr);
    if (OrvCredentials const* pair = ThreadCredentials(s_AuthTlsIndex))
        return FromPair(pair->user, pair->password, nullptr);
    return {};
}
