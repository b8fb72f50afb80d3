#pragma once
// What the security package answered when the calling thread's last AuthenticateUser failed
// in its handshake: SEC_E_LOGON_DENIED for a refused password, SEC_E_NO_AUTHENTICATING_AUTHORITY
// when nobody could check it; 0 when no handshake step failed. Per thread, like the last error.
#include <orvlib/wintypes.h>

HRESULT LastHandshakeError();
void SetLastHandshakeError(HRESULT result);
