#pragma once
// The ADSI extended error of the calling thread: the directory stand-in records the server's
// error code, its diagnostic text and the provider name ("LDAP Provider") on every failure.
#include <orvlib/wintypes.h>

HRESULT ADsGetLastError(DWORD* error, WCHAR* errorBuf, DWORD errorBufLen, WCHAR* nameBuf,
                        DWORD nameBufLen);
void ADsSetLastError(DWORD error, WCHAR const* errorText, WCHAR const* provider);
