// What callers see when the network misbehaves under the connections the library keeps, the
// same on every server: a dropped connection is reopened, a controller that went away is
// reported as down (and never kills the process), a bad filter and a size limit are answered
// alike. On the real controller the connections run through a relay the test can cut; on
// the embedded one through the fault injector.
#include "fixture.h"

#include "directory/OrvGroup.h"
#include "platform/dirsvc/faults.h"
#include "platform/ldap/ldap_directory.h"
#include "platform/win/adserror.h"
#include "support/tcp_proxy.h"

#include <orvlib/OrvInstanceCredentials.h>
#include <orvlib/OrvMan.h>
#include <orvlib/lifecycle.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

namespace behaviour {
namespace {

constexpr HRESULT kServerDown = static_cast<HRESULT>(0x8007203A);
constexpr HRESULT kFilterError = static_cast<HRESULT>(0x8007203E);

// host and port of ldaps://host:port
bool HostAndPort(std::string const& url, std::string& host, int& port) {
    auto colon = url.rfind(':');
    if (url.rfind("ldaps://", 0) != 0 || colon == std::string::npos || colon < 8) return false;
    host = url.substr(8, colon - 8);
    port = std::atoi(url.c_str() + colon + 1);
    return port > 0;
}

class Network : public OnServer {
protected:
    void SetUp() override {
        OnServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_host = Raw()->serverHost();
        if (GetParam() == "samba") {
            std::string host;
            int port = 0;
            char const* uri = std::getenv("ORV_TEST_LDAP_URI");
            ASSERT_TRUE(uri && HostAndPort(uri, host, port)) << "an ldaps:// URL expected";
            m_proxy = std::make_unique<testsupport::TcpProxy>(host, host, port);
            ASSERT_TRUE(m_proxy->ok());
            auto relayed = SambaServer("ldaps://" + host + ":" + std::to_string(m_proxy->port()));
            ASSERT_TRUE(relayed);
            m_server.directory = relayed->directory;
        } else {
            m_faulty = std::make_shared<dirsvc::FaultyDirectory>(m_server.directory);
            m_server.directory = m_faulty;
        }
        ads::SetDirectory(m_server.directory); // forgets the connections made so far
        ClearAdObjectCache();
    }

    // Every open connection ends under the client, as when the controller restarts or a
    // firewall drops idle connections.
    void Cut() {
        if (m_proxy)
            m_proxy->cutAll();
        else
            m_faulty->dropNext(1);
    }

    // The controller is gone: open connections end and new ones are refused.
    void Down() {
        if (m_proxy) {
            m_proxy.reset();
        } else {
            m_faulty->setUnreachable(m_host, true);
            m_faulty->dropNext(1000);
        }
    }

    std::string m_host; // the controller's name
    std::unique_ptr<testsupport::TcpProxy> m_proxy;
    std::shared_ptr<dirsvc::FaultyDirectory> m_faulty;
};

TEST_P(Network, AConnectionDroppedUnderAnObjectIsReopened) {
    std::string account = CreateUser("d", u"Dropped-Pass-41");
    ASSERT_FALSE(HasFailure());
    std::u16string user = Wide(account + "@" + m_server.join.domainDns);
    ComPtr<IADs> asProcess, asUser;
    ASSERT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, asProcess),
        S_OK);
    ASSERT_EQ(ADsOpenObject(Path(m_unit).c_str(), user.c_str(), u"Dropped-Pass-41",
                            ADS_SECURE_AUTHENTICATION, asUser),
              S_OK);
    for (auto const* object : {&asProcess, &asUser}) {
        SCOPED_TRACE(object == &asProcess ? "as the process" : "as a user");
        Cut();
        EXPECT_EQ((*object)->GetInfo(), S_OK);
    }
    Cut();
    ComPtr<IADs> later;
    EXPECT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, later),
        S_OK);
}

TEST_P(Network, AControllerThatWentAwayIsReportedAsDown) {
    ComPtr<IADs> unit;
    ASSERT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, unit),
        S_OK);
    Down();
    EXPECT_EQ(unit->GetInfo(), kServerDown);
    ComPtr<IADs> again;
    EXPECT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, again),
        kServerDown);
}

