// Group membership on the embedded small world: statuses, the add retry schedule on the
// virtual clock, the removal codes, the enumeration chunk size, listing credentials, a user's
// domain and the direct-member question.
#include "support/world_directory.h"

#include "directory/OrvGroup.h"
#include "directory/domain_controller.h"
#include "directory/members.h"
#include "platform/ads/environment.h"
#include "platform/dirsvc/faults.h"
#include "platform/embedded/embedded.h"
#include "platform/win/com.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvUser.h>

#include <cstdlib>

namespace {

// The small world starts with Alice as the only member of Staff, which the listing checks rely on.
// Bob is a user outside Staff, and kNoGroup names no object at all.
constexpr char kAlice[] = "CN=Alice,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kBob[] = "CN=Bob,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kStaff[] = "CN=Staff,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kNoGroup[] = "CN=Nobody,OU=Tesk,DC=corp,DC=example,DC=test";
// The administrator account and password serve both the credential scope from AsAdmin and the
// direct ADSI binds in NewGroup.
constexpr char16_t kAdmin[] = u"CORP\\Administrator";
constexpr char16_t kAdminPassword[] = u"Corp-Admin-1";
// This is the registry value under kSettings that holds the member enumeration chunk size.
// ChunkSizeIsClampedAndWrittenBack stores values in it and reads back what the library left there.
constexpr char kChunkValue[] = "Debug_Orvlib_AD_Buffer_SizeEx";

class Members : public WorldDirectoryTest {
protected:
    // The chunk size is reset before the world opens, so a size cached by an earlier test cannot
    // change how members are fetched. The worlds directory comes from the environment, and the
    // test stops at once if it is unset.
    void SetUp() override {
        ASSERT_TRUE(Load("DEBUG"));
        ResetMemberChunkSize();
        char const* dir = std::getenv("ORVLIB_TEST_WORLDS");
        ASSERT_NE(dir, nullptr);
        OpenWorld(std::string(dir) + "/small.world");
    }
    // Resetting again keeps a chunk size written during a test from reaching the next test. The
    // base tear-down runs last.
    void TearDown() override {
        ResetMemberChunkSize();
        WorldDirectoryTest::TearDown();
    }
    // Group changes bound as the domain's administrator, as the bindings install them.
    OrvCredentialScope AsAdmin() {
        // The returned scope carries the credentials for as long as it lives, so each test keeps
        // it in a local named admin for the whole test body.
        return OrvCredentialScope(s_GroupChangesTlsIndex, OrvString(kAdmin),
                                  OrvString(kAdminPassword));
    }
    // Lists the group's members of any type and returns their DNs in the listing's order. A failed
    // listing is a non-fatal failure and yields whatever entries were filled.
    std::vector<std::string> MemberDns(char const* group) {
        OrvRecordA out;
        OrvStatus status = OrvMan::getSGMembers(OrvString(group), TESKAD_TYPE_ANY, out);
        EXPECT_TRUE(status.isOK());
        std::vector<std::string> dns;
        for (unsigned i = 0; i < out.entries(); ++i)
            dns.push_back(static_cast<char const*>(out.index(i).getValueString()));
        return dns;
    }
    // Counts failed add attempts by their " Failed (0x" log lines. The count covers the whole
    // test, so callers subtract an earlier reading to get the attempts of one call.
    int Tries() const {
        int n = 0;
        for (auto const& line : LinesOf("OrvMan::addSGMember"))
            if (line.find(" Failed (0x") != std::string::npos) ++n;
        return n;
    }
    // Milliseconds on the test's virtual clock. The retry waits advance this clock, which is how
    // the tests measure the schedule without sleeping.
    std::uint64_t Now() const { return m_clock->TickMs(); }
    // Creates the group `rdn` with account name `sam` in OU=Tesk, as the administrator.
    static void NewGroup(char16_t const* rdn, char16_t const* sam) {
        ComPtr<IADsContainer> tesk;
        // Every step is asserted, so a failure returns early; callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test there.
        ASSERT_EQ(ADsOpenObject(u"LDAP://OU=Tesk,DC=corp,DC=example,DC=test", kAdmin,
                                kAdminPassword, ADS_SECURE_AUTHENTICATION, tesk),
                  S_OK);
        ComPtr<IDispatch> created;
        ASSERT_EQ(tesk->Create(u"group", rdn, created), S_OK);
        ComPtr<IADs> group;
        ASSERT_EQ(QueryInterface(created, group), S_OK);
        // The account name is put on the new object before SetInfo writes it to the directory.
        ASSERT_EQ(group->Put(u"sAMAccountName", Variant(sam)), S_OK);
        ASSERT_EQ(group->SetInfo(), S_OK);
    }
    // Returns the text of the last record, which holds the failing step's message. An empty status
    // yields an empty string instead of indexing before the first record.
    static std::string LastKey(OrvStatus const& status) {
        return status.entries()
                   ? static_cast<char const*>(status.index(status.entries() - 1).getKeyString())
                   : std::string();
    }
};

// Every request runs while the table is built, so all of them have finished before the first
// check. The listing into out also happens there.
TEST_F(Members, RequestsThatCannotRunFailWithTheirCodeAndText) {
    auto admin = AsAdmin();
    OrvRecordA out;
    struct Case {
        char const* name;
        OrvStatus status;
        int code; // 0: a platform failure, matched by its text only
        char const* text;
    } const cases[] = {
        {"add, blank member", OrvMan::addSGMember(OrvString(kStaff), OrvString()), 167,
         "Cannot add member to group.  Member or group specified is blank."},
        {"add, blank group", OrvMan::addSGMember(OrvString(), OrvString(kBob)), 167,
         "Cannot add member to group.  Member or group specified is blank."},
        {"remove, blank member", OrvMan::removeSGMember(OrvString(kStaff), OrvString()), 168,
         "Cannot remove member from group.  Member or group specified is blank."},
        {"remove, blank group", OrvMan::removeSGMember(OrvString(), OrvString(kAlice)), 168,
         "Cannot remove member from group.  Member or group specified is blank."},
        {"add, no such group", OrvMan::addSGMember(OrvString(kNoGroup), OrvString(kBob)), 0,
         "Cannot add SecurityGroup member; no bind to group"},
        {"add, group is a user", OrvMan::addSGMember(OrvString(kAlice), OrvString(kBob)), 0,
         "Cannot add SecurityGroup member; no bind to group"},
        {"remove, no such group", OrvMan::removeSGMember(OrvString(kNoGroup), OrvString(kBob)), 0,
         "Cannot remove SecurityGroup member, no bind to group"},
        {"list, no such group", OrvMan::getSGMembers(OrvString(kNoGroup), TESKAD_TYPE_ANY, out), 0,
         "Cannot see SecurityGroup members; no bind to object"},
    };
    // Each case must be an error whose last key is its text. Only cases with a code are also held
    // to a single record with that code; the other cases come from the platform and are matched by
    // text alone.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.status.isError());
        EXPECT_EQ(LastKey(c.status), c.text);
        if (c.code) {
            EXPECT_EQ(c.status.entries(), 1u);
            EXPECT_EQ(c.status.index(0).getCode(), c.code);
        }
    }
    // The failed listing left out empty.
    EXPECT_EQ(out.entries(), 0u);
    // Nothing was changed by any of them.
    EXPECT_EQ(MemberDns(kStaff), std::vector<std::string>{kAlice});
    // No request reached the add's retry loop, so no failed attempt was logged.
    EXPECT_EQ(Tries(), 0);
}

