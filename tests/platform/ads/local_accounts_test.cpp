// The machine's names and groups over the demo world: LookupAccountNameA / Sid, the WinNT
// provider's local groups and their codes, and explicit-access merging into key DACLs.
#include "platform/ads/account_lookup.h"
#include "platform/ads/aclapi.h"
#include "platform/ads/netlocal.h"
#include "platform/ads/process_token.h"
#include "platform/machine/local_accounts.h"
#include "platform/machine/registry.h"
#include "platform/security/descriptor.h"
#include "platform/security/sid.h"
#include "platform/win/codepage.h"
#include "platform/win/lasterror.h"
#include "platform/win/message.h"
#include "platform/win/winerror.h"
#include "support/ads_world.h"
#include "support/key_security.h"
#include "support/temp_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The fixture adds a local user, ann, and a local group, Operators, on top of the demo world. Each
// test also owns a TempState.
class LocalAccounts : public adstest::World {
protected:
    void SetUp() override {
        World::SetUp();
        // The names live in locals because the info structs take non-const pointers to their data.
        // The locals must outlive the Net calls.
        std::u16string name = u"ann", password = u"Ann-Pass-1";
        // Level-1 fields, in order: name, password, password age 0, ordinary user privilege, then
        // no home directory, comment, flags or script path.
        USER_INFO_1 user{name.data(), password.data(), 0, USER_PRIV_USER,
                         nullptr,     nullptr,         0, nullptr};
        ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<BYTE*>(&user), nullptr), 0u);
        std::u16string group = u"Operators";
        LOCALGROUP_INFO_0 info{group.data()};
        // The group is added through the server name \\\\orvhost, while the user was added through
        // null for the local machine. Both calls must return 0.
        ASSERT_EQ(NetLocalGroupAdd(u"\\\\orvhost", 0, reinterpret_cast<BYTE*>(&info), nullptr), 0u);
    }
    // Looks up name with LookupAccountNameA into a 68-byte buffer, the largest SID size. Returns
    // the SID's string form, or an empty string when the lookup fails.
    static std::string SidOf(char const* name) {
        BYTE sid[68];
        char domain[64];
        DWORD sidSize = sizeof sid, domainSize = sizeof domain;
        SID_NAME_USE use;
        if (!LookupAccountNameA(nullptr, name, sid, &sidSize, domain, &domainSize, &use)) return {};
        return sec::Sid::fromBytes(std::span<BYTE const>(sid, sidSize))->toString();
    }
    // Binds path as IADsGroup. A failed bind is recorded as a non-fatal failure and a null pointer
    // is returned.
    static ComPtr<IADsGroup> Group(char16_t const* path) {
        ComPtr<IADsGroup> group;
        EXPECT_EQ(ADsGetObject(path, group), S_OK);
        return group;
    }
    // Walks the members through IADsMembers, its _NewEnum and IEnumVARIANT, one item at a time,
    // and collects each ADsPath. If the walk cannot be set up, the result is empty. Items that are
    // not IADs are skipped.
    static std::vector<std::u16string> MemberPaths(ComPtr<IADsGroup> const& group) {
        ComPtr<IADsMembers> members;
        ComPtr<IUnknown> unknown;
        ComPtr<IEnumVARIANT> walk;
        std::vector<std::u16string> out;
        if (group->Members(members) < 0 || members->get__NewEnum(unknown) < 0 ||
            QueryInterface(unknown, walk) < 0)
            return out;
        VARIANT item;
        ULONG n = 0;
        // Next must succeed and also report exactly one item. S_FALSE at the end of the list stops
        // the loop.
        while (walk->Next(1, &item, &n) == S_OK && n == 1) {
            ComPtr<IADs> member;
            std::u16string path;
            if (QueryInterface(item.pdispVal(), member) >= 0 && member->get_ADsPath(path) >= 0)
                out.push_back(path);
        }
        return out;
    }

    TempState m_temp;
};

} // namespace

