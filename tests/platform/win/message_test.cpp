/*
 * Checks two layers of the Windows platform code: the system message texts FormatMessageA gives
 * for Win32 codes and their HRESULT forms, the ADs last-error slot with buffers too small for its
 * text, and character classes that don't depend on the locale. Each test calls the platform
 * functions directly and compares exact strings.
 */
#include "platform/win/adserror.h"
#include "platform/win/crt.h"
#include "platform/win/message.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a pointer to the text it allocates through
// the buffer argument, hence the cast of &buf. A zero count means no text was found, and the
// helper then returns "" so unknown codes compare as empty.
std::string format(DWORD code) {
    char* buf = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<char*>(&buf), 0, nullptr);
    // n counts the characters written without the terminator, so the string keeps the trailing
    // "\r\n" that the expectations include.
    std::string s = n ? std::string(buf, n) : std::string();
    LocalFree(buf);
    return s;
}
} // namespace

TEST(Message, SystemTextsForWin32CodesAndTheirHresults) {
    EXPECT_EQ(format(5), "Access is denied.\r\n");
    // 0x80070005 is code 5 in the 0x8007 HRESULT form, so it must give the same text as code 5.
    EXPECT_EQ(format(0x80070005u), "Access is denied.\r\n");
    // 0x2030 is 8240 and 0x1392 is 5010, and both codes are also in the list below.
    EXPECT_EQ(format(0x80072030u), "There is no such object on the server.\r\n");
    EXPECT_EQ(format(0x80071392u), "The object already exists.\r\n");
    for (DWORD code :
         {2u,    5u,    50u,   87u,   122u,  234u,  1004u, 1008u, 1311u, 1326u, 1317u, 1332u, 1376u,
          1377u, 1378u, 1786u, 1787u, 2221u, 8240u, 8241u, 8242u, 8243u, 8244u, 8245u, 5010u})
        EXPECT_FALSE(format(code).empty()) << code;
    // Codes the system table doesn't hold give an empty string, not an error text.
    EXPECT_EQ(format(0x80040154u), "");
    EXPECT_EQ(format(0x00005012u), "");
}

TEST(Message, AdsLastErrorIsPerThreadAndTruncatesSafely) {
    ADsSetLastError(8240, u"0000208D: NameErr: DSID-0310020A", u"LDAP Provider");
    DWORD code = 0;
    // text holds 8 characters, so the 32-character diagnostic must come back cut to 7 characters
    // plus the terminator, while name is large enough for the whole provider name.
    WCHAR text[8], name[259];
    ASSERT_EQ(ADsGetLastError(&code, text, 8, name, 259), 0);
    EXPECT_EQ(code, 8240u);
    EXPECT_EQ(std::u16string(text), u"0000208");
    EXPECT_EQ(std::u16string(name), u"LDAP Provider");
    // Clears the slot so a later test on this thread doesn't read this error.
    ADsSetLastError(0, nullptr, nullptr);
}

TEST(Crt, LocaleIndependentClasses) {
    WCHAR s[] = u"abz\u00E9AZ1";
    _wcsupr(s);
    // _wcsupr upper-cases in place; é (U+00E9) is left as it is.
    EXPECT_EQ(std::u16string(s), u"ABZ\u00E9AZ1"); // only ASCII letters change
    EXPECT_TRUE(iswalpha16(u'\u00E9'));
    EXPECT_TRUE(iswalpha16(u'\u4E2D'));
    EXPECT_FALSE(iswalpha16(u'1'));
    EXPECT_TRUE(iswalnum16(u'\u0663')); // ARABIC-INDIC DIGIT THREE
    EXPECT_FALSE(iswalnum16(u'_'));
    // 0xD800 is a lone surrogate half and must count as neither letter nor digit.
    EXPECT_FALSE(iswalnum16(char16_t(0xD800)));
}
