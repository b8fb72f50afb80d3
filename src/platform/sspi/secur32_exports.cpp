// The export table of the built-in "secur32.dll" module.
#include "platform/sspi/ntlm_package.h"
#include "platform/win/module.h"

#include <cstddef>

#define ORV_EXPORT(name)                                                                           \
    { #name, reinterpret_cast < FARPROC>(&Ntlm_##name) }

extern ModuleExport const kSecur32Exports[] = {
    ORV_EXPORT(AcceptSecurityContext),      ORV_EXPORT(AcquireCredentialsHandleA),
    ORV_EXPORT(CompleteAuthToken),          ORV_EXPORT(DeleteSecurityContext),
    ORV_EXPORT(FreeContextBuffer),          ORV_EXPORT(FreeCredentialsHandle),
    ORV_EXPORT(InitializeSecurityContextA), ORV_EXPORT(QuerySecurityPackageInfoA),
    ORV_EXPORT(QuerySecurityContextToken),
};
extern std::size_t const kSecur32ExportCount = sizeof(kSecur32Exports) / sizeof(kSecur32Exports[0]);
