// The service control manager's answers that fill a caller's buffer: the service list, the
// dependents of a service, a service's configuration. Structures first, their strings after
// them in the same buffer, as on the original.
#include "platform/machine/scm_handles.h"
#include "platform/machine/service_store.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace scm {

namespace {

// One service as it will be written out: both names and the short status.
struct Listed {
    std::string name, displayName;
    SERVICE_STATUS status;
};

// For a name "svc" and a display name "My Svc", this is the structure size plus 4 plus 7 bytes,
// counting both terminators.
std::size_t EntrySize(Listed const& e) {
    return sizeof(ENUM_SERVICE_STATUSA) + e.name.size() + 1 + e.displayName.size() + 1;
}

// Writes entries[from, to) into the buffer: structures first, strings from the end.
void Pack(std::vector<Listed> const& entries, std::size_t from, std::size_t to,
          ENUM_SERVICE_STATUSA* out, DWORD size) {
    // Structures are written upward from the buffer's start and strings downward from its end; the
    // callers' size totals keep the two regions from meeting.
    auto base = reinterpret_cast<char*>(out);
    char* strings = base + size;
    // Each string, terminator included, is placed just below the previous one, and the returned
    // pointer is where it now starts.
    auto put = [&strings](std::string const& text) {
        strings -= text.size() + 1;
        std::memcpy(strings, text.c_str(), text.size() + 1);
        return strings;
    };
    for (std::size_t i = from; i < to; ++i) {
        // The output index is relative to `from`, so a resumed batch always starts at the buffer's
        // first slot.
        ENUM_SERVICE_STATUSA& e = out[i - from];
        e.lpServiceName = put(entries[i].name);
        e.lpDisplayName = put(entries[i].displayName);
        e.ServiceStatus = entries[i].status;
    }
}

// Any state other than stopped counts as active, pending states included; a filter value outside
// the three known ones matches nothing.
bool Wanted(DWORD stateFilter, SERVICE_STATUS const& s) {
    bool active = s.dwCurrentState != SERVICE_STOPPED;
    return stateFilter == SERVICE_STATE_ALL || (stateFilter == SERVICE_ACTIVE && active) ||
           (stateFilter == SERVICE_INACTIVE && !active);
}

Listed ListedOf(MachineDb& store, ServiceRow const& row) {
    SERVICE_STATUS_PROCESS s = StatusOf(store, row);
    return {row.name, row.displayName,
            SERVICE_STATUS{s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted,
                           s.dwWin32ExitCode, s.dwServiceSpecificExitCode, s.dwCheckPoint,
                           s.dwWaitHint}};
}

// The services that depend on `key`, directly or through others, each once, every one after
// the services that depend on it: the order to stop them in.
std::vector<ServiceRow const*> Dependents(std::vector<ServiceRow> const& all,
                                          std::string const& key) {
    std::vector<ServiceRow const*> order;
    // `key` is marked seen from the start, so a chain that leads back to the service itself is not
    // listed.
    std::set<std::string> seen{key};
    // Depth-first search: a row is marked seen before its own dependents are visited, and pushed
    // only after them. With B depending on A and C depending on B, visit(A) gives [C, B].
    std::function<void(std::string const&)> visit = [&](std::string const& of) {
        for (auto const& row : all) {
            bool depends = false;
            for (auto const& d : row.dependencies)
                depends = depends || ServiceKey(d) == of;
            if (!depends || !seen.insert(row.key).second) continue;
            visit(row.key);
            order.push_back(&row);
        }
    };
    visit(key);
    return order;
}

// A null buffer is allowed only with size 0, which lets a caller ask for the needed size first.
bool BadBuffer(void const* buffer, DWORD size) {
    return buffer == nullptr && size != 0;
}

} // namespace

} // namespace scm

using namespace scm;

BOOL EnumDependentServicesA(SC_HANDLE service, DWORD state, ENUM_SERVICE_STATUSA* services,
                            DWORD size, DWORD* needed, DWORD* returned) {
    std::optional<OpenHandle> h =
        UseHandle(service, HandleKind::Service, SERVICE_ENUMERATE_DEPENDENTS);
    if (!h) return FALSE;
    if (!needed || !returned || BadBuffer(services, size) || state < SERVICE_ACTIVE ||
        state > SERVICE_STATE_ALL)
        return Fail(ERROR_INVALID_PARAMETER);
    *needed = *returned = 0;
    std::vector<ServiceRow> all;
    if (DWORD rc = ReadServices(*h->store, all)) return Fail(rc);
    std::vector<Listed> entries;
    std::size_t bytes = 0;
    // Filtering by state keeps the stop order of the services that remain.
    for (ServiceRow const* row : Dependents(all, h->key)) {
        Listed e = ListedOf(*h->store, *row);
        if (!Wanted(state, e.status)) continue;
        bytes += EntrySize(e);
        entries.push_back(std::move(e));
    }
    *needed = static_cast<DWORD>(bytes);
    // All or nothing, as the original.
    if (bytes > size) return Fail(ERROR_MORE_DATA);
    Pack(entries, 0, entries.size(), services, size);
    *returned = static_cast<DWORD>(entries.size());
    return TRUE;
}

