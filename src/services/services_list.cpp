// OrvServices: this machine's services, their configuration and state, for tools.
#include <orvlib/OrvServices.h>

#include "platform/machine/winsvc.h"
#include "platform/win/lasterror.h"
#include "platform/win/message.h"
#include "platform/win/winerror.h"

#include <cstring>

namespace {

// Closes a handle of the manager when it goes.
struct Handle {
    // May hold null, for example after a failed open; then there is nothing to close.
    SC_HANDLE h;
    ~Handle() {
        if (h) CloseServiceHandle(h);
    }
};

// Reads one service's configuration and status and returns ERROR_SUCCESS or the first Win32 error.
// `out` is reset and filled only after all three reads succeed, so on an error it keeps what it
// held.
DWORD Describe(SC_HANDLE scm, std::string const& name, OrvServiceInfo& out) {
    Handle s{OpenServiceA(scm, name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS)};
    if (!s.h) return GetLastError();
    DWORD needed = 0;
    // Called with no buffer only to learn the size in `needed`; its failure is expected and
    // ignored.
    QueryServiceConfigA(s.h, nullptr, 0, &needed);
    // Sized in whole structures, rounded up by one, so the trailing strings fit. The string
    // pointers in `c` point into `block`, which lives to the end of the function.
    std::vector<QUERY_SERVICE_CONFIGA> block(needed / sizeof(QUERY_SERVICE_CONFIGA) + 1);
    if (!QueryServiceConfigA(s.h, block.data(), static_cast<DWORD>(block.size() * sizeof block[0]),
                             &needed))
        return GetLastError();
    QUERY_SERVICE_CONFIGA const& c = block[0];
    SERVICE_STATUS_PROCESS status{};
    if (!QueryServiceStatusEx(s.h, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed))
        return GetLastError();
    out = OrvServiceInfo{};
    out.name = name;
    out.displayName = c.lpDisplayName ? c.lpDisplayName : "";
    out.binaryPath = c.lpBinaryPathName ? c.lpBinaryPathName : "";
    out.account = c.lpServiceStartName ? c.lpServiceStartName : "";
    out.serviceType = c.dwServiceType;
    out.startType = c.dwStartType;
    out.state = status.dwCurrentState;
    out.processId = status.dwProcessId;
    // The dependencies are consecutive null-terminated strings ended by an empty one. For example,
    // "A\0B\0\0" yields A and B. A null pointer yields none.
    for (char const* p = c.lpDependencies; p && *p; p += std::strlen(p) + 1)
        out.dependencies.emplace_back(p);
    return ERROR_SUCCESS;
}

} // namespace

// Collects every Win32 service name first, then describes each one. The first error other than a
// deleted service returns at once, with `out` holding the services described so far.
DWORD OrvServices::list(std::vector<OrvServiceInfo>& out) {
    out.clear();
    Handle scm{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_CONNECT)};
    if (!scm.h) return GetLastError();
    std::vector<std::string> names;
    DWORD resume = 0;
    // The resume handle lets each call continue where the previous page ended.
    std::vector<ENUM_SERVICE_STATUSA> page(64);
    for (;;) {
        DWORD needed = 0, count = 0;
        BOOL done = EnumServicesStatusA(scm.h, SERVICE_WIN32, SERVICE_STATE_ALL, page.data(),
                                        static_cast<DWORD>(page.size() * sizeof page[0]), &needed,
                                        &count, &resume);
        // ERROR_MORE_DATA means the page filled and more remain, so the loop goes round again with
        // the names gathered so far.
        DWORD err = done ? ERROR_SUCCESS : GetLastError();
        if (err != ERROR_SUCCESS && err != ERROR_MORE_DATA) return err;
        for (DWORD i = 0; i < count; ++i)
            names.emplace_back(page[i].lpServiceName);
        if (done) break;
        // Room for at least the next entry.
        if (count == 0) page.resize(page.size() + needed / sizeof page[0] + 1);
    }
    for (auto const& name : names) {
        OrvServiceInfo info;
        DWORD rc = Describe(scm.h, name, info);
        if (rc == ERROR_SERVICE_DOES_NOT_EXIST) continue; // deleted meanwhile
        if (rc) return rc;
        out.push_back(std::move(info));
    }
    return ERROR_SUCCESS;
}

DWORD OrvServices::show(std::string const& name, OrvServiceInfo& out) {
    Handle scm{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT)};
    if (!scm.h) return GetLastError();
    return Describe(scm.h, name, out);
}

// Example: a code with no system text, such as 1234, gives "error 1234".
std::string OrvServices::message(DWORD code) {
    char const* text = SystemMessageText(code);
    return text ? text : "error " + std::to_string(code);
}
