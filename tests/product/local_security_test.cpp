// The log lines of the operations on a unit's group members and an instance's rights on this
// machine, on the small embedded world: the texts support staff search the log for.
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/key_security.h"
#include "support/status_checks.h"
#include "support/world_directory.h"

#include <orvlib/OrvTesk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The units nest from the domain down: Tesk, then Velcor_Tesk, then East, then acme.
constexpr char kTesk[] = "OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kRoot[] = "OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kEast[] = "OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kAcme[] = "OU=acme,OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kBob[] = "CN=Bob,OU=Tesk,DC=corp,DC=example,DC=test";

class ProductLocalLog : public WorldDirectoryTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load("DEBUG"));
        // The worlds come from the directory named by ORVLIB_TEST_WORLDS, so the test can't run
        // without it.
        char const* dir = std::getenv("ORVLIB_TEST_WORLDS");
        ASSERT_NE(dir, nullptr);
        OpenWorld(std::string(dir) + "/small.world");
        // The administrator credentials are held in the s_GroupChangesTlsIndex slot for the whole
        // test, and TearDown drops them before the base class tears down.
        m_admin = std::make_unique<OrvCredentialScope>(
            s_GroupChangesTlsIndex, OrvString(u"CORP\\Administrator"), OrvString(u"Corp-Admin-1"));
        // Each unit is made under the previous one, so the order matters: the first call, with an
        // empty name, must make kRoot because the next one adds under it.
        for (auto [parent, name] : {std::pair{kTesk, ""}, {kRoot, "East"}, {kEast, "acme"}}) {
            OrvStatus made = OrvTesk::addTeskOU(parent, name);
            ASSERT_TRUE(made.isOK()) << parent << " " << name << "\n" << Records(made);
        }
        ASSERT_TRUE(CreateMachineKey("Software\\Velcor Systems, Inc.\\TESK"));
    }
    void TearDown() override {
        m_admin.reset();
        WorldDirectoryTest::TearDown();
    }
    std::unique_ptr<OrvCredentialScope> m_admin;
};

} // namespace

TEST_F(ProductLocalLog, EachOperationLogsItsTexts) {
    // The expected group names follow the pattern CN=East_acme_Config and CN=East_acme_Service,
    // placed under the unit itself.
    std::string const config = std::string("CN=East_acme_Config,") + kAcme;
    std::string const service = std::string("CN=East_acme_Service,") + kAcme;
    OrvString groupDn;
    // All four operations run first; the cases then compare the log lines each one wrote.
    ASSERT_TRUE(OrvTesk::addTeskSGMember(kAcme, SG_CONFIG, kBob, groupDn).isOK());
    ASSERT_TRUE(OrvTesk::initTeskLocalSecurity(kAcme).isOK());
    ASSERT_TRUE(OrvTesk::setServiceTeskLocalSecurity(kAcme).isOK());
    ASSERT_TRUE(OrvTesk::addGroupLocalAdmin(kAcme, SG_CONFIG).isOK());
    // The expected texts are kept exactly as logged, including the double space before "Security"
    // and the name addGroupLocalAdim.
    struct Case {
        char const* function;
        std::vector<std::string> lines;
    } const cases[] = {
        {"OrvTesk::addTeskSGMember",
         {"INFO:OrvTesk::addTeskSGMember:Entering",
          std::string("INFO:OrvTesk::addTeskSGMember:Calling OrvMan::addSGMember dnUser ") + kBob +
              " in  Security Group DN " + config,
          "INFO:OrvTesk::addTeskSGMember:Exiting"}},
        {"OrvTesk::initTeskLocalSecurity",
         {"INFO:OrvTesk::initTeskLocalSecurity:Entering",
          std::string("INFO:OrvTesk::initTeskLocalSecurity:instance ") + kAcme +
              " and group SG_CONFIG with KEY_ALL_ACCESS",
          "INFO:OrvTesk::initTeskLocalSecurity:Exiting"}},
        {"OrvTesk::setServiceTeskLocalSecurity",
         {"INFO:OrvTesk::setServiceTeskLocalSecurity:Entering",
          "INFO:OrvTesk::setServiceTeskLocalSecurity:Setting Registry Security -- Service Group "
          "DN is " +
              service,
          "INFO:OrvTesk::setServiceTeskLocalSecurity:Exiting"}},
        {"OrvTesk::addGroupLocalAdim",
         {"INFO:OrvTesk::addGroupLocalAdim:Entering", "INFO:OrvTesk::addGroupLocalAdim:Exiting"}},
    };
    // The comparison is against every line logged for the function, in order, so an extra or
    // missing line also fails.
    for (Case const& c : cases)
        EXPECT_EQ(LinesOf(c.function), c.lines) << c.function;
}
