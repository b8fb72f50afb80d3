// The entry value, the entry array and the report of a loaded list.
#include <orvlib/OrvSec.h>
#include <orvlib/OrvStatusCodes.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// setFlags derives the rights booleans from the mask, so each entry built here starts with
// booleans matching its mask.
OrvSecAce Entry(char const* trustee, std::int32_t type, std::int32_t mask,
                std::int32_t aceFlags = 0) {
    OrvSecAce ace;
    ace.trustee = trustee;
    ace.aceType = type;
    ace.accessMask = mask;
    ace.aceFlags = aceFlags;
    ace.setFlags();
    return ace;
}

// Report lines concatenated in order, so a whole report can be compared as one string.
std::string Joined(OrvStringA const& report) {
    std::string out;
    for (unsigned i = 0; i < report.entries(); ++i)
        out += static_cast<char const*>(report.index(i));
    return out;
}

// The trustee and both GUIDs are compared ignoring case. The rights booleans are not compared, so
// `b` with genericAll set still equals `a`.
TEST(SecAce, EqualityIgnoresCaseOfTextsButNotNumbersOrTheRightsBooleans) {
    OrvSecAce a = Entry("CORP\\EAST_SETUP", 5, 0x30, 0xA);
    a.setObjectTypeGuid("{BF9679C0-0DE6-11D0-A285-00AA003049E2}");
    OrvSecAce b = Entry("corp\\east_setup", 5, 0x30, 0xA);
    b.setObjectTypeGuid("{bf9679c0-0de6-11d0-a285-00aa003049e2}");
    b.genericAll = true; // not compared
    EXPECT_TRUE(a == b);

    struct Case {
        char const* what;
        void (*change)(OrvSecAce&);
    } const cases[] = {
        {"mask", [](OrvSecAce& e) { e.accessMask = 0x10; }},
        {"type", [](OrvSecAce& e) { e.aceType = 6; }},
        {"entry flags", [](OrvSecAce& e) { e.aceFlags = 0x2; }},
        {"flags", [](OrvSecAce& e) { e.flags = 0; }},
        {"object type",
         [](OrvSecAce& e) { e.objectTypeGuid = "{bf967a9c-0de6-11d0-a285-00aa003049e2}"; }},
        {"inherited type",
         [](OrvSecAce& e) {
             e.inheritedObjectTypeGuid = "{bf967a9c-0de6-11d0-a285-00aa003049e2}";
         }},
        {"trustee", [](OrvSecAce& e) { e.trustee = "CORP\\WEST_SETUP"; }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each copy starts equal to `a`, so only the one change made by the case can make it
        // differ.
        OrvSecAce changed = b;
        c.change(changed);
        EXPECT_FALSE(a == changed);
    }
}

TEST(SecAce, RightsBooleansMirrorTheMaskAndRebuildIt) {
    OrvSecAce ace;
    // Expected mapping: 0x80000000 sets genRead, 0x40000 writeDacl, 0x100 dsControl and 0x1
    // createChild. 0x200 sets no boolean.
    ace.accessMask = static_cast<std::int32_t>(0x80000000u | 0x40000 | 0x100 | 0x1 | 0x200);
    ace.setFlags();
    EXPECT_TRUE(ace.genRead);
    EXPECT_TRUE(ace.writeDacl);
    EXPECT_TRUE(ace.dsControl);
    EXPECT_TRUE(ace.createChild);
    EXPECT_FALSE(ace.deleteChild);
    EXPECT_FALSE(ace.genericAll);
    ace.dsReadProp = true;
    ace.genRead = false;
    // Rebuilds the mask from the booleans alone: genRead's bit goes, dsReadProp adds 0x10, and
    // 0x200 is lost.
    ace.useFlags();
    // 0x200 has no boolean: it is gone; the edited booleans are in.
    EXPECT_EQ(ace.accessMask, 0x40000 | 0x100 | 0x1 | 0x10);

    // Copies mirror the mask too, whatever booleans the source carried.
    OrvSecAce edited = ace;
    edited.dsDelTree = true;
    // Copy construction re-derives the booleans from the mask, so dsDelTree, set without touching
    // the mask, does not survive.
    OrvSecAce copy(edited);
    EXPECT_FALSE(copy.dsDelTree);
    // Assignment from a pointer ignores both the entry itself and null; the mask stays as it was.
    copy = &copy; // itself: nothing happens
    copy = static_cast<OrvSecAce const*>(nullptr);
    EXPECT_EQ(copy.accessMask, ace.accessMask);

    // clear zeroes the mask and the booleans but keeps the trustee.
    copy.clear();
    EXPECT_EQ(copy.accessMask, 0);
    EXPECT_FALSE(copy.writeDacl);
    EXPECT_EQ(copy.trustee, ace.trustee);
}

// Flag 0x1 follows the object GUID and 0x2 the inherited GUID. Setting "" removes the bit, as the
// object GUID set first and then replaced shows.
TEST(SecAce, FlagsFollowWhichGuidsArePresent) {
    struct Case {
        char const* object;
        char const* inherited;
        std::int32_t flags;
    } const cases[] = {
        {"", "", 0},
        {"{bf967aba-0de6-11d0-a285-00aa003049e2}", "", 0x1},
        {"", "{bf967a9c-0de6-11d0-a285-00aa003049e2}", 0x2},
        {"{bf967aba-0de6-11d0-a285-00aa003049e2}", "{bf967a9c-0de6-11d0-a285-00aa003049e2}", 0x3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.object) + "|" + c.inherited);
        OrvSecAce ace;
        ace.setObjectTypeGuid("{bf967aa5-0de6-11d0-a285-00aa003049e2}");
        ace.setInheritedObjectTypeGuid(c.inherited);
        ace.setObjectTypeGuid(c.object);
        EXPECT_EQ(ace.flags, c.flags);
    }
}

