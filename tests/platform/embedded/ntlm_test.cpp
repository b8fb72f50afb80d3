/*
 * Checks that the embedded directory, used as an ntlm::AccountSource, validates NTLMv2 logons. It
 * covers correct and wrong passwords, unknown users and domains, the stored NT hash, and a
 * disabled account.
 */
#include "platform/embedded/password.h"
#include "platform/security/crypto.h"
#include "platform/sspi/account_source.h"
#include "support/embedded_fixture.h"
#include "support/ntlm_logon.h"

namespace embedded::test {

class NtlmLogon : public Embedded {};

TEST_F(NtlmLogon, ChecksResponsesWhereTheHashIs) {
    open();
    // dynamic_pointer_cast yields null if the directory does not implement AccountSource, and the
    // assert stops the test there.
    auto source = std::dynamic_pointer_cast<ntlm::AccountSource>(dir_);
    ASSERT_TRUE(source);
    ntlm::LogonResult out;
    EXPECT_EQ(source->validateNtlmLogon(NtlmV2Logon(u"CORP", u"alice", u"Alice-Pass-1"), out),
              ntlm::LogonStatus::Success);
    EXPECT_FALSE(out.userSid.empty());
    EXPECT_GE(out.groupSids.size(), 3u); // Staff, Domain Users, Everyone, ...
    // the hash the directory keeps is the NT hash the package computes
    auto nt = ntlm::NtHash(u"Alice-Pass-1");
    // The directory's hash of the password must equal the package's NtHash byte for byte, or
    // responses computed from one would never match the other.
    EXPECT_EQ(ntHash("Alice-Pass-1"), std::string(nt.begin(), nt.end()));
    struct Case {
        std::u16string domain, user, password;
        ntlm::LogonStatus status;
    };
    // The DNS domain name is accepted like the short name CORP. An unknown domain reports
    // NoSuchUser, not WrongPassword.
    for (auto const& k : std::vector<Case>{
             {u"corp.example.test", u"alice", u"Alice-Pass-1", ntlm::LogonStatus::Success},
             {u"CORP", u"alice", u"wrong", ntlm::LogonStatus::WrongPassword},
             {u"CORP", u"nobody", u"x", ntlm::LogonStatus::NoSuchUser},
             {u"NOWHERE", u"alice", u"Alice-Pass-1", ntlm::LogonStatus::NoSuchUser}})
        EXPECT_EQ(source->validateNtlmLogon(NtlmV2Logon(k.domain, k.user, k.password), out),
                  k.status);
    auto c = admin();
    // 66050 is 65536 + 512 + 2, where 2 is the userAccountControl account-disabled bit. The same
    // correct password is then refused with AccountDisabled.
    ASSERT_TRUE(c->modify(change(std::string("CN=Alice,OU=Tesk,") + kCorp,
                                 {{dirsvc::ModOp::Replace, "userAccountControl", {"66050"}}}))
                    .ok());
    EXPECT_EQ(source->validateNtlmLogon(NtlmV2Logon(u"CORP", u"alice", u"Alice-Pass-1"), out),
              ntlm::LogonStatus::AccountDisabled);
}

} // namespace embedded::test
