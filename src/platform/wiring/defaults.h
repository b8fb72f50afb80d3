#pragma once
// The platform's start-up: the one place that knows every backend.
#include "platform/dirsvc/server.h"

#include <memory>
#include <string>

namespace wiring {

// Registers each directory backend's URL schemes and the built-in modules, and makes the
// machine's directory the embedded one in the state directory (the demo world when fresh),
// joined as the demo machine, unless the join record names a real domain (read on first use).
// Runs once; later calls do nothing.
void InstallPlatform();

// The embedded directory of the state directory `state` (the demo world when fresh). Once the
// state shows it in use, a store found empty or gone is refused as damage (null, `error`
// says why) rather than filled with the demo world again.
std::shared_ptr<dirsvc::Directory> OpenStateDirectory(std::string const& state, std::string* error);

} // namespace wiring
