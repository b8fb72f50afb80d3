// The product tree means what it says, on every server: a Setup group's members administer
// their unit and what lies below it, bound as themselves, and nothing else; building again
// changes nothing.
#include "product_tree.h"
#include "support/status_checks.h"

#include "platform/win/clock.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvSec.h>
#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/OrvUser.h>

#include <cctype>
#include <functional>
#include <set>
#include <tuple>

namespace behaviour {
namespace {

constexpr char16_t kPassword[] = u"Tree-Member-Pass-42";
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);

TEST_P(ProductTree, GroupsAndNestingOfAFacilityAndItsInstance) {
    std::string rootConfig = Upper(GroupDn(m_root, SG_CONFIG));
    std::string rootSetup = Upper(GroupDn(m_root, SG_SETUP));
    struct Case {
        std::string unit;
        TESKAD_SG kind;
        std::set<std::string> members;
    } const cases[] = {
        {m_east, SG_CONFIG, {Upper(GroupDn(m_east, SG_SETUP)), rootConfig}},
        {m_east, SG_SETUP, {rootSetup}},
        {m_acme, SG_CONFIG, {Upper(GroupDn(m_acme, SG_SETUP)), Upper(GroupDn(m_east, SG_CONFIG))}},
        {m_acme, SG_SETUP, {Upper(GroupDn(m_east, SG_SETUP))}},
        {m_acme, SG_SERVICE, {}},
    };
    for (Case const& c : cases) {
        std::string dn = GroupDn(c.unit, c.kind);
        SCOPED_TRACE(dn);
        TESKAD_TYPE type = TESKAD_TYPE_NONE;
        EXPECT_TRUE(OrvMan::objectType(O(dn), type).isOK());
        EXPECT_EQ(type, TESKAD_TYPE_GROUP_DOMAINLOCAL);
        EXPECT_EQ(Members(dn), c.members);
    }
    // A facility has no Service group; the Service group is a member of nothing.
    TESKAD_TYPE type = TESKAD_TYPE_NONE;
    OrvMan::objectType(O("CN=" + m_eastName + "_Service," + m_east), type);
    EXPECT_EQ(type, TESKAD_TYPE_NONE);
    for (Case const& c : cases)
        EXPECT_EQ(Members(GroupDn(c.unit, c.kind)).count(Upper(GroupDn(m_acme, SG_SERVICE))), 0u);
    EXPECT_EQ(SetupEntries(m_east), 7u);
    EXPECT_EQ(SetupEntries(m_acme), 7u);
}

// A user made below an instance carries the Setup entries of the instance, its facility and
// the root as a domain controller passes them down: each effective on the user, except the
// membership entry, which names groups and so only passes further down.
TEST_P(ProductTree, ANewUserBelowAnInstanceInheritsTheSetupEntries) {
    std::string const cn = m_tag + "inh";
    std::shared_ptr<IADs> user;
    ASSERT_TRUE(OrvMan::addObject(O(m_acme), O(cn), TESKAD_TYPE_USER, user).isOK());
    ASSERT_GE(user->Put(u"sAMAccountName", Variant(Wide(cn))), 0);
    ASSERT_GE(user->SetInfo(), 0);
    std::string const dn = "CN=" + cn + "," + m_acme;

    constexpr char const* kOu = "{bf967aa5-0de6-11d0-a285-00aa003049e2}";
    constexpr char const* kGroup = "{bf967a9c-0de6-11d0-a285-00aa003049e2}";
    constexpr char const* kUser = "{bf967aba-0de6-11d0-a285-00aa003049e2}";
    constexpr char const* kMember = "{bf9679c0-0de6-11d0-a285-00aa003049e2}";
    // mask, entry flags, object type, inherited object type
    using Entry = std::tuple<std::int32_t, std::int32_t, std::string, std::string>;
    std::multiset<Entry> const passedDown = {
        {0x40, 0x12, "", ""},    {0x40000, 0x12, "", ""},       {0x3, 0x12, kOu, ""},
        {0x1, 0x12, kGroup, ""}, {0x30, 0x1A, kMember, kGroup}, {0xF01FF, 0x12, kUser, ""},
        {0x3, 0x12, kUser, ""},
    };
    OrvSec sec;
    ASSERT_TRUE(sec.load(O(dn)).isOK()) << dn;
    ASSERT_TRUE(sec.dacl);
    for (std::string const& unit : {m_root, m_east, m_acme}) {
        OrvString account;
        ASSERT_TRUE(OrvMan::getSam(O(GroupDn(unit, SG_SETUP)), account).isOK());
        OrvString trustee = OrvMan::convertDnNetBios(O(unit)) + OrvString(u"\\") + account;
        std::multiset<Entry> found;
        for (OrvSecAce const& ace : sec.dacl->aces) {
            if (!ace.trustee.icompare(trustee)) continue;
            found.insert({ace.accessMask, ace.aceFlags, Lower(S(ace.objectTypeGuid)),
                          Lower(S(ace.inheritedObjectTypeGuid))});
        }
        EXPECT_EQ(found, passedDown) << S(trustee);
    }
    EXPECT_TRUE(OrvMan::deleteObject(O(dn)).isOK());
}

TEST_P(ProductTree, UnitsOnlyWhereTheTreeHasRoomForThem) {
    struct Case {
        std::string parent, name;
        int code; // 0: nothing made, no error
    } const cases[] = {
        {m_acme, "x", ORV_ERR_INSTANCE_UNDER_INSTANCE},
        {GroupDn(m_acme, SG_CONFIG), "x", 0},
        {m_root, std::string(33, 'f'), ORV_ERR_FACILITY_NAME_TOO_LONG},
        {m_root, "Bad,Name", ORV_ERR_FACILITY_NAME_CHARACTERS},
        {m_east, "abcdef", ORV_ERR_INSTANCE_NAME_INVALID},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.parent + " / " + c.name);
        OrvStatus status = OrvTesk::addTeskOU(O(c.parent), O(c.name));
        if (c.code) {
            EXPECT_TRUE(HasCode(status, c.code)) << Records(status);
        } else {
            EXPECT_TRUE(status.isOK()) << Records(status);
        }
        OrvString dn;
        dn.formDN(O(c.parent), u"OU", O(c.name));
        TESKAD_TYPE type = TESKAD_TYPE_NONE;
        OrvMan::objectType(dn, type);
        EXPECT_EQ(type, TESKAD_TYPE_NONE);
    }
}

