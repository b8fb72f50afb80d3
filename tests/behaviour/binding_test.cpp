// Objects bound through the directory manager's binding routine: kinds, the already-exists
// test, attribute writes and reads, the configuration context, the global catalog.
#include "fixture.h"

#include "directory/OrvGroup.h"
#include "platform/win/winerror.h"

#include <orvlib/OrvMan.h>

namespace behaviour {
namespace {

// The test expects Create to return this HRESULT when an object with the same RDN already exists
// in the unit. doesExist is then fed it below.
constexpr HRESULT kAlreadyExists = HRESULT(0x80071392);

TEST_P(OnServer, ObjectKindsAndTheAlreadyExistsTest) {
    std::string const global = m_tag + "gg", local = m_tag + "gl", dist = m_tag + "gd";
    struct Made {
        std::string rdn;
        std::vector<std::pair<std::u16string, std::u16string>> props;
        TESKAD_TYPE type;
    } const made[] = {
        {"CN=" + global,
         {{u"sAMAccountName", Wide(global)}, {u"groupType", u"-2147483646"}},
         TESKAD_TYPE_GROUP_GLOBAL},
        {"CN=" + local,
         {{u"sAMAccountName", Wide(local)}, {u"groupType", u"-2147483644"}},
         TESKAD_TYPE_GROUP_DOMAINLOCAL},
        {"CN=" + dist, {{u"sAMAccountName", Wide(dist)}, {u"groupType", u"2"}}, TESKAD_TYPE_ANY},
        {"CN=" + m_tag + "u", {{u"sAMAccountName", Wide(m_tag + "u")}}, TESKAD_TYPE_USER},
        {"OU=inner", {}, TESKAD_TYPE_OU},
    };
    // Each object is created and then read back by DN through objectType, which must report the
    // listed type. The distribution group (groupType "2") is expected to come back as
    // TESKAD_TYPE_ANY, not as one of the group types.
    for (Made const& m : made) {
        // The class follows from the expected type: users and units get their own class, and every
        // other entry, the distribution group included, is created as a group.
        char16_t const* cls = m.type == TESKAD_TYPE_USER ? u"user"
                              : m.type == TESKAD_TYPE_OU ? u"organizationalUnit"
                                                         : u"group";
        ASSERT_EQ(Create(m_unit, cls, m.rdn, m.props), S_OK) << m.rdn;
        TESKAD_TYPE type = TESKAD_TYPE_NONE;
        OrvString dn((m.rdn + "," + m_unit).c_str());
        EXPECT_TRUE(OrvMan::objectType(dn, type).isOK()) << m.rdn;
        EXPECT_EQ(type, m.type) << m.rdn;
    }
    // type starts at ANY, not NONE, so the check below proves that objectType itself sets NONE
    // when the DN is missing, rather than leaving the value as it was.
    TESKAD_TYPE type = TESKAD_TYPE_ANY;
    EXPECT_TRUE(OrvMan::objectType(OrvString(("CN=missing," + m_unit).c_str()), type).isError());
    EXPECT_EQ(type, TESKAD_TYPE_NONE);
    type = TESKAD_TYPE_ANY;
    // A null object pointer is also an error and likewise sets type to NONE.
    EXPECT_TRUE(OrvMan::objectType(std::shared_ptr<IADs>(), type).isError());
    EXPECT_EQ(type, TESKAD_TYPE_NONE);

    // A second create of the global group with the same RDN and properties must fail with the
    // already-exists code, not succeed.
    HRESULT again = Create(m_unit, u"group", "CN=" + global, made[0].props);
    EXPECT_EQ(again, kAlreadyExists);
    OrvString globalDn(("CN=" + global + "," + m_unit).c_str());
    // doesExist is true only when the HRESULT is the already-exists code and the object at the DN
    // has the given type: the wrong type, or S_OK with the right type, both give false.
    EXPECT_TRUE(OrvMan::doesExist(again, globalDn, TESKAD_TYPE_GROUP_GLOBAL));
    EXPECT_FALSE(OrvMan::doesExist(again, globalDn, TESKAD_TYPE_GROUP_DOMAINLOCAL));
    EXPECT_FALSE(OrvMan::doesExist(S_OK, globalDn, TESKAD_TYPE_GROUP_GLOBAL));
}

TEST_P(OnServer, AttributesAreWrittenClearedAndRead) {
    ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=attrs"), S_OK);
    OrvString dn(("OU=attrs," + m_unit).c_str());
    ComPtr<IADs> unit;
    // A non-negative HRESULT counts as success here, as with every ASSERT_GE below.
    ASSERT_GE(OrvGroup::getAdObject(nullptr, unit, dn), 0);
    // A null attribute name is refused with -1 before anything is staged.
    EXPECT_EQ(OrvMan::putAttrib(unit, nullptr, OrvString("x")), -1);
    ASSERT_GE(OrvMan::putAttrib(unit, u"description", OrvString("Velcor TESK Facility")), 0);
    // putAttrib only stages the value on the object, and SetInfo writes it. Without this call the
    // read below would find nothing.
    ASSERT_GE(unit->SetInfo(), 0);

    ComPtr<IDirectoryObject> read;
    ASSERT_GE(OrvGroup::getAdObject(nullptr, read, dn), 0);
    // The attribute is read back with a name in another case than it was written, and must still
    // match. An attribute never set reads back as an empty string.
    EXPECT_EQ(std::u16string(OrvMan::GetDirectoryObjectAttrib(read, u"DESCRIPTION")),
              u"Velcor TESK Facility");
    EXPECT_EQ(std::u16string(OrvMan::GetDirectoryObjectAttrib(read, u"street")), u"");

    // An empty OrvString clears the attribute, which then reads back empty, the same as one never
    // set.
    ASSERT_GE(OrvMan::putAttrib(unit, u"description", OrvString()), 0);
    ASSERT_GE(unit->SetInfo(), 0);
    ASSERT_GE(OrvGroup::getAdObject(nullptr, read, dn), 0);
    EXPECT_EQ(std::u16string(OrvMan::GetDirectoryObjectAttrib(read, u"description")), u"");
}

TEST_P(OnServer, ConfigurationContextAndGlobalCatalog) {
    ComPtr<IADs> root;
    ASSERT_GE(ADsOpenObject(u"LDAP://RootDSE", nullptr, nullptr, ADS_SECURE_AUTHENTICATION, root),
              0);
    // The configuration DN must be "CN=Configuration," followed by the server's base DN. A null
    // root yields an empty string.
    EXPECT_EQ(std::string(static_cast<char const*>(OrvMan::getConfigurationDN(root))),
              "CN=Configuration," + m_server.baseDn);
    EXPECT_EQ(OrvMan::getConfigurationDN(nullptr).length(), 0u);

    ComPtr<IDirectorySearch> gc;
    // With an empty name, GetGC must still succeed and hand back a non-null search interface.
    ASSERT_GE(OrvMan::GetGC(OrvString(), gc), 0);
    ASSERT_TRUE(gc);
    ADS_SEARCH_HANDLE handle = 0;
    std::u16string const attrs[] = {u"distinguishedName"};
    // The built-in Administrator account must be found through the global catalog. One row is
    // enough, and the handle is closed after it.
    ASSERT_GE(gc->ExecuteSearch(u"(sAMAccountName=Administrator)", attrs, 1, &handle), 0);
    EXPECT_EQ(gc->GetFirstRow(handle), S_OK);
    gc->CloseSearchHandle(handle);
}

} // namespace
} // namespace behaviour
