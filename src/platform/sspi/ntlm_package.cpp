/*
 * Implements the NTLM security package entry points in-process. Credentials and contexts live in
 * two process-wide handle tables, and callers hold only tagged numeric keys. A client context
 * sends NEGOTIATE, then answers the CHALLENGE with an NTLMv2 AUTHENTICATE. A server context
 * answers NEGOTIATE with a random challenge, then checks AUTHENTICATE through the account source.
 * Without an account source, it uses the KDC verdict the client side recorded for the same message
 * bytes. Only a server context that reached ServerDone yields a token, built from the SIDs it
 * collected.
 */
#include "platform/sspi/ntlm_package.h"

#include "platform/ads/dnutil.h"
#include "platform/ads/environment.h"
#include "platform/machine/state_dir.h"
#include "platform/security/crypto.h"
#include "platform/sspi/account_source.h"
#include "platform/sspi/kdc_check.h"
#include "platform/sspi/kdc_config.h"
#include "platform/sspi/kdc_logons.h"
#include "platform/sspi/machine_keytab.h"
#include "platform/sspi/ntlm_messages.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"
#include "platform/win/token.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

using namespace ntlm;

// These are the flags a client offers. The server also masks the client's flags with this set
// before adding its own.
constexpr uint32_t kClientFlags = NTLMSSP_NEGOTIATE_UNICODE | NTLMSSP_REQUEST_TARGET |
                                  NTLMSSP_NEGOTIATE_NTLM | NTLMSSP_NEGOTIATE_ALWAYS_SIGN |
                                  NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY |
                                  NTLMSSP_NEGOTIATE_128 | NTLMSSP_NEGOTIATE_56;

