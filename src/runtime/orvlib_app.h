#pragma once
// The library's application object: what runs when the shared library is loaded and unloaded.
#include <orvlib/OrvStatus.h>
#include <orvlib/wintypes.h>

class COrvlib {
public:
    // False makes the load fail: the library then refuses to work (see loadStatus).
    bool InitInstance();
    int ExitInstance();

    // Why the last load failed; no error after a successful one.
    static OrvStatus loadStatus();
    static bool loaded();

private:
    // The application framework's own exit step.
    int ExitInstanceBase() { return 0; }
};
