// System and domain information, the name report and the report printer, against the demo
// world in an in-memory embedded directory.
#include "platform/ads/environment.h"
#include "platform/embedded/embedded.h"
#include "platform/win/com.h"
#include "support/freed_memory.h"
#include "support/temp_state.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Join record shared by most tests; the workgroup and child-domain cases copy it and change single
// fields such as domainDns, domainNetBios, runAsAccount or machineDomainSid.
ads::JoinRecord Joined() {
    return {"ORVHOST", "corp.example.test", "CORP", "CORP\\orvsvc",
            "S-1-5-21-3000000001-3000000002-3000000003"};
}

// Goes through OrvString's conversion to char const* so results can be compared as std::string.
std::string Text(OrvString const& s) {
    return static_cast<char const*>(s);
}

class SysInfo : public ::testing::Test {
protected:
    // Installs the in-memory directory and the join record before initialising COM; TearDown
    // undoes these steps in reverse, so no test sees another's directory or record.
    void SetUp() override {
        auto dir = OpenEmbeddedDirectory("");
        ASSERT_TRUE(dir);
        ads::SetDirectory(dir);
        ads::SetJoinRecord(Joined());
        CoInitializeEx(nullptr, 0);
    }
    void TearDown() override {
        CoUninitialize();
        ads::SetDirectory(nullptr);
        ads::SetJoinRecord(std::nullopt);
    }
    TempState m_state;
};

} // namespace

TEST_F(SysInfo, LoadsFromTheJoinedDomain) {
    // reloadInfo fills the cache that every accessor below reads from.
    ASSERT_FALSE(OrvSysInfo::reloadInfo().isError());
    EXPECT_EQ(Text(OrvSysInfo::getUserName().getKeyString()), "orvsvc");
    EXPECT_EQ(Text(OrvSysInfo::getUserName().getValueString()),
              "CN=orvsvc,CN=Users,DC=corp,DC=example,DC=test");
    EXPECT_EQ(OrvSysInfo::getUserName().getCode(), 0);
    EXPECT_EQ(Text(OrvSysInfo::getComputerName().getKeyString()), "ORVHOST");
    EXPECT_EQ(Text(OrvSysInfo::getDomainDNSName()), "corp.example.test");
    EXPECT_EQ(Text(OrvSysInfo::getDCName()), "dc1.corp.example.test");
    // In a domain the plain bind carries no server name, while the extended bind below names the
    // controller.
    EXPECT_EQ(Text(OrvSysInfo::getLdapBind()), "LDAP://");
    EXPECT_TRUE(OrvSysInfo::isNativeMode());
    // Rebuilt, not appended.
    EXPECT_EQ(Text(OrvSysInfo::getLdapBindEx()), "LDAP://dc1.corp.example.test/");
    // A second call returns the same text, so the controller's name is not appended twice.
    EXPECT_EQ(Text(OrvSysInfo::getLdapBindEx()), "LDAP://dc1.corp.example.test/");

    OrvRecordA trees;
    // The demo directory holds a single tree, keyed by its DNS name, with its DC path as the
    // value.
    ASSERT_FALSE(OrvSysInfo::getTrees(trees).isError());
    ASSERT_EQ(trees.entries(), 1u);
    EXPECT_EQ(Text(trees.index(0).getKeyString()), "corp.example.test");
    EXPECT_EQ(Text(trees.index(0).getValueString()), "DC=corp,DC=example,DC=test");
    EXPECT_FALSE(OrvSysInfo::refreshSchemaCache().isError());
}

// As Windows answers them: the forest root's DNS name (a child domain's too), the domain's
// NetBIOS name, and the site of the controller (the machine's site is its controller's).
TEST_F(SysInfo, NamesTheForestRootTheShortNameAndTheSites) {
    struct {
        ads::JoinRecord join;
        char const* forest;
        char const* shortName;
        char const* controller;
    } const cases[] = {
        {Joined(), "corp.example.test", "CORP", "dc1.corp.example.test"},
        {{"ORVHOST", "emea.corp.example.test", "EMEA", "EMEA\\erik", Joined().machineDomainSid},
         "corp.example.test",
         "EMEA",
         "dc1.emea.corp.example.test"},
    };
    // Each record is installed and then reloaded, so the cache always reflects the current join
    // rather than the one SetUp made.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.join.domainDns);
        ads::SetJoinRecord(c.join);
        ASSERT_FALSE(OrvSysInfo::reloadInfo().isError());
        EXPECT_EQ(Text(OrvSysInfo::getDCName()), c.controller);
        EXPECT_EQ(Text(OrvSysInfo::getForestDNSName()), c.forest);
        EXPECT_EQ(Text(OrvSysInfo::getDomainShortName()), c.shortName);
        EXPECT_EQ(Text(OrvSysInfo::getSiteName()), "Default-First-Site-Name");
        EXPECT_EQ(Text(OrvSysInfo::getDCSiteName()), "Default-First-Site-Name");
    }
}

