/*
 * Fixture for the behaviour tests, run once per server named by the test parameter. SetUp points
 * the ads layer at that server's directory and join record, starts COM, clears caches left by the
 * previous test and creates an organizational unit with a fresh tag. The helpers then create
 * objects through the ADSI interfaces, or through a raw connection for bulk work, with names built
 * from that tag. TearDown undoes the COM start and the directory settings.
 */
#include "fixture.h"

#include "platform/win/com.h"

#include <orvlib/OrvSysInfo.h>
#include <orvlib/lifecycle.h>

#include <atomic>
#include <unistd.h>

namespace behaviour {

// Converts unit by unit with no encoding step, which matches the ASCII names and DNs these tests
// build.
std::u16string Wide(std::string const& s) {
    return std::u16string(s.begin(), s.end());
}
std::string Narrow(std::u16string const& s) {
    return std::string(s.begin(), s.end());
}

void OnServer::SetUp() {
    std::optional<Server> server = GetParam() == "samba" ? SambaServer() : EmbeddedServer();
    // A missing Samba controller skips the test, but a missing embedded server fails it.
    if (!server && GetParam() == "samba") GTEST_SKIP() << "no test controller (ORV_TEST_*)";
    ASSERT_TRUE(server);
    m_server = *server;
    ads::SetDirectory(m_server.directory);
    ads::SetJoinRecord(m_server.join);
    // ASSERT_GE with 0 accepts S_FALSE, returned when COM is already initialized on this thread,
    // as well as S_OK.
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    // Caches of the previous test's server (controller map, trusts, system information).
    ClearAdObjectCache();
    OrvSysInfo::reloadInfo();

    static std::atomic<int> counter{0};
    // For example, pid 123456 on the third test gives "bt23456x3", so runs sharing a controller do
    // not create the same names.
    m_tag = "bt" + std::to_string(getpid() % 100000) + "x" + std::to_string(++counter);
    ASSERT_EQ(Create(m_server.baseDn, u"organizationalUnit", "OU=" + m_tag), S_OK);
    m_unit = "OU=" + m_tag + "," + m_server.baseDn;
}

void OnServer::TearDown() {
    ClearAdObjectCache();
    CoUninitialize();
    ads::SetDirectory(nullptr);
    ads::SetJoinRecord(std::nullopt);
}

std::u16string OnServer::Path(std::string const& dn) {
    return u"LDAP://" + Wide(dn);
}

HRESULT OnServer::Create(std::string const& parentDn, char16_t const* cls, std::string const& rdn,
                         std::vector<std::pair<std::u16string, std::u16string>> const& props) {
    ComPtr<IADsContainer> parent;
    HRESULT hr =
        ADsOpenObject(Path(parentDn).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, parent);
    // Returns the first failing HRESULT; all properties are put before a single SetInfo commits
    // the object.
    if (hr != S_OK) return hr;
    ComPtr<IDispatch> created;
    if ((hr = parent->Create(cls, Wide(rdn), created)) != S_OK) return hr;
    ComPtr<IADs> object;
    if ((hr = QueryInterface(created, object)) != S_OK) return hr;
    for (auto const& [name, value] : props)
        if ((hr = object->Put(name, Variant(value))) != S_OK) return hr;
    return object->SetInfo();
}

std::shared_ptr<dirsvc::Connection> OnServer::Raw() {
    std::shared_ptr<dirsvc::Connection> c;
    dirsvc::Result r = m_server.directory->connect({}, dirsvc::Credentials{}, c);
    // On failure the test records an expectation failure and gets a null connection, so callers
    // assert on it.
    EXPECT_TRUE(r.ok()) << r.diagnostic;
    return c;
}

std::string OnServer::CreateUser(std::string const& suffix, char16_t const* password,
                                 bool enabled) {
    std::string account = m_tag + suffix;
    std::string dn = "CN=" + account + "," + m_unit;
    EXPECT_EQ(Create(m_unit, u"user", "CN=" + account,
                     {{u"sAMAccountName", Wide(account)},
                      {u"userPrincipalName", Wide(account + "@" + m_server.join.domainDns)}}),
              S_OK);
    ComPtr<IADsUser> user;
    EXPECT_EQ(ADsOpenObject(Path(dn).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, user),
              S_OK);
    // Failures here are expectations rather than assertions, so the account name is still returned
    // to the caller.
    if (!user) return account;
    EXPECT_EQ(user->SetPassword(password), S_OK);
    EXPECT_EQ(user->put_AccountDisabled(enabled ? FALSE : TRUE), S_OK);
    ComPtr<IADs> object;
    EXPECT_EQ(QueryInterface(user, object), S_OK);
    if (object) {
        EXPECT_EQ(object->SetInfo(), S_OK);
    }
    return account;
}

std::string OnServer::Dn(std::string const& suffix) const {
    return "CN=" + m_tag + suffix + "," + m_unit;
}

void OnServer::Group(std::string const& suffix, char const* groupType) {
    ASSERT_EQ(Create(m_unit, u"group", "CN=" + m_tag + suffix,
                     {{u"sAMAccountName", Wide(m_tag + suffix)}, {u"groupType", Wide(groupType)}}),
              S_OK);
}

} // namespace behaviour
