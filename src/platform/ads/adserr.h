#pragma once
// Result codes of the directory stand-in: the ADSI codes (E_ADS_*, S_ADS_*) and the Win32
// directory errors the LDAP provider turns into HRESULTs.
#include "platform/win/winerror.h"

#include <cstdint>

// Windows scalar names the ADSI interfaces use (an alias may be repeated elsewhere).
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using WORD = std::uint16_t;

constexpr HRESULT E_ADS_BAD_PATHNAME = static_cast<HRESULT>(0x80005000);
constexpr HRESULT E_ADS_INVALID_DOMAIN_OBJECT = static_cast<HRESULT>(0x80005001);
constexpr HRESULT E_ADS_INVALID_USER_OBJECT = static_cast<HRESULT>(0x80005002);
constexpr HRESULT E_ADS_UNKNOWN_OBJECT = static_cast<HRESULT>(0x80005004);
constexpr HRESULT E_ADS_PROPERTY_NOT_SET = static_cast<HRESULT>(0x80005005);
constexpr HRESULT E_ADS_PROPERTY_NOT_SUPPORTED = static_cast<HRESULT>(0x80005006);
constexpr HRESULT E_ADS_PROPERTY_INVALID = static_cast<HRESULT>(0x80005007);
constexpr HRESULT E_ADS_BAD_PARAMETER = static_cast<HRESULT>(0x80005008);
constexpr HRESULT E_ADS_OBJECT_UNBOUND = static_cast<HRESULT>(0x80005009);
constexpr HRESULT E_ADS_CANT_CONVERT_DATATYPE = static_cast<HRESULT>(0x8000500C);
constexpr HRESULT E_ADS_PROPERTY_NOT_FOUND = static_cast<HRESULT>(0x8000500D);
constexpr HRESULT E_ADS_OBJECT_EXISTS = static_cast<HRESULT>(0x8000500E);
constexpr HRESULT E_ADS_SCHEMA_VIOLATION = static_cast<HRESULT>(0x8000500F);
constexpr HRESULT E_ADS_COLUMN_NOT_SET = static_cast<HRESULT>(0x80005010);
constexpr HRESULT E_ADS_INVALID_FILTER = static_cast<HRESULT>(0x80005014);
constexpr HRESULT S_ADS_ERRORSOCCURRED = 0x00005011;
constexpr HRESULT S_ADS_NOMORE_ROWS = 0x00005012;
constexpr HRESULT S_ADS_NOMORE_COLUMNS = 0x00005013;

constexpr HRESULT MK_E_SYNTAX = static_cast<HRESULT>(0x800401E4);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);

// Win32 errors of the directory service (HRESULT_FROM_WIN32 gives 0x8007xxxx).
constexpr DWORD ERROR_DS_OPERATIONS_ERROR = 8224;
constexpr DWORD ERROR_DS_NAME_ERROR_RESOLVING = 8469;
constexpr DWORD ERROR_DS_NAME_ERROR_NOT_FOUND = 8470;
constexpr DWORD ERROR_DS_NAME_ERROR_NOT_UNIQUE = 8471;
constexpr DWORD ERROR_DS_NAME_ERROR_NO_MAPPING = 8472;
constexpr DWORD ERROR_DS_SERVER_DOWN = 8250;
constexpr DWORD ERROR_NO_TRUST_LSA_SECRET = 1786;
constexpr DWORD ERROR_NO_TRUST_SAM_ACCOUNT = 1787;
