// Creating units and security groups and deleting objects and subtrees, on every server.
#include "fixture.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvStatusCodes.h>

namespace behaviour {
namespace {

// Builds an OrvString from the string's C characters, so that cases can be written with
// std::string concatenation.
OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

// The library code of a status's first error record (0 when it has none).
int FirstCode(OrvStatus const& status) {
    // Records whose code is 0 are skipped, so a status that carries only text records reports 0.
    for (unsigned i = 0; i < status.entries(); ++i)
        if (status.index(i).getCode() != 0) return status.index(i).getCode();
    return 0;
}

// The key string must equal the text exactly. Any record in the status may match, not just the
// first.
bool HasText(OrvStatus const& status, char const* text) {
    for (unsigned i = 0; i < status.entries(); ++i)
        if (status.index(i).getKeyString() == OrvString(text)) return true;
    return false;
}

class CreateDelete : public OnServer {
protected:
    // The status of objectType is ignored: on a missing DN, type stays NONE, so NONE here means
    // "no such object".
    TESKAD_TYPE TypeOf(std::string const& dn) {
        TESKAD_TYPE type = TESKAD_TYPE_NONE;
        OrvMan::objectType(O(dn), type);
        return type;
    }
};

TEST_P(CreateDelete, UnitsAndGroupsAreCreatedWithTheirAttributes) {
    // The unit's name contains a comma, which the DN escapes. That is why the unit is looked up as
    // "Sales\, East" below.
    ASSERT_TRUE(OrvMan::addOU(O(m_unit), O("Sales, East"), O("the sales unit")).isOK());
    std::string sales = "OU=Sales\\, East," + m_unit;
    EXPECT_EQ(TypeOf(sales), TESKAD_TYPE_OU);

    struct Case {
        char const* name;
        TESKAD_TYPE type;
    } const cases[] = {{"g", TESKAD_TYPE_GROUP_GLOBAL},
                       {"l", TESKAD_TYPE_GROUP_DOMAINLOCAL},
                       {"u", TESKAD_TYPE_GROUP_UNIV}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = m_tag + c.name;
        // The fourth argument, the account name, is empty here. Each group type is created under
        // the escaped unit and must read back as the type it was made with.
        ASSERT_TRUE(OrvMan::addSG(O(sales), O(name), O("d"), O(""), c.type).isOK());
        EXPECT_EQ(TypeOf("CN=" + name + "," + sales), c.type);
    }

    // An account name longer than 20 characters keeps its first 20.
    std::string longAccount = m_tag + "abcdefghijklmnopqrstuvwxyz";
    // For example, with a tag of 6 characters the stored account name is the tag followed by
    // "abcdefghijklmn", 20 characters in all.
    ASSERT_TRUE(
        OrvMan::addSG(O(sales), O(m_tag + "long"), O(""), O(longAccount), TESKAD_TYPE_GROUP_GLOBAL)
            .isOK());
    OrvString sam;
    ASSERT_TRUE(OrvMan::getSam(O("CN=" + m_tag + "long," + sales), sam).isOK());
    EXPECT_EQ(sam, O(longAccount.substr(0, 20)));
}

TEST_P(CreateDelete, NamesAndTypesRefusedBeforeTheDirectoryIsTouched) {
    std::shared_ptr<IADs> object;
    // 65 characters is one past the accepted length. addObject returns ORV_ERR_NAME_TOO_LONG and
    // leaves object empty, so nothing was created.
    OrvStatus tooLong =
        OrvMan::addObject(O(m_unit), O(std::string(65, 'x')), TESKAD_TYPE_OU, object);
    EXPECT_EQ(FirstCode(tooLong), ORV_ERR_NAME_TOO_LONG);
    EXPECT_FALSE(object);
    // 64 characters are accepted.
    EXPECT_TRUE(OrvMan::addOU(O(m_unit), O(std::string(64, 'y')), O("")).isOK());
    // A type that names no class: the platform's create refuses.
    EXPECT_TRUE(OrvMan::addObject(O(m_unit), O("z"), TESKAD_TYPE_ANY, object).isError());
}

TEST_P(CreateDelete, AGroupAgainIsSuccessAndItsAccountNameElsewhereIsNot) {
    std::string name = m_tag + "dup";
    ASSERT_TRUE(OrvMan::addSG(O(m_unit), O(name), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL).isOK());
    // The same group at the same DN with the same type a second time reports OK, not an
    // already-exists error.
    EXPECT_TRUE(OrvMan::addSG(O(m_unit), O(name), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL).isOK());

    ASSERT_TRUE(OrvMan::addOU(O(m_unit), O("other"), O("")).isOK());
    // The same group name in a sibling unit is refused, and its status carries a record with the
    // text checked below.
    OrvStatus elsewhere =
        OrvMan::addSG(O("OU=other," + m_unit), O(name), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL);
    EXPECT_TRUE(elsewhere.isError());
    EXPECT_TRUE(HasText(elsewhere, "Security group name exists elsewhere in this domain"));
}

TEST_P(CreateDelete, AnotherKindOfObjectAtTheGroupsDnIsNoGroup) {
    struct Case {
        char const* suffix;
        char16_t const* cls;
        // The contact gets no account name at all, and the computer's account name ends in "$".
        char const* sam; // appended to the name; null: none
        TESKAD_TYPE type;
    } const cases[] = {
        {"u", u"user", "", TESKAD_TYPE_USER},
        {"c", u"contact", nullptr, TESKAD_TYPE_ANY},
        {"m", u"computer", "$", TESKAD_TYPE_ANY},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.suffix);
        std::string name = m_tag + "k" + c.suffix;
        std::vector<std::pair<std::u16string, std::u16string>> props;
        if (c.sam) props.push_back({u"sAMAccountName", Wide(name + c.sam)});
        ASSERT_EQ(Create(m_unit, c.cls, "CN=" + name, props), S_OK);
        // The account name passed differs from the existing object's. The refusal therefore comes
        // from the DN being held by something that is not a group, not from a name clash.
        OrvStatus status = OrvMan::addSG(O(m_unit), O(name), O(""), O(m_tag + "x" + c.suffix),
                                         TESKAD_TYPE_GROUP_GLOBAL);
        EXPECT_TRUE(status.isError());
        EXPECT_TRUE(HasText(status, "Cannot add Security Group"));
        // The object already there is left as it was: the contact and the computer still read as
        // ANY, and the user as USER.
        EXPECT_EQ(TypeOf("CN=" + name + "," + m_unit), c.type);
    }
}

TEST_P(CreateDelete, DeletesObjectsUnitsAndTrees) {
    ASSERT_TRUE(OrvMan::addOU(O(m_unit), O("a"), O("")).isOK());
    std::string a = "OU=a," + m_unit;
    ASSERT_TRUE(OrvMan::addOU(O(a), O("b"), O("")).isOK());
    ASSERT_TRUE(OrvMan::addSG(O(a), O(m_tag + "g"), O(""), O(""), TESKAD_TYPE_GROUP_GLOBAL).isOK());
    std::string group = "CN=" + m_tag + "g," + a;

    // deleteOU refuses a DN that is not a unit, with ORV_ERR_DELETE_NON_OU, and the group stays
    // where it was.
    OrvStatus notOu = OrvMan::deleteOU(O(group));
    EXPECT_EQ(FirstCode(notOu), ORV_ERR_DELETE_NON_OU);
    EXPECT_EQ(TypeOf(group), TESKAD_TYPE_GROUP_GLOBAL);

    // A unit that still has children cannot be deleted with deleteOU; the refusal text says that
    // its parent refused.
    OrvStatus withChildren = OrvMan::deleteOU(O(a));
    EXPECT_TRUE(withChildren.isError());
    EXPECT_TRUE(HasText(withChildren, "Cannot delete object; parent refuses"));
    EXPECT_EQ(TypeOf(a), TESKAD_TYPE_OU);

    // The group is deleted first; afterwards unit a still holds unit b.
    EXPECT_TRUE(OrvMan::deleteSG(O(group)).isOK());
    EXPECT_EQ(TypeOf(group), TESKAD_TYPE_NONE);
    // deleteObjectTree takes the unit together with everything below it, nested unit b included.
    EXPECT_TRUE(OrvMan::deleteObjectTree(O(a)).isOK());
    EXPECT_EQ(TypeOf(a), TESKAD_TYPE_NONE);
    EXPECT_EQ(TypeOf("OU=b," + a), TESKAD_TYPE_NONE);

    // Deleting a DN that no longer exists fails when the object is opened, before any delete is
    // tried.
    OrvStatus gone = OrvMan::deleteObject(O(a));
    EXPECT_TRUE(HasText(gone, "Cannot access object to delete"));
}

TEST_P(CreateDelete, DeleteDirectoryBindsWithTheGivenAccount) {
    ASSERT_TRUE(OrvMan::addOU(O(m_unit), O("t"), O("")).isOK());
    ASSERT_TRUE(OrvMan::addOU(O("OU=t," + m_unit), O("inner"), O("")).isOK());
    std::string t = "OU=t," + m_unit;
    std::string user = CreateUser("del", u"Right-Pass-17");

    // An account without the right to delete the tree is refused, and the tree stays.
    OrvStatus refused = OrvMan::deleteDirectory(O(t), O(user), O("Right-Pass-17"));
    EXPECT_TRUE(refused.isError());
    EXPECT_EQ(TypeOf(t), TESKAD_TYPE_OU);
    // A wrong password opens nothing.
    OrvStatus wrong =
        OrvMan::deleteDirectory(O(t), OrvString(m_server.admin.c_str()), O("Wrong-Pass-17"));
    EXPECT_TRUE(HasText(wrong, "Cannot open object for delete from this user account"));
    EXPECT_EQ(TypeOf(t), TESKAD_TYPE_OU);

    // With the administrator's account and password, the whole tree goes, including its inner
    // unit.
    EXPECT_TRUE(OrvMan::deleteDirectory(O(t), OrvString(m_server.admin.c_str()),
                                        OrvString(m_server.password.c_str()))
                    .isOK());
    EXPECT_EQ(TypeOf(t), TESKAD_TYPE_NONE);
}

INSTANTIATE_TEST_SUITE_P(Servers, CreateDelete, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