TEST_F(SysInfo, OutsideADomainTheUserComesFromTheToken) {
    ads::JoinRecord workgroup = Joined();
    // Emptying both domain names turns the join into a workgroup machine whose account is local.
    workgroup.domainDns.clear();
    workgroup.domainNetBios.clear();
    workgroup.runAsAccount = "ORVHOST\\orvlocal";
    ads::SetJoinRecord(workgroup);
    ASSERT_FALSE(OrvSysInfo::reloadInfo().isError());
    EXPECT_EQ(Text(OrvSysInfo::getUserName().getKeyString()), "ORVHOST\\orvlocal");
    EXPECT_EQ(Text(OrvSysInfo::getUserName().getValueString()), "ORVHOST\\orvlocal");
    // Code 1 marks a user taken from the token, where the joined case gives 0; key and value are
    // then both the account name.
    EXPECT_EQ(OrvSysInfo::getUserName().getCode(), 1);
    // Outside a domain the plain bind is built from the controller name, unlike the bare prefix
    // given in a domain.
    EXPECT_EQ(Text(OrvSysInfo::getLdapBind()), "LDAP://" + Text(OrvSysInfo::getDCName()) + "/");
    EXPECT_EQ(Text(OrvSysInfo::getComputerName().getKeyString()), "ORVHOST");
}

TEST_F(SysInfo, NoAccountAtAllFailsAndLeavesTheCacheUnloaded) {
    ads::SetJoinRecord(std::nullopt);
    OrvStatus status = OrvSysInfo::reloadInfo();
    ASSERT_TRUE(status.isError());
    bool found = false;
    // The failure text is searched for across all entries, so the test does not depend on where in
    // the status it lands.
    for (unsigned i = 0; i < status.entries(); ++i)
        found = found || Text(status.index(i).getKeyString()) ==
                             "Cannot get domain and user name of NT user.  Failed to open thread "
                             "and process token.";
    EXPECT_TRUE(found);
    // The load status keeps the error after the call returns, which is what lets a later accessor
    // see that nothing is loaded.
    EXPECT_TRUE(OrvSysInfo::getLoadStatus().isError());
    // Not loaded: the next accessor tries again and now succeeds.
    ads::SetJoinRecord(Joined());
    EXPECT_EQ(Text(OrvSysInfo::getUserName().getKeyString()), "orvsvc");
}

TEST(SysInfoNames, NtDomainException) {
    struct {
        char const* name;
        bool expected;
    } const cases[] = {
        {"velcor_eng/jdoe", true}, {"VELCOR_ENG\\jdoe", true}, {"velcor_eng", true},
        {"OTHER\\jdoe", false},    {"CN=x,DC=y", false},       {"", false},
        {"a\\b\\c", false},
    };
    // Cases cover a slash or backslash separator, a domain in either case, a bare domain name, and
    // rejections for another domain, a DN, an empty string and two separators.
    for (auto const& c : cases)
        EXPECT_EQ(OrvSysInfo::isNTdomainException(OrvString(c.name)), c.expected) << c.name;
}

TEST_F(SysInfo, ReportsPrintAsHeadingsAndLines) {
    ASSERT_FALSE(OrvSysInfo::reloadInfo().isError());
    OrvRecordA report;
    // The system report is one heading with code 800 followed by ten lines with code 801, eleven
    // entries in all.
    OrvMan::reportSysInfo(report);
    ASSERT_EQ(report.entries(), 11u);
    EXPECT_EQ(report.index(0).getCode(), 800);
    EXPECT_EQ(Text(report.index(0).getMsgString()), "System Information");
    char const* labels[] = {"User name", "User DN",    "Computer name", "Computer DN",
                            "domainDNS", "forest DNS", "site name",     "domain short name",
                            "DC DNS",    "Domain Mode"};
    for (unsigned i = 0; i < 10; ++i) {
        EXPECT_EQ(report.index(i + 1).getCode(), 801);
        EXPECT_EQ(Text(report.index(i + 1).getMsgString()), labels[i]);
    }
    // Entry 10 is the last line, Domain Mode, and its key holds the mode found at load time.
    EXPECT_EQ(Text(report.index(10).getKeyString()), "Native");

    std::string file = (m_state.Tmp() / "report.txt").string();
    // A record with an empty value is printed as a bare line nested under the previous entry.
    report.insert(OrvRecord("plain line", ""));
    // insertRep adds a record that carries a value, printed as "key : label" with the value on its
    // own deeper line.
    OrvRecord* valued = report.insertRep(2, OrvString("Sub"), OrvString("k"), OrvString("v"));
    ASSERT_TRUE(valued);
    OrvMan::printReport(report, OrvString(file.c_str()));
    // printReport appends to an existing file, so the report appears twice.
    OrvMan::printReport(report, OrvString(file.c_str())); // appends
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // Headings start at column 0 and lines print as "value : label" indented by four; nested
    // records indent by eight and their values by sixteen.
    EXPECT_EQ(all.find("System Information\n    orvsvc : User name\n"), 0u);
    EXPECT_NE(all.find("    Native : Domain Mode\n        plain line\n        k : Sub\n"
                       "                v\n"),
              std::string::npos);
    // A match found by rfind that is not at offset 0 proves the second print went after the first.
    EXPECT_NE(all.rfind("System Information\n"), 0u);
}

