/*
 * Tests the fault-injecting directory wrapper on the embedded world: controllers marked
 * unreachable, the next N operations of one kind failing with a chosen code, and latency and
 * replication delay measured on a virtual clock. The fixture installs the clock before opening the
 * world and wraps dir_. Every connection a test makes therefore passes through the wrapper, and
 * time moves only when latency is charged or the test advances the clock.
 */
#include "fixture.h"
#include "platform/dirsvc/faults.h"
#include "platform/win/clock.h"

namespace embedded::test {

class Faults : public Embedded {
protected:
    void SetUp() override {
        Embedded::SetUp();
        clock = std::make_shared<VirtualClock>();
        // Installed before open() so that the world and the wrapper run on this clock; TearDown
        // removes it before the base teardown.
        InstallClock(clock);
        open();
        faulty = std::make_shared<dirsvc::FaultyDirectory>(dir_);
    }
    void TearDown() override {
        InstallClock(nullptr);
        Embedded::TearDown();
    }
    // Connects as the corp administrator to one named controller through the wrapper. A failed
    // connect is recorded as a test failure and returns a null connection.
    std::shared_ptr<dirsvc::Connection> on(std::string const& host) {
        std::shared_ptr<dirsvc::Connection> c;
        dirsvc::Endpoint where;
        where.host = host;
        where.serverBind = true;
        auto r = faulty->connect(where, as("CORP\\Administrator", kAdminPassword), c);
        EXPECT_TRUE(r.ok()) << r.diagnostic;
        return c;
    }
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<dirsvc::FaultyDirectory> faulty;
};

TEST_F(Faults, UnreachableControllersAreSkippedOrRefused) {
    faulty->setUnreachable("dc1.corp.example.test", true);
    std::shared_ptr<dirsvc::Connection> c;
    auto who = as("CORP\\Administrator", kAdminPassword);
    EXPECT_EQ(faulty->connect({"dc1.corp.example.test"}, who, c).code, dirsvc::LdapServerDown);
    // dc2 is unreachable in the world too: the whole domain is down
    EXPECT_EQ(faulty->connect({"corp.example.test"}, who, c).code, dirsvc::LdapServerDown);
    std::vector<dirsvc::DomainControllerInfo> dcs;
    ASSERT_TRUE(faulty->domainControllers("corp.example.test", dcs).ok());
    for (auto const& dc : dcs)
        EXPECT_FALSE(dc.reachable) << dc.hostName;
    faulty->setUnreachable("dc1.corp.example.test", false);
    EXPECT_TRUE(faulty->connect({"corp.example.test"}, who, c).ok());
}

TEST_F(Faults, NextOperationsFailWithTheChosenCodeThenRecover) {
    auto c = on("dc1.corp.example.test");
    // The count is used up one call at a time: two busy results, then the third search reaches the
    // directory.
    faulty->failNext(dirsvc::Operation::Search, 2, dirsvc::LdapBusy, "busy");
    dirsvc::SearchRequest rq;
    rq.base = kCorp;
    rq.scope = dirsvc::Scope::Base;
    dirsvc::SearchResult out;
    EXPECT_EQ(c->search(rq, out).code, dirsvc::LdapBusy);
    EXPECT_EQ(c->search(rq, out).code, dirsvc::LdapBusy);
    EXPECT_TRUE(c->search(rq, out).ok());
    faulty->failNext(dirsvc::Operation::Add, 1, dirsvc::LdapUnavailable);
    std::string ou = std::string("OU=F,") + kCorp;
    EXPECT_EQ(add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).code, dirsvc::LdapUnavailable);
    EXPECT_TRUE(find(*c, kCorp, "(ou=F)").empty()); // the failed add did nothing
    EXPECT_TRUE(add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).ok());
}

TEST_F(Faults, LatencyAndReplicationDelayRunOnThePlatformClock) {
    faulty->setLatency(dirsvc::Operation::Add, 250);
    faulty->setReplicationDelay(15000);
    auto dc1 = on("dc1.corp.example.test");
    // The Add latency is charged to the virtual clock, so the difference below is exactly 250 ms
    // without any real waiting.
    uint64_t start = clock->TickMs();
    // the configuration partition replicates to every controller of the forest
    std::string late = std::string("CN=Late,CN=Configuration,") + kCorp;
    ASSERT_TRUE(add(*dc1, late, {{"objectClass", {"container"}}}).ok());
    EXPECT_EQ(clock->TickMs() - start, 250u);
    std::shared_ptr<dirsvc::Connection> other;
    dirsvc::Endpoint where;
    where.host = "dc1.emea.corp.example.test";
    ASSERT_TRUE(faulty->connect(where, as("EMEA\\Administrator", "Emea-Admin-1"), other).ok());
    dirsvc::SearchRequest rq;
    rq.base = late;
    rq.scope = dirsvc::Scope::Base;
    dirsvc::SearchResult out;
    EXPECT_TRUE(dc1->search(rq, out).ok()); // where it was written
    // Until the 15000 ms delay has passed, a controller of another domain neither reads the entry
    // by DN nor finds it by search.
    EXPECT_EQ(other->search(rq, out).code, dirsvc::LdapNoSuchObject);
    EXPECT_TRUE(find(*other, std::string("CN=Configuration,") + kCorp, "(cn=Late)").empty());
    clock->Advance(15000);
    EXPECT_TRUE(other->search(rq, out).ok());
}

} // namespace embedded::test
