/*
 * Checks the naming rules of the product tree as pure functions, driven by tables of cases. It
 * covers how a distinguished name is placed at a level and which facility and instance names pass,
 * with their error codes. It also covers how group names, account names and DNs are formed from a
 * unit, how parent units and names are read back, and how service kinds map to names and flags.
 * The last tests check the range and length rules of the random helpers, and one swaps the random
 * source, restoring it before asserting.
 */
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTesk.h>

#include "platform/win/random.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The table expects 0 for a domain or an empty name, 1 for the root in any case, 2 for a facility
// and 3 for an instance. A CN directly under a facility also counts as 3, while a group CN under
// an instance and a root nested in a root give -1.
TEST(TeskNaming, LevelsFromTheNameAlone) {
    struct Case {
        char16_t const* dn;
        int level;
    } cases[] = {
        {u"DC=corp,DC=example", 0},
        {u"", 0},
        {u"OU=VELCOR_TESK,DC=corp,DC=example", 1},
        {u"OU=East,OU=Velcor_Tesk,DC=corp", 2},
        {u"OU=acme,OU=East,OU=Velcor_Tesk,DC=corp", 3},
        {u"CN=East_acme_Config,OU=acme,OU=East,OU=Velcor_Tesk,DC=corp", -1},
        {u"CN=East_Setup,OU=East,OU=Velcor_Tesk,DC=corp", 3},
        {u"OU=x,OU=Velcor_Tesk,OU=Velcor_Tesk,DC=corp", -1},
        {u"OU=Velcor_Tesk,OU=Velcor_Tesk,DC=corp", -1},
    };
    // The DN is streamed on failure so the failing row is named.
    for (auto const& c : cases)
        EXPECT_EQ(OrvTesk::evalTeskTarget(c.dn), c.level) << OrvString(c.dn);
}

// Facility names (level 2) allow up to 32 characters, and a 33-character name with a bad character
// reports the length code, not the character code. Instance names (level 3) pass here only as one
// to five letters or digits starting with a letter, and some names of that form, such as local,
// are still refused.
TEST(TeskNaming, FacilityAndInstanceNames) {
    struct Case {
        char16_t const* name;
        int level;
        int code; // 0: valid
    } cases[] = {
        {u"East", 2, 0},
        {u"", 2, 0},
        {u"abcdefghijklmnopqrstuvwxyz012345", 2, 0},    // 32 characters
        {u"abcdefghijklmnopqrstuvwxyz012345*", 2, 151}, // 33: the length is checked first
        {u"Ea#st", 2, 169},
        {u"Ea\"st", 2, 169},
        {u"a/b", 2, 169},
        {u"a", 3, 0},
        {u"acme1", 3, 0},
        {u"Z9", 3, 0},
        {u"local", 3, 115},
        {u"Sddsn", 3, 115},
        {u"1abc", 3, 115},
        {u"ab-c", 3, 115},
        {u"abcdef", 3, 115},
        {u"", 3, 115},
        {u"East", 1, 170},
    };
    for (auto const& c : cases) {
        OrvStatus st = OrvTesk::validTeskOuName(c.name, c.level);
        // Only the first record's code is compared, so a refusal may carry further records.
        EXPECT_EQ(st.isError(), c.code != 0) << OrvString(c.name);
        if (c.code) {
            EXPECT_EQ(st.index(0).getCode(), c.code) << OrvString(c.name);
        }
    }
    OrvStatus st = OrvTesk::validTeskInstanceName(u"local");
    EXPECT_EQ(st.index(0).getKeyString(), u"TESK Instance name local is invalid.");
    st = OrvTesk::validTeskFacilityName(u"a;b");
    EXPECT_EQ(st.index(0).getKeyString(), u"Facility name cannot contain the following characters: "
                                          u"# , + \" < > ; \\ / [ ] | : = ? *");
    EXPECT_EQ(st.index(0).getValueString(), u"a;b");
    st = OrvTesk::validTeskOuName(u"x", 1);
    // The doubled space before OU is part of the expected text.
    EXPECT_EQ(st.index(0).getKeyString(), u"Invalid Level for Organizational Unit for the  OU");
}

