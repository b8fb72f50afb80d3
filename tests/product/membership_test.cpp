// The product membership question on a small embedded world: the local groups, the groups
// of the tree, that every answer follows the directory's latest state, and that failures are
// never answered "not a member".
#include "directory/product_instance.h"
#include "platform/ads/netlocal.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/small_world.h"
#include "support/status_checks.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/OrvTeskInstance.h>
#include <orvlib/lifecycle.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kTesk[] = "OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kRoot[] = "OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kEast[] = "OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kAcme[] = "OU=acme,OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kAlice[] = "CN=Alice,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kBob[] = "CN=Bob,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kStaff[] = "CN=Staff,OU=Tesk,DC=corp,DC=example,DC=test";

std::string Group(char const* unit, TESKAD_SG kind) {
    OrvString dn;
    EXPECT_TRUE(OrvTesk::formSecurityGroupDN(OrvString(unit), kind, dn).isOK());
    return static_cast<char const*>(dn);
}

bool HasCodeOf(OrvStatus const& status, int code) {
    for (unsigned i = 0; i < status.entries(); ++i)
        if (status.index(i).getCode() == code) return true;
    return false;
}

class TeskMembership : public SmallWorldTest {
protected:
    void SetUp() override {
        SmallWorldTest::SetUp();
        if (HasFatalFailure()) return;
        for (auto [parent, name] : {std::pair{kTesk, ""}, {kRoot, "East"}, {kEast, "acme"}}) {
            OrvStatus made = OrvTesk::addTeskOU(parent, name);
            ASSERT_TRUE(made.isOK()) << parent << " " << name << "\n" << Records(made);
        }
    }
    void TearDown() override {
        OrvTeskInstance::ClearAllOrvTeskInstances();
        SmallWorldTest::TearDown();
    }
    void Add(std::string const& group, char const* member) {
        ASSERT_TRUE(OrvMan::addSGMember(OrvString(group.c_str()), OrvString(member)).isOK());
    }
    void Remove(std::string const& group, char const* member) {
        ASSERT_TRUE(OrvMan::removeSGMember(OrvString(group.c_str()), OrvString(member)).isOK());
    }
    // "config", "setup" or "" as isTeskSGMember answers for the instance.
    std::string Rights(char const* user) {
        std::string rights;
        for (auto [kind, name] : {std::pair{SG_CONFIG, "config"}, {SG_SETUP, "setup"}}) {
            bool member = false;
            OrvStatus status =
                OrvTesk::isTeskSGMember(OrvString(user), OrvString(kAcme), kind, member);
            EXPECT_EQ(member, status.isOK()) << Records(status);
            if (!member) {
                EXPECT_TRUE(HasCodeOf(status, ORV_ERR_NOT_CONFIG_OR_SETUP_MEMBER))
                    << Records(status);
            }
            if (member) rights += rights.empty() ? name : std::string(" ") + name;
        }
        return rights;
    }
};

// Each product group grants what its level and kind give; a root Setup member may configure
// and set up every instance.
TEST_F(TeskMembership, EachProductGroupGrantsItsRights) {
    struct Case {
        char const* unit;
        TESKAD_SG kind;
        char const* rights;
    } const cases[] = {
        {kAcme, SG_CONFIG, "config"}, {kAcme, SG_SETUP, "config setup"},
        {kEast, SG_CONFIG, "config"}, {kEast, SG_SETUP, "config setup"},
        {kRoot, SG_CONFIG, "config"}, {kRoot, SG_SETUP, "config setup"},
    };
    EXPECT_EQ(Rights(kAlice), "");
    for (Case const& c : cases) {
        std::string group = Group(c.unit, c.kind);
        Add(group, kAlice);
        EXPECT_EQ(Rights(kAlice), c.rights) << group;
        Remove(group, kAlice);
        EXPECT_EQ(Rights(kAlice), "") << group;
    }
}

TEST_F(TeskMembership, ServiceKindAnswersFalseWithoutError) {
    Add(Group(kRoot, SG_SETUP), kAlice);
    bool member = true;
    OrvStatus status =
        OrvTesk::isTeskSGMember(OrvString(kAlice), OrvString(kAcme), SG_SERVICE, member);
    EXPECT_FALSE(member);
    EXPECT_TRUE(status.isOK()) << Records(status);
}

// Changes through nesting reach the very next answer, as do changes made by another path
// than this library's group operations (here the directory's own modify).
TEST_F(TeskMembership, NestedChangesReachTheNextAnswer) {
    Add(Group(kEast, SG_CONFIG), kStaff);
    EXPECT_EQ(Rights(kAlice), "config");
    EXPECT_EQ(Rights(kBob), "");
    Add(kStaff, kBob);
    EXPECT_EQ(Rights(kBob), "config");
    Remove(kStaff, kAlice);
    EXPECT_EQ(Rights(kAlice), "");
    Remove(Group(kEast, SG_CONFIG), kStaff);
    EXPECT_EQ(Rights(kBob), "");
}

TEST_F(TeskMembership, LocalGroupsGrantWithoutTheProductGroups) {
    OrvString admins;
    ASSERT_TRUE(OrvMan::getLocalAdministratorsGroupName(admins).isOK());
    ASSERT_TRUE(OrvMan::addLocalMember(admins, OrvString("CORP/bob")).isOK());
    EXPECT_EQ(Rights(kBob), "setup");
    EXPECT_TRUE(OrvTeskInstance::IsUserMemberOfLocalAdminGroup(OrvString(kBob)));

    char16_t name[] = u"LumoConfig";
    LOCALGROUP_INFO_0 info;
    info.lgrpi0_name = name;
    ASSERT_EQ(NetLocalGroupAdd(nullptr, 0, reinterpret_cast<BYTE*>(&info), nullptr), 0u);
    ASSERT_TRUE(OrvMan::addLocalMember(OrvString("LumoConfig"), OrvString("CORP/alice")).isOK());
    EXPECT_EQ(Rights(kAlice), "config");
    EXPECT_TRUE(OrvTeskInstance::GetTeskInstance(OrvString(kAcme))
                    ->IsUserMemberOfConfigSgNoAuthentication(OrvString(kAlice), OrvString(kAcme))
                    .isOK());
}

