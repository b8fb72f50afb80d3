// The C functions that put product groups into local groups of this machine and take them
// out again, writing advice for the administrator when that fails.
#include <orvlib/OrvMan.h>
#include <orvlib/orvlib_c.h>

#include "bindings/c/call.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace {

// Concatenates the UTF-16 pieces in order into one OrvString; the advice texts are built this way.
OrvString Join(std::initializer_list<std::u16string_view> parts) {
    std::u16string text;
    for (std::u16string_view part : parts)
        text += part;
    return OrvString(text);
}

// The account of the product group `groupName` under `parentDn`, as local groups take it:
// the NetBIOS name of its domain, "/" and its account name.
OrvStatus GroupAccount(OrvString const& parentDn, OrvString const& groupName, OrvString& account) {
    OrvString groupDn, sam;
    // The group's DN: a CN component named groupName under parentDn.
    groupDn.formDN(parentDn, OrvString(u"CN"), groupName);
    OrvStatus status = OrvMan::getSam(groupDn, sam);
    // The account is built only when the SAM lookup succeeds; for example, NetBIOS name CORP and
    // SAM name Ops give CORP/Ops. On failure account is untouched and the status is returned.
    if (status.isOK()) account = OrvMan::convertDnNetBios(parentDn) + OrvString(u"/") + sam;
    return status;
}

// The end of a call that changed a local group: the outcome becomes the last error, and the
// advice, on failure, goes to `msgOut`.
int Finish(capi::Call const& call, OrvStatus status, char* msgOut, OrvString const& advice) {
    // keep makes the status the last error; a clean one returns 0 and leaves msgOut as the
    // caller's code cleared it.
    if (call.keep(std::move(status))) return 0;
    // Advice is written only on failure; if it does not fit, nothing is written and error 202 is
    // appended to the kept status, and the result is -1 either way.
    call.write({{msgOut, advice}});
    return -1;
}

} // namespace

int RemoveGroupFromAdminGroup(char const* account, char* msgOut) {
    return capi::Guarded("RemoveGroupFromAdminGroup", [&] {
        capi::Call call("RemoveGroupFromAdminGroup");
        if (!call.pointers({account, msgOut})) return -1;
        // Cleared after the pointer check, so success and any failure before the advice leave an
        // empty message.
        msgOut[0] = '\0';
        OrvString name, admins;
        if (!call.input(account, name)) return -1;
        // The two advice texts differ only in their ending, chosen by which step failed.
        auto advice = [&](std::u16string_view end) {
            return Join({u"Cannot remove ", name.view(),
                         u" from the Local Administrator group. \nRemove the ", name.view(), end});
        };
        // The Administrators group name is looked up first; if that fails, no removal is tried.
        OrvStatus status = OrvMan::getLocalAdministratorsGroupName(admins);
        if (status.isError())
            return Finish(call, std::move(status), msgOut,
                          advice(u"\nmanually from the Local Administrator group "));
        return Finish(call, OrvMan::removeLocalMember(admins, name), msgOut,
                      advice(u"\nmanually from the Local Administrator group."));
    });
}

int RemoveGroupFromLumoGroup(char const* parentDn, char const* groupName, char const* localGroup,
                             char* msgOut) {
    return capi::Guarded("RemoveGroupFromLumoGroup", [&] {
        capi::Call call("RemoveGroupFromLumoGroup");
        // A null pointer is reported under the name given here, not under this function's own
        // name.
        if (!call.pointers({parentDn, groupName, localGroup, msgOut},
                           "RemoveInstanceGroupFromLumoGroup"))
            return -1;
        msgOut[0] = '\0';
        OrvString parent, group, local, account;
        if (!call.input(parentDn, parent) || !call.input(groupName, group) ||
            !call.input(localGroup, local))
            return -1;
        // The group's account is resolved before removal; if that fails, the advice names the
        // group, since no account is known yet.
        OrvStatus status = GroupAccount(parent, group, account);
        if (status.isError())
            return Finish(
                call, std::move(status), msgOut,
                Join({u"Cannot remove ", group.view(), u" from the ", local.view(),
                      u"\nRemove the ", group.view(), u"\nmanually from the ", local.view()}));
        // From here on the advice names the resolved account.
        return Finish(
            call, OrvMan::removeLocalMember(local, account), msgOut,
            Join({u"Cannot remove ", account.view(), u" from the ", local.view(), u"\nRemove the ",
                  account.view(), u" manually from the ", local.view()}));
    });
}

int addInstanceGrouptoLUMOGroup(char const* parentDn, char const* groupName, char const* localGroup,
                                char* msgOut) {
    return capi::Guarded("addInstanceGrouptoLUMOGroup", [&] {
        capi::Call call("addInstanceGrouptoLUMOGroup");
        if (!call.pointers({parentDn, groupName, localGroup, msgOut})) return -1;
        msgOut[0] = '\0';
        OrvString parent, group, local, account;
        if (!call.input(parentDn, parent) || !call.input(groupName, group) ||
            !call.input(localGroup, local))
            return -1;
        // Called with the group while the account is unknown, and with the account once it is
        // resolved.
        auto advice = [&](OrvString const& name) {
            return Join({u"Cannot add ", name.view(), u" to the ", local.view(), u"\nAdd the ",
                         name.view(), u"\nmanually to the ", local.view()});
        };
        OrvStatus status = GroupAccount(parent, group, account);
        if (status.isError()) return Finish(call, std::move(status), msgOut, advice(group));
        return Finish(call, OrvMan::addLocalMember(local, account), msgOut, advice(account));
    });
}

int addServiceGrouptoAdminGroup(char const* parentDn, char const* groupName, char* msgOut) {
    return capi::Guarded("addServiceGrouptoAdminGroup", [&] {
        capi::Call call("addServiceGrouptoAdminGroup");
        if (!call.pointers({parentDn, groupName, msgOut})) return -1;
        msgOut[0] = '\0';
        OrvString parent, group, admins, account;
        if (!call.input(parentDn, parent) || !call.input(groupName, group)) return -1;
        auto advice = [&](OrvString const& name) {
            return Join({u"Cannot add ", name.view(),
                         u" to the Local Administrator group. \nAdd the ", name.view(),
                         u"\nmanually to the Local Administrator group "});
        };
        OrvStatus status = OrvMan::getLocalAdministratorsGroupName(admins);
        // The account is resolved only if the Administrators group name was found; either failure
        // gives advice naming the group.
        if (status.isOK()) status = GroupAccount(parent, group, account);
        if (status.isError()) return Finish(call, std::move(status), msgOut, advice(group));
        // Only the add itself failing gives advice naming the resolved account.
        return Finish(call, OrvMan::addLocalMember(admins, account), msgOut, advice(account));
    });
}
