// A product instance's rights on this machine, on every server: its Config group may then
// write under the product's registry key and its Service group under the maker's, as a logon
// of their members finds; a unit's group in the local Administrators group makes its members
// local administrators. The machine's store is the test's own.
#include "product_tree.h"
#include "support/key_security.h"
#include "support/status_checks.h"
#include "support/temp_state.h"

#include "platform/ads/aclapi.h"
#include "platform/win/message.h"
#include "platform/win/token.h"

#include <orvlib/OrvLocalAccounts.h>
#include <orvlib/OrvMan.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvTesk.h>

#include <set>
#include <string>
#include <vector>

namespace behaviour {
namespace {

// This is the password of every user this suite creates. WriteAs builds its token from directory
// data, so it never uses this password.
constexpr char16_t kPassword[] = u"Local-Rights-Pass-42";
// kProductKey is a subkey of kMakerKey. The upper-case spelling opens the mixed-case key that
// SetUp creates, because registry key names are compared without regard to case.
constexpr char kProductKey[] = "SOFTWARE\\VELCOR SYSTEMS, INC.\\TESK";
constexpr char kMakerKey[] = "SOFTWARE\\VELCOR SYSTEMS, INC.";

// Builds on the product tree (root, East with acme, West with zeta). It checks what the
// local-security and local-administrator calls do to this machine's registry DACLs and to its
// Administrators group.
class InstanceLocalSecurity : public ProductTree {
protected:
    void SetUp() override {
        ProductTree::SetUp();
        // When the base setup is skipped or fails fatally there is no tree, so the key is not
        // created either.
        if (IsSkipped() || HasFatalFailure()) return;
        // As the product's installation leaves the machine.
        ASSERT_TRUE(CreateMachineKey("Software\\Velcor Systems, Inc.\\TESK\\SystemSettings"));
    }

    // A user of this test's unit, in the unit's group of `kind` when one is given.
    std::string Member(std::string const& suffix, std::string const& unit = {},
                       TESKAD_SG kind = SG_CONFIG) {
        // The user gets kPassword. It joins a group only when a unit is named, so kind matters
        // only in that case.
        CreateUser(suffix, kPassword);
        std::string dn = Dn(suffix);
        if (!unit.empty()) {
            OrvString groupDn;
            // groupDn receives the DN of the group joined; nothing here reads it.
            OrvStatus added = OrvTesk::addTeskSGMember(O(unit), kind, O(dn), groupDn);
            EXPECT_TRUE(added.isOK()) << Records(added);
        }
        return dn;
    }

    // The token a logon of the account gives: its SID and the groups its domain computes for
    // it (tokenGroups, nesting included), as the security packages build it.
    HANDLE LogonToken(std::string const& dn) {
        // tokenGroups is a constructed attribute, so it is read with a base-scope search on the
        // user's own DN.
        dirsvc::SearchRequest request;
        request.base = dn;
        request.scope = dirsvc::Scope::Base;
        request.attributes = {"objectSid", "tokenGroups"};
        dirsvc::SearchResult result;
        auto connection = Raw();
        // With no raw connection there is no token, and WriteAs then reports ERROR_INVALID_HANDLE.
        if (!connection) return nullptr;
        dirsvc::Result r = connection->search(request, result);
        EXPECT_TRUE(r.ok()) << r.diagnostic;
        // Anything other than exactly one entry produces no token.
        if (!r.ok() || result.entries.size() != 1) return nullptr;
        dirsvc::Attribute const* sid = result.entries.front().find("objectSid");
        dirsvc::Attribute const* groups = result.entries.front().find("tokenGroups");
        EXPECT_TRUE(sid && groups) << dn;
        if (!sid || !groups) return nullptr;
        std::vector<std::vector<uint8_t>> groupSids;
        // Each tokenGroups value is a binary SID held in a string and is copied byte for byte.
        for (std::string const& g : groups->values)
            groupSids.emplace_back(g.begin(), g.end());
        std::string const& user = sid->values.front();
        // The token carries the user's SID and the group SIDs; the last argument is the source
        // name the token records.
        return CreateTokenHandle(std::vector<uint8_t>(user.begin(), user.end()), groupSids,
                                 "NtLmSsp ");
    }

