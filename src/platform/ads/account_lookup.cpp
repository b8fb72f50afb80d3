/*
 * Provides LookupAccountNameA on top of ads::LookupAccountName, with the usual two-call buffer
 * protocol. Each failure sets the last error and returns FALSE.
 */
#include "platform/ads/account_lookup.h"

#include "platform/ads/account_names.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <cstring>

namespace {

BOOL Fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

} // namespace

BOOL LookupAccountNameA(char const*, char const* accountName, PSID sid, DWORD* sidSize,
                        char* domain, DWORD* domainSize, SID_NAME_USE* use) {
    // The system name is ignored; lookups always use this machine's view.
    if (!accountName || !sidSize || !domainSize) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<ads::ResolvedAccount> found;
    if (DWORD rc = ads::LookupAccountName(accountName, found)) return Fail(rc);
    if (!found) return Fail(ERROR_NONE_MAPPED);
    std::vector<BYTE> bytes = found->sid.bytes();
    DWORD sidNeeded = static_cast<DWORD>(bytes.size());
    DWORD domainNeeded = static_cast<DWORD>(found->domain.size() + 1);
    // When a buffer is missing or short, both needed sizes are reported and nothing is written.
    if (!sid || *sidSize < sidNeeded || !domain || *domainSize < domainNeeded) {
        *sidSize = sidNeeded;
        *domainSize = domainNeeded;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(sid, bytes.data(), bytes.size());
    *sidSize = sidNeeded;
    std::memcpy(domain, found->domain.c_str(), domainNeeded);
    *domainSize = domainNeeded - 1;
    if (use) *use = static_cast<SID_NAME_USE>(found->use);
    return TRUE;
}
