// Rights are the server's: an account that may create and delete users and groups in one unit
// does so there, bound as itself, and is refused one unit over, on every server.
#include "fixture.h"
#include "support/status_checks.h"

#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvUser.h>

namespace behaviour {
namespace {

// These schema GUIDs are written as the object type or the inherited object type of the entries
// that Grant adds. The description GUID must match the "description" attribute that the write test
// below expects to succeed.
constexpr char16_t kUserClass[] = u"{bf967aba-0de6-11d0-a285-00aa003049e2}";
constexpr char16_t kGroupClass[] = u"{bf967a9c-0de6-11d0-a285-00aa003049e2}";
constexpr char16_t kDescription[] = u"{bf967950-0de6-11d0-a285-00aa003049e2}";
constexpr char16_t kPassword[] = u"Delegate-Pass-42";
constexpr LONG kAllowedObject = 5;        // ADS_ACETYPE_ACCESS_ALLOWED_OBJECT
constexpr LONG kCreateDeleteChild = 0x3;  // ADS_RIGHT_DS_CREATE_CHILD | _DELETE_CHILD
constexpr LONG kWriteProperty = 0x20;     // ADS_RIGHT_DS_WRITE_PROPERTY
constexpr LONG kDeleteTree = 0x40;        // ADS_RIGHT_DS_DELETE_TREE
constexpr LONG kReadWriteProperty = 0x30; // ADS_RIGHT_DS_READ_PROPERTY | _WRITE_PROPERTY
constexpr LONG kFullControl = 0xF01FF;    // every right of a directory object
constexpr LONG kObjectType = 0x1;         // ADS_FLAG_OBJECT_TYPE_PRESENT
constexpr LONG kInheritedType = 0x2;      // ADS_FLAG_INHERITED_OBJECT_TYPE_PRESENT
constexpr LONG kInheritOnly = 0x2 | 0x8;  // CONTAINER_INHERIT | INHERIT_ONLY
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);

OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

class DelegatedRights : public OnServer {
protected:
    // If the base fixture was skipped or failed, this returns before making any units, so nothing
    // is created on a server that is not there.
    void SetUp() override {
        OnServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_a = "OU=a," + m_unit;
        m_b = "OU=b," + m_unit;
        ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=a"), S_OK);
        ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=b"), S_OK);
        // The delegate's name carries a "CORP\\" prefix. Every entry granted below names it as
        // trustee, and every scoped call and direct bind uses this name.
        m_delegate = u"CORP\\" + Wide(CreateUser("dg", kPassword));
        // As the delegation of "create, delete and manage user accounts" and "create and
        // delete groups" writes them: create/delete child by class on the unit, and full
        // control of the user accounts below it (their names, password and flags).
        Grant(m_a, {{kCreateDeleteChild, kObjectType, 0, kUserClass, u""},
                    {kCreateDeleteChild, kObjectType, 0, kGroupClass, u""},
                    {kFullControl, kInheritedType, kInheritOnly, u"", kUserClass}});
    }

    struct Entry {
        LONG mask, flags, aceFlags;
        char16_t const* objectType;
        char16_t const* inheritedType;
    };
    // Adds allowing object entries for the delegate to the unit's DACL.
    void Grant(std::string const& dn, std::vector<Entry> const& entries) {
        // Grant reads the object's security descriptor, appends one allowed-object entry for the
        // delegate per element, and writes the descriptor back. Any failed step aborts the test
        // through ASSERT.
        ComPtr<IADs> unit;
        ASSERT_EQ(
            ADsOpenObject(Path(dn).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, unit),
            S_OK);
        VARIANT v;
        ASSERT_EQ(unit->Get(u"nTSecurityDescriptor", v), S_OK);
        ComPtr<IADsSecurityDescriptor> sd;
        ASSERT_EQ(QueryInterface(v.pdispVal(), sd), S_OK);
        ComPtr<IDispatch> dacl;
        ASSERT_EQ(sd->get_DiscretionaryAcl(dacl), S_OK);
        ComPtr<IADsAccessControlList> acl;
        ASSERT_EQ(QueryInterface(dacl, acl), S_OK);
        for (Entry const& e : entries) {
            ComPtr<IADsAccessControlEntry> ace;
            ASSERT_EQ(CoCreateInstance(CLSID_AccessControlEntry, ace), S_OK);
            // Trustee and ACE type are the same for every entry. Only the mask, the flags and the
            // two types differ from one entry to the next.
            ace->put_Trustee(m_delegate);
            ace->put_AceType(kAllowedObject);
            ace->put_AccessMask(e.mask);
            ace->put_Flags(e.flags);
            ace->put_AceFlags(e.aceFlags);
            ace->put_ObjectType(e.objectType);
            ace->put_InheritedObjectType(e.inheritedType);
            ASSERT_EQ(acl->AddAce(ace), S_OK);
        }
        // The changed DACL is put back on the descriptor, and the descriptor back on the object.
        // Nothing reaches the server until SetInfo.
        ASSERT_EQ(sd->put_DiscretionaryAcl(dacl), S_OK);
        ASSERT_EQ(unit->Put(u"nTSecurityDescriptor", Variant(ComPtr<IDispatch>(sd))), S_OK);
        ASSERT_EQ(unit->SetInfo(), S_OK);
    }

