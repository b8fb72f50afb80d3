#pragma once
// Users' local profiles, the machine's: one directory per user under the state directory's
// "profiles" folder, named by the SID's text. A SID given as text is parsed and written
// back in its canonical form before it names anything, so it can never name a path outside
// that folder; a link in the folder is removed as a link, never followed.
#include <orvlib/wintypes.h>

#include <string>

// Makes the profile directory of `sid`; `path` receives its path. Win32 codes: 87 for text
// that is not a SID, 183 when the profile exists (its path is still given).
DWORD CreateLocalProfile(std::u16string const& sid, std::string& path);
// Deletes the profile directory of `sid` with everything in it. Win32 codes: 87 for text
// that is not a SID, 2 when the user has no profile.
DWORD DeleteLocalProfile(std::u16string const& sid);
// The path the profile of `sid` has or would have; empty for text that is not a SID.
std::string LocalProfilePath(std::u16string const& sid);