// The step is 10: a requested capacity of 0 still gives 10, the 11th insert grows to 20, and the
// 21st to 30. The array shrinks only when more than two steps stand empty, down to the count plus
// one step.
TEST(SecAceArray, GrowsByItsStepAndShrinksWhenTwoStepsStandEmpty) {
    OrvSecAceA a(0);
    EXPECT_EQ(a.capacity(), 10u);
    for (int i = 0; i < 10; ++i)
        a.insert(Entry(("CORP\\g" + std::to_string(i)).c_str(), 0, i));
    EXPECT_EQ(a.capacity(), 10u);
    a.insert(Entry("CORP\\g10", 0, 10));
    EXPECT_EQ(a.capacity(), 20u);
    for (int i = 11; i < 25; ++i)
        a.insert(Entry(("CORP\\g" + std::to_string(i)).c_str(), 0, i));
    EXPECT_EQ(a.capacity(), 30u);
    EXPECT_EQ(a.entries(), 25u);

    // Removing keeps the order of the rest; capacity 30 holds until more than 20 stand empty.
    a.remove(Entry("CORP\\g0", 0, 0));
    EXPECT_EQ(a.index(0).accessMask, 1);
    // Removal matches the trustee ignoring case, so "corp\\G1" removes "CORP\\g1".
    for (int i = 1; i <= 8; ++i)
        a.remove(Entry(("corp\\G" + std::to_string(i)).c_str(), 0, i));
    EXPECT_EQ(a.entries(), 16u);
    EXPECT_EQ(a.capacity(), 30u);
    a.remove(Entry("CORP\\g9", 0, 9));
    EXPECT_EQ(a.entries(), 15u);
    EXPECT_EQ(a.capacity(), 30u); // 15 empty: not yet
    for (int i = 10; i <= 15; ++i)
        a.remove(Entry(("CORP\\g" + std::to_string(i)).c_str(), 0, i));
    // With 9 left, 30 minus 9 leaves 21 empty, more than 20, so the capacity becomes 9 + 10 = 19.
    // At 10 entries, 20 empty was not yet enough.
    EXPECT_EQ(a.entries(), 9u);
    EXPECT_EQ(a.capacity(), 19u); // 21 empty: shrunk to count + step
    // Entries 16 to 24 remain, in their original order.
    EXPECT_EQ(a.index(0).accessMask, 16);

    // Not there: nothing changes.
    a.remove(Entry("CORP\\nobody", 0, 1));
    EXPECT_EQ(a.entries(), 9u);

    OrvSecAceA copy(a);
    // Inserting the array into itself appends its 9 entries once instead of looping over what it
    // adds.
    copy.insert(copy); // its own elements, once
    EXPECT_EQ(copy.entries(), 18u);
    EXPECT_EQ(copy.locate(Entry("CORP\\g24", 0, 24)), 8u);
    // A miss returns 0xFFFFFFFF rather than a position.
    EXPECT_EQ(copy.locate(Entry("CORP\\g99", 0, 99)), 0xFFFFFFFFu);
    a = copy;
    EXPECT_EQ(a.entries(), 18u);

    a.clear();
    EXPECT_EQ(a.entries(), 0u);
    // clear returns the capacity to one step.
    EXPECT_EQ(a.capacity(), 10u);
}