TEST_F(LocalAccounts, LookupAccountNameResolvesEachKindOfName) {
    // Each case gives the expected domain and SID use. A null domain means the lookup must fail
    // with ERROR_NONE_MAPPED. mapsBack set to false skips the reverse lookup.
    struct {
        char const* name;
        char const* domain; // null: not found
        SID_NAME_USE use;
        bool mapsBack = true;
    } const cases[] = {
        {"ann", "ORVHOST", SidTypeUser},
        {"orvhost\\ANN", "ORVHOST", SidTypeUser},
        {"Operators", "ORVHOST", SidTypeAlias},
        {"BUILTIN\\Administrators", "BUILTIN", SidTypeAlias},
        {"administrators", "BUILTIN", SidTypeAlias},
        {"CORP\\alice", "CORP", SidTypeUser},
        {"CORP\\StaffGlobal", "CORP", SidTypeGroup},
        {"bob", "CORP", SidTypeUser},
        {"NT AUTHORITY\\SYSTEM", "NT AUTHORITY", SidTypeWellKnownGroup},
        {"BUILTIN\\ann", nullptr, SidTypeUser},
        {"ORVHOST\\alice", nullptr, SidTypeUser},
        {"CORP\\nosuch", nullptr, SidTypeUser},
        {"NOWHERE\\alice", nullptr, SidTypeUser},
        // Well-known names come before the machine's own accounts, even those made before
        // such names were refused.
        // (LookupAccountSidA names few well-known SIDs: no way back for these two.)
        {"Everyone", "", SidTypeWellKnownGroup, false},
        {"system", "NT AUTHORITY", SidTypeWellKnownGroup},
        {"ORVHOST\\system", "ORVHOST", SidTypeUser},
        {"Backup Operators", "BUILTIN", SidTypeAlias, false},
    };
    // Everyone and SYSTEM are created through local::CreateUser, which accepts them here even
    // though NetUserAdd refuses them in ReservedNamesAreNotTaken. The cases then show the
    // well-known names still winning. For example, system resolves to NT AUTHORITY, while
    // ORVHOST\\system finds the local user.
    ASSERT_EQ(local::CreateUser("Everyone", "x", false), 0u);
    ASSERT_EQ(local::CreateUser("SYSTEM", "x", false), 0u);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE sid[68];
        char domain[64];
        DWORD sidSize = sizeof sid, domainSize = sizeof domain;
        // use starts as SidTypeDomain, a value no case expects, so an output that is never written
        // would be caught.
        SID_NAME_USE use = SidTypeDomain;
        BOOL ok = LookupAccountNameA(nullptr, c.name, sid, &sidSize, domain, &domainSize, &use);
        if (!c.domain) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_STREQ(domain, c.domain);
        // On success, domainSize is the length of the name without the terminator.
        EXPECT_EQ(domainSize, std::strlen(c.domain));
        EXPECT_EQ(use, c.use);
        if (!c.mapsBack) continue;
        // And back again.
        char name[64], back[64];
        DWORD nameSize = sizeof name, backSize = sizeof back;
        int backUse = 0;
        // The SID from the forward lookup is fed back in, and the domain it names must equal the
        // domain the forward lookup gave.
        ASSERT_TRUE(LookupAccountSidA(nullptr, sid, name, &nameSize, back, &backSize, &backUse));
        EXPECT_STREQ(back, c.domain);
    }
}

// Names that resolve to something else before the machine's accounts, and the computer's own
// name, are not given to a local account, in any case or folding.
TEST_F(LocalAccounts, ReservedNamesAreNotTaken) {
    // User cases that are refused expect 2224, group cases that are refused expect 2223, and free
    // names expect 0.
    struct {
        char16_t const* name;
        bool group;
        DWORD expected;
    } const cases[] = {
        {u"Everyone", false, 2224},
        {u"SYSTEM", false, 2224},
        {u"networ\u212A", false, 2224}, // the Kelvin sign folds to k
        {u"orvhost", false, 2224},
        {u"Administrators", false, 2224},
        {u"zed", false, 0},
        {u"backup operators", true, 2223},
        {u"Authenticated Users", true, 2223},
        {u"ORVHOST", true, 2223},
        {u"Operators2", true, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(WideToAnsi(c.name)));
        std::u16string name = c.name, password = u"Pass-1-x";
        DWORD rc = 0;
        // Groups are added at level 0, which carries only the name. Users go in at level 1, which
        // also needs a password.
        if (c.group) {
            LOCALGROUP_INFO_0 info{name.data()};
            rc = NetLocalGroupAdd(nullptr, 0, reinterpret_cast<BYTE*>(&info), nullptr);
        } else {
            USER_INFO_1 user{name.data(), password.data(), 0, USER_PRIV_USER,
                             nullptr,     nullptr,         0, nullptr};
            rc = NetUserAdd(nullptr, 1, reinterpret_cast<BYTE*>(&user), nullptr);
        }
        EXPECT_EQ(rc, c.expected);
    }
}

TEST_F(LocalAccounts, SmallBuffersAreToldTheSizesNeeded) {
    // Both buffers are too small on purpose: 8 bytes for the SID and 2 characters for the domain.
    BYTE sid[8];
    char domain[2];
    DWORD sidSize = sizeof sid, domainSize = sizeof domain;
    SID_NAME_USE use;
    EXPECT_FALSE(LookupAccountNameA(nullptr, "ann", sid, &sidSize, domain, &domainSize, &use));
    // On failure the call writes back the sizes it needs. Here the domain size counts the
    // terminator, unlike the success case, where it does not.
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(sidSize, 28u);   // S-1-5-21-x-y-z-1000
    EXPECT_EQ(domainSize, 8u); // "ORVHOST" and its terminator
}

