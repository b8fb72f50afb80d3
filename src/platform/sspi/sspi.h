/*
 * Declares the security-package surface in SSPI form: status codes, credential-use and buffer
 * constants, handle, time-stamp, buffer and identity structures, and one function-pointer type for
 * each exported function. A caller passes CredHandle and CtxtHandle pairs along with SecBufferDesc
 * lists of SecBuffer entries, and gets a status code back from every call. The pointer types let a
 * caller cast what GetProcAddress returns to the matching signature. Nothing here holds state or
 * runs code.
 */
#pragma once
// Security-package interface with the original's types, codes and function signatures. The
// functions are reached through the "secur32.dll" module (LoadLibraryA / GetProcAddress), so
// callers cope with a missing module or function as on the original.
#include <orvlib/wintypes.h>

#include <cstdint>

using SECURITY_STATUS = HRESULT;
using HANDLE = void*;

// Success codes are zero or positive. Each SEC_E_ code below has its top bit set, so after the
// cast to HRESULT it reads as negative, and a sign test tells failures apart from the SEC_I_
// codes.
constexpr SECURITY_STATUS SEC_E_OK = 0;
constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr SECURITY_STATUS SEC_I_COMPLETE_NEEDED = 0x00090313;
constexpr SECURITY_STATUS SEC_I_COMPLETE_AND_CONTINUE = 0x00090314;
constexpr SECURITY_STATUS SEC_E_INSUFFICIENT_MEMORY = static_cast<HRESULT>(0x80090300);
constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = static_cast<HRESULT>(0x80090301);
constexpr SECURITY_STATUS SEC_E_UNSUPPORTED_FUNCTION = static_cast<HRESULT>(0x80090302);
constexpr SECURITY_STATUS SEC_E_INTERNAL_ERROR = static_cast<HRESULT>(0x80090304);
constexpr SECURITY_STATUS SEC_E_SECPKG_NOT_FOUND = static_cast<HRESULT>(0x80090305);
constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = static_cast<HRESULT>(0x80090308);
constexpr SECURITY_STATUS SEC_E_NO_AUTHENTICATING_AUTHORITY = static_cast<HRESULT>(0x80090311);
constexpr SECURITY_STATUS SEC_E_LOGON_DENIED = static_cast<HRESULT>(0x8009030C);
constexpr SECURITY_STATUS SEC_E_NO_CREDENTIALS = static_cast<HRESULT>(0x8009030E);
constexpr SECURITY_STATUS SEC_E_BUFFER_TOO_SMALL = static_cast<HRESULT>(0x80090321);
constexpr SECURITY_STATUS SEC_E_TIME_SKEW = static_cast<HRESULT>(0x80090324);
constexpr SECURITY_STATUS SEC_E_ACCOUNT_DISABLED = static_cast<HRESULT>(0x80090331);
constexpr SECURITY_STATUS SEC_E_PASSWORD_EXPIRED = static_cast<HRESULT>(0x80090330);

// Values for the credentialUse argument of the acquire function: inbound for the accepting side,
// outbound for the initiating side.
constexpr uint32_t SECPKG_CRED_INBOUND = 1;
constexpr uint32_t SECPKG_CRED_OUTBOUND = 2;
constexpr uint32_t SECBUFFER_VERSION = 0;
constexpr uint32_t SECBUFFER_TOKEN = 2;
constexpr uint32_t SECURITY_NATIVE_DREP = 0x10;
constexpr uint32_t SEC_WINNT_AUTH_IDENTITY_ANSI = 1;
constexpr uint32_t SEC_WINNT_AUTH_IDENTITY_UNICODE = 2;

// An opaque pair of pointer-width words that is all zeros when default-constructed. Credentials
// and contexts share this one layout through the two aliases below.
struct SecHandle {
    uintptr_t dwLower = 0;
    uintptr_t dwUpper = 0;
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;

// The two 32-bit halves of one 64-bit value, with the low part unsigned and the high part signed.
struct TimeStamp {
    uint32_t LowPart = 0;
    int32_t HighPart = 0;
};

// Unlike SecHandle, SecBuffer has no default member initializers, so a caller must set all three
// fields. BufferType takes a value such as SECBUFFER_TOKEN.
struct SecBuffer {
    uint32_t cbBuffer;
    uint32_t BufferType;
    void* pvBuffer;
};

// Describes cBuffers consecutive SecBuffer entries starting at pBuffers; ulVersion takes
// SECBUFFER_VERSION.
struct SecBufferDesc {
    uint32_t ulVersion;
    uint32_t cBuffers;
    SecBuffer* pBuffers;
};

struct SecPkgInfoA {
    uint32_t fCapabilities;
    uint16_t wVersion;
    uint16_t wRPCID;
    uint32_t cbMaxToken;
    char* Name;
    char* Comment;
};

// Each string pointer comes with its own length field, and Flags gives the string form as
// SEC_WINNT_AUTH_IDENTITY_ANSI or SEC_WINNT_AUTH_IDENTITY_UNICODE.
struct SEC_WINNT_AUTH_IDENTITY_A {
    unsigned char* User;
    uint32_t UserLength;
    unsigned char* Domain;
    uint32_t DomainLength;
    unsigned char* Password;
    uint32_t PasswordLength;
    uint32_t Flags;
};

using ACQUIRE_CREDENTIALS_HANDLE_FN_A = SECURITY_STATUS (*)(char* principal, char* package,
                                                            uint32_t credentialUse, void* logonId,
                                                            void* authData, void* getKeyFn,
                                                            void* getKeyArgument, CredHandle* cred,
                                                            TimeStamp* expiry);
using INITIALIZE_SECURITY_CONTEXT_FN_A = SECURITY_STATUS (*)(
    CredHandle* cred, CtxtHandle* context, char* targetName, uint32_t contextReq,
    uint32_t reserved1, uint32_t targetDataRep, SecBufferDesc* input, uint32_t reserved2,
    CtxtHandle* newContext, SecBufferDesc* output, uint32_t* contextAttr, TimeStamp* expiry);
using ACCEPT_SECURITY_CONTEXT_FN = SECURITY_STATUS (*)(CredHandle* cred, CtxtHandle* context,
                                                       SecBufferDesc* input, uint32_t contextReq,
                                                       uint32_t targetDataRep,
                                                       CtxtHandle* newContext,
                                                       SecBufferDesc* output, uint32_t* contextAttr,
                                                       TimeStamp* expiry);
using COMPLETE_AUTH_TOKEN_FN = SECURITY_STATUS (*)(CtxtHandle* context, SecBufferDesc* token);
using DELETE_SECURITY_CONTEXT_FN = SECURITY_STATUS (*)(CtxtHandle* context);
using FREE_CONTEXT_BUFFER_FN = SECURITY_STATUS (*)(void* buffer);
using FREE_CREDENTIALS_HANDLE_FN = SECURITY_STATUS (*)(CredHandle* cred);
using QUERY_SECURITY_PACKAGE_INFO_FN_A = SECURITY_STATUS (*)(char* package, SecPkgInfoA** info);
using QUERY_SECURITY_CONTEXT_TOKEN_FN = SECURITY_STATUS (*)(CtxtHandle* context, HANDLE* token);
