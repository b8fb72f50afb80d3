#pragma once
// FormatMessage stand-in over the system's message table (English texts, each ending "\r\n",
// as the original system returns them). A code without a text fails with 317
// (ERROR_MR_MID_NOT_FOUND), so callers fall back to their own wording.
#include <orvlib/wintypes.h>

#include <cstdarg>

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

constexpr DWORD MAKELANGID(DWORD primary, DWORD sub) {
    return (sub << 10) | primary;
}
constexpr DWORD LANG_NEUTRAL = 0x00;
constexpr DWORD SUBLANG_DEFAULT = 0x01;

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really a char** that receives a buffer to
// be released with LocalFree. Win32 codes are found both bare and as HRESULTs of the Win32
// facility (0x8007xxxx), as on the original system.
DWORD FormatMessageA(DWORD flags, void const* source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, va_list* arguments);
void* LocalFree(void* mem);

struct SystemMessage {
    DWORD code;
    char const* text;
};
extern SystemMessage const kSystemMessages[];
extern unsigned const kSystemMessageCount;

// The table's text for a code, without the line end; null when there is none.
char const* SystemMessageText(DWORD messageId);
