// Writing entries to a unit's DACL in a small embedded world.
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/status_checks.h"
#include "support/world_directory.h"
#include "support/world_file.h"

#include <orvlib/OrvSec.h>
#include <orvlib/OrvSysInfo.h>

#include <memory>
#include <vector>

namespace {

constexpr char kUnit[] = "OU=East,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kTrustee[] = "CORP\\alice";

class DaclWrite : public WorldDirectoryTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load("DEBUG"));
        std::string file = EditedWorld(m_temp.Tmp(), "small.world", "", "");
        ASSERT_FALSE(file.empty());
        OpenWorld(file);
        OrvSysInfo::reloadInfo();
        m_admin = std::make_unique<OrvCredentialScope>(
            s_GroupChangesTlsIndex, OrvString(u"CORP\\Administrator"), OrvString(u"Corp-Admin-1"));
    }
    void TearDown() override {
        m_admin.reset();
        WorldDirectoryTest::TearDown();
    }
    std::unique_ptr<OrvCredentialScope> m_admin;
};

std::vector<std::int32_t> MasksOf(char const* trustee) {
    OrvSec sec;
    std::vector<std::int32_t> out;
    if (sec.load(kUnit).isError() || !sec.dacl) return out;
    for (OrvSecAce const& ace : sec.dacl->aces)
        if (ace.trustee.icompare(trustee)) out.push_back(ace.accessMask);
    return out;
}

// An entry asking for generic rights is present only when the rights it stands for are.
TEST_F(DaclWrite, GenericRightsAreComparedAsTheRightsTheyStandFor) {
    struct Case {
        char const* what;
        std::int32_t mask;
        std::size_t entries; // the trustee's after the write
    } const cases[] = {
        {"read properties", 0x10, 1},
        {"full control over it", 0x10000000, 2},
        {"full control again", 0x10000000, 2},
        {"full control spelled out", 0xF01FF, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OrvSecAce ace;
        ace.trustee = kTrustee;
        ace.accessMask = c.mask;
        ace.setFlags();
        OrvSec sec;
        ASSERT_TRUE(sec.load(kUnit).isOK());
        OrvStatus added = sec.addDaclAce(ace);
        EXPECT_TRUE(added.isOK()) << Records(added);
        EXPECT_EQ(MasksOf(kTrustee).size(), c.entries);
    }
}

} // namespace
