// The service control manager: handles, creating, configuring and deleting services, and the
// lock of the service database.
#include "platform/machine/scm_handles.h"
#include "platform/machine/service_accounts.h"
#include "platform/machine/service_store.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/casefold.h"
#include "platform/win/lasterror.h"
#include "platform/win/memory.h"
#include "platform/win/no_destructor.h"
#include "platform/win/process.h"
#include "platform/win/winerror.h"

#include <cstring>
#include <map>
#include <set>

namespace scm {

namespace {

// Process-wide record of open handles, keyed by the integer handed to callers. `lock` guards both
// the map and `next`. `next` only grows, by 4 per handle, so a closed value is not handed out
// again.
struct HandleTable {
    Mutex lock;
    std::map<std::uintptr_t, OpenHandle> open GUARDED_BY(lock);
    std::uintptr_t next GUARDED_BY(lock) = 0x5C000000;
};

HandleTable& Handles() {
    static NoDestructor<HandleTable> table;
    return *table;
}

constexpr std::size_t kMaxName = 256;

// Rejects null, empty, longer than 256 bytes, or containing '/' or '\'. For example "a/b" fails; a
// 256-character name passes and a 257-character one fails.
bool ValidName(char const* name) {
    if (!name || !*name) return false;
    std::size_t n = std::strlen(name);
    return n <= kMaxName && std::strpbrk(name, "/\\") == nullptr;
}

// Null or empty means this machine. One leading "\\" is stripped, so "\\LOCALHOST" becomes
// "LOCALHOST" and matches without regard to case. Any other name counts as remote.
bool LocalMachine(char const* machine) {
    if (!machine || !*machine) return true;
    std::string name = machine;
    if (name.rfind("\\\\", 0) == 0) name = name.substr(2);
    return FoldCaseEquals(name, "localhost") || FoldCaseEquals(name, ThisComputer());
}

// Names each terminated, the list by an empty one.
std::vector<std::string> DependencyNames(char const* list) {
    // For example "a\0b\0\0" gives {"a","b"}. A null list or an empty first name gives no names.
    std::vector<std::string> names;
    for (char const* p = list; p && *p; p += std::strlen(p) + 1)
        names.emplace_back(p);
    return names;
}

// The interactive bit is masked off first, so only own-process or share-process types pass, with
// or without it.
bool ValidType(DWORD type) {
    DWORD base = type & ~SERVICE_INTERACTIVE_PROCESS;
    return base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
}

// Whether `key`, depending on `deps`, would come to depend on itself.
bool Circular(MachineDb& store, std::string const& key, std::vector<std::string> deps) {
    // Walks the stored dependency graph depth-first with `deps` as the stack, comparing ServiceKey
    // forms. `seen` stops a loop that does not pass through `key` from running forever. Services
    // that are missing or fail to read are treated as having no dependencies. Example: creating A
    // with deps [B] while B depends on A pops B, pushes A, then pops A, which equals the key, so
    // it returns true.
    std::set<std::string> seen;
    while (!deps.empty()) {
        std::string dep = ServiceKey(deps.back());
        deps.pop_back();
        if (dep == key) return true;
        if (!seen.insert(dep).second) continue;
        std::optional<ServiceRow> row;
        if (ReadService(store, dep, row) == ERROR_SUCCESS && row)
            deps.insert(deps.end(), row->dependencies.begin(), row->dependencies.end());
    }
    return false;
}

// Applies an account and password to the row: 1057 for an account of no known form.
DWORD SetAccount(ServiceRow& row, char const* account, char const* password) {
    // A built-in account drops any sealed password and ignores `password`. Other accounts keep the
    // old sealed password unless a new one is given. With a null account only the password
    // changes.
    if (account) {
        std::optional<ServiceAccount> parsed = ParseServiceAccount(account);
        if (!parsed) return ERROR_INVALID_SERVICE_ACCOUNT;
        row.account = parsed->text;
        if (parsed->kind == ServiceAccount::Kind::BuiltIn) {
            row.sealedPassword.clear();
            return ERROR_SUCCESS;
        }
    }
    if (password) return SealPassword(password, row.sealedPassword);
    return ERROR_SUCCESS;
}

// The current process's identity, stamped on the database lock and matched when releasing it.
std::string ProcessOwner() {
    return IdentityOfProcess(GetCurrentProcessId()).identity;
}

SC_LOCK FailLock(DWORD code) {
    SetLastError(code);
    return nullptr;
}

} // namespace

// Sets the last error and returns the failure value, so callers can fail in one statement.
BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

SC_HANDLE FailHandle(DWORD code) {
    SetLastError(code);
    return nullptr;
}

// Under the lock, takes `next`, advances it and stores the record. The returned pointer is that
// integer, not an address.
void* AddHandle(OpenHandle handle) {
    HandleTable& t = Handles();
    MutexGuard guard(t.lock);
    std::uintptr_t h = t.next;
    t.next += 4;
    t.open.emplace(h, std::move(handle));
    return reinterpret_cast<void*>(h);
}

// True only when the value was present. Any handle kind is removed.
bool RemoveHandle(void* handle) {
    HandleTable& t = Handles();
    MutexGuard guard(t.lock);
    return t.open.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
}

// The lookup and kind check run under the lock. A copy of the record is returned, so the access
// check and the caller's work run without it. Gives 6 for an unknown value or wrong kind, and 5
// when any requested bit is missing. An `access` of 0 checks only that the handle exists.
std::optional<OpenHandle> UseHandle(void* handle, HandleKind kind, DWORD access) {
    OpenHandle found;
    {
        HandleTable& t = Handles();
        MutexGuard guard(t.lock);
        auto it = t.open.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.open.end() || it->second.kind != kind) {
            SetLastError(ERROR_INVALID_HANDLE);
            return std::nullopt;
        }
        found = it->second;
    }
    if ((found.access & access) != access) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return found;
}

} // namespace scm

