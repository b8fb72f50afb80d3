// Password changes on each server: a change proves the old password, whatever the order of
// the modifications, and whoever asks; without it nothing changes.
#include "fixture.h"

namespace behaviour {
namespace {

constexpr HRESULT kLogonFailure = static_cast<HRESULT>(0x8007052E);

// unicodePwd's value: the password in quotes, UTF-16LE.
std::string UnicodePwd(std::u16string const& password) {
    std::string out;
    for (char16_t c : u"\"" + password + u"\"") {
        out += char(c & 0xff);
        out += char(c >> 8);
    }
    return out;
}

class Passwords : public OnServer {
protected:
    bool Binds(std::string const& account, std::string const& password) {
        dirsvc::Credentials who;
        who.kind = dirsvc::Credentials::Kind::Simple;
        who.user = account + "@" + m_server.join.domainDns;
        who.password = password;
        std::shared_ptr<dirsvc::Connection> c;
        return m_server.directory->connect({}, who, c).ok();
    }
};

TEST_P(Passwords, AChangeWithoutTheOldPasswordChangesNothing) {
    std::string target = CreateUser("t", u"Target-Pass-41");
    std::string other = CreateUser("o", u"Other-Pass-41");
    ASSERT_FALSE(HasFailure());
    std::string const targetDn = "CN=" + target + "," + m_unit;

    dirsvc::Credentials anonymous;
    anonymous.kind = dirsvc::Credentials::Kind::Simple;
    dirsvc::Credentials asOther;
    asOther.kind = dirsvc::Credentials::Kind::Simple;
    asOther.user = other + "@" + m_server.join.domainDns;
    asOther.password = "Other-Pass-41";

    std::string const taken = UnicodePwd(u"Taken-Over-41");
    for (auto const* who : {&anonymous, &asOther}) {
        std::shared_ptr<dirsvc::Connection> c;
        // A server may refuse the anonymous connection or its writes outright; either way
        // nothing may change.
        if (!m_server.directory->connect({}, *who, c).ok()) continue;
        for (bool addFirst : {true, false}) {
            dirsvc::ModifyRequest change;
            change.dn = targetDn;
            change.mods = {{dirsvc::ModOp::Delete, "unicodePwd", {taken}},
                           {dirsvc::ModOp::Add, "unicodePwd", {taken}}};
            if (addFirst) std::swap(change.mods[0], change.mods[1]);
            EXPECT_FALSE(c->modify(change).ok()) << (who == &anonymous ? "anonymous" : "other user")
                                                 << (addFirst ? ", add first" : ", delete first");
        }
    }
    EXPECT_FALSE(Binds(target, "Taken-Over-41"));
    EXPECT_TRUE(Binds(target, "Target-Pass-41"));
}

// Credentials a caller presents are proved on the server each time, so a kept connection
// bound with them before lets nobody in after a reset or a disable.
TEST_P(Passwords, AResetOrDisabledAccountIsRefusedAtOnce) {
    std::string account = CreateUser("r", u"Before-Reset-41");
    ASSERT_FALSE(HasFailure());
    std::u16string const path = Path("CN=" + account + "," + m_unit);
    std::u16string const user = Wide(account + "@" + m_server.join.domainDns);
    auto open = [&](char16_t const* password) {
        ComPtr<IADs> object;
        return ADsOpenObject(path.c_str(), user.c_str(), password, ADS_SECURE_AUTHENTICATION,
                             object);
    };
    ASSERT_EQ(open(u"Before-Reset-41"), S_OK);

    ComPtr<IADsUser> asAdmin; // the process is the administrator here
    ASSERT_EQ(ADsOpenObject(path.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, asAdmin),
              S_OK);
    ASSERT_EQ(asAdmin->SetPassword(u"After-Reset-41"), S_OK);
    EXPECT_EQ(open(u"Before-Reset-41"), kLogonFailure);
    ASSERT_EQ(open(u"After-Reset-41"), S_OK);

    ASSERT_EQ(asAdmin->put_AccountDisabled(TRUE), S_OK);
    ComPtr<IADs> admin;
    ASSERT_EQ(QueryInterface(asAdmin, admin), S_OK);
    ASSERT_EQ(admin->SetInfo(), S_OK);
    EXPECT_EQ(open(u"After-Reset-41"), kLogonFailure);
}

INSTANTIATE_TEST_SUITE_P(Servers, Passwords, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