    // Whether the account, logged on, may set a value in HKEY_LOCAL_MACHINE\`key`.
    LSTATUS WriteAs(std::string const& dn, char const* key) {
        HANDLE token = LogonToken(dn);
        // A missing token or a failed impersonation gives ERROR_INVALID_HANDLE. That differs from
        // both ERROR_ACCESS_DENIED and ERROR_SUCCESS, so a broken setup never matches either
        // expected result.
        if (!token || !ImpersonateLoggedOnUser(token)) return ERROR_INVALID_HANDLE;
        HKEY opened = nullptr;
        // KEY_SET_VALUE is the right under test: the open succeeds only if the impersonated
        // token's SIDs are granted it on the key.
        LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &opened);
        if (rc == ERROR_SUCCESS) {
            DWORD one = 1;
            // A real write follows the open, so the result covers setting a value and not just the
            // access check.
            rc = RegSetValueExA(opened, "Written", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one),
                                sizeof one);
            RegCloseKey(opened);
        }
        // Reverting before the token is closed returns the thread to the process identity for the
        // later steps.
        RevertToSelf();
        CloseTokenHandle(token);
        return rc;
    }

    // The key's DACL, entry by entry as SDDL-like text.
    static std::vector<std::string> Dacl(char const* key) {
        // GetNamedSecurityInfoW names HKEY_LOCAL_MACHINE keys as MACHINE\path. Each byte of key is
        // widened to one char16_t, which is correct for ASCII names.
        std::u16string name = u"MACHINE\\";
        for (char const* c = key; *c; ++c)
            name.push_back(static_cast<char16_t>(*c));
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        EXPECT_EQ(GetNamedSecurityInfoW(name.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &dacl, nullptr, &sd),
                  0u);
        std::vector<std::string> entries;
        // With no DACL, or one that AclAt cannot parse, the list stays empty. Each entry reads as
        // SID, mask, flags and type, so two lists are equal only when every entry matches in
        // order.
        if (auto acl = dacl ? AclAt(dacl) : std::nullopt)
            for (auto const& ace : acl->aces)
                entries.push_back(ace.sid.toString() + " " + std::to_string(ace.accessMask) + " " +
                                  std::to_string(ace.aceFlags) + " " + std::to_string(ace.aceType));
        // dacl points into sd, so the entries are copied out before sd is freed.
        LocalFree(sd);
        return entries;
    }

    // The names of the local Administrators group's members.
    static std::set<std::string> Administrators() {
        std::vector<OrvLocalGroup> groups;
        EXPECT_EQ(OrvLocalAccounts::listGroups(groups), 0u);
        // The group is found by its SID, not its name; if no group matches, an empty set is
        // returned.
        for (auto const& g : groups)
            if (g.sid == "S-1-5-32-544") {
                std::set<std::string> names;
                for (auto const& m : g.members)
                    names.insert(m.name);
                return names;
            }
        return {};
    }

    std::string Account(std::string const& dn) {
        OrvString account;
        EXPECT_TRUE(OrvMan::getSam(O(dn), account).isOK()) << dn;
        // Joins the NetBIOS domain name and the SAM name with a slash, the form passed to
        // OrvMan::isLocalMember below.
        return m_server.join.domainNetBios + "/" + S(account);
    }

    TempState m_state;
};

// The members cover a direct member, one nested through Setup, another instance's Config group and
// no group at all. The first write happens before the grant, to show the access comes from
// initTeskLocalSecurity.
TEST_P(InstanceLocalSecurity, TheConfigGroupWritesUnderTheProductKeyAndNoOneElse) {
    std::string const direct = Member("c", m_acme, SG_CONFIG);
    // The instance's Setup group is nested into its Config group.
    std::string const throughSetup = Member("s", m_acme, SG_SETUP);
    // The Config group of another instance is not this one's.
    std::string const elsewhere = Member("z", m_zeta, SG_CONFIG);
    std::string const other = Member("o");
    EXPECT_EQ(WriteAs(direct, kProductKey), ERROR_ACCESS_DENIED);

    // The grant is made for acme only, so zeta's Config member must still be refused.
    OrvStatus granted = OrvTesk::initTeskLocalSecurity(O(m_acme));
    ASSERT_TRUE(granted.isOK()) << Records(granted);
    struct Case {
        char const* who;
        std::string dn;
        char const* key;
        LSTATUS rc;
    } const cases[] = {
        {"a member", direct, kProductKey, ERROR_SUCCESS},
        {"a member, in a subkey", direct, "SOFTWARE\\VELCOR SYSTEMS, INC.\\TESK\\SystemSettings",
         ERROR_SUCCESS},
        {"a member through the Setup group", throughSetup, kProductKey, ERROR_SUCCESS},
        {"a member, above the product's key", direct, kMakerKey, ERROR_ACCESS_DENIED},
        {"another instance's member", elsewhere, kProductKey, ERROR_ACCESS_DENIED},
        {"another user", other, kProductKey, ERROR_ACCESS_DENIED},
    };
    // Each case builds and impersonates its own token, so no case depends on another.
    for (Case const& c : cases)
        EXPECT_EQ(WriteAs(c.dn, c.key), c.rc) << c.who;
}

