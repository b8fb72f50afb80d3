#pragma once
// How many group expansions are running, so that unloading waits for them to see the stop
// flag, and not at all when none is running.
#include <orvlib/wintypes.h>

void BeginExpansion();
void EndExpansion();

// Blocks until no expansion is running or `timeoutMs` passed on the platform clock; true when
// none is running.
bool WaitForExpansionsToEnd(DWORD timeoutMs);

// Counts one expansion for its lifetime.
class ExpansionInProgress {
public:
    ExpansionInProgress() { BeginExpansion(); }
    ~ExpansionInProgress() { EndExpansion(); }
    ExpansionInProgress(ExpansionInProgress const&) = delete;
    ExpansionInProgress& operator=(ExpansionInProgress const&) = delete;
};
