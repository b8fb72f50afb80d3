// CServiceControl on the service control manager stand-in, with real service processes and the
// platform clock virtual: the waits between reads cost no time and are counted.
#include <orvlib/CServiceControl.h>

#include "platform/machine/local_accounts.h"
#include "platform/machine/local_password.h"
#include "platform/machine/winsvc.h"
#include "platform/win/clock.h"
#include "platform/win/lasterror.h"
#include "support/service_process.h"
#include "support/status_checks.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// CServiceControl cannot be copied, so the tests create a fresh temporary for each call.
static_assert(!std::is_copy_constructible_v<CServiceControl>);
static_assert(!std::is_copy_assignable_v<CServiceControl>);

// Program that every test service runs; Create quotes it ahead of the arguments to build the
// command line.
std::string const kService = ORV_TEST_SERVICE;

// A virtual clock that remembers every sleep.
class CountingClock : public VirtualClock {
public:
    // Records the wait before handing it to the virtual clock, so virtual time still advances and
    // tests can compare the exact sequence of waits.
    void SleepMs(DWORD ms) override {
        sleeps.push_back(ms);
        VirtualClock::SleepMs(ms);
    }
    // Waits in call order; a test clears this list just before the call it measures.
    std::vector<DWORD> sleeps;
};

OrvString Text(std::string const& s) {
    return OrvString(s.c_str());
}

// Values read back from the manager; they stay zero and empty when the query fails.
struct Configured {
    DWORD serviceType = 0, startType = 0;
    std::string account;
};

// The service's configuration as the manager answers it.
Configured ConfigOf(char const* name) {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = OpenServiceA(scm, name, SERVICE_QUERY_CONFIG);
    // The structures act as one byte buffer, because the manager stores the strings a structure
    // points to after the structure itself, so the buffer needs room beyond a single one.
    std::vector<QUERY_SERVICE_CONFIGA> block(64);
    DWORD needed = 0;
    Configured out;
    if (QueryServiceConfigA(s, block.data(), static_cast<DWORD>(block.size() * sizeof block[0]),
                            &needed))
        out = {block[0].dwServiceType, block[0].dwStartType, block[0].lpServiceStartName};
    CloseServiceHandle(s);
    CloseServiceHandle(scm);
    return out;
}

// Key text of the final status record, or empty when there are no records; the tests use it to
// check which step reported the failure.
std::string LastKey(OrvStatus const& status) {
    return status.entries()
               ? static_cast<char const*>(status.index(status.entries() - 1).getKeyString())
               : std::string();
}

class ServiceControl : public ::testing::Test {
protected:
    // The counting clock replaces the platform clock for the whole test, so waits inside
    // CServiceControl take no real time; TearDown removes it.
    void SetUp() override { InstallClock(m_clock); }
    void TearDown() override {
        // Each service a test made has any process still running killed before it is deleted, so
        // no service outlives its test.
        for (auto const& name : m_made) {
            DWORD pid = ProcessOf(name);
            if (pid) EndProcess(static_cast<int>(pid), SIGKILL);
            CServiceControl().deleteService(OrvString(), Text(name));
        }
        InstallClock(nullptr);
    }

    // A test service with `args`, on demand, as the local system.
    OrvStatus Create(std::string const& name, std::string const& args = "",
                     std::u16string const& dependencies = u"", std::string const& account = "",
                     std::string const& password = "", std::string const& display = "") {
        // The name is recorded before the create call, so TearDown also removes a service whose
        // creation failed part way.
        m_made.push_back(name);
        return CServiceControl().createService(
            OrvString(), Text(name), Text(display.empty() ? name : display),
            Text("\"" + kService + "\" " + args), false, OrvString(dependencies), Text(account),
            Text(password));
    }

    // A failed query is reported through EXPECT but still returns 0, which never equals any of the
    // states the tests compare against.
    static unsigned long State(std::string const& name) {
        unsigned long state = 0;
        OrvStatus status = CServiceControl().getServiceStatus(OrvString(), Text(name), &state);
        EXPECT_TRUE(status.isOK()) << Records(status);
        return state;
    }