// initTeskLocalSecurity runs first, so the Config member holds only the product key. The Service
// member must be able to write at both keys, while the Config member stays shut out of the maker's
// key.
TEST_P(InstanceLocalSecurity, TheServiceGroupWritesUnderTheMakersKey) {
    std::string const service = Member("v", m_acme, SG_SERVICE);
    std::string const config = Member("c", m_acme, SG_CONFIG);
    ASSERT_TRUE(OrvTesk::initTeskLocalSecurity(O(m_acme)).isOK());
    OrvStatus granted = OrvTesk::setServiceTeskLocalSecurity(O(m_acme));
    ASSERT_TRUE(granted.isOK()) << Records(granted);
    // A repeat call, here with a second argument, must still report OK.
    EXPECT_TRUE(OrvTesk::setServiceTeskLocalSecurity(O(m_acme), O("ignored")).isOK());
    EXPECT_EQ(WriteAs(service, kMakerKey), ERROR_SUCCESS);
    EXPECT_EQ(WriteAs(service, kProductKey), ERROR_SUCCESS);
    EXPECT_EQ(WriteAs(config, kMakerKey), ERROR_ACCESS_DENIED);
}

TEST_P(InstanceLocalSecurity, OnlyAnInstancesExistingGroupsAreGranted) {
    // The DACLs are captured before any failing grant, so the end of the test can show that none
    // of the grants touched either key.
    std::vector<std::string> const product = Dacl(kProductKey), maker = Dacl(kMakerKey);
    std::string const missing = "OU=gone," + m_east;
    using Grant = OrvStatus (*)(OrvString const&);
    Grant const config = &OrvTesk::initTeskLocalSecurity;
    Grant const service = &OrvTesk::setServiceTeskLocalSecurity;
    // The two texts differ only in the case of one word, so each case names the exact message its
    // function gives.
    char const* const configText =
        "Attempt to initialize local machine security to an OU that is not an TESK instance";
    char const* const serviceText =
        "Attempt to initialize local machine security to an OU that is not an TESK Instance";
    struct Case {
        char const* what;
        Grant grant;
        std::string dn;
        char const* text; // of error 149; null: the group's lookup fails
    } const cases[] = {
        {"a facility", config, m_east, configText},
        {"the root", config, m_root, configText},
        {"a unit outside the tree", service, m_unit, serviceText},
        {"a facility, for the Service group", service, m_east, serviceText},
        {"an instance's group", service, GroupDn(m_acme, SG_CONFIG), serviceText},
        {"an instance that is not there", config, missing, nullptr},
        {"an instance that is not there, for the Service group", service, missing, nullptr},
    };
    // Every case must fail. With a text, the status holds exactly one
    // ORV_ERR_LOCAL_SECURITY_TARGET record whose key is the message and whose value is the DN
    // passed in.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OrvStatus status = c.grant(O(c.dn));
        ASSERT_TRUE(status.isError());
        if (c.text) {
            ASSERT_EQ(status.entries(), 1u);
            EXPECT_EQ(status.index(0).getCode(), ORV_ERR_LOCAL_SECURITY_TARGET);
            EXPECT_EQ(S(status.index(0).getKeyString()), c.text);
            EXPECT_EQ(S(status.index(0).getValueString()), c.dn);
        } else {
            EXPECT_NE(status.index(0).getCode(), ORV_ERR_LOCAL_SECURITY_TARGET);
        }
    }
    EXPECT_EQ(Dacl(kProductKey), product);
    EXPECT_EQ(Dacl(kMakerKey), maker);
}

