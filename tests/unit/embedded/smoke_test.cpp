/*
 * Opens the small world as administrator, finds alice in corp by sAMAccountName and checks her DN.
 */
#include "fixture.h"

namespace embedded::test {

TEST_F(Embedded, OpensTheSmallWorld) {
    auto c = admin();
    ASSERT_TRUE(c);
    auto e = find(*c, kCorp, "(sAMAccountName=alice)");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dn, "CN=Alice,OU=Tesk,DC=corp,DC=example,DC=test");
}

} // namespace embedded::test