TEST_P(ProductTree, BuildingAgainChangesNothing) {
    std::vector<std::string> groups;
    for (std::string const* unit : {&m_east, &m_acme})
        for (TESKAD_SG kind : {SG_CONFIG, SG_SETUP, SG_SERVICE})
            if (kind != SG_SERVICE || unit == &m_acme) groups.push_back(GroupDn(*unit, kind));
    std::vector<std::set<std::string>> before;
    for (auto const& g : groups)
        before.push_back(Members(g));

    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(TreeSteps::addTeskSGs(O(m_east)).isOK());
        EXPECT_TRUE(TreeSteps::addTeskSGs(O(m_acme)).isOK());
        EXPECT_TRUE(OrvTesk::addTeskSec(O(m_acme), SG_SETUP).isOK());
    }
    // The unit is there already: reported, and nothing below it changes.
    EXPECT_TRUE(OrvTesk::addTeskOU(O(m_root), O(m_eastName)).isError());

    EXPECT_EQ(SetupEntries(m_east), 7u);
    EXPECT_EQ(SetupEntries(m_acme), 7u);
    for (size_t i = 0; i < groups.size(); ++i)
        EXPECT_EQ(Members(groups[i]), before[i]) << groups[i];
}

// Who may do what where: members of East's Setup group everywhere below East, members of
// acme's Setup group inside acme only, and neither in West or in the root.
TEST_P(ProductTree, SetupGroupsAdministerTheirOwnUnitsOnly) {
    std::string eastSetupMember = CreateUser("es", kPassword);
    std::string acmeSetupMember = CreateUser("as", kPassword);
    std::string const eastDn = "CN=" + eastSetupMember + "," + m_unit;
    std::string const acmeDn = "CN=" + acmeSetupMember + "," + m_unit;
    ASSERT_TRUE(OrvMan::addSGMember(O(GroupDn(m_east, SG_SETUP)), O(eastDn)).isOK());
    ASSERT_TRUE(OrvMan::addSGMember(O(GroupDn(m_acme, SG_SETUP)), O(acmeDn)).isOK());
    int made = 0;
    auto unique = [&] { return m_tag + "o" + std::to_string(++made); };

    // Each operation runs bound as `who`; objects it needs are made by the administrator.
    using Op = std::function<OrvStatus(std::string const& who, std::string const& where)>;
    auto as = [&](std::string const& who, std::function<OrvStatus()> const& f) {
        OrvCredentialScope scope(s_GroupChangesTlsIndex, OrvString(u"CORP\\") + O(who),
                                 OrvString(kPassword));
        return f();
    };
    Op createDeleteUser = [&](std::string const& who, std::string const& where) {
        std::string cn = unique();
        OrvStatus st = as(who, [&] {
            OrvUser user;
            user.m_commonName = O(cn);
            user.m_password = O("Made-By-Setup-7");
            return user.addUser(O(where));
        });
        if (st.isError()) return st;
        return as(who, [&] { return OrvMan::deleteObject(O("CN=" + cn + "," + where)); });
    };
    // The account alone, without a password: the right to create and delete users.
    Op createDeleteAccount = [&](std::string const& who, std::string const& where) {
        std::string cn = unique();
        OrvStatus st;
        ComPtr<IADsContainer> parent;
        HRESULT hr = ADsOpenObject(Path(where).c_str(), (u"CORP\\" + Wide(who)).c_str(), kPassword,
                                   ADS_SECURE_AUTHENTICATION, parent);
        ComPtr<IDispatch> created;
        if (hr >= 0) hr = parent->Create(u"user", Wide("CN=" + cn), created);
        ComPtr<IADs> user;
        if (hr >= 0) hr = QueryInterface(created, user);
        if (hr >= 0) hr = user->Put(u"sAMAccountName", Variant(Wide(cn)));
        if (hr >= 0) hr = user->SetInfo();
        if (st.isError(hr)) return st;
        return as(who, [&] { return OrvMan::deleteObject(O("CN=" + cn + "," + where)); });
    };
    Op createDeleteGroup = [&](std::string const& who, std::string const& where) {
        std::string cn = unique();
        OrvStatus st = as(who, [&] {
            return OrvMan::addSG(O(where), O(cn), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL);
        });
        if (st.isError()) return st;
        return as(who, [&] { return OrvMan::deleteObjectTree(O("CN=" + cn + "," + where)); });
    };
    // `where` is a group here.
    Op changeMembers = [&](std::string const& who, std::string const& where) {
        return as(who, [&] { return OrvMan::addSGMember(O(where), O(acmeDn)); });
    };
    // A DACL-only write on a user the administrator made in `where`.
    Op changePermissions = [&](std::string const& who, std::string const& where) {
        std::string cn = unique();
        EXPECT_EQ(Create(where, u"user", "CN=" + cn, {{u"sAMAccountName", Wide(cn)}}), S_OK);
        return as(who, [&] {
            OrvSec sec;
            OrvStatus st = sec.load(O("CN=" + cn + "," + where));
            if (st.isError()) return st;
            OrvSecAce ace;
            ace.aceType = 0;
            ace.accessMask = 0x10; // read property
            ace.trustee = OrvString(u"CORP\\") + O(acmeSetupMember);
            return sec.addDaclAce(ace);
        });
    };
    Op createUnit = [&](std::string const& who, std::string const& where) {
        return as(who, [&] { return OrvMan::addOU(O(where), O(unique()), O("")); });
    };

    // Samba checks the right to set a password against that right alone, not below the
    // object's class as a domain controller of the original does, so the entry of all rights
    // on user objects does not cover it there.
    bool const passwordsRefused = GetParam() == "samba";
    struct Case {
        char const* what;
        Op const& op;
        std::string const& who;
        std::string where;
        bool allowed;
    } const cases[] = {
        {"account in acme", createDeleteAccount, eastSetupMember, m_acme, true},
        {"user with password in acme", createDeleteUser, eastSetupMember, m_acme,
         !passwordsRefused},
        {"group in acme", createDeleteGroup, eastSetupMember, m_acme, true},
        {"members below East", changeMembers, eastSetupMember, GroupDn(m_acme, SG_CONFIG), true},
        {"permissions below East", changePermissions, eastSetupMember, m_acme, true},
        {"account in West", createDeleteAccount, eastSetupMember, m_zeta, false},
        {"user in West", createDeleteUser, eastSetupMember, m_zeta, false},
        {"group in West", createDeleteGroup, eastSetupMember, m_west, false},
        {"members in West", changeMembers, eastSetupMember, GroupDn(m_zeta, SG_CONFIG), false},
        {"permissions in West", changePermissions, eastSetupMember, m_zeta, false},
        {"user in the root", createDeleteUser, eastSetupMember, m_root, false},
        {"members in the root", changeMembers, eastSetupMember, GroupDn(m_root, SG_CONFIG), false},
        {"unit under the root", createUnit, eastSetupMember, m_root, false},
        {"account in acme, acme's member", createDeleteAccount, acmeSetupMember, m_acme, true},
        {"user with password in acme, acme's member", createDeleteUser, acmeSetupMember, m_acme,
         !passwordsRefused},
        {"account in East, acme's member", createDeleteAccount, acmeSetupMember, m_east, false},
        {"user in East, acme's member", createDeleteUser, acmeSetupMember, m_east, false},
        {"group in East, acme's member", createDeleteGroup, acmeSetupMember, m_east, false},
        {"members in East, acme's member", changeMembers, acmeSetupMember,
         GroupDn(m_east, SG_CONFIG), false},
        {"permissions in East, acme's member", changePermissions, acmeSetupMember, m_east, false},
    };
    // A refused member change is tried again after pauses, as for a member not yet
    // replicated; they pass on the platform's virtual clock.
    ScopedVirtualClock clock;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OrvStatus st = c.op(c.who, c.where);
        EXPECT_EQ(st.isOK(), c.allowed) << Records(st);
        if (!c.allowed) {
            EXPECT_TRUE(HasCode(st, kAccessDenied));
        }
    }
}

