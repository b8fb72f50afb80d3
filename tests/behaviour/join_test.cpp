// Joining a real domain: the bind is proved before anything is recorded, the password is
// kept sealed, and the recorded directory opens bound as the joined account. The join makes
// the machine's computer account and keytab, and every password proven with the KDC is
// verified against that keytab.
#include "fixture.h"
#include "joined_machine.h"

#include "platform/sspi/machine_keytab.h"
#include "platform/win/ascii.h"
#include "platform/wiring/join.h"
#include "platform/wiring/join_record.h"

#include <orvlib/join.h>
#include <orvlib/orvUserAuthentication.h>

#include <krb5/krb5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace behaviour {
namespace {

// Runs only on the real controller. Each test gets a fresh state directory through ORVLIB_HOME,
// where the join record, store and keytab land; the variable's previous value is put back
// afterward.
class Join : public OnServer {
protected:
    // Skipping before the base SetUp leaves m_home empty, and TearDown relies on that to skip the
    // restore.
    void SetUp() override {
        if (GetParam() != "samba") GTEST_SKIP() << "joining needs a real controller";
        OnServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // mkdtemp replaces the XXXXXX in place, so the buffer must be writable; afterward it holds
        // the created path.
        char dir[] = "/tmp/orvlib-join.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        m_home = dir;
        // An unset variable is saved as empty and is unset again on TearDown. A variable set to
        // empty text is handled the same way.
        char const* old = std::getenv("ORVLIB_HOME");
        m_oldHome = old ? old : "";
        setenv("ORVLIB_HOME", m_home.c_str(), 1);
    }
    void TearDown() override {
        // An empty m_home means SetUp stopped before the directory existed, so only the base
        // teardown runs.
        if (m_home.empty()) return OnServer::TearDown();
        if (m_oldHome.empty())
            unsetenv("ORVLIB_HOME");
        else
            setenv("ORVLIB_HOME", m_oldHome.c_str(), 1);
        std::filesystem::remove_all(m_home);
        OnServer::TearDown();
    }

    // The computer account's attributes, read as the administrator; empty when it is absent.
    dirsvc::SearchResult ReadAccount(std::string const& dn) {
        // A base-scope read of one DN. The search's result code is ignored, so an absent account
        // reads as a result with no entries.
        dirsvc::SearchRequest read;
        read.base = dn;
        read.scope = dirsvc::Scope::Base;
        read.attributes = {"sAMAccountName", "userAccountControl", "dNSHostName",
                           "servicePrincipalName", "msDS-KeyVersionNumber"};
        dirsvc::SearchResult out;
        Raw()->search(read, out);
        return out;
    }
    // Returns the first value of the named attribute in the first entry, or empty text when the
    // entry, the attribute or its values are missing.
    static std::string First(dirsvc::SearchResult const& r, char const* name) {
        if (r.entries.empty()) return {};
        dirsvc::Attribute const* a = r.entries[0].find(name);
        return a && !a->values.empty() ? a->values.front() : std::string();
    }

