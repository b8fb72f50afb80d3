// getInputUtf8 and setReturnUtf8: UTF-8 in and out of the C functions.
#include <orvlib/orvlib_c.h>

#include "bindings/c/text.h"
#include "core/text_conv.h"
#include "platform/win/codepage.h"

#include <cstring>

namespace capi {

bool EncodeOutput(OrvString const& text, std::string& utf8) {
    utf8 = core::wideToNarrow(text.view());
    return utf8.size() <= kMaxOutputBytes;
}

void CutToFit(std::string& utf8) {
    if (utf8.size() <= kMaxOutputBytes) return;
    size_t end = kMaxOutputBytes;
    // Back over continuation bytes (10xxxxxx) to the start of the character that would not fit.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    utf8.resize(end);
}

} // namespace capi

int getInputUtf8(char const* utf8, OrvString& out) {
    out.empty();
    if (utf8 == nullptr || *utf8 == '\0') return 0;
    // One unit more than fits, so that a longer text shows as overflow; the text is read up
    // to its terminator and no further.
    char16_t buffer[capi::kMaxInputUnits + 1];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, buffer, capi::kMaxInputUnits + 1);
    // n counts the terminator; 0 means the buffer was too small.
    if (n == 0) return -1;
    out = OrvString(std::u16string_view(buffer, static_cast<std::size_t>(n - 1)));
    return n - 1;
}

int setReturnUtf8(char* out, OrvString const& s) {
    out[0] = '\0';
    out[capi::kMaxOutputBytes] = '\0';
    if (s.length() == 0) return -1;
    std::string utf8;
    if (!capi::EncodeOutput(s, utf8)) return 0;
    std::memcpy(out, utf8.data(), utf8.size());
    out[utf8.size()] = '\0';
    return static_cast<int>(utf8.size());
}
