// Adding and removing members of the machine's local groups.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/local_paths.h"
#include "directory/text.h"
#include "platform/ads/adsi.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

namespace {

constexpr HRESULT kMemberInAlias = static_cast<HRESULT>(0x80070562);
constexpr HRESULT kMemberNotInAlias = static_cast<HRESULT>(0x80070561);
constexpr HRESULT kNoSuchMember = static_cast<HRESULT>(0x8007056B);

unsigned U(HRESULT hr) {
    return static_cast<unsigned>(hr);
}

} // namespace

OrvStatus OrvMan::addLocalMember(OrvString const& group, OrvString const& member) {
    char const* const tag = "OrvMan::addLocalMember";
    OrvStatus status;
    if (group.length() == 0 || member.length() == 0) {
        status.addError(ORV_ERR_ADD_LOCAL_MEMBER_EMPTY, status_text::kAddLocalMemberEmpty,
                        OrvString());
        return status;
    }
    OrvThread::InitComEx(tag);
    OrvString groupPath = LocalGroupPath(group);
    ComPtr<IADsGroup> localGroup;
    HRESULT hr = ADsGetObject(groupPath.w_str(), localGroup);
    if (hr < 0 || !localGroup) {
        LogInfo(tag, " ADsGetObject FAILED dnQuery: %s hr: 0x%x", N(groupPath), U(hr));
        status.isError(hr < 0 ? hr : E_NOINTERFACE);
        status.appendText(OrvString("Cannot add SecurityGroup member, no bind to group"), group);
        return status;
    }
    hr = localGroup->Add(std::u16string(LocalMemberPath(member).view()));
    if (hr < 0 && hr != kMemberInAlias) {
        status.isError(hr);
        status.appendText(OrvString("Cannot add LocalMember to group"), member);
        LogInfo(tag, "%s %s 0x%x", "Cannot add LocalMember to group", N(member), U(hr));
    }
    return status;
}

OrvStatus OrvMan::removeLocalMember(OrvString const& group, OrvString const& member) {
    char const* const tag = "OrvMan::removeLocalMember";
    OrvStatus status;
    if (group.length() == 0 || member.length() == 0) {
        status.addError(ORV_ERR_REMOVE_LOCAL_MEMBER_EMPTY, status_text::kRemoveLocalMemberEmpty,
                        OrvString());
        return status;
    }
    OrvThread::InitComEx(tag);
    OrvString groupPath = LocalGroupPath(group);
    ComPtr<IADsGroup> localGroup;
    HRESULT hr = ADsGetObject(groupPath.w_str(), localGroup);
    if (hr < 0 || !localGroup) {
        LogInfo(tag, " ADsGetObject FAILED dnQuery: %s hr: 0x%x", N(groupPath), U(hr));
        status.isError(hr < 0 ? hr : E_NOINTERFACE);
        status.appendText(OrvString("Cannot remove SecurityGroup member; no bind to group"), group);
        return status;
    }
    hr = localGroup->Remove(std::u16string(LocalMemberPath(member).view()));
    if (hr < 0 && hr != kMemberNotInAlias && hr != kNoSuchMember) {
        status.isError(hr);
        status.appendText(OrvString("Cannot remove LocalMember from group"), member);
        LogInfo(tag, "%s %s 0x%x", "Cannot remove LocalMember from group", N(member), U(hr));
    }
    return status;
}
