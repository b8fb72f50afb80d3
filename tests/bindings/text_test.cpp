// The C functions' text conversions at their limits: 509 UTF-16 units in, 510 bytes of UTF-8
// out, whole characters only, invalid UTF-8 read as U+FFFD and never past its terminator.
#include <orvlib/OrvString.h>
#include <orvlib/orvlib_c.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

std::string Repeat(std::string const& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

struct InputCase {
    char const* what;
    std::string utf8;
    int result; // units, or -1 when it does not fit
};

TEST(CApiText, InputFitsUpTo509Units) {
    InputCase const cases[] = {
        {"empty", "", 0},
        {"509 ASCII", Repeat("a", 509), 509},
        {"510 ASCII", Repeat("a", 510), -1},
        {"600 ASCII, a long DN", "OU=" + Repeat("x", 570) + ",DC=corp,DC=example,DC=test", -1},
        // Units, not bytes: 509 two-byte characters fit.
        {"509 two-byte", Repeat("\xC3\xA9", 509), 509},
        // A character outside the BMP takes two units: 507 + 2 fits, 508 + 2 does not.
        {"507 + surrogate pair", Repeat("a", 507) + "\xF0\x9F\x98\x80", 509},
        {"508 + surrogate pair", Repeat("a", 508) + "\xF0\x9F\x98\x80", -1},
    };
    for (auto const& c : cases) {
        OrvString out(u"left over");
        EXPECT_EQ(getInputUtf8(c.utf8.c_str(), out), c.result) << c.what;
        EXPECT_EQ(out.length(), c.result < 0 ? 0u : static_cast<unsigned>(c.result)) << c.what;
    }
}

TEST(CApiText, InvalidInputBecomesReplacementCharactersAndStopsAtItsTerminator) {
    // The lead byte of a three-byte sequence stands last; the bytes behind the terminator
    // would complete it.
    char const bytes[] = {'x', '\xE2', '\0', '\x82', '\xAC', '\0'};
    auto exact = std::make_unique<char[]>(sizeof bytes);
    std::memcpy(exact.get(), bytes, sizeof bytes);
    OrvString out;
    EXPECT_EQ(getInputUtf8(exact.get(), out), 2);
    EXPECT_EQ(out.view(), u"x\uFFFD");

    struct {
        char const* utf8;
        char16_t const* wide;
    } const invalid[] = {
        {"a\xFF"
         "b",
         u"a\uFFFD"
         "b"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // an overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xF0\x9F\x98", u"\uFFFD"},             // a four-byte sequence cut short
    };
    for (auto const& c : invalid) {
        ASSERT_GE(getInputUtf8(c.utf8, out), 0) << c.utf8;
        EXPECT_EQ(out.view(), std::u16string_view(c.wide)) << c.utf8;
    }
    EXPECT_EQ(getInputUtf8(nullptr, out), 0);
    EXPECT_EQ(out.length(), 0u);
}

struct OutputCase {
    char const* what;
    std::u16string text;
    int result; // bytes; -1 empty; 0 does not fit
};

TEST(CApiText, OutputFitsUpTo510BytesOfWholeCharacters) {
    OutputCase const cases[] = {
        {"empty", u"", -1},
        {"510 ASCII", std::u16string(510, u'a'), 510},
        {"511 ASCII", std::u16string(511, u'a'), 0},
        {"255 two-byte", std::u16string(255, u'\u00E9'), 510},
        // 509 bytes and a two-byte character: never 509 bytes and half of it.
        {"509 ASCII + two-byte", std::u16string(509, u'a') + u"\u00E9", 0},
        {"508 ASCII + two-byte", std::u16string(508, u'a') + u"\u00E9", 510},
        {"506 ASCII + four-byte", std::u16string(506, u'a') + u"\U0001F600", 510},
        {"507 ASCII + four-byte", std::u16string(507, u'a') + u"\U0001F600", 0},
    };
    for (auto const& c : cases) {
        char buffer[520];
        std::memset(buffer, '#', sizeof buffer);
        int n = setReturnUtf8(buffer, OrvString(c.text));
        EXPECT_EQ(n, c.result) << c.what;
        size_t written = std::strlen(buffer);
        EXPECT_EQ(written, n > 0 ? static_cast<size_t>(n) : 0u) << c.what;
        // Nothing beyond the caller's 511 bytes.
        for (size_t i = 511; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], '#') << c.what << " byte " << i;
    }
}

TEST(CApiText, LastErrorTextsAreCutAfterAWholeCharacter) {
    // A DN of 300 two-byte characters, one level below an instance: refused by name alone,
    // with the DN as the error's value.
    std::string dn = "OU=" + Repeat("\xC3\xA9", 300) + ",OU=i,OU=f,OU=Velcor_Tesk,DC=x";
    // On a thread of its own: the call initialises COM for its thread, which this process's
    // other tests initialise their own way.
    int listed = 0;
    std::thread([&] { listed = getFacilityList(dn.c_str()); }).join();
    ASSERT_EQ(listed, -1);
    char key[511], value[511], msg[511], code[511];
    ASSERT_EQ(getLastOrvCapiError(key, value, msg, code), 1);
    EXPECT_STREQ(code, "0x9A (154)");
    EXPECT_STREQ(key, "Cannot get facility list.  Invalid DN target");
    // 3 + 253 * 2 = 509 bytes: the next character would need 511.
    EXPECT_EQ(std::string(value), "OU=" + Repeat("\xC3\xA9", 253));
}

TEST(CApiText, UtfTestTexts) {
    char16_t wide[511];
    char out1[511], out2[511];
    ASSERT_EQ(getUtfTest(wide, out1, out2), 0);
    EXPECT_EQ(std::u16string_view(wide), u"abcdefghi");
    EXPECT_STREQ(out1, "abcdefghi");
    EXPECT_STREQ(out2, "abcdef\xC4\xB7\xC4\xA3ghi\xC5\x97");
}

} // namespace
