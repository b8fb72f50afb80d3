// The local machine's groups, rights, SIDs, registry permissions and local logons through
// OrvMan, on the embedded small world joined as ORVHOST.
#include "support/world_directory.h"

#include "platform/ads/aclapi.h"
#include "platform/machine/local_accounts.h"
#include "platform/security/descriptor.h"
#include "platform/win/heap.h"
#include "platform/win/message.h"
#include "platform/win/token.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/key_security.h"

#include <orvlib/OrvLocalAccounts.h>
#include <orvlib/OrvMan.h>

#include <cstdlib>
#include <span>

namespace {

// DNs in the small world's Tesk unit. Staff is used as a group, Bob and Alice as users, and the
// unit as the place where new groups are created.
constexpr char kStaff[] = "CN=Staff,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kBob[] = "CN=Bob,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kAlice[] = "CN=Alice,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kUnit[] = "OU=Tesk,DC=corp,DC=example,DC=test";

OrvString O(char const* s) {
    return OrvString(s);
}

// SetUp loads the library with "DEBUG" and opens small.world from the directory named by
// ORVLIB_TEST_WORLDS. It then creates a local user ann and an empty local group Operators. Both
// creations must return 0, and an unset variable stops every test at SetUp.
class LocalSecurity : public WorldDirectoryTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load("DEBUG"));
        char const* dir = std::getenv("ORVLIB_TEST_WORLDS");
        ASSERT_NE(dir, nullptr);
        OpenWorld(std::string(dir) + "/small.world");
        ASSERT_EQ(OrvLocalAccounts::addUser("ann", "Ann-Pass-1"), 0u);
        ASSERT_EQ(OrvLocalAccounts::addGroup("Operators"), 0u);
    }
    // Returns a scope holding the domain administrator's name and password in the thread slot
    // s_GroupChangesTlsIndex. Callers keep it alive only for the block of domain group changes.
    OrvCredentialScope AsAdmin() {
        return OrvCredentialScope(s_GroupChangesTlsIndex, OrvString(u"CORP\\Administrator"),
                                  OrvString(u"Corp-Admin-1"));
    }
    // Collects member names of the local group whose name matches exactly, using a case-sensitive
    // std::string compare. An unknown group yields an empty vector, and the order is whatever
    // listGroups reports.
    std::vector<std::string> Members(char const* group) {
        std::vector<OrvLocalGroup> groups;
        EXPECT_EQ(OrvLocalAccounts::listGroups(groups), 0u);
        std::vector<std::string> names;
        for (auto const& g : groups)
            if (g.name == group)
                for (auto const& m : g.members)
                    names.push_back(m.name);
        return names;
    }
};

} // namespace

// Adding accepts '/' as the domain separator, and members come back listed in the "CORP\\alice"
// form.
TEST_F(LocalSecurity, AddingAndRemovingMembersIsIdempotent) {
    ASSERT_TRUE(OrvMan::addLocalMember(O("Operators"), O("CORP/alice")).isOK());
    ASSERT_TRUE(OrvMan::addLocalMember(O("Operators"), O("ann")).isOK());
    // Already there: success, listed once.
    EXPECT_TRUE(OrvMan::addLocalMember(O("operators"), O("CORP/ALICE")).isOK());
    // Expects ann before CORP\alice, so this depends on the order listGroups returns members.
    EXPECT_EQ(Members("Operators"), (std::vector<std::string>{"ann", "CORP\\alice"}));

    // After this removal, removing the same member again and removing an account that does not
    // exist must both succeed without changing the list.
    ASSERT_TRUE(OrvMan::removeLocalMember(O("Operators"), O("CORP/alice")).isOK());
    // Not in it, or no such account at all: success.
    EXPECT_TRUE(OrvMan::removeLocalMember(O("Operators"), O("CORP/alice")).isOK());
    EXPECT_TRUE(OrvMan::removeLocalMember(O("Operators"), O("CORP/nosuch")).isOK());
    EXPECT_EQ(Members("Operators"), std::vector<std::string>{"ann"});
}