TEST_F(LocalAccounts, LocalGroupMembersWithTheirCodes) {
    auto ops = Group(u"WinNT://ORVHOST/Operators");
    ASSERT_TRUE(ops);
    // The bare name finds ann on this machine. Adding her again by her full ORVHOST path is
    // refused with 0x80070562, because she is already a member.
    EXPECT_EQ(ops->Add(u"WinNT://ann"), S_OK);
    EXPECT_EQ(ops->Add(u"WinNT://ORVHOST/ann"), static_cast<HRESULT>(0x80070562));
    EXPECT_EQ(ops->Add(u"WinNT://CORP/StaffGlobal"), S_OK);
    // An unknown domain account gives 0x8007056B. A BUILTIN group is refused as a member with
    // 0x8007056C.
    EXPECT_EQ(ops->Add(u"WinNT://CORP/nosuch"), static_cast<HRESULT>(0x8007056B));
    EXPECT_EQ(ops->Add(u"WinNT://BUILTIN/Users"), static_cast<HRESULT>(0x8007056C));
    // bob exists but was never added, so removing him gives 0x80070561. Removing an unknown
    // account gives the same code as adding one.
    EXPECT_EQ(ops->Remove(u"WinNT://CORP/bob"), static_cast<HRESULT>(0x80070561));
    EXPECT_EQ(ops->Remove(u"WinNT://CORP/nosuch"), static_cast<HRESULT>(0x8007056B));
    // Only the two successful adds remain, in the order they were added, and ann is listed under
    // her full ORVHOST path.
    EXPECT_EQ(MemberPaths(ops),
              (std::vector<std::u16string>{u"WinNT://ORVHOST/ann", u"WinNT://CORP/StaffGlobal"}));
    BOOL member = FALSE;
    ASSERT_EQ(ops->IsMember(u"WinNT://CORP/StaffGlobal", member), S_OK);
    EXPECT_TRUE(member);
    // No account name holds a comma: a path with one is refused, never cut there.
    EXPECT_EQ(ops->IsMember(u"WinNT://CORP/StaffGlobal,group", member), E_ADS_BAD_PATHNAME);
    EXPECT_EQ(ops->Add(u"WinNT://CORP/alice,x"), E_ADS_BAD_PATHNAME);
    EXPECT_EQ(ops->Remove(u"WinNT://ann,user"), E_ADS_BAD_PATHNAME);
    ComPtr<IADsGroup> cut;
    EXPECT_EQ(ADsGetObject(u"WinNT://ORVHOST/Administrators,x", cut), E_ADS_BAD_PATHNAME);
    // alice is in StaffGlobal, which is a member of Operators, yet IsMember reports her as no
    // member: it checks direct members only.
    ASSERT_EQ(ops->IsMember(u"WinNT://CORP/alice", member), S_OK);
    EXPECT_FALSE(member);

    // A domain group answers for its own members only.
    auto staff = Group(u"WinNT://CORP/StaffGlobal");
    ASSERT_TRUE(staff);
    ASSERT_EQ(staff->IsMember(u"WinNT://CORP/alice", member), S_OK);
    EXPECT_TRUE(member);
    auto partner = Group(u"WinNT://CORP/PartnerAccess");
    ASSERT_EQ(partner->IsMember(u"WinNT://CORP/alice", member), S_OK);
    EXPECT_FALSE(member);
    // A domain group cannot be changed through the WinNT provider, so Add returns E_NOTIMPL.
    EXPECT_EQ(staff->Add(u"WinNT://ann"), E_NOTIMPL);

    // A user is no group; nothing of that name is found.
    ComPtr<IADsGroup> user;
    EXPECT_EQ(ADsGetObject(u"WinNT://CORP/alice", user), E_NOINTERFACE);
    EXPECT_EQ(ADsGetObject(u"WinNT://ORVHOST/NoGroup", user), static_cast<HRESULT>(0x800708AC));
    EXPECT_EQ(ADsGetObject(u"WinNT://a/b/c", user), E_ADS_BAD_PATHNAME);
}

