// Units, groups and users: creation, membership with its result codes, deletion, binds.
#include "fixture.h"

#include "platform/win/winerror.h"

namespace behaviour {
namespace {

// Expected HRESULTs of directory calls, compared exactly as returned; every test here runs against
// each server and must get the same codes from each.
constexpr HRESULT kAlreadyExists = HRESULT(0x80071392);
constexpr HRESULT kUnwilling = HRESULT(0x80072035);
constexpr HRESULT kNoSuchObject = HRESULT(0x80072030);
constexpr HRESULT kLogonFailure = HRESULT(0x8007052E);

// Creates a group, a user and a child unit under the test's unit, reads the group back, then
// deletes the whole unit. The second create of OU=child checks that a name clash is reported and
// not ignored.
TEST_P(OnServer, CreatesReadsAndDeletesObjects) {
    std::string sam = m_tag + "g";
    ASSERT_EQ(Create(m_unit, u"group", "CN=" + sam, {{u"sAMAccountName", Wide(sam)}}), S_OK);
    ASSERT_EQ(
        Create(m_unit, u"user", "CN=" + m_tag + "u", {{u"sAMAccountName", Wide(m_tag + "u")}}),
        S_OK);
    ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=child"), S_OK);
    EXPECT_EQ(Create(m_unit, u"organizationalUnit", "OU=child"), kAlreadyExists);

    // Null user and password bind as the process's own identity, as every open in this file does
    // except in BindsCheckCredentials.
    ComPtr<IADs> group;
    ASSERT_EQ(ADsOpenObject(Path("CN=" + sam + "," + m_unit).c_str(), nullptr, nullptr,
                            ADS_SECURE_AUTHENTICATION, group),
              S_OK);
    VARIANT v;
    ASSERT_EQ(group->Get(u"sAMAccountName", v), S_OK);
    EXPECT_EQ(*v.bstr(), Wide(sam));
    std::u16string cls;
    group->get_Class(cls);
    EXPECT_EQ(cls, u"group");

    // A unit with children goes only as a tree.
    ComPtr<IADsContainer> parent;
    ASSERT_EQ(ADsOpenObject(Path(m_server.baseDn).c_str(), nullptr, nullptr,
                            ADS_SECURE_AUTHENTICATION, parent),
              S_OK);
    // Delete on the parent removes only a leaf. m_unit still holds the group, the user and
    // OU=child, so this call must be refused with this code and leave the unit for DeleteObject.
    EXPECT_EQ(parent->Delete(u"organizationalUnit", Wide("OU=" + m_tag)), HRESULT(0x80072015));
    ComPtr<IADsDeleteOps> unit;
    ASSERT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, unit),
        S_OK);
    // DeleteObject with flags 0 removes the unit together with everything under it.
    EXPECT_EQ(unit->DeleteObject(0), S_OK);
    ComPtr<IADs> gone;
    // A fresh bind to the deleted DN shows the removal reached the server.
    EXPECT_EQ(
        ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, gone),
        kNoSuchObject);
}

// The steps run in order against one group, since each expects the membership the previous step
// left. After each step the user's membership is checked, whatever member the step names.
TEST_P(OnServer, MembershipChangesAnswerAdCodes) {
    std::string group = "CN=" + m_tag + "g," + m_unit;
    std::string user = "CN=" + m_tag + "u," + m_unit;
    ASSERT_EQ(
        Create(m_unit, u"group", "CN=" + m_tag + "g", {{u"sAMAccountName", Wide(m_tag + "g")}}),
        S_OK);
    ASSERT_EQ(
        Create(m_unit, u"user", "CN=" + m_tag + "u", {{u"sAMAccountName", Wide(m_tag + "u")}}),
        S_OK);
    ComPtr<IADsGroup> g;
    ASSERT_EQ(ADsOpenObject(Path(group).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, g),
              S_OK);

    struct Step {
        char const* what;
        bool add;
        std::string member;
        HRESULT expected;
        bool memberAfter;
    } const steps[] = {
        {"add", true, user, S_OK, true},
        {"add again", true, user, kAlreadyExists, true},
        {"remove", false, user, S_OK, false},
        {"remove again", false, user, kUnwilling, false},
        {"add a missing object", true, "CN=nobody," + m_unit, kNoSuchObject, false},
    };
    for (Step const& s : steps) {
        SCOPED_TRACE(s.what);
        std::u16string path = Path(s.member);
        // Add or Remove is chosen per step and only its HRESULT is compared here; the membership
        // check below shows a call that reports success without taking effect.
        EXPECT_EQ(s.add ? g->Add(path) : g->Remove(path), s.expected);
        BOOL is = FALSE;
        // This always asks about the user, so the missing-object step confirms that its failed add
        // left the user out.
        ASSERT_EQ(g->IsMember(Path(user), is), S_OK);
        EXPECT_EQ(bool(is), s.memberAfter);
    }
}

// Each case binds to the unit with explicit credentials; only the right pair may succeed.
TEST_P(OnServer, BindsCheckCredentials) {
    struct Case {
        char const* what;
        std::u16string user;
        std::u16string password;
        HRESULT expected;
    } const cases[] = {
        {"right", m_server.admin, m_server.password, S_OK},
        {"wrong password", m_server.admin, m_server.password + u"x", kLogonFailure},
        // Real AD would take this as an anonymous bind; it must never count as a logon.
        {"empty password", m_server.admin, u"", kLogonFailure},
        {"unknown account", u"CORP\\nobody" + Wide(m_tag), u"Whatever-1", kLogonFailure},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IADs> obj;
        EXPECT_EQ(ADsOpenObject(Path(m_unit).c_str(), c.user.c_str(), c.password.c_str(),
                                ADS_SECURE_AUTHENTICATION, obj),
                  c.expected);
    }
}

// Every test above runs once per server name, and that name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Servers, OnServer, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
