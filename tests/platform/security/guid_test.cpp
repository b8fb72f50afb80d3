/*
 * Checks one GUID, the user class, through every text, wide-text and byte form the Guid type reads
 * and writes, that differently formatted inputs of one GUID give the same lowercase dashed text,
 * and that malformed text or a short byte string is refused.
 */
#include "helpers.h"

#include <gtest/gtest.h>

using namespace sec;
using sectest::unhex;

TEST(Guid, AllFormsOfOneGuid) {
    // The user class: text field order vs AD's mixed-endian storage order.
    Guid g = schema::kClassUser;
    EXPECT_EQ(g.toString(), "bf967aba-0de6-11d0-a285-00aa003049e2");
    EXPECT_EQ(g.toBracedString(), "{bf967aba-0de6-11d0-a285-00aa003049e2}");
    // The octet form reverses the bytes of the first three fields and keeps the last eight bytes
    // as they are: bf967aba becomes ba7a96bf, 0de6 becomes e60d, 11d0 becomes d011.
    EXPECT_EQ(g.toOctetString(), "ba7a96bfe60dd011a28500aa003049e2");
    EXPECT_EQ(g.data1(), 0xbf967abau);
    EXPECT_EQ(g.data2(), 0x0de6);
    EXPECT_EQ(g.data3(), 0x11d0);
    EXPECT_EQ(Guid::fromBytes(unhex("ba7a96bfe60dd011a28500aa003049e2")), g);
    for (char const* form :
         {"bf967aba-0de6-11d0-a285-00aa003049e2", "{bf967aba-0de6-11d0-a285-00aa003049e2}",
          "BF967ABA-0DE6-11D0-A285-00AA003049E2", "{BF967ABA-0DE6-11D0-A285-00AA003049E2}",
          "ba7a96bfe60dd011a28500aa003049e2", "BA7A96BFE60DD011A28500AA003049E2"}) {
        SCOPED_TRACE(form);
        // Dashed, braced and 32-digit octet forms are all accepted, in upper or lower case.
        EXPECT_EQ(Guid::fromString(std::string_view(form)), g);
    }
    EXPECT_EQ(Guid::fromString(std::u16string_view(u"{bf967aba-0de6-11d0-a285-00aa003049e2}")), g);
    EXPECT_EQ(g.toWString(), u"bf967aba-0de6-11d0-a285-00aa003049e2");
    EXPECT_EQ(g.toBracedWString(), u"{bf967aba-0de6-11d0-a285-00aa003049e2}");
}

TEST(Guid, CanonicalTextIsStableAcrossInputForms) {
    // Caches keyed by GUID text: whatever form came in, the canonical text is the same.
    auto a = Guid::fromString(std::string_view("{6D0664D7-7993-4943-A3C5-D942B65C46FE}"));
    // The same GUID written in octet byte order; both inputs must print the one dashed form.
    auto b = Guid::fromString(std::string_view("d764066d93794349a3c5d942b65c46fe"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->toString(), b->toString());
    EXPECT_EQ(a->toString(), "6d0664d7-7993-4943-a3c5-d942b65c46fe");
}

TEST(Guid, RefusesMalformedText) {
    for (char const* bad :
         {"", "{}", "bf967aba-0de6-11d0-a285-00aa003049e", "bf967aba0de6-11d0-a285-00aa003049e2x",
          "{bf967aba-0de6-11d0-a285-00aa003049e2", "bf967aba-0de6-11d0-a285_00aa003049e2",
          "gf967aba-0de6-11d0-a285-00aa003049e2", "ba7a96bfe60dd011a28500aa003049e",
          " {bf967aba-0de6-11d0-a285-00aa003049e2}"}) {
        SCOPED_TRACE(bad);
        // Refused here: empty text, braces alone, a digit short or extra, an unbalanced brace, a
        // wrong separator, a non-hex digit and a leading space.
        EXPECT_FALSE(Guid::fromString(std::string_view(bad)));
    }
    // Fourteen bytes are refused; fromBytes needs all sixteen.
    EXPECT_FALSE(Guid::fromBytes(unhex("ba7a96bfe60dd011a28500aa0030")));
    EXPECT_TRUE(Guid().isNil());
    // A default-constructed Guid is nil and prints as all zeros.
    EXPECT_EQ(Guid().toString(), "00000000-0000-0000-0000-000000000000");
}