using namespace scm;

// A remote machine gives RPC_S_SERVER_UNAVAILABLE. Only "ServicesActive", or no database name, is
// accepted. The requested access is stored as given, and later calls test their rights against it.
SC_HANDLE OpenSCManagerA(char const* machine, char const* database, DWORD access) {
    if (!LocalMachine(machine)) return FailHandle(RPC_S_SERVER_UNAVAILABLE);
    if (database && *database && std::strcmp(database, "ServicesActive") != 0)
        return FailHandle(ERROR_INVALID_NAME);
    DWORD err = 0;
    std::shared_ptr<MachineDb> store = MachineDb::Current(err);
    if (!store) return FailHandle(err);
    return static_cast<SC_HANDLE>(AddHandle({HandleKind::Manager, access, {}, store}));
}

// The manager handle needs no particular right. A null name gives ERROR_INVALID_NAME; a malformed
// non-null name gives ERROR_SERVICE_DOES_NOT_EXIST.
SC_HANDLE OpenServiceA(SC_HANDLE manager, char const* name, DWORD access) {
    std::optional<OpenHandle> m = UseHandle(manager, HandleKind::Manager, 0);
    if (!m) return nullptr;
    if (!ValidName(name))
        return FailHandle(name ? ERROR_SERVICE_DOES_NOT_EXIST : ERROR_INVALID_NAME);
    std::string key = ServiceKey(name);
    std::optional<ServiceRow> row;
    if (DWORD rc = ReadService(*m->store, key, row)) return FailHandle(rc);
    if (!row) return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
    // A service marked for deletion goes once it is stopped.
    if (row->deletePending && !ProcessAlive(row->process)) {
        RemoveService(*m->store, key);
        return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    return static_cast<SC_HANDLE>(AddHandle({HandleKind::Service, access, key, m->store}));
}

// The load-order group is ignored and `tagId` must be null. The display name defaults to the name
// and the account to kLocalSystem. The cycle check runs before anything is stored.
SC_HANDLE CreateServiceA(SC_HANDLE manager, char const* name, char const* displayName, DWORD access,
                         DWORD serviceType, DWORD startType, DWORD errorControl,
                         char const* binaryPath, char const*, DWORD* tagId,
                         char const* dependencies, char const* account, char const* password) {
    std::optional<OpenHandle> m =
        UseHandle(manager, HandleKind::Manager, SC_MANAGER_CREATE_SERVICE);
    if (!m) return nullptr;
    if (!ValidName(name)) return FailHandle(ERROR_INVALID_NAME);
    if (displayName && std::strlen(displayName) > kMaxName) return FailHandle(ERROR_INVALID_NAME);
    // Start types outside SERVICE_AUTO_START..SERVICE_DISABLED are rejected.
    if (!binaryPath || !*binaryPath || !ValidType(serviceType) || startType < SERVICE_AUTO_START ||
        startType > SERVICE_DISABLED || errorControl > SERVICE_ERROR_CRITICAL || tagId)
        return FailHandle(ERROR_INVALID_PARAMETER);
    ServiceRow row;
    row.key = ServiceKey(name);
    row.name = name;
    row.displayName = displayName && *displayName ? displayName : name;
    row.binaryPath = binaryPath;
    row.serviceType = serviceType;
    row.startType = startType;
    row.errorControl = errorControl;
    row.dependencies = DependencyNames(dependencies);
    if (Circular(*m->store, row.key, row.dependencies))
        return FailHandle(ERROR_CIRCULAR_DEPENDENCY);
    if (DWORD rc = SetAccount(row, account ? account : kLocalSystem, password))
        return FailHandle(rc);
    if (DWORD rc = InsertService(*m->store, row)) return FailHandle(rc);
    return static_cast<SC_HANDLE>(AddHandle({HandleKind::Service, access, row.key, m->store}));
}

// While the service's process is alive, the row is only marked pending, and a later open or delete
// finishes or refuses it. Otherwise the row is removed now. A second delete of a pending service
// gives ERROR_SERVICE_MARKED_FOR_DELETE.
BOOL DeleteService(SC_HANDLE service) {
    std::optional<OpenHandle> h = UseHandle(service, HandleKind::Service, DELETE);
    if (!h) return FALSE;
    std::optional<ServiceRow> row;
    if (DWORD rc = ReadService(*h->store, h->key, row)) return Fail(rc);
    if (!row) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (row->deletePending) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    DWORD rc = ProcessAlive(row->process)
                   ? (row->deletePending = true, UpdateService(*h->store, *row))
                   : RemoveService(*h->store, h->key);
    return rc ? Fail(rc) : TRUE;
}

// All parameters are checked before the row is read. SERVICE_NO_CHANGE, a null pointer or an empty
// display name leaves a field as it was, but an empty binary path is rejected. A list "\0" clears
// the dependencies. Edits go to a copy and are kept only if UpdateService succeeds.
BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          char const* binaryPath, char const*, DWORD* tagId,
                          char const* dependencies, char const* account, char const* password,
                          char const* displayName) {
    std::optional<OpenHandle> h = UseHandle(service, HandleKind::Service, SERVICE_CHANGE_CONFIG);
    if (!h) return FALSE;
    if ((serviceType != SERVICE_NO_CHANGE && !ValidType(serviceType)) ||
        (startType != SERVICE_NO_CHANGE &&
         (startType < SERVICE_AUTO_START || startType > SERVICE_DISABLED)) ||
        (errorControl != SERVICE_NO_CHANGE && errorControl > SERVICE_ERROR_CRITICAL) || tagId ||
        (binaryPath && !*binaryPath) || (displayName && std::strlen(displayName) > kMaxName))
        return Fail(ERROR_INVALID_PARAMETER);
    std::optional<ServiceRow> row;
    if (DWORD rc = ReadService(*h->store, h->key, row)) return Fail(rc);
    if (!row) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (row->deletePending) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (serviceType != SERVICE_NO_CHANGE) row->serviceType = serviceType;
    if (startType != SERVICE_NO_CHANGE) row->startType = startType;
    if (errorControl != SERVICE_NO_CHANGE) row->errorControl = errorControl;
    if (binaryPath) row->binaryPath = binaryPath;
    if (displayName && *displayName) row->displayName = displayName;
    if (dependencies) {
        row->dependencies = DependencyNames(dependencies);
        if (Circular(*h->store, row->key, row->dependencies))
            return Fail(ERROR_CIRCULAR_DEPENDENCY);
    }
    if (DWORD rc = SetAccount(*row, account, password)) return Fail(rc);
    DWORD rc = UpdateService(*h->store, *row);
    return rc ? Fail(rc) : TRUE;
}

