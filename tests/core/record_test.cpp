/*
 * Checks the record types: OrvRecordA splits a DN into key/value records and rebuilds DN ranges,
 * OrvRecord holds key, value, message and code with helpers that store numbers and DN forms in the
 * key, and OrvRecordB adds a SID and a nested flag. The split helper flattens a parsed array into
 * pairs so a whole DN's result is compared at once.
 */
#include <orvlib/OrvRecordA.h>

#include "support/printers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Components = std::vector<std::pair<std::u16string, std::u16string>>;

Components split(char16_t const* dn) {
    OrvRecordA parts;
    parts.parseDN(dn);
    Components out;
    for (unsigned i = 0; i < parts.entries(); ++i)
        out.emplace_back(parts.index(i).getKey(), parts.index(i).getValue());
    return out;
}

// A comma ends a component only when two characters and then '=' follow it, so " DC=" after a
// comma or a bare "b" stays in the value; a key ends at the first '=', and text with no '='
// becomes a key with an empty value.
TEST(OrvRecordA, ParseDnSplitsOnlyAtCommasBeforeAKeyOfTwo) {
    struct Case {
        char16_t const* dn;
        Components expected;
    } cases[] = {
        {u"OU=a,DC=x,DC=com", {{u"OU", u"a"}, {u"DC", u"x"}, {u"DC", u"com"}}},
        {u"CN=Smith\\, John,OU=x", {{u"CN", u"Smith\\, John"}, {u"OU", u"x"}}},
        {u"OU=a, DC=x", {{u"OU", u"a, DC=x"}}},
        {u"CN=a,b", {{u"CN", u"a,b"}}},
        {u"CN=a,OU=", {{u"CN", u"a"}, {u"OU", u""}}},
        {u"noequals", {{u"noequals", u""}}},
        {u"", {}},
        {u"CN=a=b,DC=x", {{u"CN", u"a=b"}, {u"DC", u"x"}}},
        {u"CN=\u00e9,DC=x", {{u"CN", u"\u00e9"}, {u"DC", u"x"}}},
        // an escaped comma never ends a component, even before "xx="
        {u"CN=a\\,bc=d,DC=x", {{u"CN", u"a\\,bc=d"}, {u"DC", u"x"}}},
        {u"CN=a\\\\,DC=x", {{u"CN", u"a\\\\"}, {u"DC", u"x"}}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(split(c.dn), c.expected) << std::string(OrvString(c.dn));

    // A 400-character value checks that one component is not cut at some fixed length.
    std::u16string longValue(400, u'v');
    EXPECT_EQ(split((u"CN=" + longValue + u",DC=x").c_str()),
              (Components{{u"CN", longValue}, {u"DC", u"x"}}));
}

TEST(OrvRecordA, ParseDnReadsBackWhatFormDnWrote) {
    // Each value holds a comma before a would-be key, or a backslash, so only formDN's escaping
    // keeps it one component; stripEscapes then gives back the value as written.
    for (char16_t const* value : {u"a,bc=d", u"x,OU=y", u"back\\slash,CN=z", u"plain"}) {
        OrvString dn;
        dn.formDN(OrvString(u"DC=x"), OrvString(u"CN"), OrvString(value));
        OrvRecordA parts;
        parts.parseDN(dn);
        ASSERT_EQ(parts.entries(), 2u) << std::string(dn);
        OrvString unescaped = parts.index(0).getValueString();
        unescaped.stripEscapes();
        EXPECT_EQ(unescaped, value) << std::string(dn);
    }
}

TEST(OrvRecordA, FormatDnRebuildsRanges) {
    OrvRecordA parts;
    parts.parseDN(u"OU=a,DC=x");
    OrvString out(u"junk");
    // formatDN takes an inclusive range of components and overwrites out: the full range gives the
    // DN back, while a last index past the end or a first after the last gives empty.
    parts.formatDN(0, parts.entries() - 1, out);
    EXPECT_EQ(out, u"OU=a,DC=x");
    parts.formatDN(0, parts.entries(), out);
    EXPECT_EQ(out, u"");
    parts.formatDN(1, 0, out);
    EXPECT_EQ(out, u"");
    parts.formatParentDN(out);
    EXPECT_EQ(out, u"DC=x");

    OrvRecordA one;
    one.parseDN(u"DC=x");
    out = u"junk";
    one.formatParentDN(out);
    EXPECT_EQ(out, u"");
}

TEST(OrvRecord, FieldsCodesAndEquality) {
    OrvRecord r("k", "v");
    r.setMsg("m");
    r.setCode(7);
    OrvRecord same(u"k", u"v");
    EXPECT_TRUE(r == same); // key and value only
    // setCodeNumber stores the number as decimal text in the key and getCodeNumber parses it back,
    // giving 0 when the key is not a number.
    r.setCodeNumber(42);
    EXPECT_EQ(r.getKeyString(), u"42");
    EXPECT_EQ(r.getCodeNumber(), 42);
    r.setKey("abc");
    EXPECT_EQ(r.getCodeNumber(), 0);
    r.setKey(static_cast<char const*>(nullptr));
    EXPECT_EQ(r.getKeyString(), u"");
    // The test expects this type to give code 0x81 and map back to its name; an unknown type gives
    // "NOT FOUND".
    r.setCodeFromType(TESKAD_TYPE_OU);
    EXPECT_EQ(r.getCode(), 0x81);
    EXPECT_STREQ(teskAdTypeName(r.getTypeFromCode()), "TESKAD_TYPE_OU");
    EXPECT_STREQ(teskAdTypeName(5), "NOT FOUND");

    // formatDnsDn puts the DNS name of the DC components in the key and the whole DN in the value;
    // formatRdnDn puts the first component's value in the key.
    r.formatDnsDn(u"OU=a,DC=x,DC=com");
    EXPECT_EQ(r.getKeyString(), u"x.com");
    EXPECT_EQ(r.getValueString(), u"OU=a,DC=x,DC=com");
    r.formatRdnDn(u"OU=a,DC=x,DC=com");
    EXPECT_EQ(r.getKeyString(), u"a");

    EXPECT_FALSE(!r.getKeyString());
    // getKeyAddress hands out the key's buffer slot and empties the key, as
    // OrvString::getBufferAddress does.
    r.getKeyAddress();
    EXPECT_TRUE(!r.getKeyString());
    EXPECT_EQ(r.getKeyString(), u"");
    r.clear();
    EXPECT_EQ(r.getCode(), 0);
    EXPECT_EQ(r.getMsgString(), u"");
}

TEST(OrvRecordB, ComparesOnKeyAndValueAndSlicesIntoArrays) {
    OrvRecordB a(u"k", u"v"), b(u"k", u"v");
    a.setSid("S-1-5-21-1-2-3-500");
    b.setSid("S-1-5-21-1-2-3-501");
    a.inSetupNested(true);
    // Equality looks at key and value only, so different SIDs and nested flags still compare
    // equal.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.getSidString(), u"S-1-5-21-1-2-3-500"); // unchanged by the comparison

    OrvRecordA arr;
    OrvRecord* stored = arr.insert(a);
    EXPECT_EQ(stored->getKeyString(), u"k");
    EXPECT_EQ(sizeof(*stored), sizeof(OrvRecord)); // a base copy, nothing sliced into it

    OrvRecordB c(a);
    EXPECT_TRUE(c.inSetupNested());
    EXPECT_EQ(c.getSidString(), a.getSidString());
    c.clear();
    EXPECT_FALSE(c.inSetupNested());
    EXPECT_EQ(c.getSidString(), u"");
    EXPECT_EQ(arr.insert(static_cast<OrvRecord const*>(nullptr)), nullptr);
}

TEST(OrvRecordA, ArrayOwnershipAndOrder) {
    OrvRecordA arr;
    arr.insert(OrvRecord(u"a", u"1"));
    arr.insert(OrvRecord(u"b", u"2"));
    arr.insert(OrvRecord(u"a", u"1"));
    // Both insertRep calls append after the three records; the test expects the one given 1 to
    // carry code 801 and the one given 0 code 800 with its message.
    arr.insertRep(1, u"item", u"k", u"v");
    arr.insertRep(0, u"heading");
    EXPECT_EQ(arr.index(3).getCode(), 801);
    EXPECT_EQ(arr.index(4).getCode(), 800);
    EXPECT_EQ(arr.index(4).getMsgString(), u"heading");
    EXPECT_EQ(arr.index(9).getKeyString(), u"");
    EXPECT_EQ(arr.item(9), nullptr);

    // remove drops only the first match, so the second "a" remains, now at index 1.
    arr.remove(OrvRecord(u"a", u"1"));
    ASSERT_EQ(arr.entries(), 4u);
    EXPECT_EQ(arr.index(0).getKeyString(), u"b");
    EXPECT_EQ(arr.index(1).getKeyString(), u"a");

    OrvRecordA copy;
    copy = arr;
    // Appending the array to itself doubles it from 4 to 8 entries, each a new element.
    copy += copy;
    EXPECT_EQ(copy.entries(), 8u);
    EXPECT_NE(copy.item(0), arr.item(0));
    copy.resetSize(3);
    EXPECT_EQ(copy.entries(), 0u);
}

} // namespace
