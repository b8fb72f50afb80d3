/*
 * Checks dirsvc::parseFilter against well-formed and malformed LDAP filter texts, and checks the
 * shape it builds for a substring filter. The result tests false on a parse error. An optional
 * string pointer receives the error message.
 */
#include "platform/dirsvc/filter.h"

#include <gtest/gtest.h>

#include <string>

TEST(FilterParser, AcceptsRfc4515Forms) {
    for (char const* text :
         {"(cn=a)", "cn=a", "(&(a=1)(b=2))", "(|(a=1)(!(b=2)))", "(cn=*)", "(cn=a*b*c)", "(cn=*b*)",
          "(cn>=a)", "(cn<=a)", "(cn~=a)", "(groupType:1.2.840.113556.1.4.803:=2)",
          "(member:dn:=x)", "(cn=\\28\\29\\2a\\5c)", "(objectGUID=\\8a\\00\\ff)"}) {
        std::string error;
        EXPECT_TRUE(dirsvc::parseFilter(text, &error)) << text << ": " << error;
    }
}

TEST(FilterParser, RefusesMalformedFilters) {
    for (char const* text :
         {"", "(", ")", "(cn=a", "(&)", "(!(a=1)(b=2))", "(=a)", "(cn=a)(cn=b)", "(cn=\\2)",
          "(cn=\\zz)", "(cn=a(b)", "(cn:=a)x", "(:=a)", "(cn=a**b)"}) {
        EXPECT_FALSE(dirsvc::parseFilter(text)) << text;
    }
    // 200 levels of nesting around a NOT must be refused rather than parsed.
    std::string deep(200, '(');
    EXPECT_FALSE(dirsvc::parseFilter(deep + "!" + "(a=1)" + std::string(200, ')')));
}

TEST(FilterParser, UnescapesValuesAndSplitsSubstrings) {
    // Only the stars that are not escaped split the value. \2a becomes a literal '*' in initial
    // and \29 becomes ')', which gives "ab*", "c)" and "d".
    auto f = dirsvc::parseFilter("(cn=ab\\2a*c\\29*d)");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, dirsvc::Filter::Kind::Substrings);
    EXPECT_EQ(*f->initial, "ab*");
    ASSERT_EQ(f->any.size(), 1u);
    EXPECT_EQ(f->any[0], "c)");
    EXPECT_EQ(*f->final, "d");
    auto b = dirsvc::parseFilter("(objectSid=\\01\\00)");
    // An escaped zero byte stays inside the value, so the length is 2.
    EXPECT_EQ(b->value, std::string("\x01\x00", 2));
}
