// The product group map filled for an instance, with the domain's Domain Admins group; the
// environment self-test.
#include "fixture.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

namespace behaviour {
namespace {

TEST_P(OnServer, GroupMapHoldsTheInstanceChainAndDomainAdmins) {
    // The map persists across calls, so it is cleared before it is filled here and cleared again
    // before the second fill; otherwise earlier entries could still answer.
    OrvTesk::ClearTESKGroupNameMap();
    // Builds the chain of units (root, facility, instance), each inside the one before. Filling
    // the map for the instance enters groups from all three levels.
    std::string const root = "OU=Velcor_Tesk," + m_server.baseDn;
    std::string const facility = "OU=East," + root;
    std::string const instance = "OU=acme," + facility;
    ASSERT_TRUE(OrvTesk::setupTeskGroupMap(OrvString(instance.c_str())).isOK());

    // Each group DN is paired with the code the map must give it. Domain Admins is looked up in
    // lowercase and is still found; the Service group, which is not in the map, gives 0.
    struct Entry {
        std::string dn;
        int code;
    } const entries[] = {
        {"CN=East_acme_Config," + instance, 1},
        {"CN=East_acme_Setup," + instance, 2},
        {"CN=East_Config," + facility, 4},
        {"CN=East_Setup," + facility, 5},
        {"CN=Velcor_Tesk_Config," + root, 6},
        {"CN=Velcor_Tesk_Setup," + root, 7},
        {"cn=domain admins,cn=users," + m_server.baseDn, 8},
        {"CN=East_acme_Service," + instance, 0},
    };
    for (Entry const& e : entries)
        EXPECT_EQ(OrvTesk::isGroupTeskGroup(OrvString(e.dn.c_str())), e.code) << e.dn;

    // Domain Admins sets no membership flag.
    OrvRecordB user;
    OrvString admins(("CN=Domain Admins,CN=Users," + m_server.baseDn).c_str());
    OrvTesk::setSecurityGroups(&user, admins, OrvString());
    EXPECT_FALSE(user.inConfig() || user.inSetup() || user.inConfigNested() ||
                 user.inSetupNested());

    // A DN outside the tree enters nothing.
    OrvTesk::ClearTESKGroupNameMap();
    // The test's own unit lies outside the Velcor_Tesk tree, so the fill must fail, and Domain
    // Admins must stay unmapped.
    OrvStatus bad = OrvTesk::setupTeskGroupMap(OrvString(m_unit.c_str()));
    ASSERT_TRUE(bad.isError());
    EXPECT_EQ(bad.index(0).getCode(), 122);
    EXPECT_EQ(OrvTesk::isGroupTeskGroup(admins), 0);
}

TEST_P(OnServer, EnvironmentSelfTestPasses) {
    OrvStatus status = OrvMan::testEnvironment();
    EXPECT_TRUE(status.isOK()) << (status.entries()
                                       ? static_cast<char const*>(status.index(0).getKeyString())
                                       : "");
}

} // namespace
} // namespace behaviour