    TESKAD_TYPE TypeOf(std::string const& dn) {
        TESKAD_TYPE type = TESKAD_TYPE_NONE;
        OrvMan::objectType(O(dn), type);
        return type;
    }

    std::string m_a, m_b;
    std::u16string m_delegate;
};

TEST_P(DelegatedRights, CreatesAndDeletesInItsUnitOnlyBoundAsItself) {
    struct Case {
        // Each case holds a reference to m_a or m_b. Both live as long as the test does.
        std::string const& unit;
        bool allowed;
    } const cases[] = {{m_a, true}, {m_b, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.unit);
        std::string group = m_tag + (c.allowed ? "ga" : "gb");
        std::string cn = m_tag + (c.allowed ? "ua" : "ub");
        std::string groupDn = "CN=" + group + "," + c.unit;
        std::string userDn = "CN=" + cn + "," + c.unit;
        {
            // The scope receives the slot index and the delegate's name and password. The addSG
            // and addUser calls inside this block are expected to act as the delegate, and the
            // checks after the block run as the fixture's own account.
            OrvCredentialScope as(s_GroupChangesTlsIndex, OrvString(m_delegate.c_str()),
                                  OrvString(kPassword));
            OrvStatus made =
                OrvMan::addSG(O(c.unit), O(group), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL);
            EXPECT_EQ(made.isOK(), c.allowed);
            OrvUser user;
            user.m_commonName = O(cn);
            user.m_password = O("Made-By-Delegate-7");
            OrvStatus added = user.addUser(O(c.unit));
            EXPECT_EQ(added.isOK(), c.allowed);
            // In unit b both refusals must carry the access-denied code. This shows the failure
            // comes from the server's rights and not from some other error.
            if (!c.allowed) {
                EXPECT_TRUE(HasCode(made, kAccessDenied));
                EXPECT_TRUE(HasCode(added, kAccessDenied));
            }
        }
        EXPECT_EQ(TypeOf(groupDn), c.allowed ? TESKAD_TYPE_GROUP_GLOBAL : TESKAD_TYPE_NONE);
        EXPECT_EQ(TypeOf(userDn), c.allowed ? TESKAD_TYPE_USER : TESKAD_TYPE_NONE);
        // The objects are made in unit b without the delegate's scope, so the delete attempt below
        // has something to refuse.
        if (!c.allowed) {
            // Objects the administrator made there stay out of the delegate's reach too.
            ASSERT_TRUE(
                OrvMan::addSG(O(c.unit), O(group), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL).isOK());
            ASSERT_EQ(Create(c.unit, u"user", "CN=" + cn, {{u"sAMAccountName", Wide(cn)}}), S_OK);
        }
        {
            OrvCredentialScope as(s_GroupChangesTlsIndex, OrvString(m_delegate.c_str()),
                                  OrvString(kPassword));
            // The group is deleted first, then the user, both as the delegate. In unit b, each
            // delete must be refused with access denied.
            for (std::string const* dn : {&groupDn, &userDn}) {
                OrvStatus removed = OrvMan::deleteObject(O(*dn));
                EXPECT_EQ(removed.isOK(), c.allowed) << *dn;
                if (!c.allowed) {
                    EXPECT_TRUE(HasCode(removed, kAccessDenied)) << *dn;
                }
            }
        }
        // After the deletes, unit a's objects are gone and unit b's remain with their types.
        EXPECT_EQ(TypeOf(groupDn), c.allowed ? TESKAD_TYPE_NONE : TESKAD_TYPE_GROUP_GLOBAL);
        EXPECT_EQ(TypeOf(userDn), c.allowed ? TESKAD_TYPE_NONE : TESKAD_TYPE_USER);
    }
}

// The password of a new account is set by the identity that created it: a delegate that may
// create accounts and write their names, but not set passwords, is refused the password, and the
// account goes again.
TEST_P(DelegatedRights, APasswordTheDelegateMayNotSetLeavesNoAccount) {
    std::string c = "OU=c," + m_unit;
    ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=c"), S_OK);
    // Unlike unit a, the accounts below unit c get only read and write property inherited, not
    // full control, so setting the password is outside the delegate's rights.
    Grant(c, {{kCreateDeleteChild, kObjectType, 0, kUserClass, u""},
              {kReadWriteProperty, kInheritedType, kInheritOnly, u"", kUserClass}});
    OrvUser user;
    user.m_commonName = O(m_tag + "uc");
    user.m_password = O("Made-By-Delegate-7");
    OrvStatus status;
    {
        OrvCredentialScope as(s_GroupChangesTlsIndex, OrvString(m_delegate.c_str()),
                              OrvString(kPassword));
        // addUser runs as the delegate. Creating the account is allowed, but setting its password
        // is not.
        status = user.addUser(O(c));
    }
    EXPECT_TRUE(status.isError());
    EXPECT_TRUE(HasCode(status, kAccessDenied));
    // Some record in the status must carry the "Password is invalid" key, alongside the
    // access-denied code.
    bool refused = false;
    for (unsigned i = 0; i < status.entries(); ++i)
        refused = refused || status.index(i).getKeyString() == O("Password is invalid");
    EXPECT_TRUE(refused);
    // No account remains at the DN, so the account created before the refused password was removed
    // again.
    EXPECT_EQ(TypeOf("CN=" + m_tag + "uc," + c), TESKAD_TYPE_NONE);
}

// A right to write one attribute, named by its schema GUID, is that attribute's alone.
TEST_P(DelegatedRights, WritesOnlyTheAttributeItWasGiven) {
    std::string group = m_tag + "gw";
    std::string dn = "CN=" + group + "," + m_a;
    ASSERT_TRUE(OrvMan::addSG(O(m_a), O(group), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL).isOK());
    // The right is granted on the group itself, not inherited: write property limited to the
    // description attribute's GUID.
    Grant(dn, {{kWriteProperty, kObjectType, 0, kDescription, u""}});
    struct Case {
        char16_t const* attribute;
        HRESULT expected;
    } const cases[] = {{u"description", S_OK}, {u"displayName", kAccessDenied}};
    for (Case const& c : cases) {
        SCOPED_TRACE(Narrow(c.attribute));
        ComPtr<IADs> object;
        // The object is opened directly with the delegate's name and password, without the thread
        // credential scope.
        ASSERT_EQ(ADsOpenObject(Path(dn).c_str(), m_delegate.c_str(), kPassword,
                                ADS_SECURE_AUTHENTICATION, object),
                  S_OK);
        // Put only stages the value, so it succeeds for both attributes. The server's verdict
        // comes at SetInfo.
        ASSERT_EQ(object->Put(c.attribute, Variant(std::u16string(u"by the delegate"))), S_OK);
        EXPECT_EQ(object->SetInfo(), c.expected);
    }
}

// A tree goes with the right to delete that tree, and only with it.
TEST_P(DelegatedRights, DeletesATreeOnlyWithTheRightToDeleteIt) {
    struct Case {
        char const* name;
        bool granted;
    } const cases[] = {{"t1", true}, {"t2", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each tree unit sits under unit a and holds a group, so the delete has to remove a
        // subtree that is not empty.
        std::string tree = "OU=" + std::string(c.name) + "," + m_a;
        ASSERT_EQ(Create(m_a, u"organizationalUnit", "OU=" + std::string(c.name)), S_OK);
        ASSERT_TRUE(
            OrvMan::addSG(O(tree), O(m_tag + c.name), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL)
                .isOK());
        // Only t1 gets the delete-tree right, on the tree's own unit with no object type. t2 must
        // survive deleteDirectory as the delegate.
        if (c.granted) Grant(tree, {{kDeleteTree, 0, 0, u"", u""}});
        OrvStatus status =
            OrvMan::deleteDirectory(O(tree), OrvString(m_delegate.c_str()), OrvString(kPassword));
        EXPECT_EQ(status.isOK(), c.granted);
        EXPECT_EQ(TypeOf(tree), c.granted ? TESKAD_TYPE_NONE : TESKAD_TYPE_OU);
    }
}

// The same through an object opened with the account's own name and password.
TEST_P(DelegatedRights, AnObjectOpenedWithTheAccountsPasswordActsAsThatAccount) {
    // unit.substr(3, 1) takes the letter after "OU=", "a" or "b", so the account names in the two
    // units differ.
    for (auto const& [unit, expected] : {std::pair{m_a, S_OK}, std::pair{m_b, kAccessDenied}}) {
        SCOPED_TRACE(unit);
        ComPtr<IADsContainer> parent;
        ASSERT_EQ(ADsOpenObject(Path(unit).c_str(), m_delegate.c_str(), kPassword,
                                ADS_SECURE_AUTHENTICATION, parent),
                  S_OK);
        std::u16string rdn = u"CN=" + Wide(m_tag) + u"raw";
        ComPtr<IDispatch> created;
        // Create only builds the group locally and succeeds in both units. The server decides at
        // SetInfo, where unit b must answer with access denied.
        ASSERT_EQ(parent->Create(u"group", rdn, created), S_OK);
        ComPtr<IADs> group;
        ASSERT_EQ(QueryInterface(created, group), S_OK);
        ASSERT_EQ(group->Put(u"sAMAccountName", Variant(Wide(m_tag + "raw" + unit.substr(3, 1)))),
                  S_OK);
        EXPECT_EQ(group->SetInfo(), expected);
        if (expected == S_OK) {
            // The group made in unit a is deleted again through the same delegate-bound parent.
            EXPECT_EQ(parent->Delete(u"group", rdn), S_OK);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, DelegatedRights, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
