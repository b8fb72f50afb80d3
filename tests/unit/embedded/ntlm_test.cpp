/*
 * Checks NTLMv2 logons against the embedded directory's account store. The helper builds a client
 * response for a given password. Depending on domain, user, password and account state, the test
 * expects Success, WrongPassword, NoSuchUser or AccountDisabled.
 */
#include "fixture.h"
#include "platform/embedded/password.h"
#include "platform/security/crypto.h"
#include "platform/sspi/account_source.h"

namespace embedded::test {

class NtlmLogon : public Embedded {
protected:
    // The client's NTLMv2 response for `password` to a fixed challenge.
    static ntlm::LogonRequest request(std::u16string const& domain, std::u16string const& user,
                                      std::u16string const& password) {
        // The challenge is bytes 1 to 8 and the client blob is 28 bytes of 0x01. The response is
        // the HMAC-MD5, keyed with NTOWFv2, over challenge then blob, followed by the blob itself,
        // so the server can recompute the 16-byte proof.
        ntlm::LogonRequest rq;
        rq.domain = domain;
        rq.user = user;
        for (int i = 0; i < 8; ++i)
            rq.serverChallenge[i] = uint8_t(i + 1);
        std::string blob(28, '\x01');
        auto key = ntlm::NtowfV2(ntlm::NtHash(password), user, domain);
        std::string data(reinterpret_cast<char const*>(rq.serverChallenge), 8);
        data += blob;
        auto proof =
            ntlm::HmacMd5(std::string_view(reinterpret_cast<char const*>(key.data()), 16), data);
        rq.ntResponse = std::string(proof.begin(), proof.end()) + blob;
        return rq;
    }
};

TEST_F(NtlmLogon, ChecksResponsesWhereTheHashIs) {
    open();
    // The directory must also act as an NTLM account source; otherwise the cast gives null and the
    // test stops.
    auto source = std::dynamic_pointer_cast<ntlm::AccountSource>(dir_);
    ASSERT_TRUE(source);
    ntlm::LogonResult out;
    EXPECT_EQ(source->validateNtlmLogon(request(u"CORP", u"alice", u"Alice-Pass-1"), out),
              ntlm::LogonStatus::Success);
    EXPECT_FALSE(out.userSid.empty());
    EXPECT_GE(out.groupSids.size(), 3u); // Staff, Domain Users, Everyone, ...
    // the hash the directory keeps is the NT hash the package computes
    auto nt = ntlm::NtHash(u"Alice-Pass-1");
    EXPECT_EQ(ntHash("Alice-Pass-1"), std::string(nt.begin(), nt.end()));
    struct Case {
        std::u16string domain, user, password;
        ntlm::LogonStatus status;
    };
    // The DNS domain name is accepted as well as the short one, and an unknown domain reports
    // NoSuchUser rather than a status of its own.
    for (auto const& k : std::vector<Case>{
             {u"corp.example.test", u"alice", u"Alice-Pass-1", ntlm::LogonStatus::Success},
             {u"CORP", u"alice", u"wrong", ntlm::LogonStatus::WrongPassword},
             {u"CORP", u"nobody", u"x", ntlm::LogonStatus::NoSuchUser},
             {u"NOWHERE", u"alice", u"Alice-Pass-1", ntlm::LogonStatus::NoSuchUser}})
        EXPECT_EQ(source->validateNtlmLogon(request(k.domain, k.user, k.password), out), k.status);
    auto c = admin();
    // 66050 is 0x10202, which includes the disabled bit, so the same correct response now returns
    // AccountDisabled.
    ASSERT_TRUE(c->modify(change(std::string("CN=Alice,OU=Tesk,") + kCorp,
                                 {{dirsvc::ModOp::Replace, "userAccountControl", {"66050"}}}))
                    .ok());
    EXPECT_EQ(source->validateNtlmLogon(request(u"CORP", u"alice", u"Alice-Pass-1"), out),
              ntlm::LogonStatus::AccountDisabled);
}

} // namespace embedded::test