// Closes any handle kind, including locks, without releasing the stored database lock.
BOOL CloseServiceHandle(SC_HANDLE handle) {
    return RemoveHandle(handle) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

// The read and the write of the lock row run in one session, committed at the end. The stored pid
// is checked together with its identity, so a reused pid does not keep a stale lock. Statement
// errors are checked only after both have run, and any of them gives ERROR_BADDB.
SC_LOCK LockServiceDatabase(SC_HANDLE manager) {
    std::optional<OpenHandle> m = UseHandle(manager, HandleKind::Manager, SC_MANAGER_LOCK);
    if (!m) return nullptr;
    std::string owner = ProcessOwner();
    MachineDb::Session session(*m->store, true);
    if (!session.Ok()) return FailLock(ERROR_BADDB);
    Statement held(session.Handle(),
                   "SELECT owner_pid, owner_identity FROM service_database_lock WHERE id = 1");
    // A lock whose process is gone is no lock.
    if (held.Step() && ProcessAlive({static_cast<DWORD>(held.Int(0)), held.Text(1)}))
        return FailLock(ERROR_SERVICE_DATABASE_LOCKED);
    Statement take(session.Handle(), "INSERT OR REPLACE INTO service_database_lock(id, owner_pid, "
                                     "owner_identity) VALUES (1, ?, ?)");
    take.Bind(1, std::int64_t(GetCurrentProcessId())).Bind(2, owner).Step();
    if (!held.Ok() || !take.Ok() || !session.Commit()) return FailLock(ERROR_BADDB);
    return static_cast<SC_LOCK>(AddHandle({HandleKind::Lock, 0, {}, m->store}));
}

// The handle is removed before the store is touched, so it is gone even when the delete fails. The
// delete matches this process's identity, so a row since taken by another process stays.
BOOL UnlockServiceDatabase(SC_LOCK lock) {
    std::optional<OpenHandle> h = UseHandle(lock, HandleKind::Lock, 0);
    if (!h) return Fail(ERROR_INVALID_SERVICE_LOCK);
    RemoveHandle(lock);
    MachineDb::Session session(*h->store, true);
    Statement drop(session.Handle(),
                   "DELETE FROM service_database_lock WHERE id = 1 AND owner_identity = ?");
    drop.Bind(1, ProcessOwner()).Step();
    if (!session.Ok() || !drop.Ok() || !session.Commit()) return Fail(ERROR_BADDB);
    return TRUE;
}
