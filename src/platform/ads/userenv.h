#pragma once
// Users' profiles on this machine, by the Windows names (the profile store is the machine
// store's, platform/machine/profiles.h). Only this computer's profiles are reachable: a null
// or empty computer name, or this computer's own name.
#include "platform/win/winerror.h"

#include <orvlib/wintypes.h>

// Deletes the profile of the user with SID text `sidString`. `profilePath` may be null or
// the profile's own path. FALSE with the last error: 87 for text that is not a SID or another
// path, 2 when the user has no profile, 50 for another computer.
BOOL DeleteProfileW(WCHAR const* sidString, WCHAR const* profilePath, WCHAR const* computerName);
// Makes the profile of the user with SID text `sidString` and copies its path into
// `profilePath` (`size` characters). HRESULT_FROM_WIN32 of 87 for text that is not a SID,
// of 183 when it exists, of 122 when the path does not fit.
HRESULT CreateProfile(WCHAR const* sidString, WCHAR const* userName, WCHAR* profilePath,
                      DWORD size);
