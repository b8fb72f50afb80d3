// Adding and removing members of the machine's local groups.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/local_paths.h"
#include "directory/text.h"
#include "runtime/log.h"

namespace {

// Failures that Done accepts as the change already being in place.
constexpr HRESULT kMemberInAlias = static_cast<HRESULT>(0x80070562);
constexpr HRESULT kMemberNotInAlias = static_cast<HRESULT>(0x80070561);
constexpr HRESULT kNoSuchMember = static_cast<HRESULT>(0x8007056B);

// What tells an addition from a removal: codes, texts and the results that count as done.
struct Change {
    // Tag under which the bind and failure messages are logged.
    char const* tag;
    int emptyCode;
    char const* emptyText;
    char const* noBind;
    char const* failed;
    // Selects Add or Remove, and which failure codes Done treats as done.
    bool add;
};

constexpr Change kAdd{
    "OrvMan::addLocalMember",          ORV_ERR_ADD_LOCAL_MEMBER_EMPTY,
    status_text::kAddLocalMemberEmpty, "Cannot add SecurityGroup member, no bind to group",
    "Cannot add LocalMember to group", true};
constexpr Change kRemove{"OrvMan::removeLocalMember",
                         ORV_ERR_REMOVE_LOCAL_MEMBER_EMPTY,
                         status_text::kRemoveLocalMemberEmpty,
                         "Cannot remove SecurityGroup member; no bind to group",
                         "Cannot remove LocalMember from group",
                         false};

// Adding a member that is already present gives kMemberInAlias, so Done returns true and no error
// is recorded.
bool Done(HRESULT hr, bool add) {
    if (hr >= 0) return true;
    // Already in the group; not in it, or no such account: nothing left to do.
    return add ? hr == kMemberInAlias : hr == kMemberNotInAlias || hr == kNoSuchMember;
}

OrvStatus ChangeLocalMember(Change const& c, OrvString const& group, OrvString const& member) {
    OrvStatus status;
    // Empty input is rejected with the operation's own code, before any binding.
    if (group.length() == 0 || member.length() == 0) {
        status.addError(c.emptyCode, c.emptyText, OrvString());
        return status;
    }
    ComPtr<IADsGroup> localGroup;
    HRESULT hr = BindLocalGroup(c.tag, " ", group, localGroup);
    if (hr < 0) {
        status.isError(hr);
        // A bind failure names the group, while a failed change names the member.
        status.appendText(OrvString(c.noBind), group);
        return status;
    }
    std::u16string path(LocalMemberPath(member).view());
    hr = c.add ? localGroup->Add(path) : localGroup->Remove(path);
    if (!Done(hr, c.add)) {
        status.isError(hr);
        status.appendText(OrvString(c.failed), member);
        LogInfo(c.tag, "%s %s 0x%x", c.failed, N(member), static_cast<unsigned>(hr));
    }
    return status;
}

} // namespace

OrvStatus OrvMan::addLocalMember(OrvString const& group, OrvString const& member) {
    return ChangeLocalMember(kAdd, group, member);
}

OrvStatus OrvMan::removeLocalMember(OrvString const& group, OrvString const& member) {
    return ChangeLocalMember(kRemove, group, member);
}
