#pragma once
// The platform's state directory: $ORVLIB_HOME, else $XDG_STATE_HOME/orvlib, else
// ~/.local/state/orvlib. Directories it creates are private to the user (0700).
#include <orvlib/wintypes.h>

#include <string>

// The directory's path, created when missing. Returns a Win32 error code (0 on success).
DWORD GetStateDirectory(std::string& path);

// The machine keytab a domain join leaves in the state directory.
inline constexpr char kMachineKeytabFile[] = "machine.keytab";

// Whether the state directory `dir` shows the store `store` ("machine.db", "directory.db") was
// in use: the mark the store left when first put to use, or the machine keytab of a join. A
// store then found empty or gone is damage, not a fresh start: a fresh machine store would
// forget the join and the machine's secrets, a fresh directory would be the demo world with
// its published passwords.
bool StoreWasInUse(std::string const& dir, std::string const& store);
// Leaves the mark of `store` (once; later calls find it there).
DWORD MarkStoreInUse(std::string const& dir, std::string const& store);
// Whether the file at `path` is absent or holds nothing.
bool IsEmptyFile(std::string const& path);
