// The owning arrays' shared behaviour, run on both: copies are deep, moves take the elements,
// assignment replaces what was there, clear destroys everything.
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvStringA.h>

#include "support/printers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Adapts OrvStringA to the shared tests: make builds an element from text and text reads it back,
// so expectations compare plain UTF-16 strings.
struct Strings {
    using Array = OrvStringA;
    static OrvString make(char16_t const* text) { return OrvString(text); }
    static std::u16string text(OrvString const& s) { return std::u16string(s.view()); }
};
// Adapts OrvRecordA: elements get the given key and the fixed value "v", and are read back by key
// alone, so the key carries the text each test checks.
struct Records {
    using Array = OrvRecordA;
    static OrvRecord make(char16_t const* text) { return OrvRecord(text, u"v"); }
    static std::u16string text(OrvRecord const& r) {
        return std::u16string(r.getKeyString().view());
    }
};

using Texts = std::vector<std::u16string>;

template <class Kind> class OwningArray : public testing::Test {
protected:
    // Builds an array by inserting each text in order, duplicates included, so positions in the
    // expectations match the list.
    static typename Kind::Array of(std::vector<char16_t const*> const& texts) {
        typename Kind::Array a;
        for (char16_t const* t : texts)
            a.insert(Kind::make(t));
        return a;
    }
    static Texts texts(typename Kind::Array const& a) {
        Texts out;
        for (unsigned i = 0; i < a.entries(); ++i)
            out.push_back(Kind::text(a.index(i)));
        return out;
    }
};

using Kinds = testing::Types<Strings, Records>;
TYPED_TEST_SUITE(OwningArray, Kinds);

TYPED_TEST(OwningArray, CopiesAreDeepAndReplaceWhatWasThere) {
    using Array = typename TypeParam::Array;
    Array const source = this->of({u"a", u"b", u"a"});

    Array constructed(source);
    Array assigned = this->of({u"old", u"older"});
    assigned = source;
    for (Array* copy : {&constructed, &assigned}) {
        EXPECT_EQ(this->texts(*copy), (Texts{u"a", u"b", u"a"}));
        // Each copy lists the same texts but holds different element addresses, which is what
        // makes it deep.
        for (unsigned i = 0; i < source.entries(); ++i)
            EXPECT_NE(copy->item(i), source.item(i));
    }
    // The source holds "a" twice; remove takes only the first, and the untouched source shows the
    // copy shares nothing with it.
    constructed.remove(TypeParam::make(u"a"));
    EXPECT_EQ(this->texts(constructed), (Texts{u"b", u"a"}));
    EXPECT_EQ(this->texts(source), (Texts{u"a", u"b", u"a"}));

    Array& same = assigned;
    assigned = same;
    EXPECT_EQ(this->texts(assigned), (Texts{u"a", u"b", u"a"}));
    // Appending an array to itself copies its three original elements once, giving six, rather
    // than growing while it reads.
    assigned.insert(same);
    EXPECT_EQ(this->texts(assigned), (Texts{u"a", u"b", u"a", u"a", u"b", u"a"}));
}

TYPED_TEST(OwningArray, MovesTakeTheElementsAndLeaveTheSourceEmpty) {
    using Array = typename TypeParam::Array;
    Array source = this->of({u"a", u"b"});
    // The first element's address is kept to show that moves hand over the element objects
    // themselves instead of copying them.
    auto* first = source.item(0);

    Array constructed(std::move(source));
    EXPECT_EQ(source.entries(), 0u);
    EXPECT_EQ(constructed.item(0), first);

    Array assigned = this->of({u"old"});
    assigned = std::move(constructed);
    EXPECT_EQ(constructed.entries(), 0u);
    EXPECT_EQ(assigned.item(0), first);
    EXPECT_EQ(this->texts(assigned), (Texts{u"a", u"b"}));

    // Moving an array into itself must leave its elements in place.
    Array& same = assigned;
    assigned = std::move(same);
    EXPECT_EQ(this->texts(assigned), (Texts{u"a", u"b"}));
}

TYPED_TEST(OwningArray, ClearEmptiesAndOutOfRangeGivesTheSharedEmptyElement) {
    using Array = typename TypeParam::Array;
    Array a = this->of({u"a", u"b"});
    a.clear();
    EXPECT_EQ(a.entries(), 0u);
    // After clear, item past the end gives a null pointer, and locate gives 0xFFFFFFFF for an
    // element that is not there.
    EXPECT_EQ(a.item(0), nullptr);
    EXPECT_EQ(a.locate(TypeParam::make(u"a")), 0xFFFFFFFFu);
    EXPECT_FALSE(a.contains(TypeParam::make(u"a")));
    Array other = this->of({u"x"});
    // index out of range returns one empty element shared by arrays of a kind: two different
    // arrays, at different indices, give the same address.
    EXPECT_EQ(&a.index(0), &other.index(5));
    EXPECT_EQ(TypeParam::text(a.index(0)), u"");
    // decltype of make names the element type, so this inserts a null element pointer; insert
    // returns null and adds nothing.
    EXPECT_EQ(a.insert(static_cast<decltype(TypeParam::make(u"")) const*>(nullptr)), nullptr);
    EXPECT_EQ(a.entries(), 0u);
}

// A status assigned through its record array is emptied by its own `clear`, flag included,
// whether the records are copied or moved in.
TEST(OwningArray, AssigningIntoAStatusThroughItsBaseResetsTheFlagEitherWay) {
    OrvRecordA records;
    records.insert(OrvRecord(u"note", u""));
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        OrvStatus status;
        status.addError(ORV_ERR_NOT_FOUND, u"User not found", u"alice");
        OrvRecordA from(records);
        // Binding the status to a base reference makes the record array's assignment run, not the
        // status's own.
        OrvRecordA& base = status;
        if (move)
            base = std::move(from);
        else
            base = from;
        EXPECT_TRUE(status.isOK());
        ASSERT_EQ(status.entries(), 1u);
        EXPECT_EQ(status.index(0).getKeyString(), u"note");
    }
}

} // namespace
