// Runs the application object when the shared library is loaded and unloaded. Nothing refers
// to this file, so programs linking the static library do not get these hooks.
#include "runtime/orvlib_app.h"

#include <cstdio>

namespace {

struct LoadHooks {
    COrvlib app;
    LoadHooks() {
        // Linux cannot fail a load from here: say why, and the library refuses to work.
        if (!app.InitInstance()) {
            OrvStatus status = COrvlib::loadStatus();
            OrvString key = status.entries() ? status.index(0).getKeyString() : OrvString();
            std::fprintf(stderr, "orvlib: load failed: %s (error %d)\n",
                         static_cast<char const*>(key),
                         status.entries() ? status.index(0).getCode() : 0);
        }
    }
    ~LoadHooks() {
        if (COrvlib::loaded()) app.ExitInstance();
    }
};

LoadHooks s_hooks;

} // namespace
