// The security package behind orvUserAuthentication: loading it and the two sides of the
// handshake.
#include <orvlib/orvUserAuthentication.h>

#include "auth/handshake_error.h"

#include "platform/sspi/sspi.h"
#include "platform/win/lasterror.h"
#include "platform/win/module.h"
#include "platform/win/token.h"
#include "runtime/log.h"

#include <chrono>
#include <cstring>
#include <new>

namespace {

// Turns one of the stored untyped entry points into the typed function pointer it is called
// through; the caller names the type, and nothing here checks it.
template <class Fn> Fn fn(void* p) {
    return reinterpret_cast<Fn>(p);
}

// Views a pair of words (the cred or context field of an authSeq) in place as the SecHandle the
// SSPI calls expect, so those calls write their handles straight into the pair.
SecHandle* handle(std::uintptr_t (&pair)[2]) {
    return reinterpret_cast<SecHandle*>(pair);
}

// The in-place view above depends on SecHandle being exactly two pointer-sized words; the build
// stops otherwise.
static_assert(sizeof(SecHandle) == 2 * sizeof(std::uintptr_t));

// The one input and one output token buffer of a handshake step.
struct StepBuffers {
    StepBuffers(unsigned char const* in, std::uint32_t inLength, unsigned char* out,
                std::uint32_t outLength)
        : inBuffer{inLength, SECBUFFER_TOKEN, const_cast<unsigned char*>(in)}, outBuffer{
                                                                                   outLength,
                                                                                   SECBUFFER_TOKEN,
                                                                                   out} {}
    // Not copyable because inDesc and outDesc point at inBuffer and outBuffer of this same object;
    // a copy would still point at the original's buffers.
    StepBuffers(StepBuffers const&) = delete;
    StepBuffers& operator=(StepBuffers const&) = delete;

    SecBuffer inBuffer;
    SecBuffer outBuffer;
    // Declared after the two buffers, so they are built after them; each descriptor holds exactly
    // one buffer.
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
};

} // namespace

// An empty package name makes init choose NTLM.
orvUserAuthentication::orvUserAuthentication() {
    init("");
}

orvUserAuthentication::orvUserAuthentication(std::string const& package) {
    init(package);
}

// A copy loads secur32.dll again for itself rather than sharing the module handle and entry
// points, so each object's destructor frees only its own load.
orvUserAuthentication::orvUserAuthentication(orvUserAuthentication const& other) {
    init(other.m_package);
}

// Self-assignment is skipped because unloading first would throw away the very load being copied;
// otherwise the old load is released before other's package is loaded.
orvUserAuthentication& orvUserAuthentication::operator=(orvUserAuthentication const& other) {
    if (this != &other) {
        UnloadSecurityDll();
        init(other.m_package);
    }
    return *this;
}

orvUserAuthentication::~orvUserAuthentication() {
    UnloadSecurityDll();
}

void orvUserAuthentication::init(std::string const& package) {
    // m_package is set before loading so the name is ready when acquireCredentials passes it to
    // AcquireCredentialsHandleA.
    m_package = package.empty() ? "NTLM" : package;
    LoadSecurityDll();
}

void orvUserAuthentication::LoadSecurityDll() {
    char const* const tag = "orvUserAuthentication::LoadSecurityDll";
    // A load failure is only logged; the object is still constructed, just without a module.
    m_securityDll = LoadLibraryA("secur32.dll");
    if (m_securityDll == nullptr) {
        LogInfo(tag, "Error Loading %s", "secur32.dll");
        return;
    }
    // Pairs each exported name with the member that receives its address, so one loop fills all
    // nine entry points.
    struct Slot {
        char const* name;
        void** target;
    } const slots[] = {
        {"AcceptSecurityContext", &m_AcceptSecurityContext},
        {"AcquireCredentialsHandleA", &m_AcquireCredentialsHandleA},
        {"CompleteAuthToken", &m_CompleteAuthToken},
        {"DeleteSecurityContext", &m_DeleteSecurityContext},
        {"FreeContextBuffer", &m_FreeContextBuffer},
        {"FreeCredentialsHandle", &m_FreeCredentialsHandle},
        {"InitializeSecurityContextA", &m_InitializeSecurityContextA},
        {"QuerySecurityPackageInfoA", &m_QuerySecurityPackageInfoA},
        {"QuerySecurityContextToken", &m_QuerySecurityContextToken},
    };
    for (Slot const& slot : slots) {
        *slot.target = reinterpret_cast<void*>(GetProcAddress(m_securityDll, slot.name));
        // CompleteAuthToken alone may be absent: completeAuthToken checks for it and fails only
        // when a package actually asks for completion. Any other missing export unloads the module
        // and clears every pointer.
        if (*slot.target == nullptr && std::strcmp(slot.name, "CompleteAuthToken") != 0) {
            LogInfo(tag, "Unable to locate the Proc address of %s", slot.name);
            UnloadSecurityDll();
            return;
        }
    }
}

