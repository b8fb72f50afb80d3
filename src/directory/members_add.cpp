// Adding, removing and copying group members.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvUser.h>

#include "core/status_codes.h"
#include "directory/OrvGroup.h"
#include "directory/members.h"
#include "directory/product_instance.h"
#include "directory/text.h"
#include "platform/win/clock.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

namespace {

// HRESULT_FROM_WIN32(ERROR_OBJECT_ALREADY_EXISTS): the member is in the group already.
constexpr HRESULT kAlreadyMember = static_cast<HRESULT>(0x80071392);
// The directory is unwilling to remove what is not a member, and also a member that is there
// only through its primary group.
constexpr HRESULT kUnwilling = static_cast<HRESULT>(0x80072035);
// Used only for a member this process did not create (creation tick 0); such a member gets at most
// this many Add calls, with a pause between failed ones.
constexpr int kAttempts = 3;
constexpr DWORD kRetryPauseMs = 15000;
// How long a member this process created may stay invisible to the group's controller.
constexpr DWORD kCreatedGraceMs = 900000;

// The product instance whose credentials group changes use, when the product layer has one.
std::shared_ptr<OrvInstanceCredentials> CurrentInstance() {
    // `current` is a callable that the product layer may leave empty; then group changes bind with
    // no instance credentials (a null pointer).
    auto current = ProductInstance().current;
    return current ? current() : nullptr;
}

// Casts an HRESULT so it can be printed with %X without a sign.
unsigned U(HRESULT hr) {
    return static_cast<unsigned>(hr);
}

} // namespace

// `reference` starts as the DN itself and is replaced only for a foreign DN, by what
// convertForeignDnSid yields; if the foreign test fails, its error is returned and `reference` is
// still the DN.
OrvStatus MemberReference(OrvString const& memberDn, OrvString& reference, bool& foreign) {
    reference = memberDn;
    OrvStatus status = OrvMan::isForeignDN(memberDn, foreign);
    if (status.isError() || !foreign) return status;
    return OrvMan::convertForeignDnSid(memberDn, reference);
}

OrvStatus OrvMan::addSGMember(OrvString const& groupDn, OrvString const& memberDn) {
    char const* const tag = "OrvMan::addSGMember";
    OrvStatus status;
    // A blank group or member is refused before any bind or conversion is tried.
    if (groupDn.length() == 0 || memberDn.length() == 0) {
        status.addError(ORV_ERR_ADD_MEMBER_BLANK, status_text::kAddMemberBlank, memberDn);
        return status;
    }
    OrvString reference;
    bool foreign = false;
    status = MemberReference(memberDn, reference, foreign);
    if (status.isError()) return status;

    ComPtr<IADsGroup> group;
    std::shared_ptr<OrvInstanceCredentials> instance = CurrentInstance();
    HRESULT hr = OrvGroup::getAdObject(instance.get(), group, groupDn);
    // A successful HRESULT with no interface is still a failure; E_NOINTERFACE is recorded in its
    // place.
    if (hr < 0 || !group) {
        status.isError(hr < 0 ? hr : E_NOINTERFACE);
        status.appendText(OrvString("Cannot add SecurityGroup member; no bind to group"), groupDn);
        return status;
    }
    OrvString path("LDAP://");
    if (!foreign) {
        path += memberDn.convertDnDns();
        path += "/";
    }
    path += reference;

    // A nonzero tick selects the time-limited retry below; 0 selects the bounded count of
    // kAttempts.
    DWORD created = OrvUser::createdUserTick(memberDn);
    // Worked case for a member not created here: tries 1 and 2 fail and each sleeps 15 s, try 3
    // fails and breaks, so 3 Add calls and 30 s of pauses at most.
    for (int tries = 1;; ++tries) {
        hr = group->Add(std::u16string(path.view()));
        // Finding the member already present ends the loop the same way as success; the status
        // stays OK.
        if (hr >= 0 || hr == kAlreadyMember) break;
        LogInfo(tag, " Failed (0x%X) try (%d) adding member %s to group %s ", U(hr), tries, N(path),
                N(groupDn));
        if (created == 0) {
            if (tries >= kAttempts) break;
        } else {
            // Unsigned subtraction keeps the elapsed time right even when GetTickCount wraps
            // between creation and now.
            DWORD elapsed = GetTickCount() - created;
            // A member created by this process is retried every 15 s until 900 s have passed since
            // its creation, however many tries that takes.
            if (elapsed >= kCreatedGraceMs) {
                LogInfo(tag, "Timed out (0x%X) adding member %s to group %s ", U(hr), N(path),
                        N(groupDn));
                break;
            }
            LogInfo(tag,
                    "failed (hr: 0x%X time: %d tries: %d) to add member %s to group %s -- "
                    "sleeping for 15 seconds and trying again",
                    U(hr), static_cast<int>(elapsed), tries, N(path), N(groupDn));
        }
        Sleep(kRetryPauseMs);
    }
    // A member that was already present is neither logged as added nor reported as an error.
    if (hr >= 0) {
        LogInfo(tag, "Succeeded (0x%X) adding member %s to group %s ", U(hr), N(path), N(groupDn));
    } else if (hr != kAlreadyMember) {
        LogInfo(tag, " FAILED to add member hr: 0x%X dnTarget: %s ", U(hr), N(groupDn));
        status.isError(hr);
        status.appendText(OrvString("Cannot add SecurityGroup member"), memberDn);
    }
    return status;
}