// The zeroing goes through a volatile pointer so the stores are kept, then the string is emptied.
void wipe(std::u16string& s) {
    volatile char16_t* p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

// use holds the SECPKG_CRED_* bits. user, domain and password are filled only for outbound
// credentials.
struct Credential {
    uint32_t use = 0;
    std::u16string user, domain, password;
    ~Credential() { wipe(password); }
};

// state decides which handshake call may use the context next. serverChallenge is kept between the
// server's two steps, and the SIDs are filled by a successful verify.
struct Context {
    enum class State { ClientNegotiated, ServerChallenged, ClientDone, ServerDone } state;
    std::shared_ptr<Credential> cred;
    uint8_t serverChallenge[8] = {0};
    std::vector<uint8_t> userSid;
    std::vector<std::vector<uint8_t>> groupSids;
};

// Handles given to callers are keys into these tables, never raw pointers.
template <class T> class HandleTable {
public:
    // Keys start at 1 and only grow, so a removed key is not handed out again while the counter
    // runs.
    uintptr_t add(std::shared_ptr<T> obj) {
        MutexGuard g(m_lock);
        uintptr_t key = ++m_next;
        m_objects[key] = std::move(obj);
        return key;
    }
    // This returns a shared_ptr so the object stays alive for this caller even if another thread
    // removes the handle meanwhile.
    std::shared_ptr<T> get(SecHandle const* h) {
        if (h == nullptr) return nullptr;
        MutexGuard g(m_lock);
        auto it = m_objects.find(h->dwLower);
        return it == m_objects.end() || h->dwUpper != kTag ? nullptr : it->second;
    }
    bool remove(SecHandle const* h) {
        // Both the tag and the key must match. Removing an unknown or already removed handle
        // returns false.
        if (h == nullptr || h->dwUpper != kTag) return false;
        MutexGuard g(m_lock);
        return m_objects.erase(h->dwLower) == 1;
    }
    static constexpr uintptr_t kTag = 0x4E544C4D; // "NTLM"

private:
    Mutex m_lock;
    std::map<uintptr_t, std::shared_ptr<T>> m_objects GUARDED_BY(m_lock);
    uintptr_t m_next GUARDED_BY(m_lock) = 0;
};

HandleTable<Credential>& credentials() {
    static HandleTable<Credential> t;
    return t;
}
HandleTable<Context>& contexts() {
    static HandleTable<Context> t;
    return t;
}

// Only the exact spellings "NTLM" and "ntlm" match.
bool isNtlm(char const* package) {
    return package != nullptr &&
           (std::strcmp(package, "NTLM") == 0 || std::strcmp(package, "ntlm") == 0);
}

// length counts characters: UTF-16 units when the Unicode flag is set, otherwise bytes passed to
// AnsiToWide.
std::u16string identityText(unsigned char const* text, uint32_t length, uint32_t flags) {
    if (text == nullptr || length == 0) return {};
    if (flags & SEC_WINNT_AUTH_IDENTITY_UNICODE)
        return std::u16string(reinterpret_cast<char16_t const*>(text), length);
    return AnsiToWide(std::string_view(reinterpret_cast<char const*>(text), length));
}

SecBuffer* tokenBuffer(SecBufferDesc* desc) {
    if (desc == nullptr || desc->pBuffers == nullptr) return nullptr;
    // Only the low 12 bits of BufferType are compared, so bits set above them still match. The
    // first token buffer found is used.
    for (uint32_t i = 0; i < desc->cBuffers; ++i)
        if ((desc->pBuffers[i].BufferType & 0xFFF) == SECBUFFER_TOKEN) return &desc->pBuffers[i];
    return nullptr;
}

std::string inputToken(SecBufferDesc* input) {
    SecBuffer* b = tokenBuffer(input);
    if (b == nullptr || b->pvBuffer == nullptr) return {};
    // A missing buffer yields an empty token, which every parser then refuses.
    return std::string(static_cast<char const*>(b->pvBuffer), b->cbBuffer);
}

SECURITY_STATUS writeToken(SecBufferDesc* output, std::string const& token) {
    SecBuffer* b = tokenBuffer(output);
    if (b == nullptr || b->pvBuffer == nullptr) return SEC_E_INVALID_TOKEN;
    // On entry cbBuffer is the caller's capacity; on return it is the token's length.
    if (b->cbBuffer < token.size()) return SEC_E_BUFFER_TOO_SMALL;
    std::memcpy(b->pvBuffer, token.data(), token.size());
    b->cbBuffer = uint32_t(token.size());
    return SEC_E_OK;
}

// Windows FILETIME: 100 ns intervals since 1601-01-01.
std::string fileTimeNow() {
    using namespace std::chrono;
    // Unix-epoch nanoseconds are divided by 100 and shifted by the fixed offset to the 1601 epoch,
    // then written as 8 little-endian bytes.
    uint64_t t =
        uint64_t(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100) +
        116444736000000000ULL;
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = char((t >> (8 * i)) & 0xFF);
    return out;
}

std::string bytes(uint8_t const* p, size_t n) {
    return std::string(reinterpret_cast<char const*>(p), n);
}

// The client's answer to a challenge: NTProofStr + blob, and the LMv2 response.
// False when no client challenge could be drawn: a predictable one must never be sent.
bool ntlmV2Responses(Credential const& cred, ChallengeMessage const& challenge,
                     AuthenticateMessage& out) {
    uint8_t clientChallenge[8];
    if (!RandomBytes(clientChallenge, sizeof clientChallenge)) return false;
    // The NTLMv2 key is derived from the NT hash of the password together with the user and
    // domain.
    Digest16 key = NtowfV2(NtHash(cred.password), cred.user, cred.domain);
    std::string keyBytes = bytes(key.data(), key.size());
    // The blob is a fixed 8-byte header, the timestamp, the client challenge, 4 zero bytes, the
    // server's target info and 4 more zero bytes.
    std::string blob("\x01\x01\0\0\0\0\0\0", 8);
    blob += fileTimeNow();
    blob += bytes(clientChallenge, 8);
    blob.append(4, '\0');
    blob += challenge.targetInfo;
    blob.append(4, '\0');
    std::string server = bytes(challenge.serverChallenge, 8);
    // NTProofStr is HMAC-MD5 over the server challenge followed by the blob, and it precedes the
    // blob in the NT response. The LMv2 response is the same HMAC over the two challenges,
    // followed by the client challenge.
    Digest16 proof = HmacMd5(keyBytes, server + blob);
    out.ntResponse = bytes(proof.data(), proof.size()) + blob;
    Digest16 lm = HmacMd5(keyBytes, server + bytes(clientChallenge, 8));
    out.lmResponse = bytes(lm.data(), lm.size()) + bytes(clientChallenge, 8);
    std::memset(keyBytes.data(), 0, keyBytes.size());
    return true;
}

// The machine's keytab, when the join made one: the KDC's answer is checked against it.
std::string machineKeytab() {
    std::string dir;
    if (GetStateDirectory(dir) != 0) return {};
    std::string path = krb::MachineKeytabPath(dir);
    struct stat st;
    // This is empty when the state directory is unknown or no keytab exists; the KDC check then
    // runs without a keytab.
    return ::stat(path.c_str(), &st) == 0 ? "FILE:" + path : std::string();
}

SECURITY_STATUS proveWithKdc(Credential const& cred) {
    krb::PasswordCheck check;
    std::string domain = WideToAnsi(cred.domain);
    check.principal = WideToAnsi(cred.user) + "@" + AsciiUpperCopy(domain);
    check.password = WideToAnsi(cred.password);
    check.keytab = machineKeytab();
    check.config = krb::KdcConfigFor(domain);
    // Without a join record, servicePrincipal and allowUnverified keep their PasswordCheck
    // defaults.
    if (std::optional<ads::JoinRecord> join = ads::CurrentJoinRecord()) {
        check.servicePrincipal = krb::HostPrincipal(join->computerName, join->domainDns);
        check.allowUnverified = join->allowUnverifiedKdc;
    }
    return krb::VerifyPassword(check);
}

// The account's SID and group SIDs, read from its directory as the process.
bool accountSids(std::u16string const& domain, std::u16string const& user, Context& ctx) {
    std::shared_ptr<dirsvc::Directory> directory = ads::CurrentDirectory();
    if (!directory) return false;
    std::string dns = WideToAnsi(domain);
    std::shared_ptr<dirsvc::Connection> connection;
    dirsvc::Endpoint where;
    where.host = dns;
    // The connection goes to the domain's DNS name with default Credentials.
    if (!directory->connect(where, dirsvc::Credentials{}, connection).ok()) return false;
    dirsvc::SearchRequest request;
    // The base DN is built from the DNS name: "corp.test" becomes "DC=corp,DC=test".
    request.base = "DC=";
    for (char c : dns)
        request.base += c == '.' ? std::string(",DC=") : std::string(1, c);
    // The user name is escaped before it enters the filter. Exactly one matching person must be
    // found, or the logon fails.
    request.filter =
        "(&(objectCategory=person)(sAMAccountName=" + ads::EscapeFilterValue(WideToAnsi(user)) +
        "))";
    request.attributes = {"objectSid"};
    dirsvc::SearchResult result;
    if (!connection->search(request, result).ok() || result.entries.size() != 1) return false;
    dirsvc::Attribute const* sid = result.entries.front().find("objectSid");
    if (sid == nullptr || sid->values.empty()) return false;
    ctx.userSid.assign(sid->values.front().begin(), sid->values.front().end());
    // tokenGroups is constructed, and only on a base read of the account itself.
    dirsvc::SearchRequest groups;
    groups.base = result.entries.front().dn;
    groups.scope = dirsvc::Scope::Base;
    groups.attributes = {"tokenGroups"};
    dirsvc::SearchResult read;
    // Every account is in at least its primary group: a read that fails or finds no groups
    // would hand out a token without the groups that grant or deny, so the logon fails.
    if (!connection->search(groups, read).ok() || read.entries.size() != 1) return false;
    dirsvc::Attribute const* tg = read.entries.front().find("tokenGroups");
    if (tg == nullptr || tg->values.empty()) return false;
    for (std::string const& g : tg->values)
        ctx.groupSids.emplace_back(g.begin(), g.end());
    return true;
}

// Where no directory checks NTLM responses, the initiating side proved the password with
// the KDC and left its verdict for exactly this message.
SECURITY_STATUS verifyWithKdcVerdict(Context& ctx, AuthenticateMessage const& msg,
                                     std::string const& raw) {
    // The verdict is taken before any check, so it is consumed even when the names below do not
    // match.
    krb::KdcVerdict verdict = krb::TakeVerdict(raw);
    if (verdict.status != SEC_E_OK) return verdict.status;
    // The names in the message must exactly match those the client side recorded.
    if (verdict.user != msg.user || verdict.domain != msg.domain) return SEC_E_LOGON_DENIED;
    // A proven password still fails if the directory cannot supply the SIDs the token needs.
    if (!accountSids(msg.domain, msg.user, ctx)) return SEC_E_LOGON_DENIED;
    return SEC_E_OK;
}

// The check below requires a user name and the 16-byte NTProofStr plus the blob's fixed 28 bytes
// ahead of the target info (8 header, 8 time, 8 client challenge, 4 zero). Verification then goes
// through the account source or, without one, the recorded KDC verdict.
SECURITY_STATUS verify(Context& ctx, AuthenticateMessage const& msg, std::string const& raw) {
    // NTLMv2 only: a v1 (24-byte) or anonymous response is refused.
    if (msg.ntResponse.size() < 16 + 28 || msg.user.empty()) return SEC_E_LOGON_DENIED;
    std::shared_ptr<AccountSource> source = GetAccountSource();
    if (!source) return verifyWithKdcVerdict(ctx, msg, raw);
    LogonRequest request;
    request.domain = msg.domain;
    request.user = msg.user;
    // The source gets the challenge this context sent in its first step, which the NT response was
    // computed over.
    std::memcpy(request.serverChallenge, ctx.serverChallenge, 8);
    request.ntResponse = msg.ntResponse;
    LogonResult result;
    if (source->validateNtlmLogon(request, result) != LogonStatus::Success)
        return SEC_E_LOGON_DENIED;
    // These SIDs are what QuerySecurityContextToken later puts into the token.
    ctx.userSid = std::move(result.userSid);
    ctx.groupSids = std::move(result.groupSids);
    return SEC_E_OK;
}

} // namespace

