/*
 * Tests a fault-injecting wrapper around the embedded directory that the fixture opens. The
 * wrapper passes connects and operations through to that directory, but it can mark hosts
 * unreachable, fail the next N operations of one kind with a chosen code, drop connections, and
 * add latency and replication delay on a virtual clock. SetUp installs the clock, opens the
 * directory and only then wraps it. TearDown removes the clock before the base teardown. Each test
 * checks that normal results come back once the fault is spent, and that a refused write left
 * nothing behind.
 */
#include "platform/ads/environment.h"
#include "platform/dirsvc/faults.h"
#include "platform/sspi/account_source.h"
#include "platform/win/clock.h"
#include "support/embedded_fixture.h"
#include "support/ntlm_logon.h"

namespace embedded::test {

class Faults : public Embedded {
protected:
    void SetUp() override {
        Embedded::SetUp();
        // The clock is installed before open() and before wrapping, so the latency test can read
        // elapsed time from this same object.
        clock = std::make_shared<VirtualClock>();
        InstallClock(clock);
        open();
        faulty = std::make_shared<dirsvc::FaultyDirectory>(dir_);
    }
    void TearDown() override {
        InstallClock(nullptr);
        Embedded::TearDown();
    }
    // Connects through the wrapper to one named host as the domain administrator, with serverBind
    // set. A failed connect is recorded as a test failure, but whatever connection was set is
    // still returned.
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
    // Naming the unreachable controller directly gives LdapServerDown.
    EXPECT_EQ(faulty->connect({"dc1.corp.example.test"}, who, c).code, dirsvc::LdapServerDown);
    // dc2 is unreachable in the world too: the whole domain is down
    EXPECT_EQ(faulty->connect({"corp.example.test"}, who, c).code, dirsvc::LdapServerDown);
    std::vector<dirsvc::DomainControllerInfo> dcs;
    // Listing controllers still succeeds while the faults hold, and each listed controller reports
    // reachable as false.
    ASSERT_TRUE(faulty->domainControllers("corp.example.test", dcs).ok());
    for (auto const& dc : dcs)
        EXPECT_FALSE(dc.reachable) << dc.hostName;
    faulty->setUnreachable("dc1.corp.example.test", false);
    // Clearing the flag on dc1 alone is enough for the domain name to connect again.
    EXPECT_TRUE(faulty->connect({"corp.example.test"}, who, c).ok());
}

TEST_F(Faults, NextOperationsFailWithTheChosenCodeThenRecover) {
    auto c = on("dc1.corp.example.test");
    // Two searches fail with LdapBusy and the third succeeds, because each failure spends one of
    // the two counted faults.
    faulty->failNext(dirsvc::Operation::Search, 2, dirsvc::LdapBusy, "busy");
    dirsvc::SearchRequest rq;
    rq.base = kCorp;
    rq.scope = dirsvc::Scope::Base;
    dirsvc::SearchResult out;
    EXPECT_EQ(c->search(rq, out).code, dirsvc::LdapBusy);
    EXPECT_EQ(c->search(rq, out).code, dirsvc::LdapBusy);
    EXPECT_TRUE(c->search(rq, out).ok());
    // Adds are counted apart from searches. The message argument is left out here.
    faulty->failNext(dirsvc::Operation::Add, 1, dirsvc::LdapUnavailable);
    std::string ou = std::string("OU=F,") + kCorp;
    EXPECT_EQ(add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).code, dirsvc::LdapUnavailable);
    EXPECT_TRUE(find(*c, kCorp, "(ou=F)").empty()); // the failed add did nothing
    EXPECT_TRUE(add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).ok());
}

