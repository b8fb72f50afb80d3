/*
 * Tests that opening an embedded directory builds its world from a fixture: the demo world with
 * its forests, trust and cross-forest logins, a demo password taken from the options, and world
 * files that fail to load. Each test opens through OpenEmbeddedDirectory with EmbeddedOptions; an
 * empty path gives a store with no file. The broken-fixture test reuses one store path and reopens
 * it with a good world, to show that a refused open leaves nothing behind.
 */
#include "support/embedded_fixture.h"

#include <fstream>

namespace embedded::test {

class World : public Embedded {};

TEST_F(World, DemoWorldHasTwoForestsATrustAndAJoinedMachine) {
    EmbeddedOptions o;
    o.now = [this] { return clock_; };
    dir_ = OpenEmbeddedDirectory("", o);
    ASSERT_TRUE(dir_);
    // the process identity is the demo's service account, a domain administrator
    auto c = connect("", dirsvc::Credentials{});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->serverHost(), "dc1.corp.example.test");
    EXPECT_EQ(find(*c, kCorp, "(sAMAccountName=ORVHOST$)").size(), 1u);
    auto access =
        find(*c, kCorp, "(sAMAccountName=PartnerAccess)", dirsvc::Scope::Subtree, {"member"});
    ASSERT_EQ(access.size(), 1u);
    // The check passes if any member DN contains corp's ForeignSecurityPrincipals container, so
    // the partner member must be held there.
    bool viaFsp = false;
    for (auto const& m : access[0].find("member")->values)
        viaFsp |= m.find("CN=ForeignSecurityPrincipals,DC=corp") != std::string::npos;
    EXPECT_TRUE(viaFsp);
    // Each other domain's users bind to their own controller with the demo passwords.
    for (auto const& [host, user, password] :
         std::vector<std::tuple<char const*, char const*, char const*>>{
             {"dc1.emea.corp.example.test", "EMEA\\erik", "Erik-Pass-1"},
             {"dc1.partner.example.test", "paula@partner.example.test", "Paula-Pass-1"}})
        EXPECT_TRUE(connect(host, as(user, password))) << user;
    std::vector<dirsvc::DomainControllerInfo> dcs;
    ASSERT_TRUE(dir_->domainControllers("emea.corp.example.test", dcs).ok());
    // emea reports corp as its forest, so it sits inside the corp forest.
    EXPECT_EQ(dcs[0].forestDns, "corp.example.test");
}

TEST_F(World, DemoPasswordsAreASetting) {
    EmbeddedOptions o;
    o.demoPassword = "Other-Pass-9";
    dir_ = OpenEmbeddedDirectory("", o);
    ASSERT_TRUE(dir_);
    std::shared_ptr<dirsvc::Connection> c;
    // The password from the options replaces Alice-Pass-1, so the old one is refused.
    EXPECT_FALSE(
        dir_->connect({"dc1.corp.example.test"}, as("CORP\\alice", "Alice-Pass-1"), c).ok());
    EXPECT_TRUE(
        dir_->connect({"dc1.corp.example.test"}, as("CORP\\alice", "Other-Pass-9"), c).ok());
}

TEST_F(World, ABrokenFixtureIsRefusedAndLeavesTheStoreEmpty) {
    struct Case {
        char const* text;
        char const* says;
    };
    // Each case pairs a fixture text with a fragment its error must contain; the first puts a
    // domain line before any forest line.
    for (auto const& k : std::vector<Case>{
             {"domain a.test A S-1-5-21-1-2-3\n", "forest first"},
             {"forest a.test\ndomain a.test A S-1-5-21-x\n", "bad domain SID"},
             {"forest a.test\nwibble\n", "unknown"},
             {"forest a.test\ndomain a.test A S-1-5-21-1-2-3\n---\ndn: "
              "OU=x,DC=b,DC=test\nobjectClass: organizationalUnit\n",
              "outside"},
             {"forest a.test\ndomain a.test A S-1-5-21-1-2-3\n---\nobjectClass: user\n", "dn:"}}) {
        std::string file = (tmp_ / "bad.world").string();
        // The same fixture file is overwritten for every case.
        std::ofstream(file) << k.text;
        std::string path = (tmp_ / "bad.db").string();
        EmbeddedOptions o;
        o.worldFile = file;
        std::string error;
        EXPECT_FALSE(OpenEmbeddedDirectory(path, o, &error)) << k.text;
        EXPECT_NE(error.find(k.says), std::string::npos) << error;
        // the next open starts from scratch
        o.worldFile = worldPath("small.world");
        EXPECT_TRUE(OpenEmbeddedDirectory(path, o, &error)) << error;
        // Removing the store means the next case's refused open also starts without a file.
        std::filesystem::remove(path);
    }
}

} // namespace embedded::test
