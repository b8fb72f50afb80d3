#pragma once
// Code-page conversions. This platform's ANSI code page is UTF-8: an invalid byte sequence
// decodes to U+FFFD, and a lone surrogate, which UTF-8 cannot carry, encodes as the default
// character "?". Behaviour does not depend on the process locale.
#include <orvlib/wintypes.h>

#include <string>
#include <string_view>

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_UTF8 = 65001;

// Windows semantics: a length of -1 means "up to and including the terminator"; a zero output
// size asks for the size needed; too small a buffer fails with ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(unsigned codePage, DWORD flags, char const* src, int srcLen, WCHAR* dst,
                        int dstLen);
int WideCharToMultiByte(unsigned codePage, DWORD flags, WCHAR const* src, int srcLen, char* dst,
                        int dstLen, char const* defaultChar, BOOL* usedDefaultChar);

// The same conversions for C++ callers of the platform.
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);
