#pragma once
// The open manager and service handles of this process: keys into a table, each with the
// access it was opened for and the store it speaks to.
#include "platform/machine/machine_db.h"
#include "platform/machine/winsvc.h"

#include <memory>
#include <optional>
#include <string>

namespace scm {

enum class HandleKind { Manager, Service, Lock };

struct OpenHandle {
    HandleKind kind = HandleKind::Service;
    DWORD access = 0;
    std::string key; // the service's key; empty for a manager
    std::shared_ptr<MachineDb> store;
};

void* AddHandle(OpenHandle handle);
bool RemoveHandle(void* handle);
// The handle when it is open, of the kind wanted, and grants `access`; otherwise nothing, with
// the last error set (6 not such a handle, 5 access not granted).
std::optional<OpenHandle> UseHandle(void* handle, HandleKind kind, DWORD access);

// Sets the last error and returns FALSE (or null for the handle-returning functions).
BOOL Fail(DWORD code);
SC_HANDLE FailHandle(DWORD code);

} // namespace scm
