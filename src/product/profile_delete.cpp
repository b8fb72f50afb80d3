// Deleting a user's local profile on this machine.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/OrvUser.h>

#include "core/status_codes.h"
#include "directory/OrvGroup.h"
#include "directory/text.h"
#include "platform/ads/userenv.h"
#include "platform/security/winsec.h"
#include "platform/win/lasterror.h"
#include "platform/win/message.h"
#include "runtime/log.h"

namespace {

// The account's SID as bytes, read from its directory object; empty when unreadable.
Variant::Bytes ReadSid(OrvString const& dn) {
    ComPtr<IADs> account;
    VARIANT value;
    // Three failures give an empty result: the lookup returns a negative value, it gives no
    // object, or reading objectSid fails.
    if (OrvGroup::getAdObject(nullptr, account, dn) < 0 || !account ||
        account->Get(u"objectSid", value) < 0)
        return {};
    Variant::Bytes sid;
    // A value that holds no byte array also leaves sid empty, and the caller treats that as
    // invalid data.
    if (Variant::Bytes const* bytes = value.bytes()) sid = *bytes;
    return sid;
}

} // namespace

OrvStatus OrvTesk::deleteTESKProfile(OrvString const& userName) {
    char const* const tag = "OrvTesk::deleteTESKProfile";
    LogInfo(tag, "Entering");
    OrvString dn;
    OrvStatus status = OrvMan::findUser(userName, dn);
    // An empty DN with a non-error status also counts as not found. If appendText returns false, a
    // not-found error is added instead.
    if (status.isError() || dn.length() == 0) {
        if (!status.appendText(status_text::kProfileUserNotFound, userName))
            status.addError(ORV_ERR_NOT_FOUND, status_text::kProfileUserNotFound, userName);
        return status;
    }
    OrvUser user;
    status = user.queryUser(dn, nullptr);
    if (status.isError()) return status;

    // The SID of the account found, read from its own object.
    Variant::Bytes sid = ReadSid(dn);
    char* text = nullptr;
    if (sid.empty() || !ConvertSidToStringSidA(sid.data(), &text)) {
        // An empty SID maps to ERROR_INVALID_DATA. A failed conversion uses the last error, and a
        // zero last error is replaced by ERROR_INVALID_DATA, so the code recorded is nonzero.
        DWORD err = sid.empty() ? ERROR_INVALID_DATA : GetLastError();
        status.isWin32Error(err ? err : ERROR_INVALID_DATA);
        // The message of the entry just added, the last one, is appended after the SID text.
        OrvString message = status.index(status.entries() - 1).getMsgString();
        status.appendText(status_text::kProfileSidText, message);
        return status;
    }
    OrvString sidText(text);
    // The string from ConvertSidToStringSidA is freed with LocalFree once it has been copied into
    // sidText.
    LocalFree(text);

    OrvString computer = OrvSysInfo::getComputerName().getKeyString();
    LogInfo(tag, "Deleting the profile of %s (%s) on %s", N(userName), N(sidText), N(computer));
    // The profile is deleted by string SID on this computer's name. On failure the Win32 error and
    // the computer name are recorded, and the status is still returned after the exit log.
    if (!DeleteProfileW(sidText.w_str(), nullptr, computer.w_str())) {
        status.isWin32Error(GetLastError());
        status.appendText(status_text::kProfileDeleteFailed, computer);
    }
    LogInfo(tag, "Exiting");
    return status;
}