    std::string m_home, m_oldHome;
};

TEST_P(Join, RecordsTheDomainOnlyAfterABind) {
    std::string url = Env("ORV_TEST_LDAP_URI"), domain = Env("ORV_TEST_DNS_DOMAIN");
    std::string user = Env("ORV_TEST_ADMIN_UPN"), password = Env("ORV_TEST_ADMIN_PASSWORD");
    std::string ca = Env("ORV_TEST_LDAP_CACERT");
    char message[512];

    // A name of its own: the host's name may not be a valid computer name where this runs.
    std::string computer = "JR" + std::to_string(getpid() % 100000);
    // A wrong password must fail the bind with its own error code and leave no join record behind.
    EXPECT_EQ(orvlib_join_domain_ex(url.c_str(), domain.c_str(), user.c_str(), "wrong-Passw0rd",
                                    ca.c_str(), computer.c_str(), 0, message, sizeof message),
              1326)
        << message;
    std::optional<wiring::JoinRecordData> record;
    // ReadJoinRecord returns 0 and an empty optional when no record exists, so absence is not an
    // error.
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    EXPECT_FALSE(record);

    ASSERT_EQ(orvlib_join_domain_ex(url.c_str(), domain.c_str(), user.c_str(), password.c_str(),
                                    ca.c_str(), computer.c_str(), 0, message, sizeof message),
              0)
        << message;
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->url, url);
    EXPECT_EQ(record->password, password);
    // Sealed at rest: the store never holds the password as written.
    std::string bytes;
    // Reads the raw store file in chunks so that its bytes can be searched for the password as
    // typed.
    if (FILE* f = std::fopen((m_home + "/machine.db").c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            bytes.append(buf, n);
        std::fclose(f);
    }
    EXPECT_EQ(bytes.find(password), std::string::npos);

    std::string error;
    // Opens the directory from the record alone. An empty endpoint with default credentials must
    // bind as the joined account and land on the test controller.
    auto directory = wiring::OpenJoinedDirectory(&error);
    ASSERT_TRUE(directory) << error;
    std::shared_ptr<dirsvc::Connection> c;
    dirsvc::Result bound = directory->connect({}, dirsvc::Credentials{}, c);
    ASSERT_TRUE(bound.ok()) << bound.diagnostic;
    EXPECT_EQ(c->serverHost(), Env("ORV_TEST_DC_FQDN"));

    // Leaving removes the record, so the next read finds none.
    ASSERT_EQ(orvlib_leave_domain(message, sizeof message), 0) << message;
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    EXPECT_FALSE(record);
}

TEST_P(Join, MakesTheComputerAccountAndItsKeytabAndRenewsThemOnTheNextJoin) {
    // The J prefix and this test's tag give it a computer name of its own, so joins running at the
    // same time never reset each other's account.
    JoinedMachine machine("J" + AsciiUpperCopy(m_tag));
    std::string message;
    ASSERT_EQ(machine.Join(0, &message), 0) << message;
    std::string const name = machine.Name(), realm = Env("ORV_TEST_REALM");
    // For example, the name JAB12 in domain corp.example.test gives jab12.corp.example.test, the
    // name the account's dNSHostName and SPNs must carry.
    std::string const fqdn = AsciiLowerCopy(name) + "." + Env("ORV_TEST_DNS_DOMAIN");

    dirsvc::SearchResult account = ReadAccount(machine.Dn());
    ASSERT_EQ(account.entries.size(), 1u) << machine.Dn();
    EXPECT_EQ(First(account, "sAMAccountName"), name + "$");
    EXPECT_EQ(First(account, "userAccountControl"), "4096"); // a workstation trust account
    EXPECT_EQ(First(account, "dNSHostName"), fqdn);
    std::vector<std::string> spns = account.entries[0].find("servicePrincipalName")->values;
    // Both the short and the full HOST SPN must be among the account's values.
    for (std::string const& spn : {"HOST/" + name, "HOST/" + fqdn})
        EXPECT_NE(std::find(spns.begin(), spns.end(), spn), spns.end()) << spn;
    // The account's key version; each principal checked below must hold an AES256 key of exactly
    // this version.
    unsigned kvno = unsigned(std::stoul(First(account, "msDS-KeyVersionNumber")));

    struct stat st {};
    ASSERT_EQ(stat(machine.Keytab().c_str(), &st), 0);
    // Only the permission bits are compared: the keytab must be readable and writable by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Rereads the keytab on each call, so each check sees the file as it is at that moment.
    auto hasKeys = [&](std::string const& principal, unsigned version) {
        std::vector<KeytabEntry> entries = KeytabEntries(machine.Keytab());
        return std::any_of(entries.begin(), entries.end(), [&](KeytabEntry const& e) {
            return e.principal == principal && e.kvno == version &&
                   e.enctype == ENCTYPE_AES256_CTS_HMAC_SHA1_96;
        });
    };
    // Three principals are checked: the full host name, the short host name, and the account name
    // with its trailing dollar, all in the realm.
    for (std::string const& principal :
         {"host/" + fqdn + "@" + realm, "host/" + name + "@" + realm, name + "$@" + realm})
        EXPECT_TRUE(hasKeys(principal, kvno)) << principal << " kvno " << kvno;
    std::optional<wiring::JoinRecordData> record;
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->computerName, name);
    // A join without flags records that unverified KDC answers are not allowed.
    EXPECT_FALSE(record->allowUnverifiedKdc);

    // The same name again without consent: refused, and the account, the keys and the
    // record stay as they were.
    std::vector<KeytabEntry> const before = KeytabEntries(machine.Keytab());
    // Rejoining an existing name without REUSE_ACCOUNT is refused even with the unverified-KDC
    // flag. The kvno, the keytab's entry count and the record's flag must all stay as they were.
    EXPECT_EQ(machine.Join(ORVLIB_JOIN_ALLOW_UNVERIFIED_KDC, &message), 1316) << message;
    EXPECT_EQ(First(ReadAccount(machine.Dn()), "msDS-KeyVersionNumber"), std::to_string(kvno));
    EXPECT_EQ(KeytabEntries(machine.Keytab()).size(), before.size());
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    EXPECT_TRUE(record && !record->allowUnverifiedKdc);

