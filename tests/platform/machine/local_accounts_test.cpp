// The machine's own accounts: names and codes of the network API's failures, the password
// kept only as a salted hash, logons of local users, and the account rights table.
#include "platform/machine/local_accounts.h"
#include "platform/machine/local_members.h"
#include "platform/machine/local_password.h"
#include "platform/machine/logon.h"
#include "platform/machine/lsa.h"
#include "platform/machine/machine_db.h"
#include "platform/security/sid.h"
#include "platform/win/lasterror.h"
#include "platform/win/sync.h"
#include "platform/win/winerror.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each test gets its own TempState for its lifetime. PasswordIsKeptOnlyAsASaltedHash reads the
// account store's files from under m_temp.State().
class LocalAccounts : public ::testing::Test {
protected:
    TempState m_temp;
};

// Reads a whole file in 4096-byte chunks. A file that cannot be opened yields an empty string, so
// a missing file adds nothing to a search.
std::string FileBytes(std::filesystem::path const& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

} // namespace

// MachineSid must give the same account-domain SID on every call. The first user then takes RID
// 1000 and the first group RID 1001, with groups typed as aliases. Lookups ignore case ("ANN",
// "operators", "administrators"). Built-in Administrators resolves to S-1-5-32-544 in BUILTIN
// under its canonical spelling.
TEST_F(LocalAccounts, MachineSidIsMadeOnceAndUsersCountFromRid1000) {
    std::string first, again;
    ASSERT_EQ(local::MachineSid(first), 0u);
    ASSERT_EQ(local::MachineSid(again), 0u);
    EXPECT_EQ(first, again);
    auto machine = sec::Sid::fromString(first);
    ASSERT_TRUE(machine && machine->isAccountDomainSid()) << first;

    ASSERT_EQ(local::CreateUser("ann", "Ann-Pass-1", false), 0u);
    ASSERT_EQ(local::CreateGroup("Operators"), 0u);
    std::optional<local::Account> ann, ops, admins;
    ASSERT_EQ(local::FindAccountByName("ANN", ann), 0u);
    ASSERT_EQ(local::FindAccountByName("operators", ops), 0u);
    ASSERT_EQ(local::FindAccountByName("administrators", admins), 0u);
    ASSERT_TRUE(ann && ops && admins);
    EXPECT_EQ(ann->sid, first + "-1000");
    EXPECT_EQ(ops->sid, first + "-1001");
    EXPECT_EQ(ops->kind, local::SidTypeAlias);
    EXPECT_EQ(admins->sid, "S-1-5-32-544");
    EXPECT_EQ(admins->domain, "BUILTIN");
    EXPECT_EQ(admins->name, "Administrators");

    // A deleted account's RID is not given again.
    ASSERT_EQ(local::DeleteGroup("Operators"), 0u);
    ASSERT_EQ(local::CreateUser("bob", "Bob-Pass-1", false), 0u);
    std::optional<local::Account> bob;
    ASSERT_EQ(local::FindAccountByName("bob", bob), 0u);
    EXPECT_EQ(bob->sid, first + "-1002");
}

TEST_F(LocalAccounts, NetworkApiCodesOfEachFailure) {
    ASSERT_EQ(local::CreateUser("ann", "Ann-Pass-1", false), 0u);
    ASSERT_EQ(local::CreateGroup("Operators"), 0u);
    ASSERT_EQ(local::CreateUser("jürgen", "Juergen-Pass-1", false), 0u);
    ASSERT_EQ(local::CreateGroup("keepers"), 0u);
    // Every call runs while the array is initialised, top to bottom, before any check, and each is
    // expected to fail. Users, groups and built-ins share one name space, compared without case
    // even outside ASCII (Ü, the Kelvin sign for K). A backslash, 21 characters, a name of dots,
    // or a leading or trailing blank (the no-break space included) is refused with one code.
    // Deleting a group as a user counts as an unknown user, and a built-in group cannot be
    // deleted.
    struct {
        char const* what;
        DWORD code;
        DWORD expected;
    } const cases[] = {
        {"user again, other case", local::CreateUser("ANN", "x", false), 2224},
        {"user named as a group", local::CreateUser("operators", "x", false), 2223},
        {"group named as a user", local::CreateGroup("Ann"), 2224},
        {"group named as a built-in", local::CreateGroup("Users"), 2223},
        {"name with a backslash", local::CreateUser("a\\b", "x", false), 2202},
        {"name too long", local::CreateUser("abcdefghijklmnopqrstu", "x", false), 2202},
        {"name of dots", local::CreateUser("..", "x", false), 2202},
        {"user again, other case outside ASCII", local::CreateUser("JÜRGEN", "x", false), 2224},
        {"group again, the Kelvin sign for K", local::CreateGroup("\u212Aeepers"), 2223},
        {"blank before the name", local::CreateUser(" zoe", "x", false), 2202},
        {"blank after the name", local::CreateUser("zoe ", "x", false), 2202},
        {"no-break space after the name", local::CreateUser("zoe\u00A0", "x", false), 2202},
        {"unknown user", local::DeleteUser("nobody"), 2221},
        {"group deleted as a user", local::DeleteUser("Operators"), 2221},
        {"unknown group", local::DeleteGroup("nobody"), 2220},
        {"built-in group", local::DeleteGroup("Administrators"), 2220},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.code, c.expected) << c.what;
}

