// The binding routine: controller map keys, the serverless fallback, the COM retry and the
// credential choice, on an embedded world with two controllers of corp.
#include "support/world_directory.h"
#include "support/world_file.h"

#include "directory/OrvGroup.h"
#include "directory/credentials.h"
#include "directory/domain_controller.h"
#include "platform/ads/environment.h"
#include "platform/dirsvc/faults.h"
#include "platform/embedded/embedded.h"
#include "platform/win/com.h"
#include "runtime/thread_slots.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvTeskInstance.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <new>
#include <sstream>
#include <thread>

namespace {

constexpr char kAlice[] = "CN=Alice,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kBob[] = "CN=Bob,OU=Tesk,DC=corp,DC=example,DC=test";

class Binding : public WorldDirectoryTest {
protected:
    // Runs before each test; the edited copy of small.world is written under the fixture's
    // temporary directory.
    void SetUp() override {
        ASSERT_TRUE(Load("DEBUG"));
        // The small world with its second corp controller reachable.
        std::string file = EditedWorld(m_temp.Tmp(), "small.world",
                                       "dc dc2.corp.example.test corp.example.test unreachable",
                                       "dc dc2.corp.example.test corp.example.test");
        ASSERT_FALSE(file.empty());
        OpenWorld(file);
    }
    // True when any line logged under the getAdObject tag contains the text; tests read the log to
    // see which path a bind took.
    bool Logged(std::string const& text) const {
        auto lines = LinesOf("OrvGroup::getAdObject");
        return std::any_of(lines.begin(), lines.end(),
                           [&](std::string const& l) { return l.find(text) != std::string::npos; });
    }
    // Empty when the bind gave no object, so a failed bind never matches an expected name.
    static std::u16string NameOf(ComPtr<IADs> const& object) {
        std::u16string name;
        if (object) object->get_Name(name);
        return name;
    }
};

TEST_F(Binding, EmptyDnFailsWithoutTouchingTheMap) {
    ComPtr<IADs> object;
    // With a null instance and an empty DN, getAdObject returns E_FAIL at once and the map stays
    // empty.
    EXPECT_EQ(OrvGroup::getAdObject(nullptr, object, OrvString()), E_FAIL);
    EXPECT_FALSE(object);
    EXPECT_EQ(OrvDomainController::MapSize(), 0u);
    EXPECT_TRUE(Logged("Distinguished Name (DN) of the AD object to be searched is empty"));
}

TEST_F(Binding, ServerBindKeepsOneEntryPerDomain) {
    ComPtr<IADs> object;
    ASSERT_GE(OrvGroup::getAdObject(nullptr, object, OrvString(kAlice)), 0);
    EXPECT_EQ(NameOf(object), u"CN=Alice");
    // With the map empty, the first bind goes through dc1 by server name.
    EXPECT_TRUE(Logged("Making ADSI call for object binding to LDAP://dc1.corp.example.test/" +
                       std::string(kAlice)));

    // A UPN, the DNS name and an object DN in any case all find the same entry.
    for (char const* name :
         {"someone@corp.example.test", "corp.example.test", "cn=x,dc=Corp,dc=Example,dc=Test"}) {
        OrvString path;
        EXPECT_TRUE(OrvDomainController::GetLdap(OrvString(name), path, 0, nullptr).isOK()) << name;
        EXPECT_EQ(std::string(static_cast<char const*>(path)), "LDAP://dc1.corp.example.test/");
        // Mode 0 gives the controller's server path and mode 1 the domain's upper-case DNS path,
        // both from the one map entry.
        EXPECT_TRUE(OrvDomainController::GetLdap(OrvString(name), path, 1, nullptr).isOK()) << name;
        EXPECT_EQ(std::string(static_cast<char const*>(path)), "LDAP://CORP.EXAMPLE.TEST/");
    }
    EXPECT_EQ(OrvDomainController::MapSize(), 1u);

    OrvString path;
    // An empty name names no domain, so GetLdap fails.
    EXPECT_TRUE(OrvDomainController::GetLdap(OrvString(), path, 0, nullptr).isError());
}

TEST_F(Binding, UnreachableControllerFallsBackToServerless) {
    ComPtr<IADs> object;
    ASSERT_GE(OrvGroup::getAdObject(nullptr, object, OrvString(kAlice)), 0); // map: dc1
    // dc1 is marked unreachable while the map still names it, so the next bind's server attempt
    // fails first.
    m_faulty->setUnreachable("dc1.corp.example.test", true);
    ads::SetDirectory(m_faulty); // drop the open connections to dc1

    ASSERT_GE(OrvGroup::getAdObject(nullptr, object, OrvString(kBob)), 0);
    EXPECT_EQ(NameOf(object), u"CN=Bob");
    EXPECT_TRUE(Logged("FAILED ADsOpenObject (server)"));
    EXPECT_TRUE(Logged("Attempting serverless LDAP binding"));
    EXPECT_TRUE(Logged("Making ADSI call for object binding to LDAP://CORP.EXAMPLE.TEST/" +
                       std::string(kBob)));
    // The fallback adds no second entry for the domain.
    EXPECT_EQ(OrvDomainController::MapSize(), 1u);

    // No controller at all: the bind fails and says so.
    m_faulty->setUnreachable("dc2.corp.example.test", true);
    ads::SetDirectory(m_faulty);
    EXPECT_LT(OrvGroup::getAdObject(nullptr, object, OrvString(kAlice)), 0);
    EXPECT_FALSE(object);
    EXPECT_TRUE(Logged("FAILED ADsOpenObject (serverless)"));
    EXPECT_TRUE(Logged("ADSI binding is FAILED"));
}

TEST_F(Binding, AControllerBackAfterAnOutageIsBoundAgain) {
    char const* const dcs[] = {"dc1.corp.example.test", "dc2.corp.example.test"};
    // No controller listed as reachable; or listed, but refusing every connect.
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "listed but refusing" : "none reachable");
        OrvDomainController::ClearMap();
        ComPtr<IADs> object;
        if (listed)
            m_faulty->failNext(dirsvc::Operation::Connect, 1000, dirsvc::LdapServerDown);
        else
            for (char const* dc : dcs)
                m_faulty->setUnreachable(dc, true);
        ads::SetDirectory(m_faulty); // the open connections end too
        EXPECT_LT(OrvGroup::getAdObject(nullptr, object, OrvString(kAlice)), 0);