// A caller that keeps SIGPIPE's default disposition, as most do, outlives the controller.
TEST_P(Network, ClosingConnectionsToAControllerThatWentAwayLeavesTheProcessAlive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            ComPtr<IADs> unit;
            if (ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION,
                              unit) != S_OK)
                std::_Exit(3);
            Down();
            unit->GetInfo();
            unit.reset();
            ads::SetDirectory(nullptr); // closes every kept connection
            m_server.directory.reset();
            m_faulty.reset();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A call the controller stalls holds up only itself: another thread's call as the same
// identity runs meanwhile, on a session of its own.
TEST_P(Network, AStalledCallHoldsUpNoOtherThreadsCall) {
    if (!m_proxy) GTEST_SKIP() << "the embedded server keeps no sessions to stall";
    auto raw = Raw();
    ASSERT_TRUE(raw);
    dirsvc::SearchRequest request;
    request.base = m_unit;
    request.scope = dirsvc::Scope::Base;
    request.filter = "(objectClass=*)";
    request.attributes = {"ou"};
    auto search = [&] {
        dirsvc::SearchResult result;
        return raw->search(request, result).code;
    };
    ASSERT_EQ(search(), dirsvc::LdapSuccess); // a session is open and idle
    m_proxy->stallOpen();
    auto stalled = std::async(std::launch::async, search);
    bool const asked = m_proxy->waitForStalledRequests(1, std::chrono::seconds(60));
    auto other = std::async(std::launch::async, search);
    // The limit only keeps a broken build from hanging the suite.
    bool const answered = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    bool const stillStalled =
        stalled.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    // The stalled call finds its connection gone, and is retried on a new one.
    m_proxy->cutAll();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(stillStalled);
    EXPECT_EQ(other.get(), dirsvc::LdapSuccess);
    EXPECT_EQ(stalled.get(), dirsvc::LdapSuccess);
}

TEST_P(Network, ABadFilterIsRefusedAsABadFilter) {
    ComPtr<IDirectorySearch> search;
    ASSERT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, search),
        S_OK);
    std::u16string attrs[] = {u"cn"};
    for (char16_t const* filter : {u"(cn=x", u"(&(cn=x)(objectClass=user)", u"(cn=x))"}) {
        SCOPED_TRACE(Narrow(filter));
        ADS_SEARCH_HANDLE handle = 0;
        EXPECT_EQ(search->ExecuteSearch(filter, attrs, 1, &handle), kFilterError);
    }
}

TEST_P(Network, ASizeLimitGivesTheRowsUpToItAndSaysSo) {
    for (char const* name : {"a", "b", "c"})
        ASSERT_EQ(Create(m_unit, u"group", "CN=" + m_tag + name,
                         {{u"sAMAccountName", Wide(m_tag + name)}}),
                  S_OK);
    // The server interface: the rows and code 4, paged or not.
    for (int pageSize : {0, 100}) {
        SCOPED_TRACE("page size " + std::to_string(pageSize));
        dirsvc::SearchRequest request;
        request.base = m_unit;
        request.filter = "(objectClass=group)";
        request.attributes = {"cn"};
        request.sizeLimit = 2;
        request.pageSize = pageSize;
        dirsvc::SearchResult result;
        EXPECT_EQ(Raw()->search(request, result).code, dirsvc::LdapSizeLimitExceeded);
        EXPECT_EQ(result.entries.size(), 2u);
        EXPECT_TRUE(result.cookie.empty());
    }
    // ADSI: the rows, then the end of the rows with the limit as the last error.
    ComPtr<IDirectorySearch> search;
    ASSERT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, search),
        S_OK);
    ADS_SEARCHPREF_INFO limit;
    limit.dwSearchPref = ADS_SEARCHPREF_SIZE_LIMIT;
    limit.vValue.dwType = ADSTYPE_INTEGER;
    limit.vValue.Integer = 2;
    ASSERT_EQ(search->SetSearchPreference(&limit, 1), S_OK);
    std::u16string attrs[] = {u"cn"};
    ADS_SEARCH_HANDLE handle = 0;
    ASSERT_EQ(search->ExecuteSearch(u"(objectClass=group)", attrs, 1, &handle), S_OK);
    int rows = 0;
    HRESULT hr = search->GetFirstRow(handle);
    for (; hr == S_OK; hr = search->GetNextRow(handle))
        ++rows;
    EXPECT_EQ(hr, S_ADS_NOMORE_ROWS);
    EXPECT_EQ(rows, 2);
    DWORD code = 0;
    WCHAR text[256] = {}, provider[64] = {};
    ADsGetLastError(&code, text, 256, provider, 64);
    EXPECT_EQ(code, 8227u); // ERROR_DS_SIZELIMIT_EXCEEDED
    search->CloseSearchHandle(handle);
}