// A second add of the same member must give ERROR_MEMBER_IN_ALIAS, and deleting the user must also
// drop it from S-1-5-32-545. After that, removing the SID gives ERROR_MEMBER_NOT_IN_ALIAS. A SID
// that names no local group gives ERROR_NO_SUCH_ALIAS.
TEST_F(LocalAccounts, DeletedUserLeavesItsGroups) {
    ASSERT_EQ(local::CreateUser("ann", "Ann-Pass-1", false), 0u);
    std::optional<local::Account> ann;
    ASSERT_EQ(local::FindAccountByName("ann", ann), 0u);
    ASSERT_EQ(local::AddGroupMember("S-1-5-32-545", {ann->sid, "ann"}), 0u);
    EXPECT_EQ(local::AddGroupMember("S-1-5-32-545", {ann->sid, "ann"}),
              DWORD(ERROR_MEMBER_IN_ALIAS));
    ASSERT_EQ(local::DeleteUser("ann"), 0u);
    std::vector<local::Member> members;
    ASSERT_EQ(local::GroupMembers("S-1-5-32-545", members), 0u);
    EXPECT_TRUE(members.empty());
    EXPECT_EQ(local::RemoveGroupMember("S-1-5-32-545", ann->sid), DWORD(ERROR_MEMBER_NOT_IN_ALIAS));
    EXPECT_EQ(local::GroupMembers("S-1-5-21-1-2-3-4", members), DWORD(ERROR_NO_SUCH_ALIAS));
}

// Two users get the same password, and the bytes of both the main database file and its -wal file
// are searched, since a stored row may be in either.
TEST_F(LocalAccounts, PasswordIsKeptOnlyAsASaltedHash) {
    char const secret[] = "Clear-Text-Secret-42";
    ASSERT_EQ(local::CreateUser("ann", secret, false), 0u);
    ASSERT_EQ(local::CreateUser("bob", secret, false), 0u);
    std::string db = FileBytes(m_temp.State() / "machine.db");
    for (auto const& wal : {"machine.db-wal"})
        db += FileBytes(m_temp.State() / wal);
    EXPECT_EQ(db.find(secret), std::string::npos);
    // UTF-16 as well: no form of the password is stored.
    std::string wide;
    for (char c : std::string(secret))
        wide += std::string{c, '\0'};
    EXPECT_EQ(db.find(wide), std::string::npos);

    // Both accounts still verify with the secret. The plaintext is absent because it is stored in
    // another form, not because nothing was stored.
    local::Account ann, bob;
    ASSERT_EQ(local::CheckPassword("ann", secret, ann), 0u);
    ASSERT_EQ(local::CheckPassword("bob", secret, bob), 0u);
}

