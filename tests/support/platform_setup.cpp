// Test programs link the static library, which has no load hooks: wire the platform as the
// shared library's start-up does, before any test runs.
#include "platform/wiring/defaults.h"

namespace {

[[maybe_unused]] bool const s_wired = (wiring::InstallPlatform(), true);

} // namespace