// Past the end, item and operator() give null, while index gives a reference to an empty entry.
// Inserting a null pointer adds nothing and returns null.
TEST(SecAceArray, PastTheEndIsNullOrTheEmptyEntry) {
    OrvSecAceA a;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.insert(Entry("CORP\\g", 0, i)).accessMask, i);
    EXPECT_EQ(a.insert(static_cast<OrvSecAce const*>(nullptr)), nullptr);
    EXPECT_EQ(a.entries(), 4u);
    EXPECT_NE(a.item(3), nullptr);
    EXPECT_EQ(a.item(4), nullptr);
    EXPECT_EQ(a.item(5), nullptr);
    EXPECT_EQ(a(5), nullptr);
    OrvSecAce const& empty = a.index(5);
    EXPECT_EQ(empty.accessMask, 0);
    EXPECT_EQ(empty.trustee.length(), 0u);
}

// The position is signed; only 0 to aceCount - 1 give an entry.
TEST(SecAcl, IndexIsNullOutsideTheList) {
    OrvSecAcl list;
    list.aces.push_back(Entry("CORP\\a", 0, 1));
    list.aceCount = 1;
    EXPECT_NE(list.index(0), nullptr);
    EXPECT_EQ(list.index(1), nullptr);
    EXPECT_EQ(list.index(-1), nullptr);
}

// `count` is overwritten, not added to (99 becomes 1), and counts only entries matching the
// filter. Rights are printed grouped on their own lines. A set object flag with no GUID text
// prints the "flag but no guid found" line.
TEST(SecReport, OneEntryLineByLine) {
    OrvSecAcl list;
    OrvSecAce ace = Entry("CORP\\EAST_SETUP", 6, 0x40000 | 0x30 | 0x1, 0x2 | 0x8 | 0x80);
    ace.flags = 0x1; // flagged, but no GUID text
    list.aces.push_back(ace);
    list.aces.push_back(Entry("CORP\\West", 0, 0x20000));
    list.aceCount = 2;
    OrvStringA report;
    unsigned count = 99;
    list.reportAce(report, count, "EAST");
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Joined(report), "\n"
                              "Trustee: CORP\\EAST_SETUP\n"
                              "Guid: (flag but no guid found)\n"
                              "Inherited Guid: (none)\n"
                              "Access mask: 0x00040031\n"
                              "  WriteDacl \n"
                              "  CreateChild DsReadProp \n"
                              "  DsWriteProp \n"
                              "Ace Type   : 0x00000006 - AccessDeniedObject \n"
                              "Ace Flags  : 0x0000008a\n"
                              "  InheritAce InheritOnlyAce \n"
                              "  ValidInheritFlags FailedAccess \n"
                              "Flags      : 0x00000001 - ObjectTypePresent \n");

    // Flags 0: "(none)" on both GUID lines, no rights line for an empty group, a bare "\n"
    // after the flags.
    report.clear();
    // Still 1, not 2, because each call starts its count again.
    list.reportAce(report, count, "West");
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Joined(report), "\n"
                              "Trustee: CORP\\West\n"
                              "Guid: (none)\n"
                              "Inherited Guid: (none)\n"
                              "Access mask: 0x00020000\n"
                              "  ReadAcl \n"
                              "Ace Type   : 0x00000000 - AccessAllowed \n"
                              "Ace Flags  : 0x00000000\n"
                              "Flags      : 0x00000000\n");

    // The filter is case-sensitive; an empty one reports everything.
    report.clear();
    list.reportAce(report, count, "east");
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(report.entries(), 0u);
    // The empty filter matches both entries.
    list.reportAce(report, count, "");
    EXPECT_EQ(count, 2u);
}