    // st starts zeroed, so a service that cannot be opened, or has no process, gives 0, which
    // TearDown takes to mean there is nothing to kill.
    static DWORD ProcessOf(std::string const& name) {
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE s = OpenServiceA(scm, name.c_str(), SERVICE_QUERY_STATUS);
        SERVICE_STATUS_PROCESS st{};
        DWORD needed = 0;
        if (s)
            QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st,
                                 &needed);
        CloseServiceHandle(s);
        CloseServiceHandle(scm);
        return st.dwProcessId;
    }

    TempState m_temp;
    std::shared_ptr<CountingClock> m_clock = std::make_shared<CountingClock>();
    std::vector<std::string> m_made;
};

TEST_F(ServiceControl, StartsAndStopsAndStoppingAStoppedServiceChangesNothing) {
    ASSERT_TRUE(Create("Plain").isOK());
    // Flag 1 asks for dependents to be stopped first; a service that is already stopped gives OK
    // with no records at all.
    OrvStatus stopped = CServiceControl().stopService(OrvString(), u"Plain", 1, 3000);
    EXPECT_TRUE(stopped.isOK()) << Records(stopped);
    EXPECT_EQ(stopped.entries(), 0u);
    EXPECT_EQ(State("Plain"), SERVICE_STOPPED);

    OrvStatus started = CServiceControl().startService(OrvString(), u"Plain");
    ASSERT_TRUE(started.isOK()) << Records(started);
    EXPECT_EQ(State("Plain"), SERVICE_RUNNING);
    OrvStatus stop = CServiceControl().stopService(OrvString(), u"Plain", 0, 3000);
    EXPECT_TRUE(stop.isOK()) << Records(stop);
    EXPECT_EQ(State("Plain"), SERVICE_STOPPED);
}

TEST_F(ServiceControl, DependentsAreStoppedFirstOnlyWhenAsked) {
    ASSERT_TRUE(Create("Base").isOK());
    // The dependency list ends with an extra NUL, kept by giving the length 5 explicitly; a
    // literal alone would drop it.
    ASSERT_TRUE(Create("Upper", "", std::u16string(u"Base\0", 5)).isOK());
    // Starting the dependent brings Base up first, as the next assert checks.
    ASSERT_TRUE(CServiceControl().startService(OrvString(), u"Upper").isOK());
    ASSERT_EQ(State("Base"), SERVICE_RUNNING);

    // Without the flag the running dependent makes the stop control fail.
    OrvStatus refused = CServiceControl().stopService(OrvString(), u"Base", 0, 3000);
    EXPECT_TRUE(refused.isError());
    EXPECT_TRUE(HasCode(refused, 1051)) << Records(refused);
    EXPECT_EQ(LastKey(refused), "Service was not found");
    EXPECT_EQ(State("Base"), SERVICE_RUNNING);

    OrvStatus stopped = CServiceControl().stopService(OrvString(), u"Base", 1, 3000);
    EXPECT_TRUE(stopped.isOK()) << Records(stopped);
    EXPECT_EQ(State("Upper"), SERVICE_STOPPED);
    EXPECT_EQ(State("Base"), SERVICE_STOPPED);
}

TEST_F(ServiceControl, AStopPendingPastTheTimeOutIs171) {
    ASSERT_TRUE(Create("Slow", "--stop-pending 60000").isOK());
    ASSERT_TRUE(CServiceControl().startService(OrvString(), u"Slow").isOK());
    // The pid is read while the service runs, so the process can be killed once the stop attempts
    // have given up.
    DWORD pid = ProcessOf("Slow");
    m_clock->sleeps.clear();
    OrvStatus first = CServiceControl().stopService(OrvString(), u"Slow", 0, 3000);
    EXPECT_TRUE(HasCode(first, 171)) << Records(first);
    EXPECT_EQ(LastKey(first), "Unable to stop service");
    // With a 3000 ms limit the stop waits in 1000 ms steps: three waits, then it reports 171.
    EXPECT_EQ(m_clock->sleeps, (std::vector<DWORD>{1000, 1000, 1000}));
    // Found in stop pending, it is waited for again, and still not stopped.
    EXPECT_EQ(State("Slow"), SERVICE_STOP_PENDING);
    // A second call finds the service already stop pending and waits again, up to 2000 ms this
    // time.
    OrvStatus again = CServiceControl().stopService(OrvString(), u"Slow", 0, 2000);
    EXPECT_TRUE(HasCode(again, 171)) << Records(again);
    EXPECT_TRUE(EndProcess(static_cast<int>(pid), SIGKILL));
    // Once the process is gone, the manager reports the service as stopped.
    EXPECT_EQ(State("Slow"), SERVICE_STOPPED);
}