TEST_F(Faults, ADroppedConnectionStaysDownUntilANewOneIsOpened) {
    auto dc1 = on("dc1.corp.example.test");
    // connects() counts the connections opened through the wrapper, so the later value of 2 shows
    // that a fresh connection was made.
    EXPECT_EQ(faulty->connects(), 1);
    dirsvc::SearchRequest rq;
    rq.base = kCorp;
    rq.scope = dirsvc::Scope::Base;
    dirsvc::SearchResult out;
    // One drop makes the next operation fail with LdapServerDown and leaves that connection
    // closed.
    faulty->dropNext(1);
    EXPECT_EQ(dc1->search(rq, out).code, dirsvc::LdapServerDown);
    // the drop is spent, yet the connection is still closed, for every kind of operation
    std::string ou = std::string("OU=F,") + kCorp;
    EXPECT_EQ(dc1->search(rq, out).code, dirsvc::LdapServerDown);
    EXPECT_EQ(add(*dc1, ou, {{"objectClass", {"organizationalUnit"}}}).code,
              dirsvc::LdapServerDown);
    // Only a new connection recovers from a drop.
    auto fresh = on("dc1.corp.example.test");
    EXPECT_EQ(faulty->connects(), 2);
    EXPECT_TRUE(find(*fresh, kCorp, "(ou=F)").empty()); // the refused add did nothing
    EXPECT_TRUE(fresh->search(rq, out).ok());
    // drops count operations of any kind, each on the connection it lands on
    faulty->dropNext(2);
    EXPECT_EQ(add(*fresh, ou, {{"objectClass", {"organizationalUnit"}}}).code,
              dirsvc::LdapServerDown);
    auto third = on("dc1.corp.example.test");
    EXPECT_EQ(third->search(rq, out).code, dirsvc::LdapServerDown);
    EXPECT_TRUE(on("dc1.corp.example.test")->search(rq, out).ok());
}

// The accepting side of an NTLM handshake asks the machine's directory to check the logon;
// wrapped for faults, the directory must still be the one that checks it.
TEST_F(Faults, AWrappedDirectoryStillChecksNtlmLogons) {
    // The directory is set only while the source is fetched. The logon checks below show that the
    // source keeps answering after SetDirectory(nullptr).
    ads::SetDirectory(faulty);
    auto source = ntlm::GetAccountSource();
    ads::SetDirectory(nullptr);
    ASSERT_TRUE(source);
    ntlm::LogonResult out;
    EXPECT_EQ(source->validateNtlmLogon(NtlmV2Logon(u"CORP", u"alice", u"Alice-Pass-1"), out),
              ntlm::LogonStatus::Success);
    EXPECT_EQ(source->validateNtlmLogon(NtlmV2Logon(u"CORP", u"alice", u"wrong"), out),
              ntlm::LogonStatus::WrongPassword);
    // disabled through the wrapper, refused by the source: the same store answers
    auto c = on("dc1.corp.example.test");
    // userAccountControl is changed through a connection made by the wrapper. The source then
    // reports AccountDisabled, which proves the wrapper and the source read one store.
    ASSERT_TRUE(c->modify(change(std::string("CN=Alice,OU=Tesk,") + kCorp,
                                 {{dirsvc::ModOp::Replace, "userAccountControl", {"66050"}}}))
                    .ok());
    EXPECT_EQ(source->validateNtlmLogon(NtlmV2Logon(u"CORP", u"alice", u"Alice-Pass-1"), out),
              ntlm::LogonStatus::AccountDisabled);
}

TEST_F(Faults, LatencyAndReplicationDelayRunOnThePlatformClock) {
    // Each add waits 250 ms of virtual time, and writes reach other controllers 15000 ms after
    // they are made.
    faulty->setLatency(dirsvc::Operation::Add, 250);
    faulty->setReplicationDelay(15000);
    auto dc1 = on("dc1.corp.example.test");
    uint64_t start = clock->TickMs();
    // the configuration partition replicates to every controller of the forest
    std::string late = std::string("CN=Late,CN=Configuration,") + kCorp;
    ASSERT_TRUE(add(*dc1, late, {{"objectClass", {"container"}}}).ok());
    // The single add moved the clock forward by exactly its latency.
    EXPECT_EQ(clock->TickMs() - start, 250u);
    std::shared_ptr<dirsvc::Connection> other;
    dirsvc::Endpoint where;
    where.host = "dc1.emea.corp.example.test";
    // A controller of the EMEA domain in the same forest, reached with that domain's own
    // administrator.
    ASSERT_TRUE(faulty->connect(where, as("EMEA\\Administrator", "Emea-Admin-1"), other).ok());
    dirsvc::SearchRequest rq;
    rq.base = late;
    rq.scope = dirsvc::Scope::Base;
    dirsvc::SearchResult out;
    EXPECT_TRUE(dc1->search(rq, out).ok()); // where it was written
    // Before the delay passes, the other controller finds neither the object nor a search hit.
    // After Advance(15000) the base search succeeds.
    EXPECT_EQ(other->search(rq, out).code, dirsvc::LdapNoSuchObject);
    EXPECT_TRUE(find(*other, std::string("CN=Configuration,") + kCorp, "(cn=Late)").empty());
    clock->Advance(15000);
    EXPECT_TRUE(other->search(rq, out).ok());
}

} // namespace embedded::test
