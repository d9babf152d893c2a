// Modules: the loader of the deliverables' shared libraries and of the
// platform's own built-in modules (kernel32, user32, gdi32, ...).
//
// A module name such as "hlxqgl", "HLXQGL.DLL" or "C:\WINDOWS\system32\hlxqgl.dll"
// names the file "hlxqgl.so", searched in the directories given to
// AddModuleDirectory and then beside the running program. A module handle is
// per simulated process and stays the same value for repeated loads there; a
// load count decides when FreeLibrary unloads. Each simulated process gets its
// own copy of a deliverable's process-wide state (see docs/platform-modules.md).
//
// DllMain protocol: a library exporting
//     extern "C" BOOL DllMain(HMODULE module, DWORD reason, void* reserved)
// is called with DLL_PROCESS_ATTACH on its first load in a process (FALSE makes
// the load fail with ERROR_DLL_INIT_FAILED), DLL_THREAD_ATTACH/DETACH for threads
// that CreateThread starts afterwards, and DLL_PROCESS_DETACH on the last
// FreeLibrary (reserved NULL) or at process end (reserved non-NULL, modules in
// reverse load order).
#pragma once

#include <string>
#include <vector>

#include "platform/core/types.h"
#include "platform/kernel/version.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// The longest path, terminator included, that the system's path buffers hold.
constexpr UINT MAX_PATH = 260;

using FARPROC = void (*)();
using DllMainProc = BOOL (*)(HMODULE module, DWORD reason, void* reserved);

extern "C" {
// Loads a module (or adds a load of one already in the process); 0 with
// ERROR_MOD_NOT_FOUND when no file answers the name.
HMODULE LoadLibraryA(LPCSTR name);
// Drops one load; the last one detaches and unloads.
BOOL FreeLibrary(HMODULE module);
// An export of the module; NULL with ERROR_PROC_NOT_FOUND when it has none of
// that name. A name below 0x10000 is an ordinal, which no module here exports.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The handle of a module loaded in the calling process (built-ins always);
// NULL gives the process's own image.
HMODULE GetModuleHandleA(LPCSTR name);
// The module's Windows path ("C:\WINDOWS\system32\<name>.dll"; the image path
// for NULL). A short buffer gets a truncated, terminated copy, the return is
// `size` and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// "C:\WINDOWS\system32"; returns its length, or the size needed (terminator
// included) when the buffer is too short.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
// Stops thread attach/detach calls to the module's DllMain.
BOOL DisableThreadLibraryCalls(HMODULE module);
}

namespace platform {

// Adds a directory searched for deliverables before the program's own directory.
void AddModuleDirectory(const std::string& path);
// Forgets the directories added (tests).
void ClearModuleDirectories();

// The real file a deliverable module was found as (empty for built-ins and bad handles).
std::string ModuleRealPath(HMODULE module);
// The file the module's code was actually loaded from: the real file or the
// calling process's private copy of it.
std::string ModuleLoadedPath(HMODULE module);
// The loaded module's lower-case name without extension ("hlxqgl"), or empty.
std::string ModuleName(HMODULE module);
// The real path a module name resolves to through the search order, or empty.
std::string FindModuleFile(const std::string& name);
// The module name key a Windows name maps to: last path component, lower-case,
// without a .dll/.drv/.exe/.sys/.so extension.
std::string ModuleKey(const std::string& name);

// The Windows paths of the modules a simulated process holds, in load order.
std::vector<std::string> ProcessModulePaths(uint32_t pid);

// Built-in modules: stand-ins inside the platform library with a table of
// exports. Registering a name again replaces its exports.
struct BuiltinExport {
    const char* name;
    void* proc;
};
void RegisterBuiltinModule(const std::string& name, const std::string& fileName,
                           const std::vector<BuiltinExport>& exports);
// A hidden export is not found by GetProcAddress (a system without that entry).
void SetBuiltinExportHidden(const std::string& module, const std::string& exportName, bool hidden);

}  // namespace platform
