// The service control manager stand-in: services kept in the machine store and run as real
// processes, with the original's structures and codes.
#include "platform/machine/local_accounts.h"
#include "platform/machine/local_password.h"
#include "platform/machine/lsa.h"
#include "platform/machine/machine_db.h"
#include "platform/machine/service_accounts.h"
#include "platform/machine/service_store.h"
#include "platform/machine/winsvc.h"
#include "platform/security/sid.h"
#include "platform/win/codepage.h"
#include "platform/win/lasterror.h"
#include "support/service_process.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Path of the test service binary; Create wraps it in quotes and appends each test's arguments to
// build the command line.
std::string const kService = ORV_TEST_SERVICE;

// One manager handle on a fresh state directory, and the services a test makes.
class Scm : public ::testing::Test {
protected:
    // A null machine and a null database name reach the local manager, and an ASSERT failure here
    // stops the test before it runs, printing the last error.
    void SetUp() override {
        m_scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(m_scm, nullptr) << GetLastError();
    }
    void TearDown() override {
        // Nothing a test started outlives it.
        for (auto const& name : m_made)
            if (SC_HANDLE s = OpenServiceA(m_scm, name.c_str(), SERVICE_ALL_ACCESS)) {
                SERVICE_STATUS st{};
                // The stop result is ignored, since a service that never started or has already
                // stopped just fails this call.
                ControlService(s, SERVICE_CONTROL_STOP, &st);
                // If a process id is still reported after the stop request, it is killed with
                // SIGKILL so that no service process outlives the test.
                DWORD pid = Status(s).dwProcessId;
                if (pid) EndProcess(static_cast<int>(pid), SIGKILL);
                // Names the test already deleted, or never managed to create, fail to open and are
                // skipped, so this only sees services still present.
                DeleteService(s);
                CloseServiceHandle(s);
            }
        // The manager handle is closed last, after every service handle taken from it.
        CloseServiceHandle(m_scm);
    }

    // The name is recorded before creation, so a failed attempt is listed too and simply fails to
    // open in TearDown. The dependency list is double-null terminated: a literal such as
    // "Beta\0Gamma\0" gets its final terminator from the language. A null account leaves the
    // service on LocalSystem, as the configuration query shows.
    SC_HANDLE Create(std::string const& name, std::string const& args = "",
                     char const* dependencies = nullptr, char const* account = nullptr,
                     char const* password = nullptr) {
        m_made.push_back(name);
        return CreateServiceA(m_scm, name.c_str(), ("Velcor " + name).c_str(), SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                              ("\"" + kService + "\" " + args).c_str(), nullptr, nullptr,
                              dependencies, account, password);
    }

    // EXPECT is used instead of ASSERT because ASSERT cannot sit in a function that returns a
    // value; if the query fails, the zeroed struct is returned, so every field reads 0.
    static SERVICE_STATUS_PROCESS Status(SC_HANDLE s) {
        SERVICE_STATUS_PROCESS st{};
        DWORD needed = 0;
        EXPECT_TRUE(QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st),
                                         sizeof st, &needed))
            << GetLastError();
        return st;
    }

    // Returns 0 on success and the last error otherwise, so tests compare codes directly.
    static DWORD Stop(SC_HANDLE s) {
        SERVICE_STATUS st{};
        return ControlService(s, SERVICE_CONTROL_STOP, &st) ? 0 : GetLastError();
    }

    TempState m_temp;
    SC_HANDLE m_scm = nullptr;
    std::vector<std::string> m_made;
};