// Each call runs while the table is built, in order, against the fixture's state. The loop reads
// the code from the first status entry and the text from the last, which are the same entry when
// only one is present.
TEST_F(LocalSecurity, MemberFailuresCarryTheirCodesAndTexts) {
    struct {
        char const* what;
        OrvStatus status;
        int code;
        char const* text;
    } const cases[] = {
        {"empty member", OrvMan::addLocalMember(O("Operators"), O("")), 135,
         "Cannot add local group member, empty name in request"},
        {"empty group", OrvMan::removeLocalMember(O(""), O("ann")), 155,
         "Cannot remove local group member, empty name in request"},
        {"no such group", OrvMan::addLocalMember(O("NoGroup"), O("ann")),
         static_cast<int>(0x800708AC), "Cannot add SecurityGroup member, no bind to group"},
        {"no such account", OrvMan::addLocalMember(O("Operators"), O("CORP/nosuch")),
         static_cast<int>(0x8007056B), "Cannot add LocalMember to group"},
        {"a local group inside one", OrvMan::addLocalMember(O("Operators"), O("Users")),
         static_cast<int>(0x8007056C), "Cannot add LocalMember to group"},
        {"removal from no group", OrvMan::removeLocalMember(O("NoGroup"), O("ann")),
         static_cast<int>(0x800708AC), "Cannot remove SecurityGroup member; no bind to group"},
        // No name holds a comma: the path is refused rather than cut at it.
        {"a comma in the group", OrvMan::addLocalMember(O("Administrators,x"), O("ann")),
         static_cast<int>(0x80005000), "Cannot add SecurityGroup member, no bind to group"},
        {"a comma in the member", OrvMan::addLocalMember(O("Operators"), O("ann,x")),
         static_cast<int>(0x80005000), "Cannot add LocalMember to group"},
        {"a comma in the removed member", OrvMan::removeLocalMember(O("Operators"), O("CORP/x,y")),
         static_cast<int>(0x80005000), "Cannot remove LocalMember from group"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.status.isError());
        EXPECT_EQ(c.status.index(0).getCode(), c.code);
        EXPECT_EQ(c.status.index(c.status.entries() - 1).getKeyString(), OrvString(c.text));
    }
}

// Staff holds alice directly and, after the block, also Inner, which holds Bob. With CORP/Staff in
// Operators, alice must be found one level down but bob not two levels down. An unknown account,
// an unknown group or an empty name gives false rather than an error.
TEST_F(LocalSecurity, MembershipIsFoundOneDomainGroupDeepButNotTwo) {
    {
        // The domain group is created and nested under the administrator's scope. The scope ends
        // before the local adds, so those run without it.
        auto admin = AsAdmin();
        ASSERT_TRUE(
            OrvMan::addSG(O(kUnit), O("Inner"), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL).isOK());
        std::string inner = std::string("CN=Inner,") + kUnit;
        ASSERT_TRUE(OrvMan::addSGMember(O(inner.c_str()), O(kBob)).isOK());
        ASSERT_TRUE(OrvMan::addSGMember(O(kStaff), O(inner.c_str())).isOK());
    }
    // Operators ends up holding one domain group and one local user, which are checked both
    // directly and through nesting below.
    ASSERT_TRUE(OrvMan::addLocalMember(O("Operators"), O("CORP/Staff")).isOK());
    ASSERT_TRUE(OrvMan::addLocalMember(O("Operators"), O("ann")).isOK());
    EXPECT_TRUE(OrvMan::isLocalMember(O("Operators"), O("ann")));
    EXPECT_TRUE(OrvMan::isLocalMember(O("Operators"), O("CORP/Staff")));
    EXPECT_TRUE(OrvMan::isLocalMember(O("Operators"), O("CORP/alice"))); // Staff > alice
    EXPECT_FALSE(OrvMan::isLocalMember(O("Operators"), O("CORP/bob")));  // Staff > Inner > bob
    EXPECT_FALSE(OrvMan::isLocalMember(O("Operators"), O("CORP/nosuch")));
    EXPECT_FALSE(OrvMan::isLocalMember(O("NoGroup"), O("ann")));
    EXPECT_FALSE(OrvMan::isLocalMember(O("Operators"), O("")));
}

// A domain group in a local group brings in the accounts whose primary group it is, which its
// member attribute does not list; only those of its own domain have its RID as theirs.
TEST_F(LocalSecurity, MembershipThroughADomainGroupCountsItsPrimaryMembers) {
    // Only the domain group is added; the four accounts below reach it, or fail to, through their
    // primary group alone.
    ASSERT_TRUE(OrvMan::addLocalMember(O("Operators"), O("CORP/Domain Users")).isOK());
    struct {
        char const* member;
        bool expected;
    } const cases[] = {
        {"CORP/alice", true},
        {"CORP/bob", true},
        {"EMEA/erik", false},     // the child domain's own Domain Users
        {"PARTNER/paula", false}, // another forest
    };
    for (auto const& c : cases)
        EXPECT_EQ(OrvMan::isLocalMember(O("Operators"), O(c.member)), c.expected) << c.member;
}