// Adding Alice, who is already in Staff, returns OK at once. No attempt fails and the virtual
// clock does not move.
TEST_F(Members, AlreadyAMemberSucceedsAtOnce) {
    auto admin = AsAdmin();
    std::uint64_t before = Now();
    OrvStatus status = OrvMan::addSGMember(OrvString(kStaff), OrvString(kAlice));
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(Tries(), 0);
    EXPECT_EQ(Now(), before);
}

// Each case first removes Bob, so that the add starts from a non-member. The injected failures
// make the first Modify operations answer no-such-object.
TEST_F(Members, AnExistingMemberIsTriedThreeTimesFifteenSecondsApart) {
    auto admin = AsAdmin();
    struct Case {
        char const* name;
        int failures;
        bool added;
        int tries; // failed attempts
    } const cases[] = {
        {"added on the third attempt", 2, true, 2},
        {"refused three times", 3, false, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OrvMan::removeSGMember(OrvString(kStaff), OrvString(kBob)).isOK());
        int triesBefore = Tries();
        std::uint64_t before = Now();
        // The next c.failures Modify operations fail with the given code. The call after the add,
        // with 0 and LdapSuccess, clears any failures left unused so they cannot affect the check
        // listing or the next case.
        m_faulty->failNext(dirsvc::Operation::Modify, c.failures, dirsvc::LdapNoSuchObject);
        OrvStatus status = OrvMan::addSGMember(OrvString(kStaff), OrvString(kBob));
        m_faulty->failNext(dirsvc::Operation::Modify, 0, dirsvc::LdapSuccess);
        EXPECT_EQ(status.isOK(), c.added);
        EXPECT_EQ(Tries() - triesBefore, c.tries);
        // A 15000 ms wait follows each failed attempt that is retried. Two failures then a success
        // give 2 × 15000 = 30000 ms. Three refusals also give 30000 ms, because no wait follows
        // the last attempt.
        EXPECT_EQ(Now() - before, 15000u * std::uint64_t(c.added ? c.failures : 2));
        if (!c.added) {
            EXPECT_EQ(LastKey(status), "Cannot add SecurityGroup member");
        }
        // Staff holds Alice plus Bob only when the add succeeded.
        EXPECT_EQ(MemberDns(kStaff).size(), c.added ? 2u : 1u);
    }
}

