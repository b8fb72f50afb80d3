/*
 * Implements two userenv entry points over the machine's profile store. DeleteProfileW and
 * CreateProfile check their inputs and pass the SID text to the store's calls. They then turn the
 * store's error codes into a last-error or an HRESULT result. DeleteProfileW is limited to the
 * local machine by the computer-name check.
 */
#include "platform/ads/userenv.h"

#include "platform/ads/netapi.h"
#include "platform/machine/profiles.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"
#include "platform/win/lasterror.h"

#include <string>

namespace {

std::u16string Text(WCHAR const* text) {
    return text ? std::u16string(text) : std::u16string();
}

// A null or empty name means this machine. If the local name cannot be read, the answer is
// "another computer". The comparison ignores ASCII case.
bool ThisComputer(WCHAR const* name) {
    if (!name || !*name) return true;
    char buffer[256] = {};
    DWORD size = sizeof buffer;
    if (!GetComputerNameA(buffer, &size)) return false;
    std::u16string wanted(name);
    // "\\NAME" names a computer as well as "NAME".
    if (wanted.rfind(u"\\\\", 0) == 0) wanted.erase(0, 2);
    return AsciiIEquals(std::u16string_view(wanted), std::u16string_view(AnsiToWide(buffer)));
}

BOOL Fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

} // namespace

BOOL DeleteProfileW(WCHAR const* sidString, WCHAR const* profilePath, WCHAR const* computerName) {
    if (!sidString) return Fail(ERROR_INVALID_PARAMETER);
    if (!ThisComputer(computerName)) return Fail(ERROR_NOT_SUPPORTED);
    std::u16string sid = Text(sidString);
    std::string path = LocalProfilePath(sid);
    if (path.empty()) return Fail(ERROR_INVALID_PARAMETER);
    // A non-empty path must equal the store's path exactly, case included, after conversion to
    // ANSI.
    if (profilePath && *profilePath && WideToAnsi(profilePath) != path)
        return Fail(ERROR_INVALID_PARAMETER);
    if (DWORD err = DeleteLocalProfile(sid)) return Fail(err);
    // The last error is set to success so that a caller reading it after TRUE sees no stale value.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HRESULT CreateProfile(WCHAR const* sidString, WCHAR const* /*userName*/, WCHAR* profilePath,
                      DWORD size) {
    if (!sidString) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    std::string path;
    DWORD err = CreateLocalProfile(Text(sidString), path);
    // An existing profile is not a failure here: its path is still copied, and 183 is returned as
    // the HRESULT at the end. An err of 0 gives S_OK.
    if (err && err != ERROR_ALREADY_EXISTS) return HRESULT_FROM_WIN32(err);
    if (profilePath && size) {
        std::u16string wide = AnsiToWide(path);
        // Room for the terminator is required, so a 10-character path needs a size of at least 11.
        if (wide.size() + 1 > size) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        wide.copy(profilePath, wide.size());
        profilePath[wide.size()] = 0;
    }
    return HRESULT_FROM_WIN32(err);
}
