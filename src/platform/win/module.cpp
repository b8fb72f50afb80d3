/*
 * Keeps a registry of named export tables behind one mutex. RegisterModule adds or replaces a
 * module, LoadLibraryA hands out a pointer to its list entry as the handle, and GetProcAddress
 * searches that entry's table. Two sets of lower-cased names hide whole modules or single
 * "module!proc" entries. Hidden entries make lookups fail with the not-found errors, while the
 * tables stay registered.
 */
#include "platform/win/module.h"

#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"
#include "platform/win/lasterror.h"

#include <cstddef>
#include <list>
#include <set>
#include <string>

namespace {

struct Module {
    std::string name;
    ModuleExport const* exports;
    std::size_t count;
};

struct Availability {
    Mutex lock;
    std::list<Module> modules GUARDED_BY(lock); // a list, so handles stay valid as modules register
    std::set<std::string> hiddenModules GUARDED_BY(lock);
    std::set<std::string> hiddenProcs GUARDED_BY(lock); // "module!proc"
};

Availability& availability() {
    static Availability a;
    return a;
}

} // namespace

HMODULE LoadLibraryA(char const* name) {
    if (name != nullptr) {
        auto& a = availability();
        MutexGuard g(a.lock);
        // Module names compare without regard to ASCII case, as file names do.
        for (Module& m : a.modules)
            if (AsciiIEquals(m.name, name) && !a.hiddenModules.count(AsciiLowerCopy(name)))
                return &m;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, char const* name) {
    auto* m = static_cast<Module const*>(module);
    if (m != nullptr && name != nullptr) {
        auto& a = availability();
        MutexGuard g(a.lock);
        // Export names compare case-sensitively, unlike module names; the hiding key uses the
        // registered module name, lowered.
        for (std::size_t i = 0; i < m->count; ++i)
            if (std::string(m->exports[i].name) == name &&
                !a.hiddenProcs.count(AsciiLowerCopy(m->name) + "!" + name))
                return m->exports[i].proc;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

void RegisterModule(char const* name, ModuleExport const* exports, std::size_t count) {
    auto& a = availability();
    MutexGuard g(a.lock);
    for (Module& m : a.modules)
        if (AsciiIEquals(m.name, name)) {
            // Updating in place keeps handles already returned for this name valid; their lookups
            // see the new table.
            m.exports = exports;
            m.count = count;
            return;
        }
    a.modules.push_back({name, exports, count});
}

BOOL FreeLibrary(HMODULE module) {
    // Nothing is counted or unloaded, so a handle stays usable after this call.
    return module != nullptr ? TRUE : FALSE;
}

void SetModuleAvailable(char const* module, bool available) {
    auto& a = availability();
    MutexGuard g(a.lock);
    if (available)
        a.hiddenModules.erase(AsciiLowerCopy(module));
    else
        a.hiddenModules.insert(AsciiLowerCopy(module));
}

void SetProcAvailable(char const* module, char const* proc, bool available) {
    auto& a = availability();
    MutexGuard g(a.lock);
    std::string key = AsciiLowerCopy(module) + "!" + proc;
    if (available)
        a.hiddenProcs.erase(key);
    else
        a.hiddenProcs.insert(key);
}
