#pragma once
// The platform's state directory: $ORVLIB_HOME, else $XDG_STATE_HOME/orvlib, else
// ~/.local/state/orvlib. Directories it creates are private to the user (0700).
#include <orvlib/wintypes.h>

#include <string>

// The directory's path, created when missing. Returns a Win32 error code (0 on success).
DWORD GetStateDirectory(std::string& path);