    // With consent: the same account with a new password, and only its new keys.
    ASSERT_EQ(machine.Join(ORVLIB_JOIN_ALLOW_UNVERIFIED_KDC | ORVLIB_JOIN_REUSE_ACCOUNT, &message),
              0)
        << message;
    account = ReadAccount(machine.Dn());
    ASSERT_EQ(account.entries.size(), 1u);
    // Reuse sets a new password, so the key version must rise, and every keytab entry must carry
    // the new version, with none of the old keys left.
    unsigned renewed = unsigned(std::stoul(First(account, "msDS-KeyVersionNumber")));
    EXPECT_GT(renewed, kvno);
    std::vector<KeytabEntry> entries = KeytabEntries(machine.Keytab());
    ASSERT_FALSE(entries.empty());
    for (KeytabEntry const& e : entries)
        EXPECT_EQ(e.kvno, renewed) << e.principal;
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    // This join's flag is recorded, unlike the refused one's.
    EXPECT_TRUE(record && record->allowUnverifiedKdc);

    // Leaving removes the keys; the account stays for the next join.
    char text[256];
    // Leaving deletes the keytab file, but the computer account stays in the directory.
    ASSERT_EQ(orvlib_leave_domain(text, sizeof text), 0) << text;
    EXPECT_NE(stat(machine.Keytab().c_str(), &st), 0);
    EXPECT_EQ(ReadAccount(machine.Dn()).entries.size(), 1u);
}

// A domain controller's account is never taken over, whatever the caller consents to.
TEST_P(Join, NeverTakesOverADomainControllersAccount) {
    std::string const fqdn = Env("ORV_TEST_DC_FQDN");
    // Uses the controller's own short name, upper-cased, so the join aims at its account under
    // Domain Controllers.
    JoinedMachine machine(AsciiUpperCopy(fqdn.substr(0, fqdn.find('.'))));
    std::string const dn =
        "CN=" + machine.Name() + ",OU=Domain Controllers," + Env("ORV_TEST_BASE_DN");
    std::string const kvno = First(ReadAccount(dn), "msDS-KeyVersionNumber");
    ASSERT_NE(kvno, "") << dn;
    std::string message;
    // Even with REUSE_ACCOUNT the join is refused with a message naming a domain controller.
    // Nothing changes: the kvno stays the same, and no keytab or record appears.
    EXPECT_EQ(machine.Join(ORVLIB_JOIN_REUSE_ACCOUNT, &message), 1316) << message;
    EXPECT_NE(message.find("domain controller"), std::string::npos) << message;
    EXPECT_EQ(First(ReadAccount(dn), "msDS-KeyVersionNumber"), kvno);
    EXPECT_FALSE(std::filesystem::exists(machine.Keytab()));
    std::optional<wiring::JoinRecordData> record;
    ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
    EXPECT_FALSE(record);
}

TEST_P(Join, RejectsABadComputerNameAndWritesNothing) {
    // The bad names are one of sixteen characters, one with an underscore, one with a leading
    // hyphen and one of only digits. Each must be refused with the same code before anything is
    // written.
    for (char const* bad : {"SIXTEEN-CHARS-XX", "BAD_NAME", "-LEAD", "12345"}) {
        // A fresh machine for each name, with its own state directory, so each check starts with
        // no record and no keytab.
        JoinedMachine machine(bad);
        EXPECT_EQ(machine.Join(), 87) << bad;
        std::optional<wiring::JoinRecordData> record;
        ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
        EXPECT_FALSE(record) << bad;
        EXPECT_FALSE(std::filesystem::exists(machine.Keytab())) << bad;
    }
}