        // The controllers are back; the map was asked while none answered.
        m_faulty->failNext(dirsvc::Operation::Connect, 0, dirsvc::LdapSuccess);
        for (char const* dc : dcs)
            m_faulty->setUnreachable(dc, false);
        OrvString path;
        // GetLdap looks for a controller again instead of keeping the failure it met during the
        // outage, and finds dc1.
        EXPECT_TRUE(OrvDomainController::GetLdap(OrvString(kAlice), path, 0, nullptr).isOK());
        EXPECT_EQ(std::string(static_cast<char const*>(path)), "LDAP://dc1.corp.example.test/");
        ASSERT_GE(OrvGroup::getAdObject(nullptr, object, OrvString(kAlice)), 0);
        EXPECT_EQ(NameOf(object), u"CN=Alice");
    }
}

// Connects through `inner`, but the next `throws` of them throw, as an allocation that fails
// in the middle of a bind does.
class ThrowingDirectory final : public dirsvc::Directory {
public:
    explicit ThrowingDirectory(std::shared_ptr<dirsvc::Directory> inner)
        : m_inner(std::move(inner)) {}
    dirsvc::Result connect(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                           std::shared_ptr<dirsvc::Connection>& out) override {
        // fetch_sub returns the count before it drops, so with throws at 1 only the first connect
        // throws; after that the count goes negative and connects pass through.
        if (throws.fetch_sub(1) > 0) throw std::bad_alloc();
        return m_inner->connect(where, who, out);
    }
    dirsvc::Result domainControllers(std::string const& domainDns,
                                     std::vector<dirsvc::DomainControllerInfo>& out) override {
        return m_inner->domainControllers(domainDns, out);
    }
    // Connects still to throw; at 0 or below nothing throws.
    std::atomic<int> throws{0};

private:
    std::shared_ptr<dirsvc::Directory> m_inner;
};

