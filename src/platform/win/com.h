#pragma once
// COM initialisation state per thread. As on the original: the first initialisation of a
// thread returns S_OK, later ones S_FALSE, a different concurrency model RPC_E_CHANGED_MODE;
// each successful call needs a CoUninitialize. A thread that never initialised COM may still
// call into the multithreaded apartment while another thread of the process keeps it alive.
#include "platform/win/winerror.h"

#include <orvlib/wintypes.h>

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);

HRESULT CoInitializeEx(void* reserved, DWORD coInit);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// For the directory stand-ins: S_OK when the calling thread may make COM calls, else
// CO_E_NOTINITIALIZED.
HRESULT CoCheckInitialized();