// Resets the handle and all nine entry points even when nothing is loaded, so a second call, such
// as the destructor's after a failed load, does nothing further.
void orvUserAuthentication::UnloadSecurityDll() {
    if (m_securityDll != nullptr) FreeLibrary(m_securityDll);
    m_securityDll = nullptr;
    m_AcceptSecurityContext = m_AcquireCredentialsHandleA = m_CompleteAuthToken = nullptr;
    m_DeleteSecurityContext = m_FreeContextBuffer = m_FreeCredentialsHandle = nullptr;
    m_InitializeSecurityContextA = m_QuerySecurityPackageInfoA = nullptr;
    m_QuerySecurityContextToken = nullptr;
}

HRESULT orvUserAuthentication::acquireCredentials(authSeq& seq, std::uint32_t use, void* identity) {
    // Credentials are acquired once per authSeq and reused by every later step; the initialised
    // flag is also what release checks before freeing them.
    if (seq.initialised) return SEC_E_OK;
    TimeStamp lifetime;
    SECURITY_STATUS st = fn<ACQUIRE_CREDENTIALS_HANDLE_FN_A>(m_AcquireCredentialsHandleA)(
        nullptr, m_package.data(), use, nullptr, identity, nullptr, nullptr, handle(seq.cred),
        &lifetime);
    // Any non-negative status counts as success, the same sign test the callers apply.
    if (st >= 0) seq.initialised = true;
    return st;
}

bool orvUserAuthentication::GenerateClientContext(authSeq& seq, void* identity,
                                                  unsigned char const* in, std::uint32_t inLength,
                                                  unsigned char* out, std::uint32_t& outLength,
                                                  bool& done) {
    char const* const tag = "orvUserAuthentication::GenerateClientContext";
    if (m_AcquireCredentialsHandleA == nullptr || m_InitializeSecurityContextA == nullptr)
        return false;
    if (SECURITY_STATUS st = acquireCredentials(seq, SECPKG_CRED_OUTBOUND, identity); st < 0) {
        LogInfo(tag, "AcquireCredentialsHandle failed with %08X", unsigned(st));
        return false;
    }
    StepBuffers buffers(in, inLength, out, outLength);
    // A null input marks the client's first step: no existing context and no input token are
    // passed, and the new context is written into seq.context; later steps pass both.
    bool first = in == nullptr;
    uint32_t attributes = 0;
    TimeStamp lifetime;
    // outBuffer starts with the caller's capacity outLength, and the call replaces that size with
    // the length of the token it actually wrote.
    SECURITY_STATUS st = fn<INITIALIZE_SECURITY_CONTEXT_FN_A>(m_InitializeSecurityContextA)(
        handle(seq.cred), first ? nullptr : handle(seq.context), nullptr, 0, 0,
        SECURITY_NATIVE_DREP, first ? nullptr : &buffers.inDesc, 0, handle(seq.context),
        &buffers.outDesc, &attributes, &lifetime);
    if (st < 0) {
        LogInfo(tag, "InitializeSecurityContext failed with %08X", unsigned(st));
        SetLastHandshakeError(st);
        return false;
    }
    // Runs before outLength is updated, so on failure the caller's length is left as given.
    if (!completeAuthToken(seq, st, &buffers.outDesc, done)) return false;
    outLength = buffers.outBuffer.cbBuffer;
    return true;
}

