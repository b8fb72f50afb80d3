#pragma once
// Files and folders only their owner may read: the state directory and its stores hold NT
// hashes and sealed secrets, which log on as well as passwords do.
#include <orvlib/wintypes.h>

#include <string>

// Makes sure `path` is a folder of the calling user that nobody else can enter: one the user
// owns with looser bits is tightened to 0700; one owned by another user, or writable by
// others, is refused with ERROR_ACCESS_DENIED and a reason in `why`.
DWORD CheckPrivateDirectory(std::string const& path, std::string* why = nullptr);

// Creates `path` 0600 when it is absent (never through a symbolic link); an existing file of
// the user's with looser bits is tightened to 0600, and so are its SQLite companions
// (`path`-wal, `path`-shm) when present. A file owned by another user is refused with
// ERROR_ACCESS_DENIED and a reason in `why`.
DWORD PreparePrivateFile(std::string const& path, std::string* why = nullptr);

// Opens `path` to append (creating it 0600), or -1: never through a symbolic link, never what
// is not a regular file (without waiting on a FIFO), and never a file owned by another user.
// A file of the user's with looser bits is tightened.
int OpenPrivateFileForAppend(std::string const& path);

// Flushes the file at `path` (or, for a folder, its entries) to the disk: a rename that
// publishes a file comes after its contents are there, and is itself made to last.
DWORD SyncPath(std::string const& path);