// A KDC's word for a password counts only when its ticket opens with the machine's key.
TEST_P(Join, PasswordChecksVerifyTheKdcAnswerAndFailClosed) {
    // Points Kerberos at the test realm's configuration before joining or authenticating.
    setenv("KRB5_CONFIG", Env("ORV_TEST_KRB5_CONFIG").c_str(), 1);
    JoinedMachine machine("K" + AsciiUpperCopy(m_tag));
    std::string message;
    ASSERT_EQ(machine.Join(0, &message), 0) << message;
    std::string user = CreateUser("k", u"Right-Pass-17");
    // Keeps a copy of the joined keytab so that any case can put the good keys back after the file
    // is removed.
    std::string const good = machine.Keytab() + ".good";
    std::filesystem::copy_file(machine.Keytab(), good);
    // The wrong keytab reuses this key version, so it differs from the good one only in keys
    // derived from another password.
    unsigned kvno = KeytabEntries(good).front().kvno;

    // Keys says what sits at the keytab path: the machine's own keys, keys from another password,
    // or no file at all. Allowing unverified answers makes a difference only when there is no
    // keytab, and a wrong password always fails.
    enum class Keys { Machine, Wrong, None };
    struct Case {
        Keys keys;
        bool allowUnverified;
        char const* password;
        bool ok;
    } const cases[] = {
        {Keys::Machine, false, "Right-Pass-17", true},
        {Keys::Machine, false, "Wrong-Pass-17", false},
        {Keys::Wrong, false, "Right-Pass-17", false},
        {Keys::Wrong, true, "Right-Pass-17", false}, // the setting excuses no failed check
        {Keys::None, false, "Right-Pass-17", false},
        {Keys::None, true, "Right-Pass-17", true},
        {Keys::None, true, "Wrong-Pass-17", false},
    };
    for (Case const& c : cases) {
        // Each case removes the keytab first, so None leaves no file and the other cases write a
        // fresh one.
        std::filesystem::remove(machine.Keytab());
        if (c.keys == Keys::Machine) std::filesystem::copy_file(good, machine.Keytab());
        if (c.keys == Keys::Wrong) {
            krb::MachineKeys wrong;
            wrong.computerName = machine.Name();
            wrong.domainDns = Env("ORV_TEST_DNS_DOMAIN");
            wrong.password = "Not-The-Machine-Password-1";
            wrong.kvno = kvno;
            ASSERT_TRUE(krb::WriteMachineKeytab(machine.Keytab(), wrong, message)) << message;
        }
        std::optional<wiring::JoinRecordData> record;
        ASSERT_EQ(wiring::ReadJoinRecord(record), 0u);
        ASSERT_TRUE(record);
        // Installs the stored record with this case's flag before authenticating.
        record->allowUnverifiedKdc = c.allowUnverified;
        ads::SetJoinRecord(wiring::JoinedRecordOf(*record));
        orvUserAuthentication auth;
        EXPECT_EQ(auth.AuthenticateUser(m_server.join.domainDns, user, c.password), c.ok)
            << "keys " << int(c.keys) << ", unverified allowed " << c.allowUnverified << ", "
            << c.password;
    }
}

// Other domains' controllers are asked of the DNS server the record names, else of the
// joined controller (which serves DNS for the domains it trusts).
TEST_P(Join, TheRecordNamesTheDnsServerAskedForOtherDomains) {
    if (Env("ORV_TEST_PARTNER_DNS_DOMAIN").empty())
        GTEST_SKIP() << "no partner forest (test-dc TEST_DC_PARTNER_IP)";
    // A record built from the environment. Only dnsServer changes between cases, and each version
    // is written before the directory is opened from it.
    wiring::JoinRecordData record;
    record.url = Env("ORV_TEST_LDAP_URI");
    record.domain = Env("ORV_TEST_DNS_DOMAIN");
    record.account = Env("ORV_TEST_ADMIN_UPN");
    record.password = Env("ORV_TEST_ADMIN_PASSWORD");
    struct {
        std::string dnsServer;
        bool found;
    } const cases[] = {
        {"", true},           // the controller
        {"127.0.0.9", false}, // nothing answers there
        {Env("ORV_TEST_PARTNER_DNS_SERVER"), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dnsServer);
        record.dnsServer = c.dnsServer;
        ASSERT_EQ(wiring::WriteJoinRecord(record), 0u);
        std::string error;
        auto directory = wiring::OpenJoinedDirectory(&error);
        ASSERT_TRUE(directory) << error;
        std::vector<dirsvc::DomainControllerInfo> dcs;
        EXPECT_EQ(directory->domainControllers(Env("ORV_TEST_PARTNER_DNS_DOMAIN"), dcs).ok(),
                  c.found);
    }

    // Not an address: refused, and the record stays as it was.
    record.dnsServer = "dns.corp.example.test";
    // A host name in place of an address is refused, and the last record written, which names the
    // partner's DNS server, stays in place.
    EXPECT_EQ(wiring::WriteJoinRecord(record), 87u);
    std::optional<wiring::JoinRecordData> kept;
    ASSERT_EQ(wiring::ReadJoinRecord(kept), 0u);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->dnsServer, Env("ORV_TEST_PARTNER_DNS_SERVER"));
}

// The embedded instances skip in SetUp; only the real controller joins.
INSTANTIATE_TEST_SUITE_P(Servers, Join, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
