#pragma once
// The "NTLM" security package: NTLMv2 between a client context made from a user's name,
// domain and password, and a server context that checks the response against the account's
// NT hash from the registered account source.
#include "platform/sspi/sspi.h"

SECURITY_STATUS Ntlm_AcquireCredentialsHandleA(char* principal, char* package,
                                               uint32_t credentialUse, void* logonId,
                                               void* authData, void* getKeyFn, void* getKeyArgument,
                                               CredHandle* cred, TimeStamp* expiry);
SECURITY_STATUS Ntlm_InitializeSecurityContextA(CredHandle* cred, CtxtHandle* context,
                                                char* targetName, uint32_t contextReq,
                                                uint32_t reserved1, uint32_t targetDataRep,
                                                SecBufferDesc* input, uint32_t reserved2,
                                                CtxtHandle* newContext, SecBufferDesc* output,
                                                uint32_t* contextAttr, TimeStamp* expiry);
SECURITY_STATUS Ntlm_AcceptSecurityContext(CredHandle* cred, CtxtHandle* context,
                                           SecBufferDesc* input, uint32_t contextReq,
                                           uint32_t targetDataRep, CtxtHandle* newContext,
                                           SecBufferDesc* output, uint32_t* contextAttr,
                                           TimeStamp* expiry);
SECURITY_STATUS Ntlm_CompleteAuthToken(CtxtHandle* context, SecBufferDesc* token);
SECURITY_STATUS Ntlm_DeleteSecurityContext(CtxtHandle* context);
SECURITY_STATUS Ntlm_FreeContextBuffer(void* buffer);
SECURITY_STATUS Ntlm_FreeCredentialsHandle(CredHandle* cred);
SECURITY_STATUS Ntlm_QuerySecurityPackageInfoA(char* package, SecPkgInfoA** info);
SECURITY_STATUS Ntlm_QuerySecurityContextToken(CtxtHandle* context, HANDLE* token);

constexpr uint32_t kNtlmMaxToken = 2888;

// Makes the package loadable as "secur32.dll" (LoadLibraryA / GetProcAddress).
void RegisterSecur32Module();