BOOL EnumServicesStatusA(SC_HANDLE manager, DWORD type, DWORD state, ENUM_SERVICE_STATUSA* services,
                         DWORD size, DWORD* needed, DWORD* returned, DWORD* resumeHandle) {
    std::optional<OpenHandle> m =
        UseHandle(manager, HandleKind::Manager, SC_MANAGER_ENUMERATE_SERVICE);
    if (!m) return FALSE;
    if (!needed || !returned || BadBuffer(services, size) || state < SERVICE_ACTIVE ||
        state > SERVICE_STATE_ALL || (type & SERVICE_WIN32) == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    *needed = *returned = 0;
    std::vector<ServiceRow> all;
    if (DWORD rc = ReadServices(*m->store, all)) return Fail(rc);
    std::vector<Listed> entries;
    for (auto const& row : all) {
        if ((row.serviceType & type) == 0) continue;
        Listed e = ListedOf(*m->store, row);
        if (Wanted(state, e.status)) entries.push_back(std::move(e));
    }
    // The resume handle is an index into the filtered list, clamped to its length; if services are
    // added or removed between calls, the same index can point to a different entry.
    std::size_t from = resumeHandle ? std::min<std::size_t>(*resumeHandle, entries.size()) : 0;
    std::size_t to = from, used = 0;
    // Whole entries are packed in order until the first one that does not fit. With entries of
    // 100, 80 and 120 bytes and size 200, the first two are packed, using 180 bytes.
    while (to < entries.size() && used + EntrySize(entries[to]) <= size)
        used += EntrySize(entries[to++]);
    Pack(entries, from, to, services, size);
    *returned = static_cast<DWORD>(to - from);
    if (to == entries.size()) {
        // Finishing the list resets the resume handle to 0 for a fresh enumeration.
        if (resumeHandle) *resumeHandle = 0;
        return TRUE;
    }
    // What the rest needs; the resume handle says where to go on.
    std::size_t rest = 0;
    for (std::size_t i = to; i < entries.size(); ++i)
        rest += EntrySize(entries[i]);
    *needed = static_cast<DWORD>(rest);
    if (resumeHandle) *resumeHandle = static_cast<DWORD>(to);
    // This reports failure with ERROR_MORE_DATA even though this batch's entries and count were
    // written.
    return Fail(ERROR_MORE_DATA);
}

BOOL QueryServiceConfigA(SC_HANDLE service, QUERY_SERVICE_CONFIGA* config, DWORD size,
                         DWORD* needed) {
    std::optional<OpenHandle> h = UseHandle(service, HandleKind::Service, SERVICE_QUERY_CONFIG);
    if (!h) return FALSE;
    if (!needed || BadBuffer(config, size)) return Fail(ERROR_INVALID_PARAMETER);
    std::optional<ServiceRow> row;
    if (DWORD rc = ReadService(*h->store, h->key, row)) return Fail(rc);
    if (!row) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    // A double-terminated list: ["a", "bc"] becomes "a\0bc\0\0" (6 bytes), and an empty list
    // becomes a single terminator.
    std::string dependencies;
    for (auto const& name : row->dependencies)
        dependencies += name + std::string(1, '\0');
    dependencies += '\0';
    std::string const* texts[] = {&row->binaryPath, &row->account, &row->displayName};
    // The extra byte is for the empty load-order-group string; the total must match every put call
    // below.
    std::size_t bytes = sizeof(QUERY_SERVICE_CONFIGA) + 1 + dependencies.size();
    for (auto const* t : texts)
        bytes += t->size() + 1;
    *needed = static_cast<DWORD>(bytes);
    if (bytes > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Strings follow the structure in call order, each pointer pointing into the caller's buffer.
    char* at = reinterpret_cast<char*>(config) + sizeof(QUERY_SERVICE_CONFIGA);
    auto put = [&at](char const* data, std::size_t n) {
        char* start = at;
        std::memcpy(at, data, n);
        at += n;
        return start;
    };
    config->dwServiceType = row->serviceType;
    config->dwStartType = row->startType;
    config->dwErrorControl = row->errorControl;
    // The tag is always 0 and the load order group is always an empty string.
    config->dwTagId = 0;
    config->lpBinaryPathName = put(row->binaryPath.c_str(), row->binaryPath.size() + 1);
    config->lpLoadOrderGroup = put("", 1);
    config->lpDependencies = put(dependencies.data(), dependencies.size());
    config->lpServiceStartName = put(row->account.c_str(), row->account.size() + 1);
    config->lpDisplayName = put(row->displayName.c_str(), row->displayName.size() + 1);
    return TRUE;
}
