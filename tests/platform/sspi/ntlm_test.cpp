/*
 * Tests the NTLM layer: MD4, the NT hash and NTLMv2 key derivation against fixed vectors, and a
 * full client-server handshake driven through function pointers resolved from secur32.dll. It also
 * tests the token a completed server context yields, switches for module and export availability,
 * and parsing of the wire messages. The handshake fixture installs a TestAccounts source before
 * each test and clears it after, so the server side checks each logon by calling back into that
 * map. Every refusal from the source, whether unknown user, wrong password or disabled account,
 * surfaces from the handshake as SEC_E_LOGON_DENIED.
 */
#include "platform/security/crypto.h"
#include "platform/sspi/account_source.h"
#include "platform/sspi/ntlm_messages.h"
#include "platform/sspi/sspi.h"
#include "platform/win/module.h"
#include "platform/win/token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

// Writes n bytes as lower-case hex, two digits per byte, high nibble first.
std::string hex(uint8_t const* p, size_t n) {
    static char const d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += {d[p[i] >> 4], d[p[i] & 15]};
    return s;
}
// Overload for any container with data() and size(), such as the digests.
template <class D> std::string hex(D const& d) {
    return hex(d.data(), d.size());
}

// Fixed vectors: MD4 of an empty string, of "abc" and of an 80-digit string, then the NT hash (MD4
// of the UTF-16 password) and the NTLMv2 key derived from it with the user and domain.
TEST(NtlmCrypto, KnownVectors) {
    EXPECT_EQ(hex(ntlm::Md4("")), "31d6cfe0d16ae931b73c59d7e0c089c0");
    EXPECT_EQ(hex(ntlm::Md4("abc")), "a448017aaf21d8525fc10ae87aa6729d");
    EXPECT_EQ(
        hex(ntlm::Md4(
            "12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
        "e33b4ddc9c38f2199c3e7b164fcc0536");
    EXPECT_EQ(hex(ntlm::NtHash(u"Password")), "a46ecfd7d3e5be03630ec990b6f5164d");
    // The published NTLMv2 example: user "User", domain "Domain", password "Password".
    EXPECT_EQ(hex(ntlm::NtowfV2(ntlm::NtHash(u"Password"), u"User", u"Domain")),
              "0c868a403bfd7a93a3001ef22ef02e3f");
}

// The accounts a directory would hold: name -> (password, SID, state); it checks responses
// with the NT hash as a directory does.
class TestAccounts : public ntlm::AccountSource {
public:
    // The password is stored in clear so the NT hash can be computed per request. sid is the raw
    // binary SID placed in the token.
    struct Account {
        std::u16string password;
        std::vector<uint8_t> sid;
        bool disabled = false;
    };
    std::map<std::u16string, Account> accounts;

    // Checks in a fixed order. The domain must be exactly CORP, and the user must be an exact map
    // key, so case matters. Then the NTLMv2 response must match the NT hash of the stored
    // password, and only after that is a disabled account refused. On success it fills in the user
    // SID and a single group.
    ntlm::LogonStatus validateNtlmLogon(ntlm::LogonRequest const& request,
                                        ntlm::LogonResult& out) override {
        if (request.domain != u"CORP") return ntlm::LogonStatus::NoSuchUser;
        auto it = accounts.find(request.user);
        if (it == accounts.end()) return ntlm::LogonStatus::NoSuchUser;
        ntlm::Digest16 hash = ntlm::NtHash(it->second.password);
        // CheckNtlmV2Response is given the hash as a plain 16-byte array.
        uint8_t raw[16];
        std::copy(hash.begin(), hash.end(), raw);
        if (!ntlm::CheckNtlmV2Response(raw, request)) return ntlm::LogonStatus::WrongPassword;
        if (it->second.disabled) return ntlm::LogonStatus::AccountDisabled;
        out.userSid = it->second.sid;
        out.groupSids = {{1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}}; // Everyone
        return ntlm::LogonStatus::Success;
    }
};

// Members initialise in declaration order, so module is loaded before any get call uses it. Each
// entry point is resolved by name when an instance is built.
struct Secur32 {
    HMODULE module = LoadLibraryA("secur32.dll");
    template <class F> F get(char const* name) {
        return reinterpret_cast<F>(GetProcAddress(module, name));
    }
    ACQUIRE_CREDENTIALS_HANDLE_FN_A acquire =
        get<ACQUIRE_CREDENTIALS_HANDLE_FN_A>("AcquireCredentialsHandleA");
    INITIALIZE_SECURITY_CONTEXT_FN_A initialize =
        get<INITIALIZE_SECURITY_CONTEXT_FN_A>("InitializeSecurityContextA");
    ACCEPT_SECURITY_CONTEXT_FN accept = get<ACCEPT_SECURITY_CONTEXT_FN>("AcceptSecurityContext");
    DELETE_SECURITY_CONTEXT_FN deleteContext =
        get<DELETE_SECURITY_CONTEXT_FN>("DeleteSecurityContext");
    FREE_CREDENTIALS_HANDLE_FN freeCredentials =
        get<FREE_CREDENTIALS_HANDLE_FN>("FreeCredentialsHandle");
    QUERY_SECURITY_CONTEXT_TOKEN_FN queryToken =
        get<QUERY_SECURITY_CONTEXT_TOKEN_FN>("QuerySecurityContextToken");
    QUERY_SECURITY_PACKAGE_INFO_FN_A packageInfo =
        get<QUERY_SECURITY_PACKAGE_INFO_FN_A>("QuerySecurityPackageInfoA");
    FREE_CONTEXT_BUFFER_FN freeBuffer = get<FREE_CONTEXT_BUFFER_FN>("FreeContextBuffer");
};

class NtlmHandshake : public ::testing::Test {
protected:
    // alice has a 28-byte SID; carol's third field marks her disabled.
    void SetUp() override {
        accounts = std::make_shared<TestAccounts>();
        accounts->accounts[u"alice"] = {u"Secret#1",
                                        {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0,    0, 1, 0,
                                         0, 0, 2, 0, 0, 0, 3, 0, 0,  0, 0x4C, 4, 0, 0}};
        accounts->accounts[u"carol"] = {u"pw", {1, 1, 0, 0, 0, 0, 0, 5, 7, 0, 0, 0}, true};
        ntlm::SetAccountSource(accounts);
    }
    // Clears the source so later tests see none.
    void TearDown() override { ntlm::SetAccountSource(nullptr); }

    // Runs the four steps as the authentication service does; returns the last status and,
    // on success, the server context's token.
    SECURITY_STATUS handshake(std::string const& domain, std::string const& user,
                              std::string const& password, HANDLE* token = nullptr) {
        Secur32 s;
        SecPkgInfoA* info = nullptr;
        // cbMaxToken sizes both token buffers, and the info block is freed as soon as it has been
        // read.
        EXPECT_EQ(s.packageInfo(const_cast<char*>("NTLM"), &info), SEC_E_OK);
        uint32_t max = info->cbMaxToken;
        s.freeBuffer(info);
        // The ANSI identity points into the argument strings, with lengths that exclude any
        // terminator.
        SEC_WINNT_AUTH_IDENTITY_A id{(unsigned char*)user.data(),     uint32_t(user.size()),
                                     (unsigned char*)domain.data(),   uint32_t(domain.size()),
                                     (unsigned char*)password.data(), uint32_t(password.size()),
                                     SEC_WINNT_AUTH_IDENTITY_ANSI};
        CredHandle client, server;
        CtxtHandle cctx, sctx;
        // The outbound client credentials carry the identity, while the inbound server credentials
        // take none.
        EXPECT_EQ(s.acquire(nullptr, const_cast<char*>("NTLM"), SECPKG_CRED_OUTBOUND, nullptr, &id,
                            nullptr, nullptr, &client, nullptr),
                  SEC_E_OK);
        EXPECT_EQ(s.acquire(nullptr, const_cast<char*>("NTLM"), SECPKG_CRED_INBOUND, nullptr,
                            nullptr, nullptr, nullptr, &server, nullptr),
                  SEC_E_OK);
        // The two buffers alternate: each step writes one while reading the previous step's output
        // from the other, so the negotiate message is in a, the challenge in b and the
        // authenticate message in a.
        std::vector<char> a(max), b(max);
        // desc points sb at buf with the given length and wraps it in a one-buffer descriptor. The
        // descriptor holds &sb, so sb must outlive it.
        auto desc = [](std::vector<char>& buf, SecBuffer& sb, uint32_t len) {
            sb = SecBuffer{len, SECBUFFER_TOKEN, buf.data()};
            return SecBufferDesc{SECBUFFER_VERSION, 1, &sb};
        };
        SecBuffer ob, ib;
        SecBufferDesc out = desc(a, ob, max);
        uint32_t attrs;
        // Step 1: the client, with no input and no context yet, writes the negotiate message.
        SECURITY_STATUS st = s.initialize(&client, nullptr, nullptr, 0, 0, SECURITY_NATIVE_DREP,
                                          nullptr, 0, &cctx, &out, &attrs, nullptr);
        EXPECT_EQ(st, SEC_I_CONTINUE_NEEDED);
        // The input length is the cbBuffer the previous call wrote into ob, which is the bytes
        // actually produced rather than max.
        SecBufferDesc in = desc(a, ib, ob.cbBuffer);
        out = desc(b, ob, max);
        // Step 2: the server reads the negotiate message and answers with a challenge.
        st = s.accept(&server, nullptr, &in, 0, SECURITY_NATIVE_DREP, &sctx, &out, &attrs, nullptr);
        EXPECT_EQ(st, SEC_I_CONTINUE_NEEDED);
        in = desc(b, ib, ob.cbBuffer);
        out = desc(a, ob, max);
        // Step 3: the client reads the challenge and writes the authenticate message. It expects
        // SEC_E_OK even for a wrong password, since only the server checks the password.
        st = s.initialize(&client, &cctx, nullptr, 0, 0, SECURITY_NATIVE_DREP, &in, 0, &cctx, &out,
                          &attrs, nullptr);
        EXPECT_EQ(st, SEC_E_OK);
        in = desc(a, ib, ob.cbBuffer);
        out = desc(b, ob, max);
        // Step 4: the server validates the logon through the account source, and this is the
        // status returned.
        st = s.accept(&server, &sctx, &in, 0, SECURITY_NATIVE_DREP, &sctx, &out, &attrs, nullptr);
        if (token) {
            // Only a completed server context yields a token.
            EXPECT_EQ(s.queryToken(&sctx, token) == SEC_E_OK, st == SEC_E_OK);
        }
        EXPECT_EQ(s.deleteContext(&cctx), SEC_E_OK);
        EXPECT_EQ(s.deleteContext(&sctx), SEC_E_OK);
        EXPECT_EQ(s.freeCredentials(&client), SEC_E_OK);
        EXPECT_EQ(s.freeCredentials(&server), SEC_E_OK);
        // Deleting an already released handle must fail.
        EXPECT_NE(s.deleteContext(&sctx), SEC_E_OK); // handles are gone
        return st;
    }

    std::shared_ptr<TestAccounts> accounts;
};

// Only the exact domain, user and password succeed. The case of the user and password matters, and
// carol is refused despite the right password.
TEST_F(NtlmHandshake, ProvesTheRightPasswordOnly) {
    struct Case {
        char const* domain;
        char const* user;
        char const* password;
        SECURITY_STATUS expected;
    } cases[] = {
        {"CORP", "alice", "Secret#1", SEC_E_OK},
        {"CORP", "ALICE", "Secret#1", SEC_E_LOGON_DENIED}, // the source knows "alice" only
        {"CORP", "alice", "secret#1", SEC_E_LOGON_DENIED},
        {"CORP", "alice", "", SEC_E_LOGON_DENIED},
        {"CORP", "bob", "Secret#1", SEC_E_LOGON_DENIED},
        {"OTHER", "alice", "Secret#1", SEC_E_LOGON_DENIED},
        {"CORP", "carol", "pw", SEC_E_LOGON_DENIED}, // disabled
    };
    for (auto const& c : cases)
        EXPECT_EQ(handshake(c.domain, c.user, c.password), c.expected)
            << c.user << "/" << c.password;
}

// TokenUser is read in two calls: the first, with no buffer, fails and reports the size needed.
TEST_F(NtlmHandshake, TokenNamesTheAccount) {
    HANDLE token = nullptr;
    ASSERT_EQ(handshake("CORP", "alice", "Secret#1", &token), SEC_E_OK);
    DWORD len = 0;
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &len));
    std::vector<uint8_t> buf(len);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf.data(), len, &len));
    auto* user = reinterpret_cast<TOKEN_USER*>(buf.data());
    // 28 is the full size of alice's stored SID.
    EXPECT_EQ(std::memcmp(user->User.Sid, accounts->accounts[u"alice"].sid.data(), 28), 0);
    TOKEN_SOURCE source;
    ASSERT_TRUE(GetTokenInformation(token, TokenSource, &source, sizeof source, &len));
    // The source name fills all 8 characters, padded with a space.
    EXPECT_EQ(std::string(source.SourceName, 8), "NtLmSsp ");
    // After CloseTokenHandle, the handle no longer answers queries.
    EXPECT_TRUE(CloseTokenHandle(token));
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, buf.data(), len, &len));
}

