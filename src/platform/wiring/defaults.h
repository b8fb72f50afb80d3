#pragma once
// The platform's start-up: the one place that knows every backend.
namespace wiring {

// Registers each directory backend's URL schemes and the built-in modules, and makes the
// machine's directory the embedded one in the state directory (the demo world when fresh),
// joined as the demo machine, unless the join record names a real domain (read on first use).
// Runs once; later calls do nothing.
void InstallPlatform();

} // namespace wiring
