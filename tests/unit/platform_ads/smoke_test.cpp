/*
 * Opens Alice Archer through ADsOpenObject with an LDAP path, then reads her sAMAccountName and
 * class through IADs.
 */
#include "world.h"

using namespace adstest;

TEST_F(World, Smoke) {
    ComPtr<IADs> obj;
    HRESULT hr = ADsOpenObject(u"LDAP://CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test",
                               nullptr, nullptr, 1, obj);
    // A failing HRESULT is printed in hex.
    ASSERT_EQ(hr, S_OK) << std::hex << hr;
    VARIANT v;
    ASSERT_EQ(obj->Get(u"sAMAccountName", v), S_OK);
    EXPECT_EQ(As<std::u16string>(v), u"alice");
    std::u16string cls;
    obj->get_Class(cls);
    EXPECT_EQ(cls, u"user");
}
