#pragma once
// LDAP result codes -> the HRESULTs the original LDAP provider answers, and recording of a
// failure as the thread's ADSI extended error.
#include "platform/dirsvc/server.h"

#include <orvlib/wintypes.h>

#include <string>

namespace ads {

// The Win32 error an LDAP result code stands for (0 for success).
DWORD LdapCodeToWin32(int ldapCode);
// HRESULT_FROM_WIN32 of the above; E_FAIL for a code the table does not know.
HRESULT LdapCodeToHResult(int ldapCode);

// Records `r` as the thread's extended error (provider "LDAP Provider", text = the server's
// diagnostic, code = the Win32 code the diagnostic starts with, else the table's) and
// returns its HRESULT.
HRESULT RecordResult(dirsvc::Result const& r);
// Records a failure the stand-in found itself (no server involved).
HRESULT RecordFailure(HRESULT hr, std::string const& text = {});

} // namespace ads
