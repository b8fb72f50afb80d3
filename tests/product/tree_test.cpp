// Building the product tree on a small embedded world: where units may go, the entries a
// Setup group gets, the mode of the domain, and the older groups an instance takes over.
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/status_checks.h"
#include "support/world_directory.h"
#include "support/world_file.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvSec.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvTesk.h>

#include <memory>
#include <set>
#include <string>

namespace {

// The domain's own DN. It is one of the parents refused a second root. It is also where the test
// checks that no root unit was made directly under the domain.
constexpr char kCorp[] = "DC=corp,DC=example,DC=test";
constexpr char kTesk[] = "OU=Tesk,DC=corp,DC=example,DC=test";
// The world's process identity may write below OU=Tesk, an ordinary unit: level 0 as well.
constexpr char kRoot[] = "OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
// Facility and instance units that Build creates below kRoot. kAcme sits at the instance level, so
// adding any unit under it must fail.
constexpr char kEast[] = "OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kAcme[] = "OU=acme,OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
// Users placed in the SQLUser and KPScript groups of OlderGroupsOfAnInstance. Only the SQLUser
// group's member may reach the instance's Config group.
constexpr char kAlice[] = "CN=Alice,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kBob[] = "CN=Bob,OU=Tesk,DC=corp,DC=example,DC=test";

// True when objectType reports any type other than TESKAD_TYPE_NONE. The lookup's status is not
// checked, so a failed lookup that leaves type untouched also reads as absent.
bool Exists(std::string const& dn) {
    TESKAD_TYPE type = TESKAD_TYPE_NONE;
    OrvMan::objectType(OrvString(dn.c_str()), type);
    return type != TESKAD_TYPE_NONE;
}

// Returns the member DNs as a set, so comparisons ignore order and duplicates. A failed lookup is
// only a non-fatal failure, and the group DN is streamed into its message.
std::set<std::string> Members(std::string const& groupDn) {
    OrvRecordA out;
    EXPECT_TRUE(OrvMan::getSGMembers(groupDn.c_str(), TESKAD_TYPE_ANY, out).isOK()) << groupDn;
    std::set<std::string> dns;
    for (unsigned i = 0; i < out.entries(); ++i)
        dns.insert(static_cast<char const*>(out.index(i).getValueString()));
    return dns;
}

// Fixture for building the tree in an opened world. SetUp opens it in native mode. TearDown
// releases the administrator scope before the base class's TearDown runs, so the scope is gone
// before the world is torn down.
class TeskTree : public WorldDirectoryTest {
protected:
    // Loads at DEBUG and edits the small world's domain line, appending " mixed" when asked. It
    // then opens the world and calls reloadInfo, so the system information is read after the
    // edited world is open.
    void Open(bool mixed) {
        ASSERT_TRUE(Load("DEBUG"));
        std::string const corp =
            "domain corp.example.test CORP S-1-5-21-100-200-300 admin-password=Corp-Admin-1";
        std::string file =
            EditedWorld(m_temp.Tmp(), "small.world", corp, mixed ? corp + " mixed" : corp);
        // An empty name means the world file could not be written.
        ASSERT_FALSE(file.empty());
        OpenWorld(file);
        OrvSysInfo::reloadInfo();
        // The world's process identity administers nothing: build as the domain's
        // administrator, as a setup program's caller would.
        m_admin = std::make_unique<OrvCredentialScope>(
            s_GroupChangesTlsIndex, OrvString(u"CORP\\Administrator"), OrvString(u"Corp-Admin-1"));
    }
    void SetUp() override { Open(false); }
    void TearDown() override {
        m_admin.reset();
        WorldDirectoryTest::TearDown();
    }
    // Administrator scope registered under s_GroupChangesTlsIndex. Each Open replaces it and
    // TearDown drops it.
    std::unique_ptr<OrvCredentialScope> m_admin;
    // The root under the domain, facility East and its instance acme.
    void Build() {
        // Order matters: each parent is the unit the step before made. An empty name under kTesk
        // makes kRoot, then East goes under it, then acme under East. A failed ASSERT returns only
        // from Build, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        for (auto [parent, name] : {std::pair{kTesk, ""}, {kRoot, "East"}, {kEast, "acme"}}) {
            OrvStatus made = OrvTesk::addTeskOU(parent, name);
            ASSERT_TRUE(made.isOK()) << parent << " " << name << "\n" << Records(made);
        }
    }
};

// The fixture's native-mode world is torn down and reopened as mixed. The root request must then
// fail with ORV_ERR_DOMAIN_NOT_NATIVE and leave no root behind.
TEST_F(TeskTree, RootRefusedInAMixedModeDomainBeforeAnythingIsMade) {
    TearDown();
    Open(true);
    OrvStatus status = OrvTesk::addTeskOU(kTesk, "");
    ASSERT_TRUE(HasCode(status, ORV_ERR_DOMAIN_NOT_NATIVE)) << Records(status);
    // The refusal's last record carries the domain's DNS name as its value.
    EXPECT_EQ(status.index(status.entries() - 1).getValueString(), OrvString("corp.example.test"));
    EXPECT_FALSE(Exists(kRoot));
}