// Recording Bob as created here moves the add to the longer schedule, which is measured from this
// creation time.
TEST_F(Members, AnAccountCreatedHereIsTriedForFifteenMinutes) {
    auto admin = AsAdmin();
    OrvUser::recordCreatedUser(OrvString(kBob), u"LDAP://" + std::u16string(u"bob"));
    std::uint64_t created = Now();
    // Ten minutes of failures, then the account is visible.
    m_faulty->failNext(dirsvc::Operation::Modify, 40, dirsvc::LdapNoSuchObject);
    EXPECT_TRUE(OrvMan::addSGMember(OrvString(kStaff), OrvString(kBob)).isOK());
    // Forty failed attempts, each followed by a 15000 ms wait: 40 × 15000 = 600000 ms after the
    // creation, and the 41st attempt succeeds.
    EXPECT_EQ(Tries(), 40);
    EXPECT_EQ(Now() - created, 40u * 15000u);
    ASSERT_TRUE(OrvMan::removeSGMember(OrvString(kStaff), OrvString(kBob)).isOK());

    // Never visible: it gives up once 15 minutes have passed since the creation.
    m_faulty->failNext(dirsvc::Operation::Modify, 1000, dirsvc::LdapNoSuchObject);
    OrvStatus status = OrvMan::addSGMember(OrvString(kStaff), OrvString(kBob));
    m_faulty->failNext(dirsvc::Operation::Modify, 0, dirsvc::LdapSuccess);
    ASSERT_TRUE(status.isError());
    EXPECT_EQ(LastKey(status), "Cannot add SecurityGroup member");
    // The second add starts at 600000 ms and stops at 900000 ms. That is 300000 / 15000 = 20 waits
    // between 21 failed attempts, with no wait after the last one.
    EXPECT_EQ(Now() - created, 900000u);
    EXPECT_EQ(Tries(), 40 + 21);
    // Giving up is logged as a "Timed out" line. Tries counts only " Failed (0x" lines, so this
    // line is not among them.
    auto lines = LinesOf("OrvMan::addSGMember");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](std::string const& l) {
        return l.find("Timed out (0x80072030) adding member") != std::string::npos;
    }));
}

