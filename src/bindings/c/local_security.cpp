// The C functions on the local security policy: an account's SID, and account rights. Their
// operations' outcomes are not kept as the last error; a bad argument is.
#include <orvlib/OrvMan.h>
#include <orvlib/orvlib_c.h>

#include "bindings/c/call.h"
#include "platform/win/heap.h"

int getSidEx(char const* name, void** sidOut) {
    return capi::Guarded("getSidEx", [&] {
        capi::Call call("getSidEx");
        if (!call.pointers({name, sidOut})) return -1;
        OrvString account;
        if (!call.input(name, account)) return -1;
        void* sid = nullptr;
        if (OrvMan::getSid(account, sid).isError()) return -1;
        *sidOut = sid;
        return 0;
    });
}

void freeSidEx(void* sid) {
    // getSid allocates from the process heap, which C callers cannot reach.
    if (sid != nullptr) HeapFree(GetProcessHeap(), 0, sid);
}

int updateLocalRightsEx(char const* account, char const* right, int add) {
    return capi::Guarded("updateLocalRightsEx", [&] {
        capi::Call call("updateLocalRightsEx");
        if (!call.pointers({account, right})) return -1;
        OrvString name, privilege;
        if (!call.input(account, name) || !call.input(right, privilege)) return -1;
        return OrvMan::updateLocalRights(name, privilege, add != 0).isError() ? -1 : 0;
    });
}
