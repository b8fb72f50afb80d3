/*
 * Exercises OrvString, a UTF-16 string that keeps a narrow UTF-8 copy, and OrvStringA, an owning
 * array of them. A table of named transforms runs each case through one check that compares the
 * wide text and also the narrow copy, so every transform must leave that copy in step. The
 * remaining tests cover character-class and prefix checks, ordering, the narrow cache, buffer
 * ownership, hex and SID forms, long inputs and array parsing.
 */
#include <orvlib/OrvString.h>
#include <orvlib/OrvStringA.h>

#include "support/printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One table row: the test name, the input text, the change to apply and the wide text expected
// after it.
struct Transform {
    char const* name;
    std::u16string input;
    std::function<void(OrvString&)> apply;
    std::u16string expected;
};

// Beyond the DN rows: filterNetBios drops the listed punctuation, filterAlphaNum keeps non-ASCII
// letters, toUpper changes ASCII only, truncate leaves shorter text alone, and += of narrow text
// decodes UTF-8 while a null pointer appends nothing.
class Transforms : public ::testing::TestWithParam<Transform> {};

TEST_P(Transforms, GiveTheDocumentedText) {
    Transform const& t = GetParam();
    OrvString s(t.input.c_str());
    t.apply(s);
    EXPECT_EQ(std::u16string(s.w_str()), t.expected);
    // The narrow copy always follows the text.
    EXPECT_EQ(std::string(static_cast<char const*>(s)),
              std::string(static_cast<char const*>(OrvString(t.expected.c_str()))));
}