TEST_F(ServiceControl, AStartingServiceIsPolledByItsWaitHintAndAStartThatStallsIsAnError) {
    struct Case {
        unsigned hint, poll;
    } const cases[] = {{5000, 1000}, {200000, 10000}, {30000, 3000}};
    for (Case const& c : cases) {
        std::string name = "Pending" + std::to_string(c.hint);
        SCOPED_TRACE(name);
        ASSERT_TRUE(Create(name, "--start-pending " + std::to_string(c.hint)).isOK());
        m_clock->sleeps.clear();
        // Clearing the thread's error code ensures that 1053 can only come from startService
        // itself.
        SetLastError(0);
        OrvStatus status = CServiceControl().startService(OrvString(), Text(name));
        // The start made no progress: an error even though nothing set an error code.
        EXPECT_TRUE(status.isError());
        EXPECT_TRUE(HasCode(status, 1053)) << Records(status);
        EXPECT_EQ(LastKey(status), "Could not start service");
        ASSERT_FALSE(m_clock->sleeps.empty());
        EXPECT_EQ(m_clock->sleeps, std::vector<DWORD>(m_clock->sleeps.size(), c.poll));
        // The waits together run past the hint before the start is given up.
        EXPECT_GT(m_clock->sleeps.size() * c.poll, c.hint);
        EXPECT_EQ(State(name), SERVICE_START_PENDING);
    }
}

TEST_F(ServiceControl, AnEmptyAccountMakesAnInteractiveSystemService) {
    ASSERT_TRUE(Create("System").isOK());
    Configured config = ConfigOf("System");
    // The manager reports this type value for a service created with an empty account.
    EXPECT_EQ(config.serviceType, 0x110u);
    EXPECT_EQ(config.account, "LocalSystem");
    // The account starts with a stale value to show that the query overwrites it.
    OrvString account(u"stale");
    EXPECT_TRUE(CServiceControl().queryServiceConfigEx(OrvString(), u"System", account).isOK());
    EXPECT_EQ(account, OrvString(u"LocalSystem"));
}

TEST_F(ServiceControl, ModifyingTheAccountNeverChangesTheStartType) {
    ASSERT_TRUE(Create("Config").isOK());
    // The list includes 0 and 0xFFFFFFFF; every call must succeed, and the start type checked
    // below still shows demand start.
    for (unsigned long number : {2ul, 3ul, 4ul, 0ul, 0xFFFFFFFFul}) {
        OrvStatus status = CServiceControl().modifyServiceConfig(OrvString(), u"Config", number,
                                                                 u"CORP\\svc", u"Pass-17");
        EXPECT_TRUE(status.isOK()) << number << Records(status);
    }
    EXPECT_TRUE(
        CServiceControl().modifyServiceConfig(OrvString(), u"Config", u"CORP\\svc2", u"P").isOK());
    Configured config = ConfigOf("Config");
    EXPECT_EQ(config.startType, SERVICE_DEMAND_START);
    EXPECT_EQ(config.account, "CORP\\svc2");

    // Start-up type 2 is accepted, while 9 fails with code 87 reported at the ChangeServiceConfig
    // step.
    EXPECT_TRUE(CServiceControl().modifyServiceConfigEx(OrvString(), u"Config", 2).isOK());
    OrvStatus bad = CServiceControl().modifyServiceConfigStartUpType(OrvString(), u"Config", 9);
    EXPECT_TRUE(HasCode(bad, 87)) << Records(bad);
    EXPECT_EQ(LastKey(bad), "ChangeServiceConfig failed");
}

