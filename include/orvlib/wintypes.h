#pragma once
// The few Windows scalar types that appear in the library's interface, with fixed widths:
// a Windows `long` is 32 bits, a Linux `long` is 64, so HRESULT is defined exactly once here.
#include <cstdint>

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
using WCHAR = char16_t;
using BOOL = int;
using BYTE = std::uint8_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

#define ORV_SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define ORV_FAILED(hr) (static_cast<HRESULT>(hr) < 0)