// The Setup group under the new root must contain the name OrvSysInfo reports for the current
// user, the identity that built it.
TEST_F(TeskTree, RootUnderTheDomainOnceWithItsBuilderInSetup) {
    ASSERT_NO_FATAL_FAILURE(Build());
    EXPECT_TRUE(Members("CN=Velcor_Tesk_Setup," + std::string(kRoot))
                    .count(static_cast<char const*>(OrvSysInfo::getUserName().getValueString())));
    // Any container of the same domain is refused a second root, naming the first.
    for (char const* parent : {kCorp, kTesk}) {
        OrvStatus again = OrvTesk::addTeskOU(parent, "");
        ASSERT_TRUE(HasCode(again, ORV_ERR_ROOT_OU_EXISTS)) << parent;
        EXPECT_EQ(again.index(again.entries() - 1).getValueString(), OrvString(kRoot));
    }
    // The refusal under kCorp must not have created a root directly under the domain.
    EXPECT_FALSE(Exists("OU=Velcor_Tesk," + std::string(kCorp)));
}

// Each case names an error code, or 0 for a quiet success. In every case the DN that formDN builds
// from the parent and name must not exist afterwards.
TEST_F(TeskTree, UnitsOnlyWhereTheTreeHasRoomForThem) {
    ASSERT_NO_FATAL_FAILURE(Build());
    // 33 characters is already rejected as too long for a facility name.
    std::string const longName(33, 'f');
    struct Case {
        std::string parent, name;
        int code; // 0: nothing made, no error
    } const cases[] = {
        {kAcme, "x", ORV_ERR_INSTANCE_UNDER_INSTANCE},
        {"CN=East_acme_Config," + std::string(kAcme), "x", 0},
        {kRoot, longName, ORV_ERR_FACILITY_NAME_TOO_LONG},
        {kRoot, "Bad,Name", ORV_ERR_FACILITY_NAME_CHARACTERS},
        {kEast, "abcdef", ORV_ERR_INSTANCE_NAME_INVALID},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.parent + " / " + c.name);
        OrvStatus status = OrvTesk::addTeskOU(c.parent.c_str(), c.name.c_str());
        if (c.code) {
            EXPECT_TRUE(HasCode(status, c.code));
        } else {
            EXPECT_TRUE(status.isOK());
        }
        OrvString dn;
        dn.formDN(c.parent.c_str(), u"OU", c.name.c_str());
        EXPECT_FALSE(Exists(static_cast<char const*>(dn)));
    }
}

// Both failing calls must leave aces exactly as given, one entry, neither cleared nor appended to.
// A Setup generation into an emptied array must then yield the seven entries of want, in order.
TEST_F(TeskTree, SetupEntriesAsTabledAndOnlyForSetup) {
    OrvSecAceA aces;
    OrvSecAce kept;
    kept.trustee = "CORP\\someone";
    aces.insert(kept);
    EXPECT_TRUE(HasCode(OrvTesk::genTeskSecACEs(SG_CONFIG, "CORP\\EAST_CONFIG", aces),
                        ORV_ERR_ACE_SG_TYPE_INVALID));
    EXPECT_TRUE(HasCode(OrvTesk::genTeskSecACEs(SG_SETUP, "", aces), ORV_ERR_ACE_TRUSTEE_MISSING));
    EXPECT_EQ(aces.entries(), 1u);

    aces.clear();
    ASSERT_TRUE(OrvTesk::genTeskSecACEs(SG_SETUP, "CORP\\EAST_SETUP", aces).isOK());
    // Compared case-insensitively against each entry's object and inherited-object type; an empty
    // string in want stands for no type.
    char16_t const* const group = u"{bf967a9c-0de6-11d0-a285-00aa003049e2}";
    char16_t const* const unit = u"{bf967aa5-0de6-11d0-a285-00aa003049e2}";
    char16_t const* const user = u"{bf967aba-0de6-11d0-a285-00aa003049e2}";
    char16_t const* const member = u"{bf9679c0-0de6-11d0-a285-00aa003049e2}";
    struct Want {
        std::int32_t mask, aceFlags, flags;
        char16_t const* objectType;
        char16_t const* inheritedType;
    } const want[] = {
        {0x40, 0xA, 0, u"", u""},  {0x40000, 0xA, 0, u"", u""},   {0x3, 0x2, 1, unit, u""},
        {0x1, 0xA, 1, group, u""}, {0x30, 0xA, 3, member, group}, {0xF01FF, 0x2, 1, user, u""},
        {0x3, 0x2, 1, user, u""},
    };
    // Asserted so the loop below never indexes want past its seven rows.
    ASSERT_EQ(aces.entries(), 7u);
    for (unsigned i = 0; i < 7; ++i) {
        // Traced as i + 1 so failures are numbered from one.
        SCOPED_TRACE(i + 1);
        OrvSecAce const& a = aces.index(i);
        EXPECT_EQ(a.aceType, 5);
        EXPECT_EQ(a.trustee, OrvString("CORP\\EAST_SETUP"));
        EXPECT_EQ(a.accessMask, want[i].mask);
        EXPECT_EQ(a.aceFlags, want[i].aceFlags);
        EXPECT_EQ(a.flags, want[i].flags);
        EXPECT_TRUE(a.objectTypeGuid.icompare(want[i].objectType));
        EXPECT_TRUE(a.inheritedObjectTypeGuid.icompare(want[i].inheritedType));
    }
}