// Members are compared by SID: a domain account that shares a local user's name is someone
// else.
TEST_F(LocalSecurity, AdministratorsAreFoundByNameWithoutCase) {
    OrvString name;
    // The name comes back as "Administrators" and is then reused for the calls below.
    ASSERT_TRUE(OrvMan::getLocalAdministratorsGroupName(name).isOK());
    EXPECT_EQ(name, O("Administrators"));
    ASSERT_TRUE(OrvMan::addLocalMember(name, O("ann")).isOK());
    ASSERT_TRUE(OrvMan::addLocalMember(name, O("CORP/alice")).isOK());
    // Both the group and the user name match without case: "ANN" finds ann, and "administrators"
    // is accepted as the group.
    EXPECT_TRUE(OrvMan::isLocalUserLocalAdministrator(name, O("ANN")));
    // Only the domain account CORP/alice is in the group. The bare "Alice" names a local account
    // that does not exist yet, so the answer is false.
    EXPECT_FALSE(OrvMan::isLocalUserLocalAdministrator(O("administrators"), O("Alice")));
    ASSERT_EQ(OrvLocalAccounts::addUser("alice", "Alice-Pass-1"), 0u);
    // Creating local alice does not make her an administrator, because the member added earlier
    // has the domain account's SID.
    EXPECT_FALSE(OrvMan::isLocalUserLocalAdministrator(name, O("alice")));
    ASSERT_TRUE(OrvMan::addLocalMember(name, O("alice")).isOK());
    EXPECT_TRUE(OrvMan::isLocalUserLocalAdministrator(name, O("Alice")));
    EXPECT_FALSE(OrvMan::isLocalUserLocalAdministrator(name, O("bob")));
    EXPECT_FALSE(OrvMan::isLocalUserLocalAdministrator(name, O("")));
    EXPECT_FALSE(OrvMan::isLocalUserLocalAdministrator(O("NoGroup"), O("ann")));
}

// A controller that does not answer is no "no such account": the removal fails, unless the
// member is found by the name it was added as, when its kept SID is removed.
TEST_F(LocalSecurity, LookupFailuresAreErrorsAndKeptMembersAreStillRemoved) {
    // orvsvc is added while the directory still answers, so the group keeps it under the name it
    // was added as.
    ASSERT_TRUE(OrvMan::addLocalMember(O("Administrators"), O("CORP/orvsvc")).isOK());
    ASSERT_TRUE(OrvMan::addLocalMember(O("Administrators"), O("ann")).isOK());
    // The next 1000 searches fail as server-down, which covers every lookup in the three calls
    // below. The call with count 0 and success restores normal answers before any assertion, so a
    // failed check cannot leave the fault in place.
    m_faulty->failNext(dirsvc::Operation::Search, 1000, dirsvc::LdapServerDown);
    // Different case from the add, yet the kept member must still be found and removed.
    OrvStatus kept = OrvMan::removeLocalMember(O("Administrators"), O("corp/ORVSVC"));
    // bob was never added, so with lookups failing this must be an error rather than the quiet
    // success an unknown account gets.
    OrvStatus other = OrvMan::removeLocalMember(O("Administrators"), O("CORP/bob"));
    void* sid = nullptr;
    // Under the same fault, getSid must fail with a code other than 1332, which the SID test
    // expects for names not found, and must leave sid null.
    OrvStatus lookup = OrvMan::getSid(O("CORP\\alice"), sid);
    m_faulty->failNext(dirsvc::Operation::Search, 0, dirsvc::LdapSuccess);

    EXPECT_TRUE(kept.isOK());
    EXPECT_EQ(Members("Administrators"), std::vector<std::string>{"ann"});
    ASSERT_TRUE(other.isError());
    EXPECT_EQ(other.index(other.entries() - 1).getKeyString(),
              O("Cannot remove LocalMember from group"));
    ASSERT_TRUE(lookup.isError());
    EXPECT_NE(lookup.index(0).getCode(), 1332);
    EXPECT_EQ(sid, nullptr);
}