// Rows whose expectations carry the rules: only DC components make the DNS name, whatever the key
// case; a trailing dot gives a trailing comma; escaping covers the eight characters in
// LdapEscapeAll but not '=' or space; stripEscapes keeps a lone final backslash; replace turns
// "//" into one separator, so "///" gives two; += of an integer appends lowercase hex, -1 as eight
// f's; a domain SID drops the last dash-separated part; stripLdapProvider drops scheme and server,
// returning false when nothing is left.
INSTANTIATE_TEST_SUITE_P(
    OrvString, Transforms,
    ::testing::Values(
        Transform{"DnDns", u"OU=a,DC=x,DC=com", [](OrvString& s) { s = s.convertDnDns(); },
                  u"x.com"},
        Transform{"DnDnsLowerKeys", u"cn=u,dc=x,Dc=com", [](OrvString& s) { s.formatDnDns(); },
                  u"x.com"},
        Transform{"DnDnsNone", u"OU=a", [](OrvString& s) { s.formatDnDns(); }, u""},
        Transform{"ParentDn", u"OU=a,DC=x,DC=com", [](OrvString& s) { s = s.convertDnParentDn(); },
                  u"DC=x,DC=com"},
        Transform{"ParentDnOfOne", u"DC=com", [](OrvString& s) { s = s.convertDnParentDn(); }, u""},
        Transform{"ParentDnEmpty", u"", [](OrvString& s) { s = s.convertDnParentDn(); }, u""},
        Transform{"Rdn", u"CN=u1,OU=a,DC=x", [](OrvString& s) { s = s.convertDnRdn(); }, u"u1"},
        Transform{"RdnUnescaped", u"CN=Smith\\, John,OU=x", [](OrvString& s) { s.formatDnRdn(); },
                  u"Smith, John"},
        Transform{"DnsDn", u"x.com", [](OrvString& s) { s = s.convertDnsDn(); }, u"DC=x,DC=com"},
        Transform{"DnsDnTrailingDot", u"x.", [](OrvString& s) { s.formatDnsDn(); }, u"DC=x,"},
        Transform{"DnsDnEmpty", u"", [](OrvString& s) { s.formatDnsDn(); }, u""},
        Transform{"FormDn", u"", [](OrvString& s) { s.formDN(u"DC=x,DC=com", u"OU", u"a,b"); },
                  u"OU=a\\,b,DC=x,DC=com"},
        Transform{"LdapEscape", u"a#b", [](OrvString& s) { s.formatLdapEscape(); }, u"a\\#b"},
        Transform{"LdapEscapeAll", u"\"#+,;<>\\= x", [](OrvString& s) { s.formatLdapEscape(); },
                  u"\\\"\\#\\+\\,\\;\\<\\>\\\\= x"},
        Transform{"StripEscapes", u"a\\,b", [](OrvString& s) { s.stripEscapes(); }, u"a,b"},
        Transform{"StripEscapesDouble", u"a\\\\b", [](OrvString& s) { s.stripEscapes(); }, u"a\\b"},
        Transform{"StripEscapesLast", u"ab\\", [](OrvString& s) { s.stripEscapes(); }, u"ab\\"},
        Transform{"Replace", u"a/b//c/", [](OrvString& s) { s.replace(u'/', u'\\'); },
                  u"a\\b\\c\\"},
        Transform{"ReplaceLeading", u"//a", [](OrvString& s) { s.replace(u'/', u'\\'); }, u"\\a"},
        Transform{"ReplaceOnlySeparators", u"///", [](OrvString& s) { s.replace(u'/', u'\\'); },
                  u"\\\\"},
        Transform{"ReplaceAbsent", u"abc", [](OrvString& s) { s.replace(u'/', u'\\'); }, u"abc"},
        Transform{"FilterNetBios", u"web*01:x", [](OrvString& s) { s.filterNetBios(); }, u"web01x"},
        Transform{"FilterNetBiosAll", u"a*+,/:;<=>?[\\]|b", [](OrvString& s) { s.filterNetBios(); },
                  u"ab"},
        Transform{"FilterAlphaNum", u"a-b_1 \u00e9", [](OrvString& s) { s.filterAlphaNum(); },
                  u"ab1\u00e9"},
        Transform{"ToUpperAsciiOnly", u"ab\u00e9z", [](OrvString& s) { s.toUpper(); },
                  u"AB\u00e9Z"},
        Transform{"Truncate", u"abcdef", [](OrvString& s) { s.truncate(3); }, u"abc"},
        Transform{"TruncateLonger", u"ab", [](OrvString& s) { s.truncate(3); }, u"ab"},
        Transform{"AppendHex", u"abc", [](OrvString& s) { s += 255; }, u"abcff"},
        Transform{"AppendHexNegative", u"", [](OrvString& s) { s += -1; }, u"ffffffff"},
        Transform{"AppendHexTen", u"", [](OrvString& s) { s += 10; }, u"a"},
        Transform{"AppendNarrowUtf8", u"x", [](OrvString& s) { s += "\xc3\xa9"; }, u"x\u00e9"},
        Transform{"AppendNull", u"x", [](OrvString& s) { s += static_cast<char const*>(nullptr); },
                  u"x"},
        Transform{"DomainSid", u"S-1-5-21-11-22-33-500",
                  [](OrvString& s) { s = s.convertSecurityPrincipalSidDomainSid(); },
                  u"S-1-5-21-11-22-33"},
        Transform{"DomainSidTooShort", u"S",
                  [](OrvString& s) { s.formatSecurityPrincipalSidDomainSid(); }, u""},
        Transform{"StripLdapProvider", u"LDAP://srv/OU=a,DC=x",
                  [](OrvString& s) { EXPECT_TRUE(s.stripLdapProvider()); }, u"OU=a,DC=x"},
        Transform{"StripLdapProviderOnlySlashes", u"///",
                  [](OrvString& s) { EXPECT_FALSE(s.stripLdapProvider()); }, u""}),
    [](auto const& p) { return std::string(p.param.name); });

// An empty string passes the NetBios and alphanumeric checks but not the leading-letter one;
// isPrefix ignores ASCII case, and an empty prefix or needle matches any string except an empty
// one.
TEST(OrvString, ClassesAndPrefixes) {
    EXPECT_TRUE(OrvString(u"").isNetBios());
    EXPECT_TRUE(OrvString(u"").isAlphaNum());
    EXPECT_FALSE(OrvString(u"").isLeadingAlpha());
    EXPECT_FALSE(OrvString(u"web|1").isNetBios());
    EXPECT_TRUE(OrvString(u"\u00e9t\u00e91").isAlphaNum());
    EXPECT_FALSE(OrvString(u"1abc").isLeadingAlpha());
    EXPECT_TRUE(OrvString(u"Domain Users").isPrefix(u"DOMAIN"));
    EXPECT_TRUE(OrvString(u"abc").isPrefix(u""));
    EXPECT_FALSE(OrvString(u"").isPrefix(u""));
    EXPECT_FALSE(OrvString(u"ab").isPrefix(u"abc"));
    EXPECT_FALSE(OrvString(u"").contains(u""));
    EXPECT_TRUE(OrvString(u"a").contains(u""));
    EXPECT_TRUE(OrvString(u"abc").contains(u'b'));
    EXPECT_FALSE(OrvString(u"abc").contains(u"B"));
    EXPECT_TRUE(OrvString(u"aBc").icompare(u"ABC"));
    EXPECT_FALSE(OrvString(u"\u00e9").icompare(u"\u00c9")); // only ASCII folds

    OrvString s(u"Domain Users");
    // stripPrefix also ignores ASCII case, and removes the prefix only when it matches, leaving
    // the text unchanged otherwise.
    EXPECT_TRUE(s.stripPrefix(u"DOMAIN "));
    EXPECT_EQ(s, u"Users");
    EXPECT_FALSE(s.stripPrefix(u"x"));
    EXPECT_EQ(s, u"Users");
}