TEST_F(ServiceControl, AConfigurationThatCannotBeReadGivesAnEmptyAccountAndTheFailure) {
    OrvString account(u"stale");
    OrvStatus status = CServiceControl().queryServiceConfigEx(OrvString(), u"Nobody", account);
    EXPECT_TRUE(HasCode(status, 1060)) << Records(status);
    // On failure the account is emptied rather than left holding the stale text.
    EXPECT_EQ(account.length(), 0u);
    // A remote host fails when the manager is opened, before the service is ever looked up.
    OrvStatus remote = CServiceControl().queryServiceConfig(u"otherhost", u"Nobody");
    EXPECT_TRUE(HasCode(remote, 1722)) << Records(remote);
    EXPECT_EQ(LastKey(remote), "Open Service Control Manager failed.");
}

TEST_F(ServiceControl, IsServiceInstalledMatchesProductAndTomcatServices) {
    ASSERT_TRUE(Create("Other", "", u"", "", "", "Some Other Service").isOK());
    struct Case {
        char16_t const* wanted;
        bool installed;
    };
    auto check = [](std::vector<Case> const& cases) {
        for (Case const& c : cases) {
            // The flag starts opposite to the expected answer, so a call that never sets it fails
            // the check.
            bool installed = !c.installed;
            OrvStatus status =
                CServiceControl().isServiceInstalled(OrvString(), c.wanted, installed);
            EXPECT_TRUE(status.isOK()) << Records(status);
            EXPECT_EQ(installed, c.installed) << static_cast<char const*>(OrvString(c.wanted));
        }
    };
    // Before these services exist neither name is found, even though an unrelated service is
    // installed.
    check({{u"Tomcat5", false}, {u"Velcor TESK acme Distributor", false}});
    ASSERT_TRUE(Create("Tomcat5", "", u"", "", "", "Apache Tomcat").isOK());
    ASSERT_TRUE(Create("Dist", "", u"", "", "", "Velcor TESK acme Distributor").isOK());
    // Matches are tested on the service name and on the display name, in differing case and in
    // part.
    check({{u"Tomcat5", true},
           {u"Tomcat", true},
           {u"qornSync", false},
           {u"velcor tesk ACME distributor", true},
           {u"acme Distributor", true},
           {u"ACME", false}});
}

TEST_F(ServiceControl, AListThatCannotBeReadIsAnErrorNotAnAbsentService) {
    ASSERT_TRUE(Create("Listed", "", u"", "", "", "Velcor Listed").isOK());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((m_temp.State() / "machine.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA foreign_keys=OFF; ALTER TABLE service RENAME TO gone;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    bool installed = true;
    OrvStatus status =
        CServiceControl().isServiceInstalled(OrvString(), u"Velcor Listed", installed);
    // A list that cannot be read is an error, and the flag is set to false rather than left at
    // true.
    EXPECT_TRUE(status.isError()) << Records(status);
    EXPECT_FALSE(installed);
    // The table is gone, so TearDown is given no services to look up or delete.
    m_made.clear();
}

TEST_F(ServiceControl, AStartIsRefusedForAWrongPasswordAndAMissingLogonRight) {
    // Fewer password iterations make account creation cheap; the previous value is returned and
    // restored at the end.
    unsigned const cost = local::SetPasswordIterationsForTesting(1000);
    ASSERT_EQ(local::CreateUser("svclocal", "Right-Pass-17", false), 0u);
    ASSERT_TRUE(Create("NoRight", "", u"", ".\\svclocal", "Right-Pass-17").isOK());
    ASSERT_TRUE(Create("BadPass", "", u"", ".\\svclocal", "Wrong-Pass-17").isOK());
    struct Case {
        char16_t const* name;
        long code;
    } const cases[] = {{u"NoRight", 1385}, {u"BadPass", 1069}};
    for (Case const& c : cases) {
        OrvStatus status = CServiceControl().startService(OrvString(), c.name);
        // The two services differ only in the password given, so each case's code comes from the
        // logon check alone.
        EXPECT_TRUE(HasCode(status, c.code)) << Records(status);
        EXPECT_EQ(LastKey(status), "Starting Service failed");
    }
    local::SetPasswordIterationsForTesting(cost);
}

} // namespace