SECURITY_STATUS Ntlm_AcquireCredentialsHandleA(char*, char* package, uint32_t credentialUse, void*,
                                               void* authData, void*, void*, CredHandle* cred,
                                               TimeStamp* expiry) {
    // credentialUse must name inbound, outbound or both. authData is read only for outbound use.
    if (!isNtlm(package)) return SEC_E_SECPKG_NOT_FOUND;
    if (cred == nullptr || (credentialUse & (SECPKG_CRED_INBOUND | SECPKG_CRED_OUTBOUND)) == 0)
        return SEC_E_INVALID_HANDLE;
    auto c = std::make_shared<Credential>();
    c->use = credentialUse;
    if (credentialUse & SECPKG_CRED_OUTBOUND) {
        // The process's own credentials are not offered to outbound contexts.
        auto* id = static_cast<SEC_WINNT_AUTH_IDENTITY_A*>(authData);
        if (id == nullptr) return SEC_E_NO_CREDENTIALS;
        // All three strings follow the same Flags, so they are either all Unicode or all ANSI.
        c->user = identityText(id->User, id->UserLength, id->Flags);
        c->domain = identityText(id->Domain, id->DomainLength, id->Flags);
        c->password = identityText(id->Password, id->PasswordLength, id->Flags);
    }
    cred->dwLower = credentials().add(c);
    cred->dwUpper = HandleTable<Credential>::kTag;
    // The expiry is set to the largest value, because nothing here ever expires a credential.
    if (expiry) *expiry = TimeStamp{0xFFFFFFFF, 0x7FFFFFFF};
    return SEC_E_OK;
}