// A group name joins the unit's own name, or facility_instance for an instance, with the kind's
// suffix; an unknown kind leaves the suffix empty after the underscore. The account is the name in
// upper case, kept whole at 20 characters.
TEST(TeskNaming, GroupNamesAccountNamesAndDns) {
    struct Case {
        char16_t const* unit;
        TESKAD_SG kind;
        char16_t const* name;
        char16_t const* account; // null: 15 characters and five random digits
    } cases[] = {
        {u"OU=Velcor_Tesk,DC=corp", SG_SETUP, u"Velcor_Tesk_Setup", u"VELCOR_TESK_SETUP"},
        {u"OU=Velcor_Tesk,DC=corp", SG_CONFIG, u"Velcor_Tesk_Config", u"VELCOR_TESK_CONFIG"},
        {u"OU=acme,OU=East,OU=Velcor_Tesk,DC=corp", SG_SERVICE, u"East_acme_Service",
         u"EAST_ACME_SERVICE"},
        {u"OU=Headquarters2024,OU=Velcor_Tesk,DC=corp", SG_SETUP, u"Headquarters2024_Setup",
         nullptr},
        {u"OU=Abcdefghijklm,OU=Velcor_Tesk,DC=corp", SG_CONFIG, u"Abcdefghijklm_Config",
         u"ABCDEFGHIJKLM_CONFIG"}, // 20
        {u"OU=Velcor_Tesk,DC=corp", static_cast<TESKAD_SG>(7), u"Velcor_Tesk_", u"VELCOR_TESK_"},
    };
    for (auto const& c : cases) {
        OrvString name, account;
        EXPECT_TRUE(OrvTesk::formSGname(c.unit, c.kind, name, account).isOK());
        EXPECT_EQ(name, c.name);
        if (c.account) {
            EXPECT_EQ(account, c.account);
        } else {
            // Headquarters2024_Setup has 22 characters, so the account keeps its first 15 in upper
            // case, HEADQUARTERS202, and appends five digits.
            ASSERT_EQ(account.length(), 20u);
            EXPECT_TRUE(account.isPrefix(u"HEADQUARTERS202"));
            for (unsigned i = 15; i < 20; ++i)
                EXPECT_TRUE(account[i] >= u'0' && account[i] <= u'9');
        }
    }
    // The outputs start non-empty to show that a refused call clears them.
    OrvString name(u"junk"), account(u"junk"), dn(u"junk");
    OrvStatus st = OrvTesk::formSGname(u"DC=corp", SG_SETUP, name, account);
    EXPECT_EQ(st.index(0).getCode(), 122);
    EXPECT_EQ(name, u"");
    EXPECT_EQ(account, u"");
    EXPECT_TRUE(OrvTesk::formSecurityGroupDN(u"DC=corp", SG_SETUP, dn).isError());
    EXPECT_EQ(dn, u"");
    ASSERT_TRUE(
        OrvTesk::formSecurityGroupDN(u"OU=a#b,OU=Velcor_Tesk,DC=corp", SG_SETUP, dn).isOK());
    // Only the CN escapes the hash; the unit part keeps the spelling it was given.
    EXPECT_EQ(dn, u"CN=a\\#b_Setup,OU=a#b,OU=Velcor_Tesk,DC=corp");
}

TEST(TeskNaming, TreeNavigation) {
    OrvString inst(u"OU=acme,OU=East,OU=Velcor_Tesk,DC=corp,DC=example");
    EXPECT_EQ(OrvTesk::getFacilityOU(inst), u"OU=East,OU=Velcor_Tesk,DC=corp,DC=example");
    EXPECT_EQ(OrvTesk::getRootOU(inst), u"OU=Velcor_Tesk,DC=corp,DC=example");
    EXPECT_EQ(OrvTesk::getRootOU(u"OU=a,DC=b"), u"");
    EXPECT_EQ(OrvTesk::getFacilityOU(u"DC=b"), u"");
    std::u16string group = u"CN=East_acme_Config," + std::u16string(inst.view());
    EXPECT_EQ(OrvTesk::getFacilityName(group.c_str()), u"East");
    // The second component's value is returned even when no root is in the path.
    EXPECT_EQ(OrvTesk::getFacilityName(u"OU=x,OU=y,DC=corp"), u"y");
    EXPECT_EQ(OrvTesk::getFacilityName(u""), u"");
}

