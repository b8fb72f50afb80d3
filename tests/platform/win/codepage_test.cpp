/*
 * Checks that the ANSI code page converts as UTF-8, both ways. It covers round trips including a
 * character outside the Basic Multilingual Plane, replacement characters for invalid or truncated
 * input, and the Windows contract of counts, buffer sizes and last-error codes.
 */
#include "platform/win/codepage.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <gtest/gtest.h>

// U+1F600 is four UTF-8 bytes and a surrogate pair in UTF-16.
TEST(CodePage, Utf8RoundTripAndReplacement) {
    struct Case {
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"", u""},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(AnsiToWide(c.narrow), c.wide);
        EXPECT_EQ(WideToAnsi(c.wide), c.narrow);
    }
    // Invalid bytes become U+FFFD; a lone surrogate becomes the default character.
    EXPECT_EQ(AnsiToWide("a\xFF"
                         "b"),
              u"a\uFFFDb");
    // A three-byte sequence cut short at the end gives a single U+FFFD.
    EXPECT_EQ(AnsiToWide("a\xE2\x82"), u"a\uFFFD");
    // An encoded surrogate gives one U+FFFD per byte, three here.
    EXPECT_EQ(AnsiToWide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD"); // encoded surrogate is invalid
    std::u16string lone = u"x";
    lone.push_back(char16_t(0xD800));
    EXPECT_EQ(WideToAnsi(lone), "x?");
}

TEST(CodePage, WindowsCallSemantics) {
    char16_t buf[4];
    // With a length of -1, the terminator is counted: "abc" needs 4 units.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4); // terminator counted
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, buf, 4), 4);
    EXPECT_EQ(std::u16string(buf), u"abc");
    // "abcd" plus its terminator needs 5 units, one more than buf holds, so the call returns 0 and
    // sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, buf, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char out[8];
    BOOL usedDefault = 0;
    // U+00E9 is two UTF-8 bytes plus the terminator, which makes 3. usedDefault stays false
    // because nothing was replaced.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9", -1, out, 8, nullptr, &usedDefault), 3);
    EXPECT_FALSE(usedDefault);
    // An explicit code page 1252 is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, buf, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