// A found SID is returned in process-heap memory that the caller frees with HeapFree. Built-in
// names map to fixed texts. Local accounts map to the machine SID plus the suffix after "machine",
// so "machine-1000" means machine + "-1000". The domain account only needs the S-1-5-21- prefix.
TEST_F(LocalSecurity, SidsGrowTheirBuffersAndNamesNotFoundFail) {
    struct {
        char const* account;
        std::string sid; // empty: not found
    } const cases[] = {
        {"BUILTIN\\Administrators", "S-1-5-32-544"},
        {"Users", "S-1-5-32-545"},
        {"ann", "machine-1000"},
        {"ORVHOST\\Operators", "machine-1001"},
        // A domain name longer than the 16 characters the domain buffer starts with.
        {"CORP\\alice", "domain"},
        {"CORP\\nosuch", ""},
        {"BUILTIN\\ann", ""},
    };
    std::string machine;
    ASSERT_EQ(local::MachineSid(machine), 0u);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.account);
        // Starting non-null shows that a failed lookup resets the pointer to null rather than
        // leaving it alone.
        void* sid = reinterpret_cast<void*>(1);
        OrvStatus status = OrvMan::getSid(O(c.account), sid);
        if (c.sid.empty()) {
            EXPECT_TRUE(status.isError());
            EXPECT_EQ(status.index(0).getCode(), 1332);
            EXPECT_EQ(sid, nullptr);
            continue;
        }
        ASSERT_TRUE(status.isOK());
        std::string text = OrvLocalAccounts::sidText(sid);
        if (c.sid.rfind("machine", 0) == 0)
            EXPECT_EQ(text, machine + c.sid.substr(7));
        else if (c.sid == "domain")
            EXPECT_EQ(text.rfind("S-1-5-21-", 0), 0u) << text;
        else
            EXPECT_EQ(text, c.sid);
        // Each successful lookup is freed here, so the loop does not leak a SID per case.
        HeapFree(GetProcessHeap(), 0, sid);
    }
}

// Removing a right the account does not hold succeeds both before and after another right is
// granted, and only the granted right remains. Errors land in the first entry: 156 for an empty
// account, 1332 for an unknown one and 1313 for an unknown right name.
TEST_F(LocalSecurity, RightsAreUpdatedAndARightNotHeldIsRemovedQuietly) {
    std::vector<std::string> rights;
    EXPECT_TRUE(OrvMan::updateLocalRights(O("CORP\\alice"), O("SeBatchLogonRight"), false).isOK());
    ASSERT_TRUE(OrvMan::updateLocalRights(O("CORP\\alice"), O("SeServiceLogonRight"), true).isOK());
    EXPECT_TRUE(OrvMan::updateLocalRights(O("CORP\\alice"), O("SeBatchLogonRight"), false).isOK());
    ASSERT_EQ(OrvLocalAccounts::listRights("CORP\\alice", rights), 0u);
    EXPECT_EQ(rights, std::vector<std::string>{"SeServiceLogonRight"});

    OrvStatus empty = OrvMan::updateLocalRights(O(""), O("SeServiceLogonRight"), true);
    ASSERT_TRUE(empty.isError());
    EXPECT_EQ(empty.index(0).getCode(), 156);
    OrvStatus unknown =
        OrvMan::updateLocalRights(O("CORP\\nosuch"), O("SeServiceLogonRight"), true);
    ASSERT_TRUE(unknown.isError());
    EXPECT_EQ(unknown.index(0).getCode(), 1332);
    OrvStatus bogus = OrvMan::updateLocalRights(O("CORP\\alice"), O("SeNoSuchRight"), true);
    ASSERT_TRUE(bogus.isError());
    EXPECT_EQ(bogus.index(0).getCode(), 1313);
}

TEST_F(LocalSecurity, RegistryGrantMergesIntoTheKeysDacl) {
    ASSERT_TRUE(CreateMachineKey("Software\\Velcor\\TESK"));
    // "MACHINE\\" is the registry path form GetNamedSecurityInfoW uses for keys under
    // HKEY_LOCAL_MACHINE.
    char16_t const kKey[] = u"MACHINE\\Software\\Velcor\\TESK";
    ASSERT_TRUE(OrvMan::setRegistrySecurity(O(kAlice), OrvString(kKey)).isOK());
    // Twice: the account's entry is replaced, not repeated.
    ASSERT_TRUE(OrvMan::setRegistrySecurity(O(kAlice), OrvString(kKey)).isOK());

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // dacl points into the descriptor returned in sd, so sd is released with LocalFree only after
    // the scan.
    ASSERT_EQ(GetNamedSecurityInfoW(kKey, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &sd),
              0u);
    auto acl = AclAt(dacl);
    ASSERT_TRUE(acl);
    void* alice = nullptr;
    // alice's SID is looked up by account name and turned to text so it can be matched against
    // each entry's SID text.
    ASSERT_TRUE(OrvMan::getSid(O("CORP\\alice"), alice).isOK());
    std::string aliceSid = OrvLocalAccounts::sidText(alice);
    HeapFree(GetProcessHeap(), 0, alice);
    int aliceEntries = 0, others = 0;
    for (auto const& ace : acl->aces) {
        if (ace.sid.toString() == aliceSid) {
            ++aliceEntries;
            EXPECT_EQ(ace.aceType, ACCESS_ALLOWED_ACE_TYPE);
            // After two grants, exactly one allowed entry must exist, with this mask and both
            // container and object inheritance.
            EXPECT_EQ(ace.accessMask, 0xF003Fu);
            EXPECT_EQ(ace.aceFlags, CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE);
        } else {
            ++others;
        }
    }
    EXPECT_EQ(aliceEntries, 1);
    EXPECT_EQ(others, 3); // the key's entries before: administrators, system, users
    LocalFree(sd);

    OrvStatus missing =
        OrvMan::setRegistrySecurity(O(kAlice), OrvString(u"MACHINE\\Software\\NoSuchKey"));
    ASSERT_TRUE(missing.isError());
    // A key that does not exist fails with code 2 in the first status entry.
    EXPECT_EQ(missing.index(0).getCode(), 2);
}

