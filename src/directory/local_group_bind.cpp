// The paths and the binding the local group operations share.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvSysInfo.h>

#include "core/status_codes.h"
#include "directory/local_paths.h"
#include "directory/text.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

OrvString LocalGroupPath(OrvString const& group) {
    OrvString path("WinNT://");
    path += OrvSysInfo::getComputerName().getKeyString();
    path += "/";
    path += group;
    return path;
}

OrvString LocalMemberPath(OrvString const& member) {
    OrvString path("WinNT://");
    path += member;
    return path;
}

HRESULT BindLocalGroup(char const* tag, char const* prefix, OrvString const& group,
                       ComPtr<IADsGroup>& out) {
    // COM is initialized on the calling thread before ADsGetObject needs it.
    OrvThread::InitComEx(tag);
    OrvString path = LocalGroupPath(group);
    HRESULT hr = ADsGetObject(path.w_str(), out);
    // A success that yields no interface becomes a failure, so callers can test hr alone.
    if (hr >= 0 && !out) hr = E_NOINTERFACE;
    if (hr < 0)
        LogInfo(tag, "%sADsGetObject FAILED dnQuery: %s hr: 0x%x", prefix, N(path),
                static_cast<unsigned>(hr));
    return hr;
}

bool EmptyLocalRequest(OrvString const& group, OrvString const& member) {
    if (group.length() != 0 && member.length() != 0) return false;
    // This status is local and is never returned; callers learn only the bool.
    OrvStatus status;
    status.addError(ORV_ERR_ADD_LOCAL_MEMBER_EMPTY, status_text::kAddLocalMemberEmpty, OrvString());
    return true;
}
