#pragma once
// Run-time loading of platform modules by name. The modules are built into the library and
// register their export tables at start-up (for now "secur32.dll", the security packages);
// tests can make a module or one of its functions unavailable to drive the callers' fallbacks.
#include <orvlib/wintypes.h>

#include <cstddef>

using HMODULE = void*;
using FARPROC = void (*)();

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

HMODULE LoadLibraryA(char const* name);
FARPROC GetProcAddress(HMODULE module, char const* name);
BOOL FreeLibrary(HMODULE module);

void SetModuleAvailable(char const* module, bool available);
void SetProcAvailable(char const* module, char const* proc, bool available);

struct ModuleExport {
    char const* name;
    FARPROC proc;
};

// Makes `name` loadable with these exports (the table must outlive the process); registering
// a name again replaces its table.
void RegisterModule(char const* name, ModuleExport const* exports, std::size_t count);