TEST_F(TeskMembership, MissingCacheSettingIsWrittenAsTheDefault) {
    OrvTeskInstance::GetTeskInstance(OrvString(kAcme));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "Software\\Velcor Systems, Inc.\\TESK\\SystemSettings", 0, KEY_READ,
                            &key),
              0);
    DWORD value = 0, type = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "Orvlib_AD_Cache_Block_Size", nullptr, &type,
                               reinterpret_cast<BYTE*>(&value), &size),
              0);
    RegCloseKey(key);
    EXPECT_EQ(value, 0x20040777u);
    EXPECT_EQ(OrvTeskInstance::GetTeskInstance(OrvString(kAcme))->Mask(), 0x20040777u);
}

// An expansion that cannot read its group answers with an error, never "not a member".
TEST_F(TeskMembership, FailedExpansionIsAnErrorNotAnAnswer) {
    Add(Group(kAcme, SG_CONFIG), kAlice);
    m_faulty->failReadsOf("member;range=0-511", 1000, 52 /* unavailable */);
    auto instance = OrvTeskInstance::GetTeskInstance(OrvString(kAcme));
    OrvStatus status = instance->IsUserMemberOfConfigSgEx(OrvString(kAlice), OrvString(kAcme));
    EXPECT_TRUE(status.isError());
    EXPECT_FALSE(HasCodeOf(status, ORV_ERR_NOT_CONFIG_OR_SETUP_MEMBER)) << Records(status);
}

// The password of an authenticated question is not kept on the instance, and the user the
// instance binds as is kept as given.
TEST_F(TeskMembership, QuestionPasswordIsNotKept) {
    Add(Group(kAcme, SG_SETUP), kAlice);
    auto instance = OrvTeskInstance::GetTeskInstance(OrvString(kAcme));
    bool config = false, setup = false;
    OrvStatus status = instance->IsUserMemberOfConfigSg(
        OrvString("CORP\\alice"), OrvString("Alice-Pass-1"), OrvString(kAcme), config, setup);
    EXPECT_TRUE(status.isOK()) << Records(status);
    EXPECT_TRUE(config && setup);
    EXPECT_EQ(instance->getPassword().length(), 0u);
    EXPECT_EQ(instance->getUser().length(), 0u);
    status = instance->IsUserMemberOfConfigSg(OrvString("CORP\\alice"), OrvString("wrong"),
                                              OrvString(kAcme), config, setup);
    EXPECT_TRUE(HasCodeOf(status, ORV_ERR_AUTHENTICATION)) << Records(status);
    instance->setCredentials(OrvString("svc-tesk-01"), OrvString("x"));
    EXPECT_STREQ(static_cast<char const*>(instance->getUser()), "svc-tesk-01");
}

// Group changes of this library act for the default instance, which the product layer hands
// down; the user cache hands out copies.
TEST_F(TeskMembership, DefaultInstanceAndCopiesOfCachedUsers) {
    EXPECT_EQ(ProductInstance().current ? ProductInstance().current() : nullptr, nullptr);
    OrvMan::InitTeskInstance(OrvString(kAcme));
    auto instance = OrvTeskInstance::DefaultInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ProductInstance().current().get(), instance.get());
    Add(Group(kAcme, SG_CONFIG), kAlice);
    OrvRecordB record;
    OrvString dn;
    ASSERT_TRUE(OrvMan::getUserMemberInfo(OrvString(kAlice), dn, record).isOK());
    EXPECT_TRUE(record.inConfig());
    EXPECT_FALSE(record.inSetup());
    OrvStatus status;
    OrvUser user = OrvUser::GetUser(OrvString(kAlice), record.getGuidString(), status);
    EXPECT_TRUE(status.isOK()) << Records(status);
    EXPECT_TRUE(user.inConfig());
    user.inSetup(true); // a copy: the cache is not changed through it
    OrvUser again;
    ASSERT_TRUE(instance->GetUser(record.getGuidString(), again));
    EXPECT_FALSE(again.inSetup());
}

// Sixteen threads ask while the cache is refreshed, emptied and the instances cleared under
// them: every answer is right and nothing is freed under a question.
TEST_F(TeskMembership, SixteenThreadsWithRefreshesInBetween) {
    Add(Group(kRoot, SG_SETUP), kAlice);
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < 16; ++t)
        askers.emplace_back([&, t] {
            // A string is not shared between threads: even its narrow form is made on a read.
            OrvString const acme(kAcme);
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int i = 0; i < 8; ++i) {
                auto instance = OrvTeskInstance::GetTeskInstance(acme);
                bool alice = t % 2 == 0;
                OrvStatus status =
                    instance->IsUserMemberOfSetupSgEx(OrvString(alice ? kAlice : kBob), acme);
                if (status.isOK() != alice) ++wrong;
            }
            CoUninitialize();
        });
    std::thread upkeep([&] {
        OrvString const acme(kAcme);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (int i = 0; i < 4 && !stop; ++i) {
            auto instance = OrvTeskInstance::GetTeskInstance(acme);
            instance->RefreshUserCache(0x77);
            instance->ClearUserInfoCache();
            ClearAdObjectCache();
        }
        CoUninitialize();
    });
    for (auto& a : askers)
        a.join();
    stop = true;
    upkeep.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
