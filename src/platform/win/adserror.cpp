/*
 * Keeps one extended-error record per thread. ADsSetLastError overwrites the code, text and
 * provider, and ADsGetLastError copies them back into caller buffers, so each thread sees only the
 * errors it set itself.
 */
#include "platform/win/adserror.h"

#include "platform/win/winerror.h"

#include <algorithm>
#include <string>

namespace {
struct AdsLastError {
    DWORD code = 0;
    std::u16string text;
    std::u16string provider;
};
thread_local AdsLastError t_adsError;

// Copies as much as fits, always terminated, as the original does with short buffers.
void copyOut(std::u16string const& from, WCHAR* to, DWORD len) {
    // A null buffer or a zero length skips that field, so a caller may ask for the code alone.
    if (to == nullptr || len == 0) return;
    // One slot is kept for the terminator: with len 4 and the text "abcdef", the buffer gets "abc"
    // plus a zero.
    size_t n = std::min<size_t>(from.size(), len - 1);
    from.copy(to, n);
    to[n] = 0;
}
} // namespace

HRESULT ADsGetLastError(DWORD* error, WCHAR* errorBuf, DWORD errorBufLen, WCHAR* nameBuf,
                        DWORD nameBufLen) {
    if (error == nullptr) return E_POINTER;
    *error = t_adsError.code;
    copyOut(t_adsError.text, errorBuf, errorBufLen);
    copyOut(t_adsError.provider, nameBuf, nameBufLen);
    return S_OK;
}

void ADsSetLastError(DWORD error, WCHAR const* errorText, WCHAR const* provider) {
    t_adsError.code = error;
    t_adsError.text = errorText ? errorText : u"";
    t_adsError.provider = provider ? provider : u"";
}
