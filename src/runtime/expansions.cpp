#include "runtime/expansions.h"

#include "platform/win/clock.h"
#include "platform/win/no_destructor.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {

// Guarded by PlatformWaitLock(), so the virtual clock can wake a timed waiter. Never
// destroyed: the library may unload during static destruction.
struct Expansions {
    unsigned running = 0;
    std::condition_variable ended;
};

Expansions& State() {
    static NoDestructor<Expansions> state;
    return *state;
}

} // namespace

void BeginExpansion() {
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    ++State().running;
}

void EndExpansion() {
    std::lock_guard<std::mutex> guard(PlatformWaitLock());
    Expansions& s = State();
    if (s.running > 0 && --s.running == 0) s.ended.notify_all();
}

bool WaitForExpansionsToEnd(DWORD timeoutMs) {
    PlatformClock& clock = CurrentClock();
    std::unique_lock<std::mutex> lk(PlatformWaitLock());
    Expansions& s = State();
    std::uint64_t deadline = clock.TickMs() + timeoutMs;
    while (s.running > 0) {
        if (clock.TickMs() >= deadline) return false;
        clock.WaitUntil(lk, s.ended, deadline);
    }
    return true;
}