namespace {

// A token naming `account` and its `groups`, as a logon of that account would give.
HANDLE TokenOf(char const* account, std::vector<char const*> const& groups) {
    // Copies a SID out of its heap buffer. Its length is 8 header bytes (revision, the
    // sub-authority count at byte 1, a six-byte authority) plus 4 bytes per sub-authority. A SID
    // with 5 sub-authorities is therefore 8 + 20 = 28 bytes. A failed lookup yields an empty
    // vector once the EXPECT has recorded the failure.
    auto bytes = [](char const* name) {
        void* sid = nullptr;
        EXPECT_TRUE(OrvMan::getSid(O(name), sid).isOK()) << name;
        if (!sid) return std::vector<uint8_t>{};
        auto head = static_cast<BYTE const*>(sid);
        std::vector<uint8_t> out(head, head + 8 + 4 * std::size_t(head[1]));
        HeapFree(GetProcessHeap(), 0, sid);
        return out;
    };
    std::vector<std::vector<uint8_t>> groupSids;
    for (char const* g : groups)
        groupSids.push_back(bytes(g));
    // The caller owns the returned handle and closes it with CloseTokenHandle.
    return CreateTokenHandle(bytes(account), groupSids, "User32  ");
}

} // namespace

// Grants Staff on the parent key, then opens its child Config for writing under two built tokens.
// The token carrying Staff as a group must open the child and set a value there. bob's token
// without that group must be denied.
TEST_F(LocalSecurity, RegistryGrantLetsTheGroupWriteUnderTheKeyAndNoOneElse) {
    ASSERT_TRUE(CreateMachineKey("Software\\Velcor\\TESK\\Config"));
    ASSERT_TRUE(
        OrvMan::setRegistrySecurity(O(kStaff), OrvString(u"MACHINE\\Software\\Velcor\\TESK"))
            .isOK());
    struct Case {
        char const* who;
        HANDLE token;
        LSTATUS open;
    };
    // Both tokens are built before any impersonation, so the SID lookups they need run under the
    // test's own identity.
    Case const cases[] = {
        {"a member of the group", TokenOf("CORP\\alice", {"CORP\\Staff"}), ERROR_SUCCESS},
        {"another account", TokenOf("CORP\\bob", {}), ERROR_ACCESS_DENIED},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.who);
        // Impersonation lasts only for the open and the write. RevertToSelf and the handle close
        // run for every case, even after a failed EXPECT.
        ASSERT_TRUE(ImpersonateLoggedOnUser(c.token));
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velcor\\TESK\\Config", 0,
                                KEY_SET_VALUE, &key),
                  c.open);
        // key stays null when the open is denied, so the write is tried only in the permitted
        // case.
        if (key) {
            DWORD one = 1;
            EXPECT_EQ(RegSetValueExA(key, "Setting", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one),
                                     sizeof one),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        RevertToSelf();
        CloseTokenHandle(c.token);
    }
}

// One status object is reused across both logons. The good logon must leave it OK. The wrong
// password returns false and must leave code 160, the text "LogonUser() failed" and an empty value
// in the first entry.
TEST_F(LocalSecurity, LocalLogonRefusedLeavesError160) {
    OrvStatus status;
    EXPECT_TRUE(OrvMan::authenticateLocalUser(O("ann"), O("Ann-Pass-1"), status));
    EXPECT_TRUE(status.isOK());
    EXPECT_FALSE(OrvMan::authenticateLocalUser(O("ann"), O("wrong"), status));
    ASSERT_TRUE(status.isError());
    EXPECT_EQ(status.index(0).getCode(), 160);
    EXPECT_EQ(status.index(0).getKeyString(), O("LogonUser() failed"));
    EXPECT_EQ(status.index(0).getValueString(), O(""));
}
