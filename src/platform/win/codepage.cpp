/*
 * Converts between UTF-8 and UTF-16 for the only two accepted code pages, CP_ACP and CP_UTF8, and
 * decodes both as UTF-8. decodeUtf8 and encodeUtf8 walk the input once and hand each output unit
 * to a sink. The Windows-style entry points use sinks that count and store, so one pass both
 * measures and fills, while the string helpers use sinks that append. Ill-formed UTF-8 becomes one
 * U+FFFD per maximal subpart, and unpaired surrogates become the default character.
 */
#include "platform/win/codepage.h"

#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <cstring>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length of the maximal valid UTF-8 sequence at s (1..4), or 0 when the bytes there do not
// start a valid sequence; `cp` receives the code point.
int decodeOne(unsigned char const* s, size_t avail, char32_t& cp) {
    unsigned char b0 = s[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int len;
    char32_t min;
    // The lead byte fixes both the length and the smallest code point that length may carry, so
    // overlong forms fail: C0 80 decodes to 0, which is below min 0x80.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of input counts as invalid and is measured by invalidSpan.
    if (avail < static_cast<size_t>(len)) return 0;
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Also rejects code points past U+10FFFF and the surrogate range; for example, ED A0 80
    // decodes to D800 and fails.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Length of the maximal subpart of an ill-formed sequence at s, so that each one becomes a
// single U+FFFD, as the Unicode standard recommends.
size_t invalidSpan(unsigned char const* s, size_t avail) {
    unsigned char b0 = s[0];
    size_t want;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0, C1 and F5 to FF never start a sequence, and a stray continuation byte 80 to BF is a span
    // of its own.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        want = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        want = 3;
        // Narrowing the second byte's range excludes overlong forms (E0, F0), surrogates (ED) and
        // code points past U+10FFFF (F4).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        want = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else
        return 1;
    // The span is the lead byte plus the continuation bytes that follow, up to the full length: E2
    // 82 41 gives span 2, so E2 82 becomes one U+FFFD and 41 is decoded next.
    size_t n = 1;
    if (n < avail && s[n] >= lo && s[n] <= hi)
        ++n;
    else
        return 1;
    while (n < want && n < avail && (s[n] & 0xC0) == 0x80)
        ++n;
    return n;
}

template <class Sink> void decodeUtf8(unsigned char const* s, size_t n, Sink&& put) {
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        int len = decodeOne(s + i, n - i, cp);
        if (len == 0) {
            put(kReplacement);
            i += invalidSpan(s + i, n - i);
            continue;
        }
        i += static_cast<size_t>(len);
        // Code points from U+10000 up become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // which gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 + (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
}

template <class Sink>
void encodeUtf8(char16_t const* s, size_t n, char defaultChar, bool& usedDefault, Sink&& put) {
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        // A high surrogate followed by a low one combines into one code point, and the second unit
        // is consumed.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            usedDefault = true;
            put(defaultChar);
            continue;
        }
        if (cp < 0x80) {
            put(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Each branch emits the shortest form for cp, so the output never contains overlong
            // sequences.
            put(static_cast<char>(0xC0 | (cp >> 6)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            put(static_cast<char>(0xE0 | (cp >> 12)));
            put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (cp >> 18)));
            put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

bool supported(unsigned codePage) {
    return codePage == CP_ACP || codePage == CP_UTF8;
}

} // namespace

int MultiByteToWideChar(unsigned codePage, DWORD, char const* src, int srcLen, WCHAR* dst,
                        int dstLen) {
    // srcLen -1 means null-terminated, and zero or other negative lengths fail. dstLen 0 means
    // measure only, in which case dst may be null.
    if (!supported(codePage) || src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 ||
        (dstLen > 0 && dst == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is counted, so it is converted and included in the returned length.
    size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    size_t count = 0;
    bool overflow = false;
    decodeUtf8(reinterpret_cast<unsigned char const*>(src), n, [&](char16_t c) {
        // Past dstLen the count keeps rising but writing stops. A buffer that is too small then
        // fails with ERROR_INSUFFICIENT_BUFFER and returns 0, after its first dstLen units have
        // been filled.
        if (dstLen > 0) {
            if (count < static_cast<size_t>(dstLen))
                dst[count] = c;
            else
                overflow = true;
        }
        ++count;
    });
    if (overflow) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(count);
}

int WideCharToMultiByte(unsigned codePage, DWORD, WCHAR const* src, int srcLen, char* dst,
                        int dstLen, char const* defaultChar, BOOL* usedDefaultChar) {
    if (!supported(codePage) || src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0 ||
        (dstLen > 0 && dst == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n =
        srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLen);
    size_t count = 0;
    bool overflow = false, usedDefault = false;
    // Without defaultChar, each lone surrogate is replaced by '?'.
    encodeUtf8(src, n, defaultChar ? *defaultChar : '?', usedDefault, [&](char c) {
        if (dstLen > 0) {
            if (count < static_cast<size_t>(dstLen))
                dst[count] = c;
            else
                overflow = true;
        }
        ++count;
    });
    // Set even when the call then fails for lack of room.
    if (usedDefaultChar) *usedDefaultChar = usedDefault;
    if (overflow) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(count);
}

// text.size() is an upper bound, because every byte yields at most one unit: four bytes give two
// surrogates and each invalid span gives one U+FFFD.
std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    decodeUtf8(reinterpret_cast<unsigned char const*>(text.data()), text.size(),
               [&](char16_t c) { out.push_back(c); });
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    // Only a lower bound: one UTF-16 unit can take up to three bytes.
    out.reserve(text.size());
    bool usedDefault = false;
    // Lone surrogates become '?' and the flag is dropped, so any loss goes unreported.
    encodeUtf8(text.data(), text.size(), '?', usedDefault, [&](char c) { out.push_back(c); });
    return out;
}
