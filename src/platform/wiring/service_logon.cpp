/*
 * Checks a domain user's password for the service manager. It runs a complete NTLM handshake in
 * process and returns the server side's token. The client side holds the user's credentials, the
 * server side the package's own. Each step hands a token from one side to the other through two
 * shared vectors. Handshake frees whatever handles were acquired, whichever step returned.
 * InstallServiceLogon hands this logon and the computer-name source to the service manager.
 */
#include "platform/wiring/service_logon.h"

#include "platform/ads/account_names.h"
#include "platform/ads/environment.h"
#include "platform/machine/service_accounts.h"
#include "platform/sspi/ntlm_package.h"
#include "platform/win/casefold.h"
#include "platform/win/winerror.h"

#include <vector>

namespace wiring {

namespace {

// The two sides of one handshake, released when it ends.
struct Handshake {
    // The have* flags record which handles were actually acquired, so the destructor releases only
    // those.
    CredHandle client{}, server{};
    CtxtHandle clientContext{}, serverContext{};
    bool haveClient = false, haveServer = false, haveClientContext = false,
         haveServerContext = false;
    ~Handshake() {
        // Contexts are deleted before the credential handles they were made from.
        if (haveClientContext) Ntlm_DeleteSecurityContext(&clientContext);
        if (haveServerContext) Ntlm_DeleteSecurityContext(&serverContext);
        if (haveClient) Ntlm_FreeCredentialsHandle(&client);
        if (haveServer) Ntlm_FreeCredentialsHandle(&server);
    }
};

// One token buffer in, one out.
struct Step {
    // `inLength` is the size of the token the peer wrote, not the vector's size; the out buffer
    // offers the whole vector, and the package sets its cbBuffer to the bytes written.
    explicit Step(std::vector<unsigned char>& in, std::vector<unsigned char>& out,
                  uint32_t inLength)
        : inBuffer{inLength, SECBUFFER_TOKEN, in.data()}, outBuffer{
                                                              static_cast<uint32_t>(out.size()),
                                                              SECBUFFER_TOKEN, out.data()} {}
    SecBuffer inBuffer, outBuffer;
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
};

// Known statuses map to specific Win32 codes; everything else, a wrong password included, reads as
// ERROR_LOGON_FAILURE.
DWORD Win32Of(SECURITY_STATUS status) {
    switch (status) {
    case SEC_E_ACCOUNT_DISABLED:
        return ERROR_ACCOUNT_DISABLED;
    case SEC_E_PASSWORD_EXPIRED:
        return 1330;
    case SEC_E_NO_AUTHENTICATING_AUTHORITY:
        return ERROR_NO_LOGON_SERVERS;
    case SEC_E_TIME_SKEW:
        return 1398;
    case SEC_E_INSUFFICIENT_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_LOGON_FAILURE;
    }
}

// The joined domain's NetBIOS name stands for its DNS name, which the KDC knows it by.
std::string DomainDns(std::string const& domain) {
    // A dotted name is taken as DNS already; CORP becomes the record's DNS name, such as
    // corp.example.test, only when the record's NetBIOS name folds equal to it, and any other name
    // passes unchanged.
    if (domain.find('.') != std::string::npos) return domain;
    std::optional<ads::JoinRecord> join = ads::CurrentJoinRecord();
    if (join && FoldCaseEquals(join->domainNetBios, domain)) return join->domainDns;
    return domain;
}

} // namespace

DWORD DomainServiceLogon(std::string const& domain, std::string const& user,
                         std::string const& password, HANDLE& token) {
    // Nulled at entry, so every early return leaves the caller with no token.
    token = nullptr;
    // Any empty input is refused before a handshake starts.
    if (user.empty() || domain.empty() || password.empty()) return ERROR_LOGON_FAILURE;
    std::string dns = DomainDns(domain);
    // The identity points into the caller's strings and the local `dns`, all of which outlive the
    // handshake.
    SEC_WINNT_AUTH_IDENTITY_A identity{
        reinterpret_cast<unsigned char*>(const_cast<char*>(user.data())),
        static_cast<uint32_t>(user.size()),
        reinterpret_cast<unsigned char*>(dns.data()),
        static_cast<uint32_t>(dns.size()),
        reinterpret_cast<unsigned char*>(const_cast<char*>(password.data())),
        static_cast<uint32_t>(password.size()),
        SEC_WINNT_AUTH_IDENTITY_ANSI};
    char package[] = "NTLM";
    Handshake h;
    SECURITY_STATUS st =
        Ntlm_AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &identity,
                                       nullptr, nullptr, &h.client, nullptr);
    if (st != SEC_E_OK) return Win32Of(st);
    h.haveClient = true;
    st = Ntlm_AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_INBOUND, nullptr, nullptr,
                                        nullptr, nullptr, &h.server, nullptr);
    if (st != SEC_E_OK) return Win32Of(st);
    h.haveServer = true;

    // Two buffers of kNtlmMaxToken bytes serve all four steps; each step reads what the previous
    // one wrote into its out vector.
    std::vector<unsigned char> toServer(kNtlmMaxToken), toClient(kNtlmMaxToken);
    uint32_t attributes = 0;
    // Negotiate takes no input (length 0); the client writes into toServer.
    Step negotiate(toClient, toServer, 0);
    st = Ntlm_InitializeSecurityContextA(&h.client, nullptr, nullptr, 0, 0, SECURITY_NATIVE_DREP,
                                         nullptr, 0, &h.clientContext, &negotiate.outDesc,
                                         &attributes, nullptr);
    // Anything but continue, even SEC_E_OK, goes through Win32Of and fails the logon.
    if (st != SEC_I_CONTINUE_NEEDED) return Win32Of(st);
    h.haveClientContext = true;
    // Challenge: the server reads the negotiate bytes from toServer and answers into toClient.
    Step challenge(toServer, toClient, negotiate.outBuffer.cbBuffer);
    st = Ntlm_AcceptSecurityContext(&h.server, nullptr, &challenge.inDesc, 0, SECURITY_NATIVE_DREP,
                                    &h.serverContext, &challenge.outDesc, &attributes, nullptr);
    if (st != SEC_I_CONTINUE_NEEDED) return Win32Of(st);
    h.haveServerContext = true;
    // Authenticate: the client answers the challenge with the user's credentials into toServer and
    // must finish with SEC_E_OK.
    Step authenticate(toClient, toServer, challenge.outBuffer.cbBuffer);
    st = Ntlm_InitializeSecurityContextA(
        &h.client, &h.clientContext, nullptr, 0, 0, SECURITY_NATIVE_DREP, &authenticate.inDesc, 0,
        &h.clientContext, &authenticate.outDesc, &attributes, nullptr);
    if (st != SEC_E_OK) return Win32Of(st);
    Step accept(toServer, toClient, authenticate.outBuffer.cbBuffer);
    // Only the server's SEC_E_OK here proves the password.
    st = Ntlm_AcceptSecurityContext(&h.server, &h.serverContext, &accept.inDesc, 0,
                                    SECURITY_NATIVE_DREP, &h.serverContext, &accept.outDesc,
                                    &attributes, nullptr);
    if (st != SEC_E_OK) return Win32Of(st);
    st = Ntlm_QuerySecurityContextToken(&h.serverContext, &token);
    return st == SEC_E_OK ? ERROR_SUCCESS : Win32Of(st);
}

void InstallServiceLogon() {
    // Registered with the service manager once, from InstallPlatform's one-time start-up.
    scm::SetDomainLogon(DomainServiceLogon);
    scm::SetComputerNameSource(ads::ThisComputerName);
}

} // namespace wiring
