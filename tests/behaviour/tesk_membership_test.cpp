// The product membership question on every server: the very next answer follows each change
// of the directory, made directly, through nesting, as a primary group, by a raw modify on a
// connection of its own, by deleting a nested group and (on the real controller) by
// samba-tool; and an unchanged directory
// is answered from the cache without expanding the groups again.
#include "primary_group.h"
#include "product_tree.h"

#include "platform/dirsvc/server.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvTeskInstance.h>
#include <orvlib/lifecycle.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace behaviour {
namespace {

constexpr char kGlobal[] = "-2147483646";

class TeskMembership : public ProductTree {
protected:
    void SetUp() override {
        ProductTree::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OrvTeskInstance::ClearAllOrvTeskInstances();
        m_instance = OrvTeskInstance::GetTeskInstance(O(m_acme));
    }
    void TearDown() override {
        m_instance.reset();
        OrvTeskInstance::ClearAllOrvTeskInstances();
        ProductTree::TearDown();
    }
    void Add(std::string const& group, std::string const& member) {
        OrvStatus status = OrvMan::addSGMember(O(group), O(member));
        ASSERT_TRUE(status.isOK()) << S(status.index(0).getKeyString());
    }
    void Remove(std::string const& group, std::string const& member) {
        OrvStatus status = OrvMan::removeSGMember(O(group), O(member));
        ASSERT_TRUE(status.isOK()) << S(status.index(0).getKeyString());
    }
    // A change on a connection of its own, as another program would make it.
    void RawMember(dirsvc::ModOp op, std::string const& group, std::string const& member) {
        dirsvc::ModifyRequest change;
        change.dn = group;
        change.mods.push_back({op, "member", {member}});
        auto c = Raw();
        ASSERT_TRUE(c);
        dirsvc::Result r = c->modify(change);
        ASSERT_TRUE(r.ok()) << r.diagnostic;
    }
    // "yes", "no", or the failure.
    std::string Config(std::string const& user) {
        OrvStatus status = m_instance->IsUserMemberOfConfigSgEx(O(user), O(m_acme));
        if (status.isOK()) return "yes";
        for (unsigned i = 0; i < status.entries(); ++i)
            if (status.index(i).getCode() == ORV_ERR_NOT_CONFIG_OR_SETUP_MEMBER) return "no";
        return "failed: " + S(status.index(0).getKeyString());
    }
    bool KeepsUpdateSequence() {
        ComPtr<IADs> root;
        VARIANT usn;
        return ADsOpenObject(u"LDAP://RootDSE", nullptr, nullptr, ADS_SECURE_AUTHENTICATION,
                             root) >= 0 &&
               root->Get(u"highestCommittedUSN", usn) >= 0;
    }
    std::string User(char const* suffix) {
        return "CN=" + CreateUser(suffix, u"Member-Pass-1") + "," + m_unit;
    }
    std::shared_ptr<OrvTeskInstance> m_instance;
};

TEST_P(TeskMembership, TheNextAnswerFollowsEveryChange) {
    std::string const config = GroupDn(m_acme, SG_CONFIG);
    std::string const user = User("m");
    EXPECT_EQ(Config(user), "no");
    Add(config, user);
    EXPECT_EQ(Config(user), "yes");
    Remove(config, user);
    EXPECT_EQ(Config(user), "no");

    // Through nesting: a group of the test's unit inside the facility's Config group.
    Group("team", kGlobal);
    Add(GroupDn(m_east, SG_CONFIG), Dn("team"));
    EXPECT_EQ(Config(user), "no");
    Add(Dn("team"), user);
    EXPECT_EQ(Config(user), "yes");
    RawMember(dirsvc::ModOp::Delete, Dn("team"), user);
    EXPECT_EQ(Config(user), "no");
    RawMember(dirsvc::ModOp::Add, Dn("team"), user);
    EXPECT_EQ(Config(user), "yes");

    // As a primary group: the member link goes, the membership stays.
    int token = OrvMan::getGroupPrimaryGroupToken(O(Dn("team")));
    ASSERT_GT(token, 0);
    ASSERT_EQ(SetPrimaryGroup(user, token), S_OK);
    EXPECT_EQ(Config(user), "yes");
    Remove(GroupDn(m_east, SG_CONFIG), Dn("team"));
    EXPECT_EQ(Config(user), "no");
    Add(GroupDn(m_east, SG_CONFIG), Dn("team"));
    EXPECT_EQ(Config(user), "yes");

    // A deleted group: its members go with it, though the groups that held it do not change.
    std::string const other = User("o");
    Group("gone", kGlobal);
    Add(Dn("gone"), other);
    Add(config, Dn("gone"));
    EXPECT_EQ(Config(other), "yes");
    auto c = Raw();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->remove({Dn("gone")}).ok());
    EXPECT_EQ(Config(other), "no");
}

TEST_P(TeskMembership, ChangesByAnotherTool) {
    if (GetParam() != "samba") GTEST_SKIP() << "samba-tool runs against the real controller";
    std::string const user = User("t");
    EXPECT_EQ(Config(user), "no");
    OrvString account;
    ASSERT_TRUE(OrvMan::getSam(O(GroupDn(m_acme, SG_CONFIG)), account).isOK());
    std::string const group = S(account);
    std::string const tool = "samba-tool group addmembers '" + group + "' '" + m_tag +
                             "t' -H ldap://" + std::getenv("ORV_TEST_DC_IP") + " -U '" +
                             std::getenv("ORV_TEST_NETBIOS_DOMAIN") + "\\Administrator%" +
                             std::getenv("ORV_TEST_ADMIN_PASSWORD") +
                             "' --use-kerberos=off >/dev/null 2>&1";
    ASSERT_EQ(std::system(tool.c_str()), 0) << tool;
    EXPECT_EQ(Config(user), "yes");
}

// With the controller's update sequence, an unchanged directory is answered from the cache,
// and a change to one product group expands that group's answer alone.
TEST_P(TeskMembership, UnchangedDirectoryIsAnsweredFromTheCache) {
    if (!KeepsUpdateSequence()) GTEST_SKIP() << "the server keeps no highestCommittedUSN";
    std::string const user = User("c");
    std::string const other = User("d");
    Add(GroupDn(m_acme, SG_SETUP), user);
    EXPECT_EQ(Config(user), "yes");
    OrvTeskInstance::CacheStats before = m_instance->Stats();
    EXPECT_EQ(Config(user), "yes");
    EXPECT_EQ(Config(other), "no");
    OrvTeskInstance::CacheStats after = m_instance->Stats();
    EXPECT_EQ(after.expansions, before.expansions);

    // One write: the instance's Config group changes, and only its answer is expanded again.
    Add(GroupDn(m_acme, SG_CONFIG), other);
    EXPECT_EQ(Config(other), "yes");
    OrvTeskInstance::CacheStats changed = m_instance->Stats();
    EXPECT_EQ(changed.partialRefreshes, after.partialRefreshes + 1);
    EXPECT_EQ(changed.expansions - after.expansions, 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, TeskMembership, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
