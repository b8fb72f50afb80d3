/*
 * Looks codes up in the system message table by linear search. The text, plus "\r\n" and a
 * terminator, is copied either into the caller's buffer or into a malloc block that LocalFree
 * releases. Bad arguments and unknown codes return zero and set the last error.
 */
#include "platform/win/message.h"

#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <cstdlib>
#include <cstring>

char const* SystemMessageText(DWORD messageId) {
    // HRESULTs of the Win32 facility carry the Win32 code in their low 16 bits.
    if ((messageId & 0xFFFF0000u) == 0x80070000u) messageId &= 0xFFFFu;
    for (unsigned i = 0; i < kSystemMessageCount; ++i)
        if (kSystemMessages[i].code == messageId) return kSystemMessages[i].text;
    return nullptr;
}

DWORD FormatMessageA(DWORD flags, void const*, DWORD messageId, DWORD, char* buffer, DWORD size,
                     va_list*) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char const* text = SystemMessageText(messageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // A 20-character text gives len 22: it needs 23 bytes with the terminator, and 22 is returned.
    size_t len = std::strlen(text) + 2; // with "\r\n"
    char* out;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        out = static_cast<char*>(std::malloc(len + 1));
        if (out == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<char**>(buffer) = out;
    } else {
        if (size < len + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        out = buffer;
    }
    std::memcpy(out, text, len - 2);
    // Copies three bytes, so the terminator is written together with the line end.
    std::memcpy(out + len - 2, "\r\n", 3);
    return static_cast<DWORD>(len);
}

void* LocalFree(void* mem) {
    std::free(mem);
    return nullptr;
}
