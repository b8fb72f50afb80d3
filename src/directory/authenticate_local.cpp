// An interactive logon of a local user of this machine.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/machine/logon.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"

bool OrvMan::authenticateLocalUser(OrvString const& user, OrvString const& password,
                                   OrvStatus& status) {
    char const* const tag = "OrvMan::authenticateLocalUser";
    HANDLE token = nullptr;
    // The domain "." names this machine's own account database, so only local accounts can log on
    // here.
    if (LogonUserA(N(user), ".", N(password), LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT,
                   &token)) {
        LogInfo(tag, "Local authentication succeeded for user %s", N(user));
        // The token only proves the logon, so it is closed at once.
        CloseHandle(token);
        return true;
    }
    // The error is read before any other call can replace it; only the log gets its text, and the
    // status gets the generic logon failure.
    DWORD err = GetLastError();
    status.addError(ORV_ERR_AUTHENTICATION, status_text::kLogonUserFailed, OrvString());
    LogInfo(tag, "%s", N(ErrorText(HRESULT_FROM_WIN32(err))));
    return false;
}