// "Unwilling" is done only when the member is gone: the directory answers so for a
// non-member, and also when it keeps a member it would not remove.
TEST_F(Members, RemovalCodes) {
    // Only some cases inject a failure. Bob's case relies on the directory's own answer to
    // removing a non-member.
    auto admin = AsAdmin();
    struct Case {
        char const* name;
        char const* member;
        int code; // injected; 0: the directory's own answer
        bool ok;
    } const cases[] = {
        {"unwilling for a non-member is done", kBob, 0, true},
        {"unwilling while still a member is a failure", kAlice, dirsvc::LdapUnwillingToPerform,
         false},
        {"busy is a failure", kAlice, dirsvc::LdapBusy, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // An armed failure covers only the next Modify, which is the removal itself.
        if (c.code) m_faulty->failNext(dirsvc::Operation::Modify, 1, c.code);
        OrvStatus status = OrvMan::removeSGMember(OrvString(kStaff), OrvString(c.member));
        EXPECT_EQ(status.isOK(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(LastKey(status), "Cannot remove SecurityGroup member");
        }
        // Staff keeps just Alice in every case: Bob was never in it, and each removal of Alice
        // failed.
        EXPECT_EQ(MemberDns(kStaff), std::vector<std::string>{kAlice});
    }
}

// One DN however it is typed: blanks after the commas, another case, an escaped letter.
TEST_F(Members, MembershipComparesDnsAsNames) {
    // Staff is made a member of Outer, so Alice is a nested member of Outer through Staff.
    auto admin = AsAdmin();
    ASSERT_NO_FATAL_FAILURE(NewGroup(u"CN=Outer", u"outer"));
    OrvString const outerDn("CN=Outer,OU=Tesk,DC=corp,DC=example,DC=test");
    ASSERT_TRUE(OrvMan::addSGMember(outerDn, OrvString(kStaff)).isOK());

    char const* const spellings[] = {
        "CN=Alice, OU=Tesk, DC=corp, DC=example, DC=test",
        "cn=alice,ou=tesk,dc=CORP,dc=example,dc=test",
        "CN = Alice ,OU=Tesk,DC=corp,DC=example,DC=test",
        "CN=\\41lice,OU=Tesk,DC=corp,DC=example,DC=test",
    };
    // OrvGroup::isSGMember takes the group first and reports direct membership. OrvMan::isSGMember
    // takes the member first and follows nesting. findMemberInGroup takes the member first and
    // gives a plain bool.
    for (char const* alice : spellings) {
        SCOPED_TRACE(alice);
        bool direct = false, nested = false;
        ASSERT_TRUE(
            OrvGroup::isSGMember(OrvString(kStaff), OrvString(alice), nullptr, direct).isOK());
        EXPECT_TRUE(direct);
        EXPECT_TRUE(OrvMan::findMemberInGroup(OrvString(alice), OrvString(kStaff)));
        ASSERT_TRUE(OrvMan::isSGMember(OrvString(alice), outerDn, nested).isOK());
        EXPECT_TRUE(nested);
    }
}

// A member list the server would not give is an error, not an empty group.
TEST_F(Members, AListingThatCannotBeReadFails) {
    // The next read of the member attribute fails as busy. The failure is armed again before the
    // second call, because each arming covers one read.
    m_faulty->failReadsOf("member", 1, dirsvc::LdapBusy);
    OrvRecordA out;
    EXPECT_TRUE(OrvMan::getSGMembers(OrvString(kStaff), TESKAD_TYPE_ANY, out).isError());
    EXPECT_EQ(out.entries(), 0u);
    bool member = true;
    m_faulty->failReadsOf("member", 1, dirsvc::LdapBusy);
    EXPECT_TRUE(OrvMan::isSGMember(OrvString(kAlice), OrvString(kStaff), member).isError());
    // The armed failures are used up, so this listing succeeds, and it shows that membership is
    // unchanged.
    EXPECT_EQ(MemberDns(kStaff), std::vector<std::string>{kAlice});
}

// Each case stores a value (or none), resets the cached size, and checks the size used and the
// value left in the registry. An absent value gives 100, 500 becomes 100, 0 becomes 1, and
// 0xFFFFFFFF is used as 1.
TEST_F(Members, ChunkSizeIsClampedAndWrittenBack) {
    struct Case {
        std::optional<DWORD> stored;
        int used;
        DWORD after;
    } const cases[] = {
        {std::nullopt, 100, 100}, {0, 1, 1},       {1, 1, 1},          {37, 37, 37},
        {100, 100, 100},          {500, 100, 100}, {0xFFFFFFFF, 1, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  0);
        // The old value is removed first so that the absent case really has none. The result is
        // ignored because the value may not exist.
        RegDeleteValueA(key, kChunkValue);
        if (c.stored)
            RegSetValueExA(key, kChunkValue, 0, REG_DWORD,
                           reinterpret_cast<BYTE const*>(&*c.stored), sizeof(DWORD));
        // The reset makes the next MemberChunkSize read the value just stored.
        ResetMemberChunkSize();
        EXPECT_EQ(MemberChunkSize(), c.used);
        DWORD after = 0, size = sizeof after, type = 0;
        // The read-back must succeed even when nothing was stored, because the library writes back
        // the size it used.
        ASSERT_EQ(RegQueryValueExA(key, kChunkValue, nullptr, &type,
                                   reinterpret_cast<BYTE*>(&after), &size),
                  0);
        EXPECT_EQ(after, c.after);
        RegCloseKey(key);
    }
    // One member per fetch still lists them all.
    auto admin = AsAdmin();
    // Bob is added so that Staff has two members, more than one fetch of size 1 can return.
    ASSERT_TRUE(OrvMan::addSGMember(OrvString(kStaff), OrvString(kBob)).isOK());
    // The reset comes before 1 is written, so the listing's first use reads 1 from the registry.
    ResetMemberChunkSize();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, KEY_ALL_ACCESS, &key), 0);
    DWORD one = 1;
    RegSetValueExA(key, kChunkValue, 0, REG_DWORD, reinterpret_cast<BYTE const*>(&one), sizeof one);
    RegCloseKey(key);
    EXPECT_EQ(MemberDns(kStaff), (std::vector<std::string>{kAlice, kBob}));
}

