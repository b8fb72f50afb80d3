/*
 * Named HRESULT and Win32 error values, and the mapping that turns a Win32 error into an HRESULT.
 */
#pragma once
// Result codes the library and its platform stand-ins branch on, with their Windows names.
#include <orvlib/wintypes.h>

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);

// Win32 error codes as DWORDs, the values passed to SetLastError here; HRESULT_FROM_WIN32 lifts
// them into the HRESULT space.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_TOKEN = 1008;
constexpr DWORD ERROR_NO_SUCH_DOMAIN = 1355;
constexpr DWORD ERROR_NO_LOGON_SERVERS = 1311;
constexpr DWORD ERROR_NO_SUCH_USER = 1317;
constexpr DWORD ERROR_LOGON_FAILURE = 1326;
constexpr DWORD ERROR_NONE_MAPPED = 1332;
constexpr DWORD ERROR_NO_SUCH_ALIAS = 1376;
constexpr DWORD ERROR_MEMBER_NOT_IN_ALIAS = 1377;
constexpr DWORD ERROR_MEMBER_IN_ALIAS = 1378;
constexpr DWORD ERROR_OBJECT_ALREADY_EXISTS = 5010;
constexpr DWORD ERROR_DS_NO_SUCH_OBJECT = 8240;
constexpr DWORD ERROR_DS_UNWILLING_TO_PERFORM = 8245;

// The facility part that HRESULT_FROM_WIN32 sets: 0x80070000 is this value plus the failure bit
// 0x80000000.
constexpr HRESULT FACILITY_WIN32_BITS = 0x00070000;

// Zero, and any code whose top bit is set (already negative as an HRESULT), pass through
// unchanged. Other codes keep their low 16 bits under 0x80070000. So ERROR_ACCESS_DENIED (5) gives
// 0x80070005, equal to E_ACCESSDENIED, and ERROR_INVALID_PARAMETER (87) gives 0x80070057, equal to
// E_INVALIDARG.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD err) {
    return static_cast<HRESULT>(err) <= 0 ? static_cast<HRESULT>(err)
                                          : static_cast<HRESULT>((err & 0x0000FFFFu) | 0x80070000u);
}
