#pragma once
// The machine key of the state directory: 32 random bytes in machine.key (0600), created on
// first use. Processes racing to create it end up with the same key.
#include <orvlib/wintypes.h>

#include <array>
#include <string>

using MachineKey = std::array<BYTE, 32>;

// Returns a Win32 error code (0 on success).
DWORD LoadMachineKey(std::string const& stateDirectory, MachineKey& key);
