// The export table of the built-in "secur32.dll" module.
#include "platform/sspi/ntlm_package.h"
#include "platform/win/module.h"

#include <iterator>

// Pastes the bare export name onto the Ntlm_ prefix, so ORV_EXPORT(CompleteAuthToken) pairs the
// string "CompleteAuthToken" with the address of Ntlm_CompleteAuthToken, cast to FARPROC.
#define ORV_EXPORT(name)                                                                           \
    { #name, reinterpret_cast < FARPROC>(&Ntlm_##name) }

namespace {
ModuleExport const kSecur32Exports[] = {
    ORV_EXPORT(AcceptSecurityContext),      ORV_EXPORT(AcquireCredentialsHandleA),
    ORV_EXPORT(CompleteAuthToken),          ORV_EXPORT(DeleteSecurityContext),
    ORV_EXPORT(FreeContextBuffer),          ORV_EXPORT(FreeCredentialsHandle),
    ORV_EXPORT(InitializeSecurityContextA), ORV_EXPORT(QuerySecurityPackageInfoA),
    ORV_EXPORT(QuerySecurityContextToken),
};
} // namespace

void RegisterSecur32Module() {
    // std::size counts the array's nine entries, so adding an ORV_EXPORT line needs no other
    // change here.
    RegisterModule("secur32.dll", kSecur32Exports, std::size(kSecur32Exports));
}