OrvStatus OrvMan::removeSGMember(OrvString const& groupDn, OrvString const& memberDn) {
    char const* const tag = "OrvMan::removeSGMember";
    OrvStatus status;
    if (groupDn.length() == 0 || memberDn.length() == 0) {
        status.addError(ORV_ERR_REMOVE_MEMBER_BLANK, status_text::kRemoveMemberBlank, memberDn);
        return status;
    }
    OrvString reference;
    bool foreign = false;
    status = MemberReference(memberDn, reference, foreign);
    if (status.isError()) return status;
    // COM is set up for this thread before the group is bound.
    OrvThread::InitComEx(tag);

    ComPtr<IADsGroup> group;
    std::shared_ptr<OrvInstanceCredentials> instance = CurrentInstance();
    HRESULT hr = OrvGroup::getAdObject(instance.get(), group, groupDn);
    if (hr < 0 || !group) {
        status.isError(hr < 0 ? hr : E_NOINTERFACE);
        status.appendText(OrvString("Cannot remove SecurityGroup member, no bind to group"),
                          groupDn);
        return status;
    }
    OrvSysInfo::loadInfo();
    // The removal path takes its LDAP prefix from the system info loaded just above, not from the
    // member's own domain as adding does.
    OrvString path(OrvSysInfo::getLdapBind());
    path += reference;
    LogInfo(tag, "%s removing member %s (%s) from group %s ", tag, N(memberDn), N(path),
            N(groupDn));
    hr = group->Remove(std::u16string(path.view()));
    // Any success HRESULT counts as removed; only kUnwilling is examined further.
    bool gone = hr >= 0;
    if (hr == kUnwilling) {
        // Done only when the member is gone: a primary group cannot be left this way. A
        // foreign member is listed by its stand-in object, not by its DN, and is taken as gone.
        bool still = false;
        // For a local member, the check also reports membership through the primary group, so a
        // member held only that way stays "still" and the removal fails.
        if (!foreign) status = IsDirectOrPrimaryMember(groupDn, memberDn, still);
        // If the membership check itself fails, `gone` stays false and the check's error is what
        // the caller sees.
        gone = status.isOK() && !still;
    }
    if (!gone) {
        // The directory's HRESULT is recorded only when no earlier error is already in the status,
        // so a failed membership check is not overwritten.
        if (status.isOK()) status.isError(hr);
        status.appendText(OrvString("Cannot remove SecurityGroup member"), memberDn);
    }
    return status;
}

OrvStatus OrvMan::copySGMembers(OrvString const& sourceDn, OrvString const& targetDn) {
    OrvRecordA members;
    // Members of every kind are copied; each record's value is the member's distinguishedName.
    OrvStatus status = getSGMembers(sourceDn, TESKAD_TYPE_ANY, members);
    if (status.isError()) return status;
    for (unsigned i = 0; i < members.entries(); ++i) {
        // Errors accumulate and the copy stops at the first one; members added before it stay in
        // the target. A member already in the target is not an error.
        status += addSGMember(targetDn, members.index(i).getValueString());
        if (status.isError()) break;
    }
    return status;
}