SECURITY_STATUS Ntlm_InitializeSecurityContextA(CredHandle* cred, CtxtHandle* context, char*,
                                                uint32_t, uint32_t, uint32_t, SecBufferDesc* input,
                                                uint32_t, CtxtHandle* newContext,
                                                SecBufferDesc* output, uint32_t* contextAttr,
                                                TimeStamp*) {
    if (contextAttr) *contextAttr = 0;
    // A null context starts the client side. The credential must allow outbound use, and NEGOTIATE
    // is written before any context exists, so a failed write leaves no handle.
    if (context == nullptr) {
        std::shared_ptr<Credential> c = credentials().get(cred);
        if (!c || !(c->use & SECPKG_CRED_OUTBOUND) || newContext == nullptr)
            return SEC_E_INVALID_HANDLE;
        SECURITY_STATUS st = writeToken(output, Encode(NegotiateMessage{kClientFlags}));
        if (st != SEC_E_OK) return st;
        auto ctx = std::make_shared<Context>();
        ctx->state = Context::State::ClientNegotiated;
        ctx->cred = c;
        newContext->dwLower = contexts().add(ctx);
        newContext->dwUpper = HandleTable<Context>::kTag;
        return SEC_I_CONTINUE_NEEDED;
    }
    std::shared_ptr<Context> ctx = contexts().get(context);
    // The second call needs a context still in ClientNegotiated, so calling it again after
    // ClientDone fails.
    if (!ctx || ctx->state != Context::State::ClientNegotiated) return SEC_E_INVALID_HANDLE;
    std::optional<ChallengeMessage> challenge = ParseChallenge(inputToken(input));
    if (!challenge) return SEC_E_INVALID_TOKEN;
    AuthenticateMessage auth;
    // Only flags that both sides offer are kept.
    auth.flags = challenge->flags & kClientFlags;
    auth.user = ctx->cred->user;
    auth.domain = ctx->cred->domain;
    if (!ntlmV2Responses(*ctx->cred, *challenge, auth)) return SEC_E_INTERNAL_ERROR;
    std::string message = Encode(auth);
    SECURITY_STATUS st = writeToken(output, message);
    if (st != SEC_E_OK) return st;
    // The verdict is recorded only after the token is written, keyed by the exact bytes handed
    // out. That lets this process's accepting side find it for the same message.
    if (!GetAccountSource()) {
        // No directory here can check an NTLM response: prove the password with the KDC.
        krb::RecordVerdict(message,
                           krb::KdcVerdict{proveWithKdc(*ctx->cred), auth.user, auth.domain});
    }
    ctx->state = Context::State::ClientDone;
    // The handle does not change; the caller's copy is mirrored into newContext.
    if (newContext) *newContext = *context;
    return SEC_E_OK;
}

