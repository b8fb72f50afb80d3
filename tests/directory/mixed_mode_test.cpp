// A mixed-mode domain: the world opens (its forest-wide groups are global there), the domain
// reports mixed, and a universal security group is refused with 132 before anything is made.
#include "support/status_checks.h"
#include "support/world_directory.h"
#include "support/world_file.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvSysInfo.h>

namespace {

constexpr char kTesk[] = "OU=Tesk,DC=corp,DC=example,DC=test";

class DomainMode : public WorldDirectoryTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load("DEBUG"));
        std::string const corp =
            "domain corp.example.test CORP S-1-5-21-100-200-300 admin-password=Corp-Admin-1";
        std::string file =
            EditedWorld(m_temp.Tmp(), "small.world", corp, GetParam() ? corp + " mixed" : corp);
        ASSERT_FALSE(file.empty());
        OpenWorld(file);
        // Loading the library read the system information before this world was in place.
        OrvSysInfo::reloadInfo();
    }
};

TEST_P(DomainMode, UniversalGroupRefusedOnlyInMixedMode) {
    bool const mixed = GetParam();
    bool reported = !mixed;
    OrvStatus mode = OrvMan::getDomainMode("corp.example.test", reported, nullptr);
    ASSERT_FALSE(mode.isError());
    EXPECT_EQ(reported, mixed);
    EXPECT_EQ(OrvSysInfo::isNativeMode(), !mixed);

    OrvStatus status = OrvMan::addSG(kTesk, "Everyone East", "", "", TESKAD_TYPE_GROUP_UNIV);
    EXPECT_EQ(HasCode(status, ORV_ERR_UNIVERSAL_GROUP_MIXED_MODE), mixed);
    if (mixed) {
        EXPECT_TRUE(status.isError());
        OrvString dn;
        EXPECT_TRUE(OrvMan::getDN("Everyone East", "corp.example.test", dn).isError());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DomainMode, ::testing::Bool(),
                         [](auto const& p) { return p.param ? "mixed" : "native"; });

} // namespace
