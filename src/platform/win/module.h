#pragma once
// Run-time loading of platform modules by name. The modules are built into the library (for
// now "secur32.dll", the security packages); tests can make a module or one of its functions
// unavailable to drive the callers' fallbacks.
#include <orvlib/wintypes.h>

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