SECURITY_STATUS Ntlm_AcceptSecurityContext(CredHandle* cred, CtxtHandle* context,
                                           SecBufferDesc* input, uint32_t, uint32_t,
                                           CtxtHandle* newContext, SecBufferDesc* output,
                                           uint32_t* contextAttr, TimeStamp*) {
    if (contextAttr) *contextAttr = 0;
    // A null context starts the server side with the client's NEGOTIATE. The context is added only
    // after the CHALLENGE has been written.
    if (context == nullptr) {
        std::shared_ptr<Credential> c = credentials().get(cred);
        if (!c || !(c->use & SECPKG_CRED_INBOUND) || newContext == nullptr)
            return SEC_E_INVALID_HANDLE;
        std::optional<NegotiateMessage> negotiate = ParseNegotiate(inputToken(input));
        if (!negotiate) return SEC_E_INVALID_TOKEN;
        auto ctx = std::make_shared<Context>();
        ctx->state = Context::State::ServerChallenged;
        ctx->cred = c;
        // A failure here returns before any handle exists, because a predictable challenge must
        // not be sent.
        if (!RandomBytes(ctx->serverChallenge, 8)) return SEC_E_INTERNAL_ERROR;
        ChallengeMessage challenge;
        challenge.flags = (negotiate->flags & kClientFlags) | NTLMSSP_NEGOTIATE_TARGET_INFO |
                          NTLMSSP_TARGET_TYPE_DOMAIN;
        std::memcpy(challenge.serverChallenge, ctx->serverChallenge, 8);
        // The target info holds only a timestamp pair and the end marker.
        challenge.targetInfo = AvPair(MsvAvTimestamp, fileTimeNow()) + AvPair(MsvAvEOL, "");
        SECURITY_STATUS st = writeToken(output, Encode(challenge));
        if (st != SEC_E_OK) return st;
        newContext->dwLower = contexts().add(ctx);
        newContext->dwUpper = HandleTable<Context>::kTag;
        return SEC_I_CONTINUE_NEEDED;
    }
    std::shared_ptr<Context> ctx = contexts().get(context);
    if (!ctx || ctx->state != Context::State::ServerChallenged) return SEC_E_INVALID_HANDLE;
    // The raw bytes are kept because the KDC verdict lookup is keyed on them exactly.
    std::string raw = inputToken(input);
    std::optional<AuthenticateMessage> auth = ParseAuthenticate(raw);
    if (!auth) return SEC_E_INVALID_TOKEN;
    SECURITY_STATUS st = verify(*ctx, *auth, raw);
    // A failed verify leaves the context in ServerChallenged.
    if (st != SEC_E_OK) return st;
    ctx->state = Context::State::ServerDone;
    // No token follows the last step, so the output length is set to zero.
    if (SecBuffer* b = tokenBuffer(output)) b->cbBuffer = 0;
    if (newContext) *newContext = *context;
    return SEC_E_OK;
}