// SetModuleAvailable and SetProcAvailable decide whether LoadLibraryA and GetProcAddress find a
// module or an export. Module names match without regard to case, so SECUR32.DLL finds
// secur32.dll.
TEST_F(NtlmHandshake, ModuleAndFunctionsCanBeMissing) {
    SetModuleAvailable("secur32.dll", false);
    EXPECT_EQ(LoadLibraryA("SECUR32.DLL"), nullptr);
    SetModuleAvailable("secur32.dll", true);
    HMODULE m = LoadLibraryA("SECUR32.DLL");
    ASSERT_NE(m, nullptr);
    SetProcAvailable("secur32.dll", "CompleteAuthToken", false);
    EXPECT_EQ(GetProcAddress(m, "CompleteAuthToken"), nullptr);
    // Hiding one export leaves the module's other exports reachable.
    EXPECT_NE(GetProcAddress(m, "AcceptSecurityContext"), nullptr);
    SetProcAvailable("secur32.dll", "CompleteAuthToken", true);
    EXPECT_NE(GetProcAddress(m, "CompleteAuthToken"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "NoSuchFunction"), nullptr);
    // Releases the handle from the successful load; the first load returned null.
    FreeLibrary(m);
}

// Encodes an authenticate message and parses it back, then changes one byte of the encoding at a
// fixed header offset and expects each such parse to fail.
TEST(NtlmMessages, RoundTripAndRefuseMalformedInput) {
    ntlm::AuthenticateMessage a;
    a.flags = 0x201;
    a.user = u"alice";
    a.domain = u"CORP";
    a.ntResponse = std::string(60, 'x');
    a.lmResponse = std::string(24, 'y');
    std::string wire = ntlm::Encode(a);
    auto back = ntlm::ParseAuthenticate(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->user, u"alice");
    EXPECT_EQ(back->domain, u"CORP");
    EXPECT_EQ(back->ntResponse, a.ntResponse);

    ntlm::ChallengeMessage c;
    c.targetInfo =
        ntlm::AvPair(ntlm::MsvAvNbDomainName, ntlm::Utf16Le(u"CORP")) + ntlm::AvPair(0, "");
    std::string cw = ntlm::Encode(c);
    ASSERT_TRUE(ntlm::ParseChallenge(cw));

    // Returns a changed copy, so wire stays intact for the next case.
    auto corrupt = [](std::string s, size_t at, uint8_t v) {
        s[at] = char(v);
        return s;
    };
    std::string const malformedAuth[] = {
        wire.substr(0, 63),      // shorter than the header
        corrupt(wire, 0, 'X'),   // signature
        corrupt(wire, 8, 2),     // message type
        corrupt(wire, 20, 0xFF), // NT response length past the end
        corrupt(wire, 27, 0x7F), // NT response offset far away
        corrupt(wire, 36, 3),    // odd length of a UTF-16 field
    };
    for (auto const& m : malformedAuth)
        EXPECT_FALSE(ntlm::ParseAuthenticate(m));
    // Cutting the last 4 bytes removes the terminating pair, so the challenge is refused.
    std::string noEol = cw.substr(0, cw.size() - 4);
    EXPECT_FALSE(ntlm::ParseChallenge(noEol));
    // A pair header whose declared value length runs past the data is malformed.
    EXPECT_FALSE(ntlm::AvPairsWellFormed(std::string("\x01\x00\x10\x00", 4)));
    // The bare signature, with no message body, is too short to parse.
    EXPECT_FALSE(ntlm::ParseNegotiate("NTLMSSP"));
}

} // namespace