// A wrong password fails at the bind, with the same text as a missing group.
TEST_F(Members, ListingBindsWithTheCredentialsGiven) {
    OrvRecordA out;
    OrvStatus wrong = OrvMan::getSGMembers(OrvString(kStaff), TESKAD_TYPE_ANY, out,
                                           OrvString("alice"), OrvString("not-her-password"));
    EXPECT_TRUE(wrong.isError());
    EXPECT_EQ(LastKey(wrong), "Cannot see SecurityGroup members; no bind to object");
    // Each name form binds as alice. The listing replaces out's contents instead of appending,
    // since out holds Staff's single member after every call.
    for (char const* name : {"alice", "CORP/alice", "CORP\\alice", "alice@corp.example.test"}) {
        SCOPED_TRACE(name);
        OrvStatus right = OrvMan::getSGMembers(OrvString(kStaff), TESKAD_TYPE_ANY, out,
                                               OrvString(name), OrvString("Alice-Pass-1"));
        EXPECT_TRUE(right.isOK());
        EXPECT_EQ(out.entries(), 1u);
    }
    // The credentials were for that call only.
    EXPECT_EQ(ThreadCredentials(s_GroupChangesTlsIndex), nullptr);
}

// A name is in the domain when its part after '@' is corp.example.test or a subdomain of it,
// compared without case. A host such as othercorp or a longer suffix does not count, and a name
// without '@' is never in it.
TEST_F(Members, UserInDomainByPrincipalName) {
    struct Case {
        char const* name;
        bool in;
    } const cases[] = {
        {"alice@corp.example.test", true},     {"alice@CORP.EXAMPLE.TEST", true},
        {"erik@emea.corp.example.test", true}, {"paula@partner.example.test", false},
        {"x@corp.example.test.other", false},  {"x@othercorp.example.test", false},
        {"a@b@corp.example.test", true},       {"alice", false},
    };
    for (Case const& c : cases) {
        // in starts as the opposite of the expected answer, which proves the call wrote it.
        bool in = !c.in;
        EXPECT_TRUE(OrvMan::IsUserInDomain(OrvString(c.name), in).isOK()) << c.name;
        EXPECT_EQ(in, c.in) << c.name;
    }
}

TEST_F(Members, DirectMemberFoundByTheGroupsEscapedDn) {
    auto admin = AsAdmin();
    // A name with the characters a filter must escape, and a comma the DN escapes.
    ASSERT_NO_FATAL_FAILURE(NewGroup(u"CN=Ops (east)\\, *night*", u"opsnight"));
    OrvString odd("CN=Ops (east)\\, *night*,OU=Tesk,DC=corp,DC=example,DC=test");
    ASSERT_TRUE(OrvMan::addSGMember(odd, OrvString(kStaff)).isOK());

    // Staff was added directly to the group, so it is found by the group's DN even though that DN
    // has a comma and filter characters in it.
    EXPECT_TRUE(OrvMan::findMemberInGroup(OrvString(kStaff), odd));
    EXPECT_TRUE(OrvMan::findMemberInGroup(OrvString(kAlice), OrvString(kStaff)));
    EXPECT_FALSE(OrvMan::findMemberInGroup(OrvString(kBob), OrvString(kStaff)));
    // Alice is in it only through Staff: not a direct member.
    EXPECT_FALSE(OrvMan::findMemberInGroup(OrvString(kAlice), odd));
    bool member = false;
    // isSGMember follows nesting, so Alice counts as a member through Staff.
    ASSERT_TRUE(OrvMan::isSGMember(OrvString(kAlice), odd, member).isOK());
    EXPECT_TRUE(member);
    // A group that does not exist gives false, the same as a non-member.
    EXPECT_FALSE(OrvMan::findMemberInGroup(OrvString(kAlice), OrvString(kNoGroup)));
}

TEST_F(Members, TickCounts) {
    DWORD start = 0, elapsed = 0;
    // With false, the current tick count is written to start; with true, the ticks elapsed since
    // start are written to elapsed.
    OrvMan::setTickCount(0, false, start);
    EXPECT_EQ(start, GetTickCount());
    m_clock->Advance(1234);
    OrvMan::setTickCount(start, true, elapsed);
    EXPECT_EQ(elapsed, 1234u);
    // The total is logged as one INFO line under the getUserMemberInfo function name.
    OrvMan::logTickTotal(elapsed);
    EXPECT_EQ(LinesOf("OrvMan::logTickTotal"),
              std::vector<std::string>{
                  "INFO:OrvMan::logTickTotal:Total time: 1234, function: getUserMemberInfo, "});
}

} // namespace