TEST(OrvString, OrdinalComparisonAndIndexing) {
    EXPECT_TRUE(OrvString(u"a") < OrvString(u"b"));
    EXPECT_TRUE(OrvString(u"ab") > OrvString(u"a"));
    EXPECT_TRUE(OrvString(u"Z") < OrvString(u"a"));           // ordinal, not case-folded
    EXPECT_TRUE(OrvString(u"\uffff") > OrvString(u"\u0100")); // unsigned code units
    EXPECT_TRUE(OrvString() == OrvString(u""));
    // A null pointer compares equal to an empty string, and narrow text is decoded as UTF-8 before
    // comparing.
    EXPECT_TRUE(OrvString(u"") == static_cast<char16_t const*>(nullptr));
    EXPECT_TRUE(OrvString(u"\u00e9") == "\xc3\xa9");
    OrvString s(u"ab");
    EXPECT_EQ(s[1], u'b');
    // index one past the end gives 0.
    EXPECT_EQ(s.index(2), 0);
    EXPECT_EQ(s.length(), 2u);
}

TEST(OrvString, NarrowCopyIsCachedAndRefreshedOnChange) {
    OrvString s(u"abc");
    // The conversion builds the narrow copy once; the second cast must give the same pointer.
    char const* first = s;
    EXPECT_STREQ(first, "abc");
    EXPECT_EQ(static_cast<char const*>(s), first); // cached
    // A surrogate pair becomes one four-byte UTF-8 sequence, and changes such as toUpper rebuild
    // the narrow copy.
    s += u"\U0001F600";
    EXPECT_STREQ(static_cast<char const*>(s), "abc\xF0\x9F\x98\x80");
    s.toUpper();
    EXPECT_STREQ(static_cast<char const*>(s), "ABC\xF0\x9F\x98\x80");
    std::u16string lone = u"a";
    lone.push_back(char16_t(0xDC00));
    // A lone low surrogate becomes '?' in the narrow copy, and an invalid UTF-8 byte decodes to
    // U+FFFD.
    EXPECT_STREQ(static_cast<char const*>(OrvString(lone.c_str())), "a?");
    EXPECT_EQ(OrvString("\xff").view(), u"\ufffd");
}

TEST(OrvString, CopiesOwnTheirBuffersAndBufferAddressAdoptsPlatformText) {
    OrvString a(u"abc");
    OrvString b(a);
    EXPECT_NE(a.w_str(), b.w_str());
    b += u"d";
    EXPECT_EQ(a, u"abc");
    OrvString& same = a;
    a = same; // self-assignment keeps the text
    EXPECT_EQ(a, u"abc");
    // Appending a string to itself doubles its text.
    a += a;
    EXPECT_EQ(a, u"abcabc");

    OrvString empty;
    EXPECT_FALSE(!empty);
    // getBufferAddress empties the string and hands out its buffer slot; a buffer stored there
    // becomes the string's text, narrow copy included.
    char16_t** slot = a.getBufferAddress();
    EXPECT_TRUE(!a);
    EXPECT_EQ(a.length(), 0u);
    slot = a.getBufferAddress();
    *slot = new char16_t[4]{u'x', u'y', u'z', 0};
    EXPECT_FALSE(!a);
    EXPECT_EQ(a, u"xyz");
    EXPECT_STREQ(static_cast<char const*>(a), "xyz");
}

