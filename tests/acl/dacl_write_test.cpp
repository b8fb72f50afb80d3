// Writing entries to a unit's DACL in a small embedded world.
#include "support/small_world.h"
#include "support/status_checks.h"

#include <orvlib/OrvSec.h>

#include <vector>

namespace {

constexpr char kUnit[] = "OU=East,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kTrustee[] = "CORP\\alice";

class DaclWrite : public SmallWorldTest {};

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