INSTANTIATE_TEST_SUITE_P(Servers, Network, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

// Expansions on the worker pool: six at once, as the product's cache fills, with sub-blocks of
// two members so that the workers' reads overlap.
class ExpansionSessions : public Network {
protected:
    void SetUp() override {
        Network::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto raw = Raw();
        ASSERT_TRUE(raw);
        for (int g = 0; g < 6; ++g) {
            std::string group = "CN=" + m_tag + "g" + std::to_string(g) + "," + m_unit;
            dirsvc::Result r = raw->add({group,
                                         {{"objectClass", {"group"}},
                                          {"sAMAccountName", {m_tag + "g" + std::to_string(g)}},
                                          {"groupType", {"-2147483646"}}}});
            ASSERT_TRUE(r.ok()) << r.diagnostic;
            dirsvc::ModifyRequest add;
            add.dn = group;
            add.mods.push_back({dirsvc::ModOp::Add, "member", {}});
            for (int u = 0; u < 12; ++u) {
                std::string account = m_tag + "g" + std::to_string(g) + "u" + std::to_string(u);
                std::string dn = "CN=" + account + "," + m_unit;
                r = raw->add({dn, {{"objectClass", {"user"}}, {"sAMAccountName", {account}}}});
                ASSERT_TRUE(r.ok()) << r.diagnostic;
                add.mods[0].values.push_back(dn);
            }
            r = raw->modify(add);
            ASSERT_TRUE(r.ok()) << r.diagnostic;
            m_groups.push_back(group);
        }
    }

    // The users `groups` reach (by GUID), or an empty set with `failed` when an expansion failed.
    std::set<std::string> ExpandAll(OrvInstanceCredentials* instance, bool& failed,
                                    std::vector<std::string> const& groups) {
        std::vector<std::shared_ptr<OrvGroup>> expansions;
        for (std::string const& g : groups)
            expansions.push_back(
                OrvGroup::NewExpansion(OrvString(g.c_str()), 1, "CONFIG_INST", instance, 512, 2));
        for (auto& e : expansions)
            e->Start();
        EXPECT_EQ(OrvGroup::WaitForChildThreads(expansions, INFINITE), WAIT_OBJECT_0);
        std::set<std::string> users;
        failed = false;
        for (auto& e : expansions) {
            failed = failed || e->Status().isError();
            for (OrvExpandedUser const& u : e->Users())
                users.insert(static_cast<char const*>(u.guid));
        }
        return failed ? std::set<std::string>{} : users;
    }
    std::set<std::string> ExpandAll(OrvInstanceCredentials* instance, bool& failed) {
        return ExpandAll(instance, failed, m_groups);
    }

    // Sessions opened so far: bound LDAP sessions on the controller, connects on the embedded
    // server (which has no sessions of its own).
    unsigned long Opened() const {
        return m_proxy ? ldapdir::SessionsOpened()
                       : static_cast<unsigned long>(m_faulty->connects());
    }

    std::vector<std::string> m_groups;
};

TEST_P(ExpansionSessions, ASecondExpansionOpensNoSession) {
    std::string account = CreateUser("who", u"Sessions-Pass-41");
    OrvInstanceCredentials asUser;
    asUser.setCredentials(OrvString((account + "@" + m_server.join.domainDns).c_str()),
                          OrvString("Sessions-Pass-41"));
    struct Case {
        char const* name;
        OrvInstanceCredentials* instance;
    } const cases[] = {{"the process", nullptr}, {"an instance's user", &asUser}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A presented password is proved on every bind: on the embedded server by a connect.
        if (c.instance && !m_proxy) continue;
        bool failed = false;
        std::set<std::string> first = ExpandAll(c.instance, failed);
        ASSERT_FALSE(failed);
        EXPECT_EQ(first.size(), 72u);
        unsigned long const before = Opened();
        EXPECT_EQ(ExpandAll(c.instance, failed), first);
        EXPECT_EQ(Opened(), before);
    }
}

TEST_P(ExpansionSessions, SessionsDroppedUnderExpansionsAreReplaced) {
    bool failed = false;
    std::set<std::string> whole = ExpandAll(nullptr, failed);
    ASSERT_FALSE(failed);
    // Every kept session is dropped while idle: none of them is handed out again.
    Cut();
    EXPECT_EQ(ExpandAll(nullptr, failed), whole);
    EXPECT_FALSE(failed);
    // Dropped while the expansions run: they end whole, or say that they failed.
    auto cutting = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i)
            Cut();
    });
    std::set<std::string> during = ExpandAll(nullptr, failed);
    cutting.get();
    if (!failed) {
        EXPECT_EQ(during, whole);
    }
    EXPECT_EQ(ExpandAll(nullptr, failed), whole);
    EXPECT_FALSE(failed);
}

