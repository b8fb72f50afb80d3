#pragma once
// The security of registry keys, as the registry stand-in applies it: which descriptor governs
// a key, how a key's inheritable entries reach its subkeys, and whether the calling identity
// may open a key for the access it asks. Works inside a session of the machine store.
#include "platform/machine/registry.h"
#include "platform/security/descriptor.h"

#include <optional>

struct sqlite3;

namespace keysec {

// The key's own descriptor, else the one its parent passes down; the top keys without one
// carry the machine's default (administrators and the system in full control, users reading).
std::optional<sec::SecurityDescriptor> Effective(sqlite3* db, std::int64_t id);

// Stores `sd` as the key's descriptor. Unless its DACL is protected, its inherited entries are
// recomputed from the parent's; subkeys that keep their own descriptor get the change too.
LSTATUS Store(sqlite3* db, std::int64_t id, sec::SecurityDescriptor sd);

// Whether the calling identity (the thread's impersonation, else the process) may open the key
// for `desired` (already mapped; MAXIMUM_ALLOWED gives what it holds). `granted` receives the
// rights of the handle.
LSTATUS CheckAccess(sqlite3* db, std::int64_t id, REGSAM desired, REGSAM& granted);

} // namespace keysec
