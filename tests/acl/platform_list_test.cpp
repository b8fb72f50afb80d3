// Editing platform lists: entries appended, removed by trustee and put in canonical order.
#include <orvlib/OrvSec.h>

#include "platform/ads/adsi.h"
#include "platform/win/com.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test gets its own COM apartment and a fresh empty list in m_list, and TearDown leaves the
// apartment.
class PlatformList : public ::testing::Test {
protected:
    void SetUp() override {
        // Any success HRESULT is non-negative, so S_FALSE also passes.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        ASSERT_GE(CoCreateInstance(CLSID_AccessControlList, m_list), 0);
    }
    void TearDown() override { CoUninitialize(); }

    // A failed ASSERT here returns only from this helper, so the test body keeps running after a
    // refused add.
    void Add(char const* trustee, std::int32_t type, std::int32_t aceFlags = 0,
             std::int32_t mask = 1) {
        OrvSecAce ace;
        ace.trustee = trustee;
        ace.aceType = type;
        ace.aceFlags = aceFlags;
        ace.accessMask = mask;
        ASSERT_TRUE(OrvSecAcl::addAce(ace, m_list).isOK());
    }

    // Returns the trustees in list order, which is the form the order and deletion checks compare.
    static std::vector<std::string> Trustees(ComPtr<IADsAccessControlList> const& list) {
        OrvSecAcl read(list);
        std::vector<std::string> out;
        for (auto const& ace : read.aces)
            out.emplace_back(static_cast<char const*>(ace.trustee));
        return out;
    }

    ComPtr<IADsAccessControlList> m_list;
};

TEST_F(PlatformList, ReorderedCanonically) {
    struct Case {
        char const* what;
        // Type 0 is allowed, 1 denied, 2 audit, 5 and 6 the object forms, and flag 0x10 marks an
        // inherited entry, as the case names say. In the third case the explicit A1 and A3 come
        // before the object entries A2 and A4, and the inherited denied I1 goes last.
        std::vector<std::pair<char const*, std::pair<int, int>>> in; // trustee, (type, flags)
        std::vector<std::string> out;
    } const cases[] = {
        {"allowed A, inherited B, denied-object C, denied D, audit E",
         {{"A", {0, 0}}, {"B", {0, 0x10}}, {"C", {6, 0}}, {"D", {1, 0}}, {"E", {2, 0}}},
         {"D", "C", "A", "E", "B"}},
        {"an entry of another type keeps its place among the explicit ones",
         {{"A", {0, 0}}, {"E", {2, 0}}, {"D", {1, 0}}, {"B", {0, 0x10}}},
         {"D", "E", "A", "B"}},
        {"allowed entries keep their order, the object ones after them",
         {{"A2", {5, 0}}, {"A1", {0, 0}}, {"A3", {0, 0x2}}, {"I1", {1, 0x10}}, {"A4", {5, 0}}},
         {"A1", "A3", "A2", "A4", "I1"}},
        {"an inherited audit entry stays with the inherited ones",
         {{"I", {2, 0x10}}, {"D", {1, 0}}, {"X", {7, 0}}},
         {"D", "X", "I"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty list, so entries of earlier cases never reach the next
        // one.
        ASSERT_GE(CoCreateInstance(CLSID_AccessControlList, m_list), 0);
        for (auto const& [trustee, tf] : c.in)
            Add(trustee, tf.first, tf.second);
        ComPtr<IADsAccessControlList> sorted;
        // Only the second list, the one the call fills, is checked.
        ASSERT_TRUE(OrvSecAcl::reorderAcl(m_list, &sorted).isOK());
        EXPECT_EQ(Trustees(sorted), c.out);
        LONG revision = 0;
        sorted->get_AclRevision(revision);
        // Every reordered list carries revision 4, whatever the input.
        EXPECT_EQ(revision, 4);
    }

    ComPtr<IADsAccessControlList> sorted;
    // A null input list or a null output list is refused with one status entry holding this code
    // and key.
    for (OrvStatus s :
         {OrvSecAcl::reorderAcl(nullptr, &sorted), OrvSecAcl::reorderAcl(m_list, nullptr)}) {
        ASSERT_EQ(s.entries(), 1u);
        EXPECT_EQ(static_cast<unsigned>(s.index(0).getCode()), 0x80070057u);
        EXPECT_EQ(s.index(0).getKeyString(), OrvString("Cannot reorder ACL"));
    }
}

// Trustees compare exactly: both upper-case entries go, whatever their type, and the lower-case
// spelling stays.
TEST_F(PlatformList, DeleteMatchesTheTrusteeExactly) {
    Add("CORP\\EAST_SETUP", 0);
    Add("corp\\East_Setup", 0);
    Add("CORP\\EAST_SETUP", 5, 0x2, 0x30);
    EXPECT_TRUE(OrvSecAcl::deleteAce(OrvString("CORP\\EAST_SETUP"), m_list).isOK());
    EXPECT_EQ(Trustees(m_list), std::vector<std::string>{"corp\\East_Setup"});
    // Nothing to remove, or no list: nothing reported.
    EXPECT_TRUE(OrvSecAcl::deleteAce(OrvString("CORP\\NOBODY"), m_list).isOK());
    EXPECT_TRUE(OrvSecAcl::deleteAce(OrvString("CORP\\NOBODY"), nullptr).isOK());
}

// Equality holds even though the object-type GUID went in upper case and reads back in lower case.
TEST_F(PlatformList, ReadBackAsValues) {
    OrvSecAce ace;
    ace.trustee = "CORP\\EAST_SETUP";
    ace.aceType = 5;
    ace.aceFlags = 0xA;
    ace.accessMask = 0x30;
    ace.setObjectTypeGuid("{BF9679C0-0DE6-11D0-A285-00AA003049E2}");
    ace.setInheritedObjectTypeGuid("{bf967a9c-0de6-11d0-a285-00aa003049e2}");
    ASSERT_TRUE(OrvSecAcl::addAce(ace, m_list).isOK());
    OrvSecAcl read(m_list);
    ASSERT_EQ(read.aceCount, 1);
    EXPECT_EQ(read.aclRevision, 4);
    ASSERT_NE(read.index(0), nullptr);
    EXPECT_TRUE(*read.index(0) == ace);
    EXPECT_TRUE(read.index(0)->dsReadProp);
    EXPECT_EQ(read.index(0)->objectTypeGuid, OrvString("{bf9679c0-0de6-11d0-a285-00aa003049e2}"));

    // A GUID that is no GUID: the entry is refused, the list unchanged.
    OrvSecAce bad = ace;
    bad.objectTypeGuid = "{not-a-guid}";
    EXPECT_TRUE(OrvSecAcl::addAce(bad, m_list).isError());
    EXPECT_EQ(OrvSecAcl(m_list).aceCount, 1);
    // No list: nothing happens.
    EXPECT_TRUE(OrvSecAcl::addAce(ace, nullptr).isOK());
    // A reader built on a null list sees no entries.
    EXPECT_EQ(OrvSecAcl(nullptr).aceCount, 0);
}

} // namespace