// What the expansion needs of a group's members is read by searching for them together, not
// by a read each: a few requests per group, however many members.
TEST_P(ExpansionSessions, AGroupsMembersAreReadTogether) {
    if (!m_faulty) GTEST_SKIP() << "the fault injector counts the requests";
    std::string all = "CN=" + m_tag + "all," + m_unit;
    auto raw = Raw();
    ASSERT_TRUE(raw);
    dirsvc::Result r = raw->add({all,
                                 {{"objectClass", {"group"}},
                                  {"sAMAccountName", {m_tag + "all"}},
                                  {"groupType", {"-2147483646"}}}});
    ASSERT_TRUE(r.ok()) << r.diagnostic;
    dirsvc::ModifyRequest add;
    add.dn = all;
    add.mods.push_back({dirsvc::ModOp::Add, "member", m_groups});
    ASSERT_TRUE(raw->modify(add).ok());
    bool failed = false;
    int const before = m_faulty->operations(dirsvc::Operation::Search);
    std::set<std::string> users = ExpandAll(nullptr, failed, {all});
    int const requests = m_faulty->operations(dirsvc::Operation::Search) - before;
    EXPECT_FALSE(failed);
    EXPECT_EQ(users.size(), 72u);
    // Seven groups of one search each; a read per member would be 72 more.
    EXPECT_LE(requests, 7 * 5);
}

INSTANTIATE_TEST_SUITE_P(Servers, ExpansionSessions, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

// A controller that accepts and never answers holds up only the calls made to it.
class StalledController : public Network {};

TEST_P(StalledController, DoesNotHoldUpConnectsToOthers) {
    dirsvc::Credentials user; // never reaches the controller
    user.kind = dirsvc::Credentials::Kind::Simple;
    user.user = "nobody@" + m_server.join.domainDns;
    user.password = "Never-Sent-41";
    std::atomic<bool> stalledDone{false};
    dirsvc::Result stalled;
    m_proxy->holdNew(true);
    std::thread first([&] {
        std::shared_ptr<dirsvc::Connection> c;
        stalled = m_server.directory->connect({}, user, c);
        stalledDone = true;
    });
    EXPECT_TRUE(m_proxy->waitForHeld(1, std::chrono::seconds(60)));
    m_proxy->holdNew(false);

    std::promise<dirsvc::Result> second;
    std::thread other([&] {
        std::shared_ptr<dirsvc::Connection> c;
        second.set_value(m_server.directory->connect({}, dirsvc::Credentials{}, c));
    });
    // The second connect must come back on its own while the first is held; the limit only
    // keeps a failing test from hanging.
    auto answer = second.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(stalledDone);
    m_proxy->cutAll(); // releases the first
    other.join();
    first.join();
    dirsvc::Result secondResult = answer.get();
    EXPECT_TRUE(secondResult.ok()) << secondResult.diagnostic;
    EXPECT_FALSE(stalled.ok());
}

INSTANTIATE_TEST_SUITE_P(Servers, StalledController, ::testing::Values("samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
