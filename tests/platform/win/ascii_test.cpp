#include "platform/win/ascii.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

template <class Char> struct FoldCase { std::basic_string_view<Char> text, lower, upper; };

// The neighbours of the letter ranges and every non-ASCII unit stay as they are, also the ones
// a Unicode or locale-aware fold would change (U+00C9/U+00E9, dotted I U+0130, long s U+017F,
// the Kelvin sign U+212A; the same letters as UTF-8 bytes).
FoldCase<char> const kNarrow[] = {
    {"", "", ""},
    {"AZaz09", "azaz09", "AZAZ09"},
    {"@[`{", "@[`{", "@[`{"},
    {"CN=Smith\\, John", "cn=smith\\, john", "CN=SMITH\\, JOHN"},
    {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},
    {"\xC4\xB0i\xC5\xBF", "\xC4\xB0i\xC5\xBF", "\xC4\xB0I\xC5\xBF"},
};
FoldCase<char16_t> const kWide[] = {
    {u"", u"", u""},
    {u"AZaz09", u"azaz09", u"AZAZ09"},
    {u"@[`{", u"@[`{", u"@[`{"},
    {u"\u00C9t\u00E9", u"\u00C9t\u00E9", u"\u00C9T\u00E9"},
    {u"\u0130i\u017F\u212A", u"\u0130i\u017F\u212A", u"\u0130I\u017F\u212A"},
};

template <class Char> void checkFold(FoldCase<Char> const& c) {
    using String = std::basic_string<Char>;
    EXPECT_EQ(AsciiLowerCopy(c.text), c.lower);
    EXPECT_EQ(AsciiUpperCopy(c.text), c.upper);
    String lower(c.text), upper(c.text);
    AsciiLowerInPlace(lower);
    AsciiUpperInPlace(upper);
    EXPECT_EQ(lower, c.lower);
    EXPECT_EQ(upper, c.upper);
    for (size_t i = 0; i < c.text.size(); ++i) {
        EXPECT_EQ(AsciiLower(c.text[i]), c.lower[i]);
        EXPECT_EQ(AsciiUpper(c.text[i]), c.upper[i]);
    }
    EXPECT_TRUE(AsciiIEquals(c.text, c.lower));
    EXPECT_TRUE(AsciiIEquals(c.upper, c.text));
}

} // namespace

TEST(Ascii, FoldsOnlyAsciiLetters) {
    for (auto const& c : kNarrow) {
        SCOPED_TRACE(std::string(c.text));
        checkFold(c);
    }
    for (size_t i = 0; i < std::size(kWide); ++i) {
        SCOPED_TRACE(i);
        checkFold(kWide[i]);
    }
}

TEST(Ascii, EqualityAndPrefixIgnoreOnlyAsciiCase) {
    struct Case {
        std::string_view a, b;
        bool equal, prefix; // prefix: b begins a
    } const cases[] = {
        {"rootDSE", "ROOTdse", true, true},
        {"", "", true, true},
        {"GUID=abc", "guid=", false, true},
        {"abc", "abcd", false, false},
        {"S-1-5", "s-", false, true},
        {"\xC3\xA9", "\xC3\x89", false, false}, // e acute against E acute in UTF-8
        {"a", "\xC3\xA1", false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(AsciiIEquals(c.a, c.b), c.equal);
        EXPECT_EQ(AsciiIEquals(c.b, c.a), c.equal);
        EXPECT_EQ(AsciiIStartsWith(c.a, c.b), c.prefix);
    }
    EXPECT_TRUE(AsciiIEquals(u"Domain Users", u"DOMAIN USERS"));
    EXPECT_FALSE(AsciiIEquals(u"\u00E9", u"\u00C9"));
    EXPECT_TRUE(AsciiIStartsWith(u"Domain Users", u"DOMAIN"));
    EXPECT_FALSE(AsciiIStartsWith(u"Dom", u"DOMAIN"));
}

TEST(Ascii, LessOrdersTheLowerCasedBytesAsUnsigned) {
    struct Case {
        std::string_view a, b;
        bool less;
    } const cases[] = {
        {"member", "MEMBER", false}, {"cn", "CNx", true}, // a proper prefix first
        {"_x", "Ax", true},                               // '_' sorts before 'a', though after 'A'
        {"z", "\xC3\xA9", true},                          // UTF-8 bytes after every ASCII letter
        {"\xC3\xA9", "z", false},
    };
    AsciiILess less;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(less(c.a, c.b), c.less);
    }
    std::map<std::string, int, AsciiILess> attrs;
    attrs["objectClass"] = 1;
    attrs["OBJECTCLASS"] = 2; // the same key
    ASSERT_EQ(attrs.size(), 1u);
    auto it = attrs.find(std::string_view("objectclass"));
    ASSERT_NE(it, attrs.end());
    EXPECT_EQ(it->first, "objectClass");
    EXPECT_EQ(it->second, 2);
}