// Reads the whole file in binary, 4096 bytes at a time. A file that cannot be opened yields an
// empty string, so a search of it returns npos.
std::string FileText(std::string const& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// GetLastError is read only when the call failed, so a stale error from earlier never shows up as
// a success code. The argument is evaluated before this runs, so the code belongs to that call.
DWORD LastErrorOf(BOOL ok) {
    return ok ? 0 : GetLastError();
}

TEST_F(Scm, OnlyThisMachineIsReached) {
    struct Case {
        char const* machine;
        DWORD error;
    } const cases[] = {
        {nullptr, 0},        {"", 0},
        {"localhost", 0},    {"LOCALHOST", 0},
        {"otherhost", 1722}, {"\\\\otherhost", 1722},
    };
    // Null, empty and "localhost" in either case all reach this machine. Any other name fails with
    // 1722, with or without the leading backslashes.
    for (Case const& c : cases) {
        SC_HANDLE h = OpenSCManagerA(c.machine, nullptr, SC_MANAGER_ALL_ACCESS);
        EXPECT_EQ(h ? 0 : GetLastError(), c.error) << (c.machine ? c.machine : "(null)");
        if (h) CloseServiceHandle(h);
    }
    // The computer's own name, as the manager reports it, opens as well.
    std::string own = scm::ThisComputer();
    SC_HANDLE h = OpenSCManagerA(own.c_str(), nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_NE(h, nullptr) << own;
    CloseServiceHandle(h);
}

TEST_F(Scm, CreatesOpensConfiguresAndDeletesWithTheOriginalsCodes) {
    // The dependencies Beta and Gamma do not exist yet, and creation is still accepted.
    SC_HANDLE s = Create("Alpha", "", "Beta\0Gamma\0");
    ASSERT_NE(s, nullptr) << GetLastError();
    // Names compare without regard to case, so ALPHA collides with the existing Alpha.
    EXPECT_EQ(Create("ALPHA"), nullptr);
    EXPECT_EQ(GetLastError(), 1073u);
    EXPECT_EQ(OpenServiceA(m_scm, "nobody", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), 1060u);
    // A backslash in a service name is refused.
    EXPECT_EQ(Create("bad\\name"), nullptr);
    EXPECT_EQ(GetLastError(), 123u);
    // A bare name with no domain part is not an account form the parser accepts (see the
    // ServiceAccounts table below), so creation fails.
    EXPECT_EQ(Create("Delta", "", nullptr, "nodomain"), nullptr);
    EXPECT_EQ(GetLastError(), 1057u);

    // Too small a buffer says what it needs.
    DWORD needed = 0;
    // A null buffer of size zero fails and reports in needed the number of bytes required.
    EXPECT_EQ(LastErrorOf(QueryServiceConfigA(s, nullptr, 0, &needed)), 122u);
    // The buffer is counted in whole structs plus one, because the strings are packed after the
    // struct in the same block. For example, needed of 100 with a 40-byte struct gives 3 elements,
    // or 120 bytes.
    std::vector<QUERY_SERVICE_CONFIGA> block(needed / sizeof(QUERY_SERVICE_CONFIGA) + 1);
    ASSERT_TRUE(QueryServiceConfigA(s, block.data(),
                                    static_cast<DWORD>(block.size() * sizeof block[0]), &needed));
    QUERY_SERVICE_CONFIGA const& c = block[0];
    EXPECT_EQ(c.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(c.dwStartType, SERVICE_DEMAND_START);
    // With no account given at creation, the start name reads LocalSystem.
    EXPECT_STREQ(c.lpServiceStartName, "LocalSystem");
    EXPECT_STREQ(c.lpDisplayName, "Velcor Alpha");
    // The dependencies come back as the same double-null list: "Beta" takes 4 characters plus its
    // terminator, so an offset of 5 reaches "Gamma".
    EXPECT_STREQ(c.lpDependencies, "Beta");
    EXPECT_STREQ(c.lpDependencies + 5, "Gamma");

    // A dependency back on Alpha would be a circle.
    SC_HANDLE beta = Create("Beta", "", "Alpha\0");
    EXPECT_EQ(beta, nullptr);
    EXPECT_EQ(GetLastError(), 1059u);

    // Start type and account change apart; a password is kept sealed.
    ASSERT_TRUE(ChangeServiceConfigA(s, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE,
                                     nullptr, nullptr, nullptr, nullptr, "CORP\\svc",
                                     "Sealed-Pass-17", nullptr));
    ASSERT_TRUE(QueryServiceConfigA(s, block.data(),
                                    static_cast<DWORD>(block.size() * sizeof block[0]), &needed));
    EXPECT_EQ(block[0].dwStartType, SERVICE_DISABLED);
    EXPECT_STREQ(block[0].lpServiceStartName, "CORP\\svc");
    // Both the database file and its write-ahead log are searched for the password in clear. A log
    // file that does not exist reads as empty and passes.
    EXPECT_EQ(FileText((m_temp.State() / "machine.db").string()).find("Sealed-Pass-17"),
              std::string::npos);
    EXPECT_EQ(FileText((m_temp.State() / "machine.db-wal").string()).find("Sealed-Pass-17"),
              std::string::npos);
    EXPECT_EQ(LastErrorOf(StartServiceA(s, 0, nullptr)), 1058u); // disabled

    // A stopped service is removed as soon as it is deleted: a fresh open fails even though handle
    // s is still open.
    ASSERT_TRUE(DeleteService(s));
    EXPECT_EQ(OpenServiceA(m_scm, "Alpha", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), 1060u);
    CloseServiceHandle(s);
}

TEST_F(Scm, RunsTheServiceAsAProcessOfItsOwnSessionAndStopsIt) {
    // The service is given this path and writes name=value lines about itself there, which the
    // test then searches.
    std::string describe = (m_temp.Root() / "described").string();
    SC_HANDLE s = Create("Runner", "--describe " + describe);
    ASSERT_NE(s, nullptr) << GetLastError();
    EXPECT_EQ(Status(s).dwCurrentState, SERVICE_STOPPED);
    // Stopping a service that has never started is refused.
    EXPECT_EQ(Stop(s), 1062u);
    ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
    SERVICE_STATUS_PROCESS running = Status(s);
    EXPECT_EQ(running.dwCurrentState, SERVICE_RUNNING);
    // A running service accepts the stop control and no other control.
    EXPECT_EQ(running.dwControlsAccepted, SERVICE_ACCEPT_STOP);
    ASSERT_NE(running.dwProcessId, 0u);
    // A second start while the service is running fails.
    EXPECT_EQ(LastErrorOf(StartServiceA(s, 0, nullptr)), 1056u);

    std::string text = FileText(describe);
    std::string pid = std::to_string(running.dwProcessId);
    // Searching with the trailing newline keeps pid=12 from matching a line pid=123.
    EXPECT_NE(text.find("pid=" + pid + "\n"), std::string::npos) << text;
    // A session leader's session id equals its own pid, so sid equal to pid shows that the service
    // leads its own session.
    EXPECT_NE(text.find("sid=" + pid + "\n"), std::string::npos) << text; // its own session
    EXPECT_NE(text.find("ORV_SERVICE_NAME=Runner\n"), std::string::npos) << text;

    // Marked for deletion while it runs: no new start, gone once stopped.
    ASSERT_TRUE(DeleteService(s));
    EXPECT_EQ(LastErrorOf(DeleteService(s)), 1072u);
    SERVICE_STATUS st{};
    // The stop returns the stopped state in st. The test then waits for the process to end, after
    // which the marked service no longer opens.
    ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st)) << GetLastError();
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    EXPECT_TRUE(WaitForProcessEnd(static_cast<int>(running.dwProcessId)));
    EXPECT_EQ(OpenServiceA(m_scm, "Runner", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), 1060u);
    CloseServiceHandle(s);
}

TEST_F(Scm, AServiceWhoseProcessEndsReadsAsStoppedAndAReusedIdIsNotIt) {
    SC_HANDLE s = Create("Leaver");
    ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
    DWORD pid = Status(s).dwProcessId;
    // Ending the process directly, without any stop control, must still leave the service reading
    // as stopped with no process id.
    ASSERT_TRUE(EndProcess(static_cast<int>(pid)));
    SERVICE_STATUS_PROCESS after = Status(s);
    EXPECT_EQ(after.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(after.dwProcessId, 0u);
    EXPECT_EQ(Stop(s), 1062u);

    // A live process under the recorded id but another identity is not the service.
    DWORD err = 0;
    // The same store the manager uses for the current state directory (the store test checks that
    // Current returns the same object each time).
    auto store = MachineDb::Current(err);
    ASSERT_TRUE(store);
    // The test process's own pid and identity give a process id that is surely alive.
    scm::ProcessIdentity mine = scm::IdentityOfProcess(static_cast<DWORD>(::getpid()));
    ASSERT_FALSE(mine.identity.empty());
    // The live pid is recorded for Leaver together with a different identity. Status must still
    // read stopped, because a matching pid whose identity differs is not taken as the service's
    // process.
    ASSERT_EQ(scm::RecordProcess(*store, scm::ServiceKey("Leaver"), {mine.pid, "other:1"}), 0u);
    EXPECT_EQ(Status(s).dwCurrentState, SERVICE_STOPPED);
    CloseServiceHandle(s);
}

TEST_F(Scm, StateIsSharedThroughTheStoreAndAFailedStartIsNoStart) {
    SC_HANDLE s = Create("Shared");
    ASSERT_TRUE(StartServiceA(s, 0, nullptr)) << GetLastError();
    // A second handle on the same store, as another process has.
    DWORD err = 0;
    // A separate MachineDb on the same file, opened with Open rather than Current, so the state
    // has to come through the file and not through shared memory.
    auto other = MachineDb::Open((m_temp.State() / "machine.db").string(), err);
    ASSERT_TRUE(other) << err;
    std::optional<scm::ServiceRow> row;
    // The lower-case key finds the row created as "Shared", as ServiceKey is used here.
    ASSERT_EQ(scm::ReadService(*other, scm::ServiceKey("shared"), row), 0u);
    ASSERT_TRUE(row);
    // StatusOf works out the state from the row read through the other handle. The stop below,
    // made through s, then shows up there once the row is read again.
    EXPECT_EQ(scm::StatusOf(*other, *row).dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(Stop(s), 0u);
    ASSERT_EQ(scm::ReadService(*other, scm::ServiceKey("shared"), row), 0u);
    EXPECT_EQ(scm::StatusOf(*other, *row).dwCurrentState, SERVICE_STOPPED);
    CloseServiceHandle(s);

    // Created without the Create helper, so the name is added to m_made by hand for TearDown.
    SC_HANDLE missing =
        CreateServiceA(m_scm, "Missing", "Missing", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/nonexistent/binary", nullptr,
                       nullptr, nullptr, nullptr, nullptr);
    m_made.push_back("Missing");
    ASSERT_NE(missing, nullptr);
    // The missing binary fails the start with 2 and leaves the service stopped, with no running
    // state recorded.
    EXPECT_EQ(LastErrorOf(StartServiceA(missing, 0, nullptr)), 2u);
    EXPECT_EQ(Status(missing).dwCurrentState, SERVICE_STOPPED);
    CloseServiceHandle(missing);
}

TEST_F(Scm, DependenciesStartFirstAndDependentsAreListedInStopOrder) {
    SC_HANDLE base = Create("Base");
    SC_HANDLE middle = Create("Middle", "", "Base\0");
    SC_HANDLE top = Create("Top", "", "Middle\0");
    ASSERT_TRUE(base && middle && top);
    // Starting Top brings up Middle and Base first through the dependency chain.
    ASSERT_TRUE(StartServiceA(top, 0, nullptr)) << GetLastError();
    for (SC_HANDLE h : {base, middle, top})
        EXPECT_EQ(Status(h).dwCurrentState, SERVICE_RUNNING);

    DWORD needed = 0, count = 0;
    // With no buffer, the call fails and reports in needed the bytes required.
    EXPECT_EQ(
        LastErrorOf(EnumDependentServicesA(base, SERVICE_ACTIVE, nullptr, 0, &needed, &count)),
        234u);
    std::vector<ENUM_SERVICE_STATUSA> list(needed / sizeof(ENUM_SERVICE_STATUSA) + 1);
    ASSERT_TRUE(EnumDependentServicesA(base, SERVICE_ACTIVE, list.data(),
                                       static_cast<DWORD>(list.size() * sizeof list[0]), &needed,
                                       &count));
    // Dependents come back most dependent first, Top before Middle, which is the order in which
    // they must be stopped.
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(list[0].lpServiceName, "Top");
    EXPECT_STREQ(list[1].lpServiceName, "Middle");

    // Base cannot be stopped while services that depend on it are active, and it stays running.
    EXPECT_EQ(Stop(base), 1051u);
    EXPECT_EQ(Status(base).dwCurrentState, SERVICE_RUNNING);
    for (SC_HANDLE h : {top, middle, base})
        EXPECT_EQ(Stop(h), 0u);
    // With no dependent active, even a zero-size buffer succeeds and the count is 0.
    EXPECT_TRUE(EnumDependentServicesA(base, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
    EXPECT_EQ(count, 0u);
    for (SC_HANDLE h : {base, middle, top})
        CloseServiceHandle(h);
}

TEST_F(Scm, ListsServicesInPiecesWithAResumeHandle) {
    for (char const* name : {"One", "Two", "Three"})
        CloseServiceHandle(Create(name));
    std::vector<std::string> seen;
    DWORD resume = 0, needed = 0, count = 0;
    // Room for one entry at a time.
    std::vector<ENUM_SERVICE_STATUSA> one(2);
    // Five rounds bound the loop. With three services, each call returns one entry: rounds one and
    // two fail with 234, and round three succeeds and breaks.
    for (int round = 0; round < 5; ++round) {
        BOOL ok =
            EnumServicesStatusA(m_scm, SERVICE_WIN32, SERVICE_STATE_ALL, one.data(),
                                static_cast<DWORD>(sizeof one[0] + 32), &needed, &count, &resume);
        for (DWORD i = 0; i < count; ++i)
            seen.push_back(one[i].lpServiceName);
        // Success means the listing is complete. A failure with 234 means more remain, and resume
        // carries the position into the next call.
        if (ok) break;
        ASSERT_EQ(GetLastError(), 234u);
        EXPECT_GT(needed, 0u);
    }
    // Entries arrive in name order, so Three comes before Two.
    EXPECT_EQ(seen, (std::vector<std::string>{"One", "Three", "Two"}));
}

TEST_F(Scm, TheDatabaseLockIsHeldOnce) {
    // The lock is exclusive. A second request fails with 1055, a second unlock of the same lock
    // fails with 1071, and once released it can be taken again.
    SC_LOCK lock = LockServiceDatabase(m_scm);
    ASSERT_NE(lock, nullptr) << GetLastError();
    EXPECT_EQ(LockServiceDatabase(m_scm), nullptr);
    EXPECT_EQ(GetLastError(), 1055u);
    EXPECT_TRUE(UnlockServiceDatabase(lock));
    EXPECT_EQ(LastErrorOf(UnlockServiceDatabase(lock)), 1071u);
    SC_LOCK again = LockServiceDatabase(m_scm);
    EXPECT_NE(again, nullptr);
    UnlockServiceDatabase(again);
}

// A local account: its password against the machine store, then the logon right.
TEST_F(Scm, ALocalAccountNeedsItsPasswordAndTheLogonRight) {
    // Lowers the password hashing cost to keep the test fast; the previous value it returns is put
    // back at the end.
    unsigned const cost = local::SetPasswordIterationsForTesting(1000);
    ASSERT_EQ(local::CreateUser("svcuser", "Right-Pass-17", false), 0u);
    std::optional<local::Account> user;
    ASSERT_EQ(local::FindAccountByName("svcuser", user), 0u);
    ASSERT_TRUE(user);
    // The ".\" form names a local account. Both services use the same account, one with the right
    // password and one with a wrong one.
    SC_HANDLE good = Create("LocalGood", "", nullptr, ".\\svcuser", "Right-Pass-17");
    SC_HANDLE bad = Create("LocalBad", "", nullptr, ".\\svcuser", "Wrong-Pass-17");
    ASSERT_TRUE(good && bad);
    // The right password alone is not enough: without the service logon right, the start fails
    // with 1385.
    EXPECT_EQ(LastErrorOf(StartServiceA(good, 0, nullptr)), 1385u);

    LSA_HANDLE policy = nullptr;
    ASSERT_EQ(LsaOpenPolicy(nullptr, nullptr, POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
    // The account's SID string is turned into bytes for the LSA call.
    std::vector<BYTE> sid = sec::Sid::fromString(user->sid)->bytes();
    std::u16string right = u"SeServiceLogonRight";
    // LSA string lengths are in bytes and count no terminator: the 19 characters of the right's
    // name give 38 for both Length and MaximumLength.
    LSA_UNICODE_STRING name{static_cast<USHORT>(right.size() * 2),
                            static_cast<USHORT>(right.size() * 2), right.data()};
    ASSERT_EQ(LsaAddAccountRights(policy, sid.data(), &name, 1), STATUS_SUCCESS);

    // Once the right is granted, the wrong password fails with 1069 and leaves the service
    // stopped, while the right password starts.
    EXPECT_EQ(LastErrorOf(StartServiceA(bad, 0, nullptr)), 1069u);
    EXPECT_EQ(Status(bad).dwCurrentState, SERVICE_STOPPED);
    EXPECT_TRUE(StartServiceA(good, 0, nullptr)) << GetLastError();
    EXPECT_EQ(Status(good).dwCurrentState, SERVICE_RUNNING);

    // A denied right outweighs a granted one.
    std::u16string deny = u"SeDenyServiceLogonRight";
    LSA_UNICODE_STRING denied{static_cast<USHORT>(deny.size() * 2),
                              static_cast<USHORT>(deny.size() * 2), deny.data()};
    // The deny right is added while the granted right is still in place.
    ASSERT_EQ(LsaAddAccountRights(policy, sid.data(), &denied, 1), STATUS_SUCCESS);
    EXPECT_EQ(Stop(good), 0u);
    // Restarting after the deny fails with the same 1385 as having no right at all.
    EXPECT_EQ(LastErrorOf(StartServiceA(good, 0, nullptr)), 1385u);
    LsaClose(policy);
    CloseServiceHandle(good);
    CloseServiceHandle(bad);
    local::SetPasswordIterationsForTesting(cost);
}

TEST(ServiceAccounts, FormsAreParsedAsTheManagerTakesThem) {
    using Kind = scm::ServiceAccount::Kind;
    struct Case {
        char const* given;
        bool valid;
        Kind kind;
        char const* domain;
        char const* user;
    } const cases[] = {
        {nullptr, true, Kind::BuiltIn, "", ""},
        {"LocalSystem", true, Kind::BuiltIn, "", ""},
        {"NT AUTHORITY\\NetworkService", true, Kind::BuiltIn, "", ""},
        {".\\svc", true, Kind::Local, "", "svc"},
        {"CORP\\svc", true, Kind::Domain, "CORP", "svc"},
        {"svc@corp.example.test", true, Kind::Domain, "corp.example.test", "svc"},
        {"svc", false, Kind::BuiltIn, "", ""},
        {"a\\b\\c", false, Kind::BuiltIn, "", ""},
        {"CORP\\", false, Kind::BuiltIn, "", ""},
        {"a@b@c", false, Kind::BuiltIn, "", ""},
    };
    for (Case const& c : cases) {
        auto parsed = scm::ParseServiceAccount(c.given);
        ASSERT_EQ(parsed.has_value(), c.valid) << (c.given ? c.given : "(null)");
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, c.kind);
        EXPECT_EQ(parsed->domain, c.domain);
        EXPECT_EQ(parsed->user, c.user);
    }
}

} // namespace
