// The C functions about users: the calling user, and a user's GUID and account name.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/orvlib_c.h>

#include "bindings/c/call.h"
#include "bindings/c/last_error.h"
#include "core/status_codes.h"

namespace {

// The DN of the user `name` names: a name with "=" is a DN already; any other must be found.
// False (with the last error set) when it is not.
bool UserDn(capi::Call const& call, char const* name, OrvString& dn) {
    OrvString user;
    if (!call.input(name, user)) return false;
    if (user.contains(u'=')) {
        dn = user;
        return true;
    }
    OrvStatus status = OrvMan::findUser(user, dn);
    if (status.isOK() && dn.length() == 0)
        status.addError(ORV_ERR_NOT_FOUND, OrvString(status_text::kUserNotFound), user);
    return call.keep(std::move(status));
}

} // namespace

int getUser(char* out1, char* out2) {
    return capi::Guarded("getUser", [&] {
        capi::Call call("getUser");
        capi::ClearStatus();
        capi::ClearResults();
        if (!call.pointers({out1, out2})) return -1;
        // A failed load still leaves a name (the logon name at least); it is not reported.
        OrvSysInfo::loadInfo();
        OrvRecord user = OrvSysInfo::getUserName();
        return call.write({{out1, user.getKeyString()}, {out2, user.getValueString()}}) ? 0 : -1;
    });
}

int getUserGuid(char const* user, char* guidOut) {
    return capi::Guarded("getUserGuid", [&] {
        capi::Call call("getUserGuid");
        capi::ClearStatus();
        capi::ClearResults();
        if (!call.pointers({user, guidOut})) return -1;
        OrvString dn, guid;
        if (!UserDn(call, user, dn)) return -1;
        if (!call.keep(OrvMan::getGuid(dn, guid))) return -1;
        if (!call.write({{guidOut, guid}})) return -1;
        return guid.length() != 0 ? 1 : 0;
    });
}

int getUserSam(char const* user, char* samOut) {
    return capi::Guarded("getUserSam", [&] {
        capi::Call call("getUserSam");
        capi::ClearStatus();
        capi::ClearResults();
        if (!call.pointers({user, samOut})) return -1;
        samOut[0] = '\0';
        OrvString dn, sam;
        if (!UserDn(call, user, dn)) return -1;
        if (!call.keep(OrvMan::getSam(dn, sam))) return -1;
        OrvString account = OrvMan::convertDnNetBios(dn) + OrvString(u"\\") + sam;
        if (!call.write({{samOut, account}})) return -1;
        return account.length() != 0 ? 1 : 0;
    });
}