// A row's error of 0 means a token is expected. The password compare is case-sensitive and the
// user name is not. A disabled account reports ERROR_ACCOUNT_DISABLED only when its password is
// right. A group cannot log on. A domain other than "." gives ERROR_NO_SUCH_DOMAIN, and logon type
// 99 gives ERROR_INVALID_PARAMETER.
TEST_F(LocalAccounts, LogonUserChecksPasswordStateAndDomain) {
    ASSERT_EQ(local::CreateUser("ann", "Ann-Pass-1", false), 0u);
    ASSERT_EQ(local::CreateUser("dan", "Dan-Pass-1", true), 0u);
    ASSERT_EQ(local::CreateUser("eve", "", false), 0u);
    struct {
        char const* user;
        char const* domain;
        char const* password;
        DWORD logonType;
        DWORD error; // 0: a token
    } const cases[] = {
        {"ann", ".", "Ann-Pass-1", LOGON32_LOGON_INTERACTIVE, 0},
        {"ANN", ".", "Ann-Pass-1", LOGON32_LOGON_INTERACTIVE, 0},
        {"ann", ".", "ann-pass-1", LOGON32_LOGON_INTERACTIVE, ERROR_LOGON_FAILURE},
        {"ann", ".", "", LOGON32_LOGON_INTERACTIVE, ERROR_LOGON_FAILURE},
        {"nobody", ".", "Ann-Pass-1", LOGON32_LOGON_INTERACTIVE, ERROR_LOGON_FAILURE},
        {"dan", ".", "Dan-Pass-1", LOGON32_LOGON_INTERACTIVE, ERROR_ACCOUNT_DISABLED},
        {"dan", ".", "wrong", LOGON32_LOGON_INTERACTIVE, ERROR_LOGON_FAILURE},
        {"Administrators", ".", "", LOGON32_LOGON_INTERACTIVE, ERROR_LOGON_FAILURE},
        {"ann", "CORP", "Ann-Pass-1", LOGON32_LOGON_INTERACTIVE, ERROR_NO_SUCH_DOMAIN},
        {"ann", ".", "Ann-Pass-1", 99, ERROR_INVALID_PARAMETER},
        {"ann", ".", "Ann-Pass-1", LOGON32_LOGON_NETWORK, 0},
        // A blank password lets its user sit at the console, nothing more.
        {"eve", ".", "", LOGON32_LOGON_INTERACTIVE, 0},
        {"eve", ".", "", LOGON32_LOGON_NETWORK, ERROR_ACCOUNT_RESTRICTION},
        {"eve", ".", "", LOGON32_LOGON_NETWORK_CLEARTEXT, ERROR_ACCOUNT_RESTRICTION},
        {"eve", ".", "", LOGON32_LOGON_BATCH, ERROR_ACCOUNT_RESTRICTION},
        {"eve", ".", "", LOGON32_LOGON_SERVICE, ERROR_ACCOUNT_RESTRICTION},
        {"eve", ".", "x", LOGON32_LOGON_NETWORK, ERROR_LOGON_FAILURE},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.password + " " + std::to_string(c.logonType));
        HANDLE token = nullptr;
        BOOL ok =
            LogonUserA(c.user, c.domain, c.password, c.logonType, LOGON32_PROVIDER_DEFAULT, &token);
        // The second CloseHandle must fail, which shows the first one really released the token. A
        // failure must leave the token null and set the row's code as the last error.
        if (c.error == 0) {
            ASSERT_TRUE(ok);
            ASSERT_NE(token, nullptr);
            EXPECT_TRUE(CloseHandle(token));
            EXPECT_FALSE(CloseHandle(token));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(token, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

// A name nobody has costs a full password check, as a known one does, so the time a refusal
// takes does not tell which names exist.
TEST_F(LocalAccounts, EveryLogonRunsOnePasswordCheck) {
    ASSERT_EQ(local::CreateUser("ann", "Ann-Pass-1", false), 0u);
    ASSERT_EQ(local::CreateGroup("Operators"), 0u);
    struct {
        char const* user;
        char const* password;
    } const cases[] = {
        {"ann", "Ann-Pass-1"},
        {"ann", "wrong"},
        {"nobody", "Ann-Pass-1"},
        {"Operators", ""},
    };
    // Each case must add exactly one to PasswordVerifications, whether the name is a user with a
    // right or wrong password, an unknown name, or a group with an empty password.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.user);
        unsigned long before = local::PasswordVerifications();
        HANDLE token = nullptr;
        if (LogonUserA(c.user, ".", c.password, LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT,
                       &token))
            CloseHandle(token);
        EXPECT_EQ(local::PasswordVerifications() - before, 1u);
    }
}

// Each record carries its cost: records of a lower one still verify and are made again at the
// current cost by the next good logon, not by a bad one.
TEST_F(LocalAccounts, PasswordRecordsCarryTheirCostAndAreRemadeAtTheCurrentOne) {
    // Sets the iteration count for the scope's lifetime and restores the value that
    // SetPasswordIterationsForTesting returned. Nested blocks therefore revert on exit, and `now`
    // holds 700 until the test ends.
    struct CostScope {
        explicit CostScope(unsigned cost) : before(local::SetPasswordIterationsForTesting(cost)) {}
        ~CostScope() { local::SetPasswordIterationsForTesting(before); }
        unsigned before;
    };
    // Reads record bytes 1 to 4 as a little-endian unsigned; for example, bytes F4 01 00 00 give
    // 500. record.at throws if the record is shorter than 5 bytes.
    auto costOf = [](std::vector<BYTE> const& record) {
        unsigned cost = 0;
        for (int i = 0; i < 4; ++i)
            cost |= unsigned(record.at(1 + i)) << (8 * i);
        return cost;
    };
    // Reads the stored hash blob for `name` straight from local_account and returns its cost, or 0
    // when no row has that name.
    auto storedCost = [&](char const* name) {
        DWORD err = 0;
        auto store = MachineDb::Current(err);
        MachineDb::Session session(*store, false);
        Statement st(session.Handle(), "SELECT password_hash FROM local_account WHERE name = ?");
        return st.Bind(1, std::string(name)).Step() ? costOf(st.Blob(0)) : 0u;
    };
    {
        // At the production cost, a fresh record must carry at least 600000 iterations.
        CostScope real(local::kPasswordIterations);
        auto record = local::HashPassword("Ann-Pass-1");
        ASSERT_TRUE(record);
        EXPECT_GE(costOf(*record), 600000u);
    }
    {
        // ann's record is made while the cost is 500, and it keeps that cost after the scope
        // restores the previous value.
        CostScope old(500);
        ASSERT_EQ(local::CreateUser("ann", "Ann-Pass-1", false), 0u);
    }
    ASSERT_EQ(storedCost("ann"), 500u);
    CostScope now(700);
    local::Account ann;
    // With the cost now 700, a wrong password fails and leaves the record at 500. A right one
    // remakes it at 700, and the final check shows the remade record still verifies.
    EXPECT_EQ(local::CheckPassword("ann", "wrong", ann), DWORD(ERROR_LOGON_FAILURE));
    EXPECT_EQ(storedCost("ann"), 500u);
    EXPECT_EQ(local::CheckPassword("ann", "Ann-Pass-1", ann), 0u);
    EXPECT_EQ(storedCost("ann"), 700u);
    EXPECT_EQ(local::CheckPassword("ann", "Ann-Pass-1", ann), 0u);
}

// After ann is added to S-1-5-32-544, TokenUser must hold her SID and TokenGroups exactly one
// group, that one. The 512-byte buffer is reused for both queries.
TEST_F(LocalAccounts, TokenNamesTheUserAndItsLocalGroups) {
    ASSERT_EQ(local::CreateUser("ann", "Ann-Pass-1", false), 0u);
    std::optional<local::Account> ann;
    ASSERT_EQ(local::FindAccountByName("ann", ann), 0u);
    ASSERT_EQ(local::AddGroupMember("S-1-5-32-544", {ann->sid, "ann"}), 0u);
    HANDLE token = nullptr;
    ASSERT_TRUE(LogonUserA("ann", ".", "Ann-Pass-1", LOGON32_LOGON_INTERACTIVE,
                           LOGON32_PROVIDER_DEFAULT, &token));
    BYTE buffer[512];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    auto user = reinterpret_cast<TOKEN_USER*>(buffer);
    auto head = static_cast<BYTE const*>(user->User.Sid);
    EXPECT_EQ(sec::Sid::readFrom(std::span<BYTE const>(head, 68))->toString(), ann->sid);
    ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size));
    auto groups = reinterpret_cast<TOKEN_GROUPS*>(buffer);
    ASSERT_EQ(groups->GroupCount, 1u);
    head = static_cast<BYTE const*>(groups->Groups[0].Sid);
    EXPECT_EQ(sec::Sid::readFrom(std::span<BYTE const>(head, 68))->toString(), "S-1-5-32-544");
    CloseHandle(token);
}