TEST(OrvString, BinaryForms) {
    unsigned char bytes[] = {0x01, 0xAB};
    OrvString s;
    // binHex writes two lowercase hex digits per byte; a null pointer leaves the string empty.
    s.binHex(bytes, 2);
    EXPECT_EQ(s, u"01ab");
    s.binHex(nullptr, 2);
    EXPECT_EQ(s, u"");

    unsigned n = 99;
    // hexBin reads digits of either case, sets n to the byte count and returns an array the test
    // frees with delete[].
    std::unique_ptr<unsigned char[]> back(OrvString(u"01aB").hexBin(n));
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(back[0], 0x01);
    EXPECT_EQ(back[1], 0xAB);
    back.reset(OrvString(u"fF0").hexBin(n)); // trailing odd character ignored
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(back[0], 0xFF);
    // Empty text gives a null pointer and sets n to 0.
    EXPECT_EQ(OrvString().hexBin(n), nullptr);
    EXPECT_EQ(n, 0u);

    // S-1-5-32-544
    unsigned char sid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
    // The SID's second byte counts two sub-authorities, so its binary form is 8 bytes plus 4 for
    // each, 16 bytes, written as 32 hex digits.
    EXPECT_EQ(OrvString::convertSidHexSid(sid), u"01020000000000052000000020020000");
    unsigned char bad[] = {2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(OrvString::convertSidHexSid(bad), u"");
    EXPECT_EQ(OrvString::convertSidHexSid(nullptr), u"");
}

TEST(OrvString, LongTextsAreNeverCutShort) {
    // 600 letters and a comma: escaping adds one backslash for 602 characters, and replacing the
    // comma keeps that length.
    std::u16string big(600, u'a');
    big += u",";
    OrvString s(big.c_str());
    s.formatLdapEscape();
    EXPECT_EQ(s.length(), 602u);
    s.replace(u',', u'/');
    EXPECT_EQ(s.length(), 602u);
}

TEST(OrvStringA, ParseAndArrayOperations) {
    OrvStringA a;
    // parse skips empty fields and returns true only when at least one element results; a failed
    // parse leaves the array empty.
    EXPECT_TRUE(a.parse(u',', u",,a,,b,"));
    ASSERT_EQ(a.entries(), 2u);
    EXPECT_EQ(a.index(0), u"a");
    EXPECT_EQ(a.index(1), u"b");
    EXPECT_EQ(a.index(2), u"");
    EXPECT_EQ(a.item(2), nullptr);
    EXPECT_FALSE(a.parse(u',', u",,,"));
    EXPECT_EQ(a.entries(), 0u);
    EXPECT_FALSE(a.parse(u',', u""));
    // The text limit lies between these: 512 characters are refused, 511 accepted.
    std::u16string big(512, u'x');
    EXPECT_FALSE(a.parse(u',', big.c_str()));
    EXPECT_EQ(a.entries(), 0u);
    EXPECT_TRUE(a.parse(u',', std::u16string(511, u'x').c_str()));
    // splitting one of its own elements (under ASan this read freed memory)
    ASSERT_TRUE(a.parse(u';', u"x,y;z"));
    EXPECT_TRUE(a.parse(u',', a.index(0)));
    ASSERT_EQ(a.entries(), 2u);
    EXPECT_EQ(a.index(1), u"y");

    OrvStringA b;
    b.insert(OrvString(u"a"));
    b.insert(OrvString(u"b"));
    b.insert(OrvString(u"a"));
    // locate and remove both act on the first match.
    EXPECT_EQ(b.locate(u"a"), 0u);
    EXPECT_EQ(b.locate(u"z"), 0xFFFFFFFFu);
    b.remove(u"a");
    ASSERT_EQ(b.entries(), 2u);
    EXPECT_EQ(b.index(0), u"b");
    EXPECT_EQ(b.index(1), u"a");
    EXPECT_EQ(b.insert(static_cast<OrvString const*>(nullptr)), nullptr);

    OrvStringA c(b);
    // Inserting the array into itself appends its own two elements once, giving four, while b
    // keeps its two.
    c.insert(c);
    EXPECT_EQ(c.entries(), 4u);
    EXPECT_EQ(b.entries(), 2u);
    EXPECT_NE(c.item(0), b.item(0));

    // Both arrays are freed by the test with delete[]; the wide entries point at the elements' own
    // buffers.
    std::unique_ptr<char*[]> narrow(c.getArray());
    std::unique_ptr<char16_t const*[]> wide(c.getWideArray());
    EXPECT_STREQ(narrow[3], "a");
    EXPECT_EQ(wide[2], c.item(2)->w_str());
    c.clear();
    EXPECT_EQ(c.entries(), 0u);
}

} // namespace