// The root under a domain or an ordinary container: once per domain, with Domain Admins in
// both its groups and its builder in Setup. A controller that has a root already shows only
// the refusal; a root this test makes goes again.
class ProductRoot : public OnServer {
protected:
    void SetUp() override {
        OnServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        NameTheBoundAccount(m_server);
    }
    void TearDown() override {
        if (!m_made.empty()) {
            EXPECT_TRUE(OrvMan::deleteObjectTree(O(m_made)).isOK());
        }
        OnServer::TearDown();
    }
    std::string m_made;
};

TEST_P(ProductRoot, OncePerDomain) {
    std::vector<std::string> roots = Roots(m_server.baseDn);
    if (roots.empty()) {
        OrvStatus made = OrvTesk::addTeskOU(O(m_unit), O(""));
        m_made = "OU=Velcor_Tesk," + m_unit;
        ASSERT_TRUE(made.isOK()) << Records(made);
        OrvString domainAdmins;
        ASSERT_TRUE(OrvMan::getDomainAdminsDN(O(m_server.baseDn), domainAdmins).isOK());
        domainAdmins.toUpper();
        OrvString builder = OrvSysInfo::getUserName().getValueString();
        builder.toUpper();
        EXPECT_EQ(Members(GroupDn(m_made, SG_CONFIG)),
                  (std::set<std::string>{S(domainAdmins), Upper(GroupDn(m_made, SG_SETUP))}));
        EXPECT_EQ(Members(GroupDn(m_made, SG_SETUP)),
                  (std::set<std::string>{S(domainAdmins), S(builder)}));
        EXPECT_EQ(SetupEntries(m_made), 7u);
        roots = Roots(m_server.baseDn);
        ASSERT_FALSE(roots.empty());
    }
    std::set<std::string> const known(roots.begin(), roots.end());
    for (std::string const& parent : {m_server.baseDn, m_unit}) {
        OrvStatus again = OrvTesk::addTeskOU(O(parent), O(""));
        EXPECT_TRUE(HasCode(again, ORV_ERR_ROOT_OU_EXISTS)) << parent;
        EXPECT_EQ(known.count(S(again.index(again.entries() - 1).getValueString())), 1u);
    }
    EXPECT_EQ(Roots(m_server.baseDn).size(), known.size());
}

INSTANTIATE_TEST_SUITE_P(Servers, ProductRoot, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

INSTANTIATE_TEST_SUITE_P(Servers, ProductTree, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
