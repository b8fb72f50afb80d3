/*
 * Waits for every handle by taking them in groups of at most MAXIMUM_WAIT_OBJECTS, one group after
 * another. All groups share one deadline.
 */
#include "directory/wait_all.h"

#include <algorithm>
#include <cstdint>

DWORD WaitForAllObjects(std::vector<HANDLE> const& handles, DWORD timeoutMs) {
    std::uint64_t const deadline =
        timeoutMs == INFINITE ? kNoDeadline : GetTickCount64() + timeoutMs;
    for (size_t first = 0; first < handles.size(); first += MAXIMUM_WAIT_OBJECTS) {
        DWORD count =
            static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - first));
        DWORD wait = INFINITE;
        if (deadline != kNoDeadline) {
            std::uint64_t now = GetTickCount64();
            wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        DWORD result = WaitForMultipleObjects(count, handles.data() + first, TRUE, wait);
        // Any other result, an abandoned mutex included, moves on to the next group.
        if (result == WAIT_TIMEOUT || result == WAIT_FAILED) return result;
        // An abandoned mutex among them still counts as signalled.
    }
    return WAIT_OBJECT_0;
}

char const* WaitResultName(DWORD result) {
    if (result == WAIT_TIMEOUT) return "WAIT_TIMEOUT";
    if (result == WAIT_FAILED) return "WAIT_FAILED";
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + MAXIMUM_WAIT_OBJECTS)
        return "WAIT_ABANDONED";
    if (result < WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS) return "WAIT_OBJECT_0";
    return "WAIT_OTHER";
}
