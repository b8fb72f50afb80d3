#pragma once
// The platform's start-up: the one place that knows every backend.
namespace wiring {

// Registers each directory backend's URL schemes and the built-in modules, and makes the
// machine's directory the embedded one in the state directory (the demo world when fresh),
// joined as the demo machine, until UseJoinedDirectory names a real domain. Runs once; later
// calls do nothing.
void InstallPlatform();

} // namespace wiring