TEST(TeskGroupMap, CodesSetTheMembershipFlags) {
    // The map is cleared first, so no name counts as a product group and no membership flag may be
    // set.
    OrvTesk::ClearTESKGroupNameMap();
    EXPECT_EQ(OrvTesk::isGroupTeskGroup(u"CN=x,DC=corp"), 0);
    OrvRecordB user;
    OrvString group(u"CN=nope,DC=corp");
    OrvTesk::setSecurityGroups(&user, group, u"");
    EXPECT_FALSE(user.inConfig() || user.inSetup() || user.inConfigNested() ||
                 user.inSetupNested());
}

TEST(TeskServices, NamesAndFlags) {
    OrvString inst(u"OU=acme,OU=East,OU=Velcor_Tesk,DC=corp");
    EXPECT_EQ(OrvTesk::getServiceName(inst, SVC_LOGGERA), u"Velcor TESK acme LoggerA");
    // SVC_NONE still fills the "<map> <instance> <map>" pattern that the logger kinds get; Tomcat
    // and Sync have fixed names.
    EXPECT_EQ(OrvTesk::getServiceName(inst, SVC_NONE), u"none acme none");
    EXPECT_EQ(OrvTesk::getServiceName(inst, SVC_TOMCAT), u"Tomcat5");
    EXPECT_EQ(OrvTesk::getServiceName(inst, SVC_SYNC), u"qornSync");
    EXPECT_EQ(OrvTesk::getServiceMapOrvName(SVC_DISTRIBUTOR), u"Distrib");
    EXPECT_EQ(OrvTesk::isServiceLogon(SVC_NONE), 0);
    EXPECT_EQ(OrvTesk::isServiceLogon(SVC_RECSTAT), 1);
    EXPECT_EQ(OrvTesk::isServiceStartup(SVC_TOMCAT), 1);
    EXPECT_EQ(OrvTesk::isServiceStartup(SVC_LOGGERB), 0);
}

TEST(RandomDigits, RangeAndLength) {
    // The range is half-open, so an empty range yields 0.
    EXPECT_EQ(OrvMan::randomDigits(7, 7), 0);
    EXPECT_EQ(OrvMan::stringRandomNumber(0), u"");
    for (int i = 0; i < 200; ++i) {
        int v = OrvMan::randomDigits(10, 13);
        EXPECT_TRUE(v >= 10 && v < 13) << v;
        OrvString s = OrvMan::stringRandomNumber(5);
        ASSERT_EQ(s.length(), 5u);
        EXPECT_TRUE(s.isAlphaNum());
    }
    EXPECT_EQ(OrvMan::stringRandomNumber(9).length(), 9u);
}

// Long strings are random in every digit, not zeros in front of nine random ones.
TEST(RandomDigits, EveryDigitOfALongStringIsDrawn) {
    std::set<char16_t> leading;
    for (int i = 0; i < 100; ++i) {
        OrvString s = OrvMan::stringRandomNumber(16);
        ASSERT_EQ(s.length(), 16u);
        EXPECT_TRUE(s.isAlphaNum());
        leading.insert(s.view()[0]);
    }
    // If the leading digits were padding zeros, the set would hold a single value.
    EXPECT_GT(leading.size(), 1u);
}

// Values past the largest multiple of the range below 2^32 are drawn again, not folded in.
TEST(RandomDigits, RejectsTheValuesThatWouldBiasTheRange) {
    // The first two draws, 0xFFFFFFFF and 0xC0000000 (exactly 3 * 2^30), are at or past the limit
    // and are drawn again; the third, 5, is kept.
    std::vector<std::uint32_t> draws = {0xFFFFFFFFu, 0xC0000000u, 5u};
    size_t next = 0;
    SetRandomSourceForTesting([&](void* out, std::size_t size) {
        ASSERT_EQ(size, sizeof(std::uint32_t));
        // Each draw asks for exactly four bytes, and the index wraps so extra draws repeat the
        // list.
        std::memcpy(out, &draws[next++ % draws.size()], size);
    });
    // a range of 3 * 2^30: only values below 3 * 2^30 are kept
    int const low = -1610612736, high = 1610612736;
    int v = OrvMan::randomDigits(low, high);
    // The default source is restored before the expectations, so a failing check cannot leave the
    // stub in place.
    SetRandomSourceForTesting(nullptr);
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(v, low + 5);
}

} // namespace
