// The machine keytab: private, replaced whole on each join, and the KDC check that refuses to
// trust an answer it has no keytab to verify.
#include "platform/sspi/kdc_check.h"
#include "platform/sspi/machine_keytab.h"
#include "support/keytab_entries.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <krb5/krb5.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

krb::MachineKeys Keys(unsigned kvno, std::string password) {
    krb::MachineKeys k;
    k.computerName = "ORVHOST";
    k.domainDns = "corp.example.test";
    k.password = std::move(password);
    k.kvno = kvno;
    return k;
}

TEST(MachineKeytab, HoldsTheHostKeysPrivatelyAndIsReplacedWhole) {
    TempState state;
    std::filesystem::create_directories(state.State());
    std::string path = krb::MachineKeytabPath(state.State().string()), error;
    ASSERT_TRUE(krb::WriteMachineKeytab(path, Keys(1, "First-Machine-Pass-1"), error)) << error;
    ASSERT_TRUE(krb::WriteMachineKeytab(path, Keys(2, "Second-Machine-Pass-2"), error)) << error;

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    std::set<std::pair<std::string, int>> keys;
    for (KeytabEntry const& e : KeytabEntries(path)) {
        EXPECT_EQ(e.kvno, 2u) << e.principal; // the first join's keys are gone
        keys.insert({e.principal, e.enctype});
    }
    std::set<std::pair<std::string, int>> expected;
    for (char const* principal : {"host/orvhost.corp.example.test@CORP.EXAMPLE.TEST",
                                  "host/ORVHOST@CORP.EXAMPLE.TEST", "ORVHOST$@CORP.EXAMPLE.TEST"})
        for (int enctype : {ENCTYPE_AES256_CTS_HMAC_SHA1_96, ENCTYPE_AES128_CTS_HMAC_SHA1_96,
                            ENCTYPE_ARCFOUR_HMAC})
            expected.insert({principal, enctype});
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(krb::HostPrincipal("ORVHOST", "corp.example.test"),
              "host/orvhost.corp.example.test@CORP.EXAMPLE.TEST");
}

TEST(MachineKeytab, AFailedWriteLeavesTheKeytabAsItWas) {
    TempState state;
    std::filesystem::create_directories(state.State());
    std::string path = krb::MachineKeytabPath(state.State().string()), error;
    ASSERT_TRUE(krb::WriteMachineKeytab(path, Keys(1, "First-Machine-Pass-1"), error)) << error;
    // Where the new keytab would be written is taken by a folder that cannot be removed.
    std::filesystem::create_directories(path + ".new/in-the-way");
    EXPECT_FALSE(krb::WriteMachineKeytab(path, Keys(2, "Second-Machine-Pass-2"), error));
    EXPECT_FALSE(error.empty());
    std::vector<KeytabEntry> entries = KeytabEntries(path);
    ASSERT_FALSE(entries.empty());
    for (KeytabEntry const& e : entries)
        EXPECT_EQ(e.kvno, 1u);
}

// Without a keytab the password is not even sent: the check fails closed.
TEST(KdcCheck, RefusesAnAnswerItCannotVerify) {
    TempState state;
    std::filesystem::create_directories(state.Tmp());
    // A realm whose KDC refuses at once, so an allowed check gets as far as asking it.
    std::string conf = (state.Tmp() / "krb5.conf").string();
    std::ofstream(conf) << "[libdefaults]\n default_realm = NOWHERE.TEST\n"
                           "[realms]\n NOWHERE.TEST = {\n  kdc = 127.0.0.1:9\n }\n";
    char const* old = std::getenv("KRB5_CONFIG");
    std::string saved = old ? old : "";
    setenv("KRB5_CONFIG", conf.c_str(), 1);
    struct Case {
        bool allowUnverified;
        bool askedTheKdc;
    } const cases[] = {{false, false}, {true, true}};
    for (Case const& c : cases) {
        krb::PasswordCheck check;
        check.principal = "someone@NOWHERE.TEST";
        check.password = "Any-Pass-1";
        check.allowUnverified = c.allowUnverified;
        std::string detail;
        EXPECT_EQ(krb::VerifyPassword(check, &detail), SEC_E_NO_AUTHENTICATING_AUTHORITY);
        EXPECT_EQ(detail.find("keytab") == std::string::npos, c.askedTheKdc) << detail;
    }
    if (old)
        setenv("KRB5_CONFIG", saved.c_str(), 1);
    else
        unsetenv("KRB5_CONFIG");
}

} // namespace