TEST_F(SysInfo, NameReportInEveryFormat) {
    OrvRecordA report;
    OrvMan::reportNameInfo(OrvString("CORP\\alice"), 3, report);
    ASSERT_EQ(report.entries(), 11u);
    struct {
        char const* label;
        char const* value;
    } const expected[] = {
        {"DN", "CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test"},
        {"canonical", "corp.example.test/Staff/Alice Archer"},
        {"nt4", "CORP\\alice"},
        {"display", "Alice Archer"},
        {"domainSimple", "alice@corp.example.test"},
        {"enterpriseSimple", "alice@corp.example.test"},
    };
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(Text(report.index(i).getMsgString()), expected[i].label);
        EXPECT_EQ(Text(report.index(i).getKeyString()), expected[i].value);
    }
    EXPECT_EQ(Text(report.index(7).getKeyString()), "alice@corp.example.test");
    // Alice has no service principal name: the translation stops there, the SID stays empty.
    EXPECT_EQ(Text(report.index(9).getKeyString()), "");
    // With the translation stopped early, the last entry stays empty as well.
    EXPECT_EQ(Text(report.index(10).getKeyString()), "");

    OrvNameInfo unknown;
    // A name the directory does not know leaves the DN empty instead of failing.
    unknown.set(OrvString("CORP\\nobody"), 3);
    EXPECT_EQ(Text(unknown.DN), "");
}

// A password the library stops holding is wiped before its memory is freed or reused.
TEST_F(SysInfo, AlternatePasswordsAreWipedWhenReplacedOrCleared) {
    std::string const secret = "Alt-Secret-Pass-73";
    OrvString const longer(u"A-Longer-Password-For-The-Next-Call-0001");
    // Both ways of dropping the old password are covered: replacing it directly, and clearing
    // before setting a new one.
    for (bool clearFirst : {false, true}) {
        OrvString pw(secret.c_str());
        OrvSysInfo::setAlternateCredentials(OrvString("u"), pw);
        // Wiping the test's own copy first ensures that freeing it cannot be counted against the
        // library.
        pw.wipe();
        // The watch starts only after the secret is stored, so only blocks freed from here on are
        // scanned.
        testsupport::FreedMemoryWatch watch(secret);
        if (clearFirst) OrvSysInfo::clearAlternateCredentials();
        OrvSysInfo::setAlternateCredentials(OrvString("u"), longer);
        // Any freed block still holding part of the secret, in narrow or wide form, counts as a
        // failure.
        EXPECT_EQ(watch.blocksHoldingSecret(), 0) << (clearFirst ? "cleared" : "replaced");
    }
    OrvSysInfo::clearAlternateCredentials();
    EXPECT_EQ(Text(OrvSysInfo::getAlternatePassword()), "");
}

TEST_F(SysInfo, ThreadsLoadingAtOnceAgree) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Each thread initialises COM for itself, since SetUp does it only on the main thread.
            CoInitializeEx(nullptr, 0);
            for (int i = 0; i < 5; ++i) {
                if (t == 0) OrvSysInfo::reloadInfo();
                if (Text(OrvSysInfo::getDomainDNSName()) != "corp.example.test") ++wrong;
                OrvSysInfo::setAlternateCredentials(OrvString("u"), OrvString("p"));
                if (Text(OrvSysInfo::getAlternateUser()) != "u") ++wrong;
            }
            CoUninitialize();
        });
    for (auto& th : threads)
        th.join();
    OrvSysInfo::clearAlternateCredentials();
    EXPECT_EQ(wrong.load(), 0);
}

// The extended bind is handed out by reference: asking for it must not rewrite it under a
// thread that is still copying it.
TEST_F(SysInfo, ThreadsAskingForTheExtendedBindAtOnceCopyItWhole) {
    ASSERT_FALSE(OrvSysInfo::reloadInfo().isError());
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            CoInitializeEx(nullptr, 0);
            for (int i = 0; i < 200; ++i) {
                // Each copy is taken while other threads also ask for the bind, and it must match
                // the full string.
                OrvString copy = OrvSysInfo::getLdapBindEx();
                if (Text(copy) != "LDAP://dc1.corp.example.test/") ++wrong;
            }
            CoUninitialize();
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}