// SET_ACCESS replaces the trustee's own entries, its denial too, and the new entry goes in
// front of the other grants; other trustees' entries and inherited ones stay.
TEST_F(LocalAccounts, SetEntriesReplacesTheTrusteesEntriesAndKeepsTheRest) {
    // Before the merge, the ACL holds an inheritable SYSTEM grant, alice's grant and denial, and
    // an inherited grant to Users. SET_ACCESS must replace alice's two entries with one new grant
    // at the front.
    sec::Sid alice = *sec::Sid::fromString("S-1-5-21-9-9-9-1100");
    sec::Acl old;
    old.revision = ACL_REVISION;
    old.aces = {sec::Ace::allow(sec::Sid(5, {18}), KEY_ALL_ACCESS, CONTAINER_INHERIT_ACE),
                sec::Ace::allow(alice, KEY_READ), sec::Ace::deny(alice, KEY_SET_VALUE),
                sec::Ace::allow(sec::Sid(5, {32, 545}), KEY_READ, INHERITED_ACE)};
    std::vector<BYTE> bytes = old.serialize();
    std::vector<BYTE> aliceBytes = alice.bytes();
    EXPLICIT_ACCESS_W access;
    // The name is null because the trustee is switched to SID form just below, with ptstrName
    // pointed at alice's SID bytes.
    BuildExplicitAccessWithNameW(&access, nullptr, 0xF003F, SET_ACCESS,
                                 SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    // aliceBytes must stay alive until SetEntriesInAclW has read it.
    access.Trustee.ptstrName = reinterpret_cast<WCHAR*>(aliceBytes.data());
    PACL merged = nullptr;
    // The call allocates the merged ACL. It is parsed into acl and then freed with LocalFree.
    ASSERT_EQ(SetEntriesInAclW(1, &access, bytes.data(), &merged), 0u);
    auto acl = AclAt(merged);
    LocalFree(merged);
    ASSERT_TRUE(acl);
    ASSERT_EQ(acl->aces.size(), 3u);
    // SUB_CONTAINERS_AND_OBJECTS_INHERIT becomes ACE flags 3, which is object inherit and
    // container inherit together.
    EXPECT_EQ(acl->aces[0], sec::Ace::allow(alice, 0xF003F, 3));
    // SYSTEM's entry follows the new grant, and the inherited entry stays last.
    EXPECT_EQ(acl->aces[1].sid, sec::Sid(5, {18}));
    EXPECT_TRUE(acl->aces[2].isInherited());

    std::u16string nobody = u"CORP\\nosuch";
    BuildExplicitAccessWithNameW(&access, nobody.data(), 0xF003F, SET_ACCESS, 3);
    // A trustee name that cannot be resolved fails the whole call with ERROR_NONE_MAPPED and
    // leaves merged null.
    EXPECT_EQ(SetEntriesInAclW(1, &access, bytes.data(), &merged), DWORD(ERROR_NONE_MAPPED));
    EXPECT_EQ(merged, nullptr);
}

TEST_F(LocalAccounts, NamedSecurityOfRegistryKeys) {
    ASSERT_TRUE(CreateMachineKey("Software\\Product"));
    // Named-security calls address the key with the MACHINE prefix. The same key is opened below
    // through HKEY_LOCAL_MACHINE.
    char16_t name[] = u"MACHINE\\Software\\Product";
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // dacl points into sd, so sd is freed only after dacl has been written back below.
    ASSERT_EQ(GetNamedSecurityInfoW(name, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &sd),
              0u);
    ASSERT_NE(dacl, nullptr);
    // No DACL at all would open the key to everyone.
    EXPECT_EQ(SetNamedSecurityInfoW(name, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, nullptr, nullptr),
              DWORD(ERROR_INVALID_ACL));
    // Writing the same DACL back with PROTECTED_DACL_SECURITY_INFORMATION succeeds and sets
    // SE_DACL_PROTECTED, which is checked below in the stored blob.
    EXPECT_EQ(SetNamedSecurityInfoW(name, SE_REGISTRY_KEY,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
              0u);
    LocalFree(sd);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Product", 0, READ_CONTROL, &key), 0);
    std::vector<BYTE> stored;
    ASSERT_EQ(RegGetKeySecurityBlob(key, stored), 0);
    RegCloseKey(key);
    auto read = sec::SecurityDescriptor::parse(stored);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->control & SE_DACL_PROTECTED);
    ASSERT_TRUE(read->dacl);
    EXPECT_EQ(read->dacl->aces.size(), 3u);
    char16_t missing[] = u"MACHINE\\Software\\Missing";
    // A missing key under MACHINE gives ERROR_FILE_NOT_FOUND. A root other than MACHINE is refused
    // with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(GetNamedSecurityInfoW(missing, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &sd),
              DWORD(ERROR_FILE_NOT_FOUND));
    char16_t other[] = u"CLASSES_ROOT\\x";
    EXPECT_EQ(GetNamedSecurityInfoW(other, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &sd),
              DWORD(ERROR_INVALID_PARAMETER));
}