// Type 3 has no name and prints "UNKNOWN Access Flag" with no trailing space. Entry flags 0 print
// nothing, and ValidInheritFlags always gets a line of its own.
TEST(SecReport, LabelsOfTypesAndFlags) {
    struct Case {
        long type;
        char const* text;
    } const types[] = {{0, " - AccessAllowed \n"},      {1, " - AccessDenied \n"},
                       {2, " - SystemAudit \n"},        {5, " - AccessAllowedObject \n"},
                       {6, " - AccessDeniedObject \n"}, {7, " - SystemAuditObject \n"},
                       {8, " - SystemAlarmObject \n"},  {3, " - UNKNOWN Access Flag\n"}};
    for (auto const& c : types) {
        OrvStringA r;
        OrvSecAcl::reportAceType(r, c.type);
        EXPECT_EQ(Joined(r), c.text) << c.type;
    }
    struct FlagCase {
        long flags;
        char const* text;
    } const aceFlags[] = {
        {0, ""},
        {0x1, "  ValidInheritFlags \n"},
        {0x4 | 0x10, "  InheritNoPropagateAce InheritedAce \n  ValidInheritFlags \n"},
        {0x40, "  SuccessfulAccess \n"},
    };
    for (auto const& c : aceFlags) {
        OrvStringA r;
        OrvSecAcl::reportAceFlags(r, c.flags);
        EXPECT_EQ(Joined(r), c.text) << c.flags;
    }
    OrvStringA r;
    OrvSecAcl::reportFlags(r, 0x3);
    EXPECT_EQ(Joined(r), " - ObjectTypePresent InheritedObjectTypePresent \n");
}

// With no list loaded, reportDacl sets the count to 0 and writes no lines.
TEST(Sec, ReportBeforeLoadCountsNothing) {
    OrvSec sec;
    OrvStringA report;
    unsigned count = 7;
    sec.reportDacl(report, count, "");
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(report.entries(), 0u);
}

// setControlFlags sets one boolean per control bit. Copy construction and assignment each give the
// target its own list: resetting the source leaves the copy's entries, and the two pointers differ
// after assignment.
TEST(Sec, ControlBitsAndCopies) {
    OrvSec sec;
    sec.control = 0x8000 | 0x1000 | 0x400 | 0x4;
    sec.setControlFlags(sec.control);
    EXPECT_TRUE(sec.seSelfRelative);
    EXPECT_TRUE(sec.seDaclProtected);
    EXPECT_TRUE(sec.seDaclAutoInherited);
    EXPECT_TRUE(sec.seDaclPresent);
    EXPECT_FALSE(sec.seSaclPresent);
    sec.dacl = std::make_unique<OrvSecAcl>();
    sec.dacl->aces.push_back(Entry("CORP\\a", 0, 1));
    sec.dacl->aceCount = 1;
    OrvSec copy(sec);
    sec.dacl.reset(); // the copy keeps its own list
    ASSERT_NE(copy.dacl, nullptr);
    EXPECT_EQ(copy.dacl->aces[0].trustee, OrvString("CORP\\a"));
    EXPECT_TRUE(copy.seDaclProtected);
    sec = copy;
    ASSERT_NE(sec.dacl, nullptr);
    EXPECT_NE(sec.dacl.get(), copy.dacl.get());
}

} // namespace