// Walks one account SID's rights through the LSA policy calls: no rights, a refused unknown right,
// an add, a repeated add, removal, and the closed or lookup-only handle cases.
TEST_F(LocalAccounts, RightsAreAddedEnumeratedAndRemoved) {
    LSA_OBJECT_ATTRIBUTES attributes{};
    LSA_HANDLE policy = nullptr;
    ASSERT_EQ(
        LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy),
        STATUS_SUCCESS);
    std::vector<BYTE> sid = sec::Sid(5, {21, 1, 2, 3, 1000}).bytes();
    // Lists the account's rights and copies each name, using Length (in bytes) halved as its count
    // of UTF-16 units. It frees the list and returns the status together with the names.
    auto rights = [&] {
        LSA_UNICODE_STRING* list = nullptr;
        ULONG count = 0;
        std::vector<std::u16string> names;
        NTSTATUS s = LsaEnumerateAccountRights(policy, sid.data(), &list, &count);
        for (ULONG i = 0; s == STATUS_SUCCESS && i < count; ++i)
            names.emplace_back(list[i].Buffer, list[i].Length / 2);
        LsaFreeMemory(list);
        return std::make_pair(s, names);
    };
    // Wraps text's own buffer without copying it, so text must outlive the result. Length and
    // MaximumLength are in bytes, the latter with room for a terminator; "SeBatchLogonRight" gives
    // 34 and 36.
    auto one = [](std::u16string& text) {
        return LSA_UNICODE_STRING{static_cast<USHORT>(text.size() * 2),
                                  static_cast<USHORT>(text.size() * 2 + 2), text.data()};
    };
    // The service right is given in lower case: rights match without case, and enumeration must
    // return the spelling SeServiceLogonRight.
    std::u16string service = u"seservicelogonright", batch = u"SeBatchLogonRight",
                   bogus = u"SeNoSuchRight";
    LSA_UNICODE_STRING serviceRight = one(service), batchRight = one(batch),
                       bogusRight = one(bogus);

    // An account with no rights is not found by either enumeration or removal. An unknown right is
    // refused with STATUS_NO_SUCH_PRIVILEGE. Adding the same right twice succeeds and keeps a
    // single entry.
    EXPECT_EQ(rights().first, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(LsaRemoveAccountRights(policy, sid.data(), FALSE, &serviceRight, 1),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(LsaAddAccountRights(policy, sid.data(), &bogusRight, 1), STATUS_NO_SUCH_PRIVILEGE);
    ASSERT_EQ(LsaAddAccountRights(policy, sid.data(), &serviceRight, 1), STATUS_SUCCESS);
    ASSERT_EQ(LsaAddAccountRights(policy, sid.data(), &serviceRight, 1), STATUS_SUCCESS);
    EXPECT_EQ(rights().second, std::vector<std::u16string>{u"SeServiceLogonRight"});
    // A right not held, while others are: success, nothing changes.
    EXPECT_EQ(LsaRemoveAccountRights(policy, sid.data(), FALSE, &batchRight, 1), STATUS_SUCCESS);
    EXPECT_EQ(rights().second.size(), 1u);
    // Removing the last right makes the account unknown again. After LsaClose, the same handle
    // must be refused with STATUS_INVALID_HANDLE.
    EXPECT_EQ(LsaRemoveAccountRights(policy, sid.data(), FALSE, &serviceRight, 1), STATUS_SUCCESS);
    EXPECT_EQ(rights().first, STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(LsaClose(policy), STATUS_SUCCESS);
    EXPECT_EQ(LsaAddAccountRights(policy, sid.data(), &serviceRight, 1), STATUS_INVALID_HANDLE);

    // A policy opened for lookups only may not add.
    ASSERT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_LOOKUP_NAMES, &policy), STATUS_SUCCESS);
    EXPECT_EQ(LsaAddAccountRights(policy, sid.data(), &serviceRight, 1), STATUS_ACCESS_DENIED);
    LsaClose(policy);
}

// Each NTSTATUS must convert to the listed Windows error, and a status not in the table must give
// 317.
TEST(LsaStatus, ConvertsToWindowsErrors) {
    struct {
        NTSTATUS status;
        ULONG error;
    } const cases[] = {
        {STATUS_SUCCESS, 0},        {STATUS_OBJECT_NAME_NOT_FOUND, 2},
        {STATUS_ACCESS_DENIED, 5},  {STATUS_NO_SUCH_PRIVILEGE, 1313},
        {STATUS_INVALID_SID, 1337}, {static_cast<NTSTATUS>(0xC0001234), 317},
    };
    for (auto const& c : cases)
        EXPECT_EQ(LsaNtStatusToWinError(c.status), c.error) << std::hex << c.status;
}
