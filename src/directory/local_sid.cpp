// An account's SID, as the machine resolves its name, in a process-heap buffer.
#include <orvlib/OrvMan.h>

#include "core/status_codes.h"
#include "directory/text.h"
#include "platform/ads/account_lookup.h"
#include "platform/win/heap.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"
#include "runtime/log.h"

namespace {

// Starting sizes; the lookup reports larger ones when these are too small.
constexpr DWORD kFirstSidBytes = 128;
constexpr DWORD kFirstDomainChars = 16;

} // namespace

// On success, `sid` owns a process-heap buffer the caller releases with HeapFree. On every
// failure, `sid` stays null and both buffers are freed.
OrvStatus OrvMan::getSid(OrvString const& account, void*& sid) {
    char const* const tag = "OrvMan::getSid";
    OrvStatus status;
    sid = nullptr;
    DWORD sidSize = kFirstSidBytes, domainSize = kFirstDomainChars;
    HANDLE heap = GetProcessHeap();
    void* sidBuffer = HeapAlloc(heap, HEAP_ZERO_MEMORY, sidSize);
    auto* domain = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, domainSize));
    if (!sidBuffer || !domain) {
        HeapFree(heap, 0, sidBuffer);
        HeapFree(heap, 0, domain);
        status.addError(ORV_ERR_SID_ALLOCATION, status_text::kSidAllocation, account);
        return status;
    }
    SID_NAME_USE use;
    // When a buffer is too small, LookupAccountNameA writes the needed sizes into sidSize and
    // domainSize, and the loop grows the buffers and tries again.
    while (
        !LookupAccountNameA(nullptr, N(account), sidBuffer, &sidSize, domain, &domainSize, &use)) {
        DWORD err = GetLastError();
        if (err != ERROR_INSUFFICIENT_BUFFER) {
            HeapFree(heap, 0, sidBuffer);
            HeapFree(heap, 0, domain);
            LogInfo(tag, "LookupAccountNameA failed for %s: %u", N(account), err);
            status.isWin32Error(err);
            status.appendText(OrvString("Cannot get SID.  Lookup of account name failed."),
                              account);
            return status;
        }
        // A failed HeapReAlloc leaves the old block valid, so the pointer is replaced only on
        // success. That is what lets the cleanup below free whichever block is current. The domain
        // buffer is grown only after the SID buffer was.
        void* grownSid = HeapReAlloc(heap, HEAP_ZERO_MEMORY, sidBuffer, sidSize);
        if (grownSid) sidBuffer = grownSid;
        void* grownDomain =
            grownSid ? HeapReAlloc(heap, HEAP_ZERO_MEMORY, domain, domainSize) : nullptr;
        if (grownDomain) domain = static_cast<char*>(grownDomain);
        if (!grownSid || !grownDomain) {
            HeapFree(heap, 0, sidBuffer);
            HeapFree(heap, 0, domain);
            status.addError(ORV_ERR_SID_ALLOCATION, status_text::kSidAllocation, account);
            return status;
        }
    }
    // The domain name is dropped; only the SID is handed back.
    HeapFree(heap, 0, domain);
    sid = sidBuffer;
    return status;
}