// A bind that ends in a throw is over: the next caller binds again, for the server and the
// domain path alike, instead of finding a bind under way for ever.
TEST_F(Binding, ABindThatThrowsIsTriedAgain) {
    auto throwing = std::make_shared<ThrowingDirectory>(m_faulty);
    ads::SetDirectory(throwing);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        OrvDomainController::ClearMap();
        OrvString path;
        // Mode 0 asks for the server path and mode 1 for the domain path; the first call meets the
        // throw and fails.
        throwing->throws = 1;
        EXPECT_TRUE(OrvDomainController::GetLdap(OrvString(kAlice), path, mode, nullptr).isError());
        // A rising connect count on the inner directory shows the second call really bound again
        // rather than waiting on the first.
        int const before = m_faulty->connects();
        EXPECT_TRUE(OrvDomainController::GetLdap(OrvString(kAlice), path, mode, nullptr).isOK());
        EXPECT_GT(m_faulty->connects(), before);
    }
}

TEST_F(Binding, ThreadWithoutComIsInitialisedAndRetried) {
    ComPtr<IADs> warm;
    ASSERT_GE(OrvGroup::getAdObject(nullptr, warm, OrvString(kAlice)), 0);
    HRESULT hr = E_FAIL;
    std::u16string name;
    // With no multithreaded apartment alive, a thread that never initialised COM is refused.
    CoUninitialize();
    // The thread never calls CoInitializeEx itself; the log shows getAdObject's first attempt
    // failed with that error, then initialised COM and tried again.
    std::thread([&] {
        ComPtr<IADs> object;
        hr = OrvGroup::getAdObject(nullptr, object, OrvString(kBob));
        name = NameOf(object);
        // The object is released before CoUninitialize, since COM objects must not outlive the
        // thread's COM initialisation.
        object.reset();
        CoUninitialize();
    }).join();
    // Restores the main thread's multithreaded apartment for the rest of the run.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_GE(hr, 0);
    EXPECT_EQ(name, u"CN=Bob");
    EXPECT_TRUE(Logged("Error Code: 0x800401F0. Making ADSI call for object binding to "
                       "LDAP://dc1.corp.example.test/" +
                       std::string(kBob) + " after CoInitializeEx"));
}

TEST_F(Binding, CredentialChoiceOrder) {
    OrvString const good("CORP\\Administrator"), goodPassword("Corp-Admin-1");
    OrvString const bad("CORP\\Administrator"), badPassword("wrong-password");
    // Each case sets which credential sources are present and whether each holds the right
    // password; binds says whether the bind must succeed, and source which source the log must
    // name. A wrong password in the chosen source makes the bind fail, so no later source is
    // tried: the group-change slot wins over the instance and the auth slot, the instance over the
    // auth slot, and with none the bind runs as the process.
    struct Case {
        char const* name;
        bool groupChanges, groupChangesGood;
        bool instance, instanceGood;
        bool auth, authGood;
        bool binds;
        char const* source;
    } const cases[] = {
        {"group-change slot first", true, false, true, true, true, true, false,
         "TLS slot s_GroupChangesTlsIndex"},
        {"instance before auth slot", false, false, true, true, true, false, true,
         "TESK Instance object"},
        {"auth slot last", false, false, false, false, true, false, false,
         "TLS slot s_AuthTlsIndex"},
        {"none: the process", false, false, false, false, false, false, true, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OrvDomainController::ClearMap();
        OrvTeskInstance instance(
            OrvString("OU=acme,OU=East,OU=Velcor_Tesk,DC=corp,DC=example,DC=test"));
        instance.setCredentials(good, c.instanceGood ? goodPassword : badPassword);
        // A scope given an empty pair puts no pair in the slot, so a source is present only when
        // the case asks for it.
        OrvString none;
        OrvCredentialScope groupChanges(
            s_GroupChangesTlsIndex, c.groupChanges ? good : none,
            c.groupChanges ? (c.groupChangesGood ? goodPassword : badPassword) : none);
        OrvCredentialScope auth(s_AuthTlsIndex, c.auth ? good : none,
                                c.auth ? (c.authGood ? goodPassword : badPassword) : none);
        ComPtr<IADs> object;
        HRESULT hr =
            OrvGroup::getAdObject(c.instance ? &instance : nullptr, object, OrvString(kAlice));
        EXPECT_EQ(hr >= 0, c.binds) << std::hex << hr;
        if (c.source) {
            EXPECT_TRUE(Logged(std::string("Using authentication information from ") + c.source));
        }
    }
    // The scopes have ended, so both thread slots are empty again.
    EXPECT_EQ(ThreadCredentials(s_GroupChangesTlsIndex), nullptr);
    EXPECT_EQ(ThreadCredentials(s_AuthTlsIndex), nullptr);
}

// A bind takes the instance's pair whole while another thread sets new credentials.
TEST_F(Binding, InstanceCredentialsAreReadWholeWhileBeingSet) {
    OrvTeskInstance instance(
        OrvString("OU=acme,OU=East,OU=Velcor_Tesk,DC=corp,DC=example,DC=test"));
    // Neither pair's user goes with the other's password, so a read that mixes them matches no
    // row.
    std::pair<char const*, char const*> const pairs[] = {
        {"CORP\\first-user-with-a-long-name", "First-Password-With-A-Long-Text-1"},
        {"CORP\\second", "Second-Pass-2"}};
    instance.setCredentials(OrvString(pairs[0].first), OrvString(pairs[0].second));
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 2000; ++i)
            instance.setCredentials(OrvString(pairs[i % 2].first), OrvString(pairs[i % 2].second));
        done = true;
    });
    int torn = 0;
    // Reads repeatedly until the setter finishes; each read must equal one of the two pairs
    // exactly.
    while (!done) {
        BindCredentials c = ChooseBindCredentials(&instance);
        std::u16string user(c.user()), password(c.password());
        bool matches = false;
        for (auto const& [u, p] : pairs)
            matches = matches || (OrvString(u) == user.c_str() && OrvString(p) == password.c_str());
        torn += matches ? 0 : 1;
    }
    setter.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(Binding, ConcurrentBindsShareTheMapWhileItIsCleared) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Four threads bind 20 times each, odd threads one DN and even threads the other, while thread
    // 0 clears the map at i = 0, 5, 10 and 15.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                ComPtr<IADs> object;
                if (OrvGroup::getAdObject(nullptr, object, OrvString(t % 2 ? kAlice : kBob)) < 0)
                    ++failures;
                if (t == 0 && i % 5 == 0) OrvDomainController::ClearMap();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Both DNs lie in one domain, so the map holds at most its entry.
    EXPECT_LE(OrvDomainController::MapSize(), 1u);
}