bool orvUserAuthentication::GenerateServerContext(authSeq& seq, unsigned char const* in,
                                                  std::uint32_t inLength, unsigned char* out,
                                                  std::uint32_t& outLength, bool& done) {
    char const* const tag = "orvUserAuthentication::GenerateServerContext";
    if (m_AcquireCredentialsHandleA == nullptr || m_AcceptSecurityContext == nullptr) return false;
    // Read before acquireCredentials sets seq.initialised, since that flag is how the server tells
    // its first step from later ones; read afterwards it would never select a null context.
    bool first = !seq.initialised;
    if (SECURITY_STATUS st = acquireCredentials(seq, SECPKG_CRED_INBOUND, nullptr); st < 0) {
        LogInfo(tag, "Initial AcquireCredentialsHandle failed with %08X", unsigned(st));
        return false;
    }
    StepBuffers buffers(in, inLength, out, outLength);
    uint32_t attributes = 0;
    TimeStamp lifetime;
    // The server always passes the client's token; only the existing context differs between the
    // first and later steps.
    SECURITY_STATUS st = fn<ACCEPT_SECURITY_CONTEXT_FN>(m_AcceptSecurityContext)(
        handle(seq.cred), first ? nullptr : handle(seq.context), &buffers.inDesc, 0,
        SECURITY_NATIVE_DREP, handle(seq.context), &buffers.outDesc, &attributes, &lifetime);
    if (st < 0) {
        LogInfo(tag, "Operational AcceptSecurityContext failed with %08X", unsigned(st));
        SetLastHandshakeError(st);
        return false;
    }
    if (!completeAuthToken(seq, st, &buffers.outDesc, done)) return false;
    outLength = buffers.outBuffer.cbBuffer;
    return true;
}

bool orvUserAuthentication::completeAuthToken(authSeq& seq, HRESULT status, void* outDesc,
                                              bool& done) {
    char const* const tag = "orvUserAuthentication::completeAuthToken";
    // Only these two statuses need CompleteAuthToken applied to the output token; every other
    // success status goes straight to setting done.
    if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
        if (m_CompleteAuthToken == nullptr) {
            LogInfo(tag, "CompleteAuthToken not supported");
            return false;
        }
        SECURITY_STATUS st = fn<COMPLETE_AUTH_TOKEN_FN>(m_CompleteAuthToken)(
            handle(seq.context), static_cast<SecBufferDesc*>(outDesc));
        if (st < 0) {
            LogInfo(tag, "CompleteAuthToken failed with %08X", unsigned(st));
            return false;
        }
    }
    // done is false while another token must be exchanged: SEC_I_CONTINUE_NEEDED gives false,
    // SEC_I_COMPLETE_AND_CONTINUE completes the token and also gives false, SEC_E_OK gives true.
    done = !(status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE);
    return true;
}

void orvUserAuthentication::release(authSeq& seq) {
    // A context whose first word is zero is treated as never created; credentials are freed only
    // if acquireCredentials succeeded for this sequence.
    if (seq.context[0] != 0 && m_DeleteSecurityContext != nullptr)
        fn<DELETE_SECURITY_CONTEXT_FN>(m_DeleteSecurityContext)(handle(seq.context));
    if (seq.initialised && m_FreeCredentialsHandle != nullptr)
        fn<FREE_CREDENTIALS_HANDLE_FN>(m_FreeCredentialsHandle)(handle(seq.cred));
    // Resetting clears initialised and both handles, so the same authSeq can start a new
    // handshake.
    seq = authSeq{};
}

void* orvUserAuthentication::RetrieveAuthenticationTokenInformation(void* token,
                                                                    int informationClass,
                                                                    DWORD& size) {
    char const* const tag = "orvUserAuthentication::RetrieveAuthenticationTokenInformation";
    auto cls = static_cast<TOKEN_INFORMATION_CLASS>(informationClass);
    size = 0;
    // The first call only asks for the needed size; its own result is ignored and only a size
    // still zero counts as failure.
    GetTokenInformation(token, cls, nullptr, 0, &size);
    if (size == 0) {
        LogInfo(tag, "GetTokenInformation failed with %d", int(GetLastError()));
        return nullptr;
    }
    // The caller owns the returned block; it comes from ::operator new, so its matching release is
    // ::operator delete.
    void* info = ::operator new(size, std::nothrow);
    if (info == nullptr) {
        LogInfo(tag, " failed to allocate memory for token info");
        return nullptr;
    }
    // The second call fills the block; if it fails, the block is released here and null is
    // returned.
    if (!GetTokenInformation(token, cls, info, size, &size)) {
        LogInfo(tag, "GetTokenInformation failed with %d", int(GetLastError()));
        ::operator delete(info);
        return nullptr;
    }
    return info;
}

bool orvUserAuthentication::isExpired(std::uint64_t time) {
    // A time equal to m_ftNotSet never expires.
    if (time == m_ftNotSet) return false;
    using namespace std::chrono;
    // Current time in 100-nanosecond ticks since the system clock's epoch, plus m_ftNotSet; a time
    // equal to this value already counts as expired.
    std::uint64_t now =
        std::uint64_t(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() /
                      100) +
        m_ftNotSet;
    return now >= time;
}
