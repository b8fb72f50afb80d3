/*
 * Converts between narrow code-page text and UTF-16, raising _com_error on failure: null input
 * gives an empty string, a length above 0x7FFFFFFF gives E_INVALIDARG, and failed allocation gives
 * E_OUTOFMEMORY.
 */
#include "core/text_conv.h"

#include "platform/win/codepage.h"
#include "platform/win/winerror.h"

#include <orvlib/com_error.h>

#include <cstring>
#include <new>

namespace core {

std::u16string narrowToWide(char const* text) {
    if (text == nullptr) return {};
    size_t n = std::strlen(text);
    if (n > 0x7FFFFFFF) throw _com_error(E_INVALIDARG);
    try {
        return AnsiToWide(std::string_view(text, n));
    } catch (std::bad_alloc const&) {
        throw _com_error(E_OUTOFMEMORY);
    }
}

std::string wideToNarrow(std::u16string_view text) {
    try {
        return WideToAnsi(text);
    } catch (std::bad_alloc const&) {
        throw _com_error(E_OUTOFMEMORY);
    }
}

} // namespace core