// A controller that stalls holds up only the binds that wait for it: no lock of the map is
// held across network work, so other threads read and clear the map meanwhile.
TEST_F(Binding, AStalledControllerDoesNotBlockTheMap) {
    // Connects now block until released, so the thread's bind stalls inside network work.
    m_faulty->holdConnects(true);
    std::thread stalled([] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ComPtr<IADs> object;
        OrvGroup::getAdObject(nullptr, object, OrvString(kAlice));
        CoUninitialize();
    });
    // Waits until one connect is actually held before touching the map from another thread.
    bool const held = m_faulty->waitForHeldConnects(1, std::chrono::seconds(60));
    auto other = std::async(std::launch::async, [] {
        OrvDomainController::MapSize();
        OrvDomainController::ClearMap();
        return true;
    });
    // The limit only keeps a broken build from hanging the suite.
    bool const answered = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Released before joining, since the stalled thread cannot finish while its connect is held;
    // the checks come after so a failure cannot leave it blocked.
    m_faulty->holdConnects(false);
    stalled.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(answered);
}

TEST_F(Binding, ScopeRestoresAnOuterPair) {
    OrvCredentialScope outer(s_GroupChangesTlsIndex, OrvString("CORP\\a"), OrvString("pa"));
    {
        OrvCredentialScope inner(s_GroupChangesTlsIndex, OrvString("CORP\\b"), OrvString("pb"));
        // The inner pair hides the outer one, and an empty pair then changes nothing.
        EXPECT_EQ(ThreadCredentials(s_GroupChangesTlsIndex)->user, OrvString("CORP\\b"));
        OrvCredentialScope nothing(s_GroupChangesTlsIndex, OrvString(), OrvString());
        EXPECT_EQ(ThreadCredentials(s_GroupChangesTlsIndex)->user, OrvString("CORP\\b"));
    }
    // Ending the inner scope puts the outer pair back.
    EXPECT_EQ(ThreadCredentials(s_GroupChangesTlsIndex)->user, OrvString("CORP\\a"));
}

} // namespace