SECURITY_STATUS Ntlm_CompleteAuthToken(CtxtHandle* context, SecBufferDesc*) {
    // This only checks that the handle is known; nothing else is done.
    return contexts().get(context) ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS Ntlm_DeleteSecurityContext(CtxtHandle* context) {
    return contexts().remove(context) ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS Ntlm_FreeContextBuffer(void* buffer) {
    // This releases blocks from std::calloc, such as the one QuerySecurityPackageInfoA returns.
    std::free(buffer);
    return SEC_E_OK;
}

SECURITY_STATUS Ntlm_FreeCredentialsHandle(CredHandle* cred) {
    return credentials().remove(cred) ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

SECURITY_STATUS Ntlm_QuerySecurityPackageInfoA(char* package, SecPkgInfoA** info) {
    if (info == nullptr) return SEC_E_INVALID_HANDLE;
    if (!isNtlm(package)) return SEC_E_SECPKG_NOT_FOUND;
    static char const kName[] = "NTLM";
    static char const kComment[] = "NTLM Security Package";
    // One block, released with FreeContextBuffer.
    auto* block =
        static_cast<char*>(std::calloc(1, sizeof(SecPkgInfoA) + sizeof kName + sizeof kComment));
    if (block == nullptr) return SEC_E_INSUFFICIENT_MEMORY;
    // The SecPkgInfoA sits at the start of the block with the two strings right after it, so one
    // free releases all of it.
    auto* p = reinterpret_cast<SecPkgInfoA*>(block);
    char* name = block + sizeof(SecPkgInfoA);
    char* comment = name + sizeof kName;
    std::memcpy(name, kName, sizeof kName);
    std::memcpy(comment, kComment, sizeof kComment);
    *p = SecPkgInfoA{0x00082B37, 1, 10, kNtlmMaxToken, name, comment};
    *info = p;
    return SEC_E_OK;
}

SECURITY_STATUS Ntlm_QuerySecurityContextToken(CtxtHandle* context, HANDLE* token) {
    std::shared_ptr<Context> ctx = contexts().get(context);
    if (!ctx || token == nullptr) return SEC_E_INVALID_HANDLE;
    // Only a server context that passed verify has SIDs to put in a token.
    if (ctx->state != Context::State::ServerDone) return SEC_E_INVALID_HANDLE;
    *token = CreateTokenHandle(ctx->userSid, ctx->groupSids, "NtLmSsp ");
    return SEC_E_OK;
}
