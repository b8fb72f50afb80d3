// OrvMan::queryContainer and querySG against the embedded demo world.
#include <orvlib/OrvMan.h>

#include "support/ads_world.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace {

// Checks directory listings of the demo world's Staff unit, with the fixture taking its setup from
// adstest::World. querySG must return just the two groups, each with its kind, DN and GUID.
// queryContainer given an empty class list must return all four children. A unit that cannot be
// bound must fail, report its DN in the last status entry and return no records.
class Container : public adstest::World {};

// Each group's value must be the DN built from its key, so "Partner Access" gives "CN=Partner
// Access,OU=Staff,DC=corp,DC=example,DC=test". Only "Staff Global" may be the global group; the
// other name must be domain-local.
TEST_F(Container, GroupsWithTheirKindAndGuid) {
    OrvRecordA groups;
    OrvStatus status = OrvMan::querySG(OrvString("OU=Staff,DC=corp,DC=example,DC=test"), groups);
    ASSERT_TRUE(status.isOK());
    ASSERT_EQ(groups.entries(), 2u);
    for (unsigned i = 0; i < groups.entries(); ++i) {
        OrvRecord const& g = groups.index(i);
        bool global = g.getKeyString() == "Staff Global";
        EXPECT_TRUE(global || g.getKeyString() == "Partner Access") << g.getKeyString();
        EXPECT_EQ(g.getValueString(), OrvString("CN=") + g.getKeyString() +
                                          OrvString(",OU=Staff,DC=corp,DC=example,DC=test"));
        EXPECT_EQ(g.getCode(), global ? TESKAD_TYPE_GROUP_GLOBAL : TESKAD_TYPE_GROUP_DOMAINLOCAL);
        // 36 characters is the hyphenated GUID text (8-4-4-4-12 hex digits plus four hyphens) with
        // no braces.
        EXPECT_EQ(g.getGuidString().length(), 36u);
    }
}

TEST_F(Container, AllClassesWhenNoneAreNamed) {
    OrvRecordA children;
    // An empty OrvStringA names no classes, and the test expects every child of the unit back
    // rather than none.
    ASSERT_TRUE(OrvMan::queryContainer(OrvString("OU=Staff,DC=corp,DC=example,DC=test"),
                                       OrvStringA(), false, children)
                    .isOK());
    EXPECT_EQ(children.entries(), 4u); // two users, two groups
    unsigned users = 0;
    for (unsigned i = 0; i < children.entries(); ++i)
        users += children.index(i).getCode() == TESKAD_TYPE_USER;
    EXPECT_EQ(users, 2u);
}

TEST_F(Container, AContainerThatCannotBeBound) {
    OrvRecordA children;
    OrvStatus status =
        OrvMan::querySG(OrvString("OU=Nowhere,DC=corp,DC=example,DC=test"), children);
    // The key and value checks read the last status entry, so it must carry the message and the DN
    // that failed.
    ASSERT_TRUE(status.isError());
    EXPECT_EQ(status.index(status.entries() - 1).getKeyString(),
              OrvString("Cannot query container"));
    EXPECT_EQ(status.index(status.entries() - 1).getValueString(),
              OrvString("OU=Nowhere,DC=corp,DC=example,DC=test"));
    // A failed query must leave the output array empty.
    EXPECT_EQ(children.entries(), 0u);
}

} // namespace