// Adds acme's Config group to the local Administrators group and then removes it, each twice. Each
// time it checks both the group's listing and a member's effective membership.
TEST_P(InstanceLocalSecurity, AGroupInAdministratorsMakesItsMembersLocalAdministrators) {
    std::string const member = Member("a", m_acme, SG_CONFIG);
    std::string const other = Member("o");
    OrvString administrators;
    ASSERT_TRUE(OrvMan::getLocalAdministratorsGroupName(administrators).isOK());
    std::set<std::string> const before = Administrators();
    auto isAdmin = [&](std::string const& dn) {
        return OrvMan::isLocalMember(administrators, O(Account(dn)));
    };
    ASSERT_FALSE(isAdmin(member));

    // The second add must also report OK, and the set comparison below shows it leaves a single
    // entry.
    for (int twice = 0; twice < 2; ++twice) {
        OrvStatus added = OrvTesk::addGroupLocalAdmin(O(m_acme), SG_CONFIG);
        ASSERT_TRUE(added.isOK()) << Records(added);
    }
    std::string group = Account(GroupDn(m_acme, SG_CONFIG));
    // Account gives NETBIOS/sam, but the Administrators listing names members NETBIOS\sam, so the
    // slash right after the NetBIOS name is replaced; CORP/grp becomes CORP\grp.
    group[m_server.join.domainNetBios.size()] = '\\';
    std::set<std::string> with = before;
    with.insert(group);
    EXPECT_EQ(Administrators(), with);
    // The member belongs only to the Config group, so being an administrator shows that the
    // nesting is followed.
    EXPECT_TRUE(isAdmin(member));
    EXPECT_FALSE(isAdmin(other));

    // The second removal, made when the group is no longer a member, must still report OK.
    for (int twice = 0; twice < 2; ++twice) {
        OrvStatus removed = OrvTesk::removeGroupLocalAdmin(O(m_acme), SG_CONFIG);
        ASSERT_TRUE(removed.isOK()) << Records(removed);
    }
    EXPECT_EQ(Administrators(), before);
    EXPECT_FALSE(isAdmin(member));
}

TEST_P(InstanceLocalSecurity, AGroupThatIsNotThereLeavesAdministratorsAlone) {
    std::set<std::string> const before = Administrators();
    OrvStatus lookup;
    OrvString account;
    // This group must not exist, as the assertion below requires. Its lookup code is what the
    // first two cases expect, so no directory code is written out by hand.
    lookup = OrvMan::getSam(O("CN=" + m_eastName + "_Service," + m_east), account);
    ASSERT_TRUE(lookup.isError());
    struct Case {
        char const* what;
        std::string unit;
        // The field is an int so that 5, a kind naming no group, can be listed; it is cast back to
        // TESKAD_SG at the call.
        int kind;
        int code; // of the status's first record
    } const cases[] = {
        {"a facility's Service group", m_east, SG_SERVICE, lookup.index(0).getCode()},
        {"an instance that is not there", "OU=gone," + m_east, SG_CONFIG,
         lookup.index(0).getCode()},
        {"a kind that names no group", m_acme, 5, ORV_ERR_SG_TYPE_ILLEGAL},
        {"a unit outside the tree", m_unit, SG_CONFIG, ORV_ERR_TESK_OU_NAME_INVALID},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Both add and remove are tried for each case, and each must fail with the same first
        // code.
        for (bool add : {true, false}) {
            auto const kind = static_cast<TESKAD_SG>(c.kind);
            OrvStatus status = add ? OrvTesk::addGroupLocalAdmin(O(c.unit), kind)
                                   : OrvTesk::removeGroupLocalAdmin(O(c.unit), kind);
            ASSERT_TRUE(status.isError());
            EXPECT_EQ(status.index(0).getCode(), c.code) << Records(status);
        }
    }
    // No failed call may have changed the Administrators group.
    EXPECT_EQ(Administrators(), before);
}

INSTANTIATE_TEST_SUITE_P(Servers, InstanceLocalSecurity, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