// Writing the entries again adds no copies: a unit keeps exactly seven of its Setup group.
TEST_F(TeskTree, EntriesWrittenOnceHoweverOftenTheyAreAdded) {
    ASSERT_NO_FATAL_FAILURE(Build());
    // Loads kAcme's security and counts DACL entries whose trustee matches the instance's Setup
    // group case-insensitively. It returns zero when there is no DACL.
    auto count = [] {
        OrvSec sec;
        EXPECT_TRUE(sec.load(kAcme).isOK());
        unsigned n = 0;
        if (!sec.dacl) return n;
        for (OrvSecAce const& ace : sec.dacl->aces)
            if (ace.trustee.icompare("CORP\\EAST_ACME_SETUP")) ++n;
        return n;
    };
    // Build has already written the seven entries once.
    EXPECT_EQ(count(), 7u);
    EXPECT_TRUE(OrvTesk::addTeskSec(kAcme, SG_SETUP).isOK());
    EXPECT_TRUE(OrvTesk::addTeskSec(kAcme, SG_SETUP).isOK());
    EXPECT_EQ(count(), 7u);
    EXPECT_TRUE(HasCode(OrvTesk::addTeskSec(kAcme, SG_CONFIG), ORV_ERR_ACE_SG_TYPE_INVALID));
}

// For each instance: create it, then optionally create global groups "<instance>SQLUser" with
// kAlice and "<instance>KPScript" with kBob under OU=Tesk, then migrate. The migrated flag is
// expected true whenever either older group exists.
TEST_F(TeskTree, OlderGroupsOfAnInstance) {
    ASSERT_NO_FATAL_FAILURE(Build());
    struct Case {
        char const* instance;
        bool sqlUser, kpScript, migrated;
    } const cases[] = {
        {"a1", false, false, false},
        {"a2", false, true, true},
        {"a3", true, false, true},
        {"a4", true, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.instance);
        ASSERT_TRUE(OrvTesk::addTeskOU(kEast, c.instance).isOK());
        std::string instance = std::string("OU=") + c.instance + "," + kEast;
        // For a2 this is
        // "CN=East_a2_Config,OU=a2,OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test".
        std::string config = "CN=East_" + std::string(c.instance) + "_Config," + instance;
        for (auto [present, suffix] : {std::pair{c.sqlUser, "SQLUser"}, {c.kpScript, "KPScript"}}) {
            if (!present) continue;
            // For instance a3 and suffix "SQLUser" this gives "a3SQLUser".
            std::string name = c.instance + std::string(suffix);
            ASSERT_TRUE(
                OrvMan::addSG(kTesk, name.c_str(), "", name.c_str(), TESKAD_TYPE_GROUP_GLOBAL)
                    .isOK());
            // suffix is compared through std::string; comparing two char pointers would compare
            // addresses rather than text.
            ASSERT_TRUE(OrvMan::addSGMember(("CN=" + name + "," + kTesk).c_str(),
                                            suffix == std::string("SQLUser") ? kAlice : kBob)
                            .isOK());
        }
        std::set<std::string> before = Members(config);
        // Starts opposite to the expectation, so the check below fails unless migrateGroups writes
        // the flag.
        bool migrated = !c.migrated;
        OrvStatus status = OrvTesk::migrateGroups(instance.c_str(), migrated);
        EXPECT_TRUE(status.isOK()) << Records(status);
        EXPECT_EQ(migrated, c.migrated);
        std::set<std::string> after = Members(config);
        // Only the SQLUser member is added to the expected set, and insert ignores it if it is
        // already present.
        if (c.sqlUser) before.insert(kAlice);
        EXPECT_EQ(after, before);
        EXPECT_EQ(after.count(kBob), 0u) << "a KPScript member was copied";
    }
}

} // namespace
