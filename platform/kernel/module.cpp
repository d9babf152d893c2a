/*
 * Gives each simulated process its own set of loaded DLLs, backed by shared objects opened with
 * dlopen, next to built-in modules that are tables of function pointers. LoadLibraryA reduces a
 * name to a key, tries the built-ins, then the modules the process already holds, then the search
 * directories, and runs DllMain on a fresh load. FreeLibrary and process exit both go through
 * unload. Thread hooks pass thread starts and ends on to DllMain. The state sits in one Loader
 * under a recursive lock, because DllMain may call back into these functions.
 */
#include "platform/kernel/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/core/current.h"
#include "platform/core/debuglog.h"
#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/process.h"

namespace platform {
namespace {

constexpr char kSystemDirectory[] = "C:\\WINDOWS\\system32";

// Deliverable is a shared object loaded from disk, Builtin a registered export table, Image the
// process's own program.
enum class ModuleKind : uint8_t { Deliverable, Builtin, Image };

// Registering a name again replaces the file name and exports but keeps the hidden set and the
// handle.
struct Builtin {
    std::string fileName;
    std::vector<BuiltinExport> exports;
    std::set<std::string> hidden;
    HMODULE handle = 0;  // global, made on first use
};

// The dl, path, count and DllMain fields are filled in for a Deliverable alone; the other kinds
// keep the defaults.
struct LoadedModule : KObject {
    LoadedModule(ModuleKind k, std::string moduleKey, uint32_t owner)
        : KObject(ObjectType::Module), kind(k), key(std::move(moduleKey)), pid(owner) {}
    ModuleKind kind;
    std::string key;
    // 0 for a built-in, which belongs to no single process.
    uint32_t pid;
    HMODULE handle = 0;
    int loadCount = 0;
    void* dl = nullptr;
    std::string realPath;    // the file found through the search order
    std::string loadedPath;  // the file dlopen'ed: realPath or a private copy
    bool privateCopy = false;
    DllMainProc dllMain = nullptr;
    bool threadCalls = true;
};
using ModuleRef = std::shared_ptr<LoadedModule>;

struct Loader {
    // The loader lock: held across DllMain, which may load or free modules itself.
    std::recursive_mutex lock;
    // Searched in the order added, ahead of the program's own directory.
    std::vector<std::string> dirs;
    std::map<std::string, Builtin> builtins;
    std::map<uint32_t, std::vector<ModuleRef>> loaded;  // per process, in load order
    std::map<uint32_t, HMODULE> images;
    std::map<uint32_t, std::set<uint32_t>> startedThreads;  // threads CreateThread started
    // Built-in modules are one for all processes; this remembers which
    // processes asked for which, in order, for the process's module list.
    std::map<uint32_t, std::vector<std::string>> builtinsUsed;

    Loader();
};

// Declared here because the Loader constructor registers them as hooks.
void processDetachAll(uint32_t pid);
void threadStart(uint32_t pid, uint32_t tid);
void threadEnd(uint32_t pid, uint32_t tid);

Loader& loader() {
    static Loader* l = new Loader();  // never destroyed: modules outlive static teardown
    return *l;
}

Loader::Loader() {
    AddProcessExitHook(ExitOrder::Modules, processDetachAll);
    AddThreadStartHook(threadStart);
    AddThreadExitHook(threadEnd);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Without a terminator from readlink, the length it returns sets the string's end. "/opt/app/run"
// gives "/opt/app"; a failure gives an empty string.
std::string programDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    return exe.substr(0, exe.find_last_of('/'));
}

// A symbol of the library itself: dlsym on a handle also searches the
// library's dependencies (the platform, libc), which a DLL's exports never do.
void* ownSymbol(void* dl, const char* name) {
    void* p = dlsym(dl, name);
    if (!p) return nullptr;
    link_map* self = nullptr;
    link_map* owner = nullptr;
    Dl_info info;
    // Compares the link map of the library with that of the object the address lies in; they
    // differ when the symbol came from a dependency.
    if (dlinfo(dl, RTLD_DI_LINKMAP, &self) != 0 ||
        !dladdr1(p, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != self)
        return nullptr;
    return p;
}

// The real process id keeps runs apart, the simulated one keeps processes within a run apart: with
// real id 1234, simulated id 7 and key "foo", the path is /tmp/hlx-modules-1234/7/foo.so unless
// TMPDIR names another root.
std::string privateCopyPath(uint32_t pid, const std::string& key) {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = (tmp && *tmp) ? tmp : "/tmp";
    return root + "/hlx-modules-" + std::to_string(getpid()) + "/" + std::to_string(pid) + "/" + key + ".so";
}

// A folder that still holds something cannot be removed this way; the error goes into ec and is
// dropped, so folders in use by other modules stay.
void removePrivateCopy(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p(path);
    std::filesystem::remove(p, ec);
    std::filesystem::remove(p.parent_path(), ec);                // the process's folder, when empty
    std::filesystem::remove(p.parent_path().parent_path(), ec);  // the run's folder, when empty
}

// Loads the file for `mod`. The first process to hold a file loads it in place;
// while any copy of it is loaded in this real process, another simulated process
// gets a private copy, so that each has its own globals.
bool openLibrary(LoadedModule& mod) {
    std::string path = mod.realPath;
    // RTLD_NOLOAD yields a handle only if the file is already loaded, and that handle counts as a
    // reference, so it is given back at once.
    if (void* already = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(already);
        // dlopen on the same file would return the loaded instance with its globals; a copy is a
        // different file and gets its own.
        path = privateCopyPath(mod.pid, mod.key);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        std::filesystem::copy_file(mod.realPath, path, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            removePrivateCopy(path);
            OutputDebugStringA(("module: cannot copy " + mod.realPath + ": " + ec.message() + "\n").c_str());
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        mod.privateCopy = true;
    }
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and RTLD_LOCAL
    // keeps this library's symbols from resolving those of later ones.
    mod.dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mod.dl) {
        const char* why = dlerror();
        OutputDebugStringA(("module: cannot load " + path + ": " + (why ? why : "?") + "\n").c_str());
        if (mod.privateCopy) removePrivateCopy(path);
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return false;
    }
    mod.loadedPath = path;
    // Stays null when the library has no DllMain of its own; one in a dependency is not taken for
    // it.
    mod.dllMain = reinterpret_cast<DllMainProc>(ownSymbol(mod.dl, "DllMain"));
    return true;
}

void closeLibrary(LoadedModule& mod) {
    if (mod.dl) dlclose(mod.dl);
    mod.dl = nullptr;
    if (mod.privateCopy) removePrivateCopy(mod.loadedPath);
}

// The caller holds the loader lock. Matching by key means two paths with the same base name count
// as one module.
ModuleRef findLoaded(Loader& l, uint32_t pid, const std::string& key) {
    auto it = l.loaded.find(pid);
    if (it == l.loaded.end()) return nullptr;
    for (auto& m : it->second)
        if (m->key == key) return m;
    return nullptr;
}

// Detaches and unloads a module whatever its load count; `reserved` is NULL
// for FreeLibrary and non-NULL at process end, as DllMain expects.
void unload(Loader& l, const ModuleRef& mod, void* reserved) {
    // Looks the list up afresh on each call, because DllMain can change the list, or remove it, in
    // between.
    auto listed = [&] {
        auto p = l.loaded.find(mod->pid);
        return p != l.loaded.end() && std::find(p->second.begin(), p->second.end(), mod) != p->second.end();
    };
    if (!listed()) return;  // already gone (a DllMain freed it)
    // Runs while the module is still listed and its handle valid, so DllMain can use both.
    if (mod->dllMain) mod->dllMain(mod->handle, DLL_PROCESS_DETACH, reserved);
    // The detach may itself have freed modules, this one included.
    if (!listed()) return;
    auto& list = l.loaded[mod->pid];
    list.erase(std::find(list.begin(), list.end(), mod));
    if (list.empty()) l.loaded.erase(mod->pid);
    HandleClose(mod->handle);
    closeLibrary(*mod);
}

// The handle has global scope and FreeLibrary does not close it, so all processes see the same
// value.
HMODULE builtinHandle(const std::string& key, Builtin& b) {
    if (!b.handle) b.handle = HandleCreate(std::make_shared<LoadedModule>(ModuleKind::Builtin, key, 0),
                                           HandleScope::Global);
    return b.handle;
}

HMODULE imageHandle(Loader& l, uint32_t pid) {
    HMODULE& h = l.images[pid];
    // Makes a new handle when there is none yet or the recorded one no longer resolves to a
    // module.
    if (!h || !HandleLookup(h, ObjectType::Module)) {
        auto mod = std::make_shared<LoadedModule>(ModuleKind::Image, "", pid);
        h = HandleCreate(mod, HandleScope::Process, pid);
        mod->handle = h;
    }
    return h;
}

void processDetachAll(uint32_t pid) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.builtinsUsed.erase(pid);
    static int processEnding;  // any non-NULL value tells DllMain the process is ending
    // Finds the list again on every pass, since a detach may load or free modules. Modules loaded
    // meanwhile are detached too, as the loop ends only once nothing is left.
    for (;;) {
        auto it = l.loaded.find(pid);
        if (it == l.loaded.end() || it->second.empty()) break;
        // A copy, not a reference into the list: unload erases that element and still needs the
        // module afterwards.
        ModuleRef last = it->second.back();  // reverse load order
        unload(l, last, &processEnding);
    }
    l.images.erase(pid);
    l.startedThreads.erase(pid);
}

void threadStart(uint32_t pid, uint32_t tid) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Recorded even when the process has no modules yet, because threadEnd sends a detach just for
    // threads found here.
    l.startedThreads[pid].insert(tid);
    auto it = l.loaded.find(pid);
    if (it == l.loaded.end()) return;
    std::vector<ModuleRef> mods = it->second;  // DllMain may load more
    for (auto& m : mods)
        if (m->dllMain && m->threadCalls) m->dllMain(m->handle, DLL_THREAD_ATTACH, nullptr);
}

void threadEnd(uint32_t pid, uint32_t tid) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto started = l.startedThreads.find(pid);
    // Stops for a thread that was never recorded, and for one whose process has ended, since
    // processDetachAll drops the whole set.
    if (started == l.startedThreads.end() || !started->second.erase(tid)) return;
    auto it = l.loaded.find(pid);
    if (it == l.loaded.end()) return;
    std::vector<ModuleRef> mods = it->second;
    // Backwards, so modules hear of the thread's end in the reverse of load order.
    for (auto m = mods.rbegin(); m != mods.rend(); ++m)
        if ((*m)->dllMain && (*m)->threadCalls) (*m)->dllMain((*m)->handle, DLL_THREAD_DETACH, nullptr);
}

// A loaded shared object is reported under the system directory wherever it really lies: key "foo"
// gives C:\WINDOWS\system32\foo.dll.
std::string windowsFileName(const LoadedModule& mod) {
    switch (mod.kind) {
    case ModuleKind::Image: return ProcessImagePath(mod.pid);
    case ModuleKind::Builtin: {
        auto it = loader().builtins.find(mod.key);
        std::string file = it != loader().builtins.end() ? it->second.fileName : mod.key + ".dll";
        return std::string(kSystemDirectory) + "\\" + file;
    }
    case ModuleKind::Deliverable: break;
    }
    return std::string(kSystemDirectory) + "\\" + mod.key + ".dll";
}

ModuleRef moduleOf(HMODULE h) { return HandleGet<LoadedModule>(h, ObjectType::Module); }

}  // namespace

// Gives the lower-case base name without a known extension, the form under which modules are
// stored and compared. "C:\X\Foo.DLL" and "foo" both give "foo". One extension at most is removed:
// "a.dll.so" becomes "a.dll".
std::string ModuleKey(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    std::string key = lower(slash == std::string::npos ? name : name.substr(slash + 1));
    while (!key.empty() && key.back() == '.') key.pop_back();  // "name." means "no extension"
    static constexpr const char* kExtensions[] = {".dll", ".drv", ".exe", ".sys", ".so"};
    for (const char* ext : kExtensions) {
        size_t n = std::strlen(ext);
        // Strictly longer, so a name that is nothing but an extension does not become empty.
        if (key.size() > n && key.compare(key.size() - n, n, ext) == 0) {
            key.resize(key.size() - n);
            break;
        }
    }
    return key;
}

void AddModuleDirectory(const std::string& path) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.dirs.push_back(path);
}

void ClearModuleDirectories() {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.dirs.clear();
}

std::string FindModuleFile(const std::string& name) {
    std::string key = ModuleKey(name);
    if (key.empty()) return {};
    std::vector<std::string> dirs;
    {
        Loader& l = loader();
        std::lock_guard<std::recursive_mutex> g(l.lock);
        // Copied, so this function's own hold on the lock does not last through the file checks.
        dirs = l.dirs;
    }
    dirs.push_back(programDirectory());
    for (const auto& dir : dirs) {
        std::string candidate = dir + "/" + key + ".so";
        char resolved[PATH_MAX];
        // Files are looked for under the lower-case key. realpath resolves links, so one library
        // reached by two routes has one path.
        if (access(candidate.c_str(), R_OK) == 0 && realpath(candidate.c_str(), resolved)) return resolved;
    }
    return {};
}

// Empty for built-ins and the program image, which have no file recorded here.
std::string ModuleRealPath(HMODULE module) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto mod = moduleOf(module);
    return mod ? mod->realPath : std::string();
}

// Differs from ModuleRealPath when the process runs on a private copy.
std::string ModuleLoadedPath(HMODULE module) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto mod = moduleOf(module);
    return mod ? mod->loadedPath : std::string();
}

std::string ModuleName(HMODULE module) {
    auto mod = moduleOf(module);
    return mod ? mod->key : std::string();
}

// Lists the loaded libraries in load order, then the built-ins in the order the process first
// asked for them. The program image is not included.
std::vector<std::string> ProcessModulePaths(uint32_t pid) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    std::vector<std::string> paths;
    auto it = l.loaded.find(pid);
    if (it != l.loaded.end())
        for (const ModuleRef& mod : it->second) paths.push_back(windowsFileName(*mod));
    auto used = l.builtinsUsed.find(pid);
    if (used == l.builtinsUsed.end()) return paths;
    for (const std::string& key : used->second) {
        auto b = l.builtins.find(key);
        if (b != l.builtins.end()) paths.push_back(std::string(kSystemDirectory) + "\\" + b->second.fileName);
    }
    return paths;
}

void RegisterBuiltinModule(const std::string& name, const std::string& fileName,
                           const std::vector<BuiltinExport>& exports) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    Builtin& b = l.builtins[ModuleKey(name)];
    b.fileName = fileName.empty() ? ModuleKey(name) + ".dll" : fileName;
    b.exports = exports;
}

void SetBuiltinExportHidden(const std::string& module, const std::string& exportName, bool hidden) {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Creates the entry if needed, so an export can be hidden before its module is registered.
    Builtin& b = l.builtins[ModuleKey(module)];
    if (hidden)
        b.hidden.insert(exportName);
    else
        b.hidden.erase(exportName);
}

}  // namespace platform

using platform::LoadedModule;
using platform::ModuleKind;
using platform::ModuleRef;

extern "C" HMODULE LoadLibraryA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = platform::ModuleKey(name);
    platform::Loader& l = platform::loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto b = l.builtins.find(key);
    uint32_t pid = platform::CurrentPid();
    // Built-ins come first, so one hides a file with the same key on the search path.
    if (b != l.builtins.end()) {
        std::vector<std::string>& used = l.builtinsUsed[pid];
        if (std::find(used.begin(), used.end(), key) == used.end()) used.push_back(key);
        return platform::builtinHandle(key, b->second);
    }
    if (ModuleRef mod = platform::findLoaded(l, pid, key)) {
        ++mod->loadCount;
        return mod->handle;
    }
    auto mod = std::make_shared<LoadedModule>(ModuleKind::Deliverable, key, pid);
    // Searches by key, so a directory given in the name plays no part.
    mod->realPath = platform::FindModuleFile(key);
    if (mod->realPath.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!platform::openLibrary(*mod)) return 0;
    mod->handle = platform::HandleCreate(mod, platform::HandleScope::Process, pid);
    if (!mod->handle) {
        // Without a handle nothing could free the library later, so the load is undone here.
        platform::closeLibrary(*mod);
        return 0;
    }
    mod->loadCount = 1;
    // Listed before DllMain runs: DllMain may ask for its own handle.
    l.loaded[pid].push_back(mod);
    if (mod->dllMain && !mod->dllMain(mod->handle, DLL_PROCESS_ATTACH, nullptr)) {
        // A refused attach still gets its detach before the unload, as on Windows.
        platform::unload(l, mod, nullptr);
        // Set after the unload, since the detach may change the last error.
        SetLastError(ERROR_DLL_INIT_FAILED);
        return 0;
    }
    return mod->handle;
}

extern "C" BOOL FreeLibrary(HMODULE module) {
    platform::Loader& l = platform::loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    ModuleRef mod = platform::moduleOf(module);
    if (!mod) return FALSE;
    // Counting applies to loaded libraries; freeing a built-in or the program image succeeds and
    // changes nothing.
    if (mod->kind == ModuleKind::Deliverable && --mod->loadCount == 0) platform::unload(l, mod, nullptr);
    return TRUE;
}

// A module of 0 stands for the program image, which has no exports here, so the lookup ends in
// ERROR_PROC_NOT_FOUND. A hidden built-in export fails in the same way as a missing one.
extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    platform::Loader& l = platform::loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    ModuleRef mod = module ? platform::moduleOf(module) : platform::moduleOf(platform::imageHandle(l, platform::CurrentPid()));
    if (!mod) return nullptr;
    void* proc = nullptr;
    // Names below 0x10000 are ordinals; nothing here exports by ordinal.
    if (reinterpret_cast<uintptr_t>(name) >= 0x10000) {
        if (mod->kind == ModuleKind::Deliverable && mod->dl) {
            proc = platform::ownSymbol(mod->dl, name);
        } else if (mod->kind == ModuleKind::Builtin) {
            auto b = l.builtins.find(mod->key);
            if (b != l.builtins.end() && !b->second.hidden.count(name)) {
                for (const auto& e : b->second.exports)
                    if (std::strcmp(e.name, name) == 0) proc = e.proc;
            }
        }
    }
    if (!proc) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(proc);
}

// Raises no load count, and a built-in is found even if the process never loaded it. Such a lookup
// does not add it to the process's module list.
extern "C" HMODULE GetModuleHandleA(LPCSTR name) {
    platform::Loader& l = platform::loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    uint32_t pid = platform::CurrentPid();
    if (!name) return platform::imageHandle(l, pid);
    std::string key = platform::ModuleKey(name);
    auto b = l.builtins.find(key);
    if (b != l.builtins.end()) return platform::builtinHandle(key, b->second);
    if (ModuleRef mod = platform::findLoaded(l, pid, key)) return mod->handle;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}

extern "C" DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path;
    {
        platform::Loader& l = platform::loader();
        std::lock_guard<std::recursive_mutex> g(l.lock);
        if (!module) {
            path = platform::ProcessImagePath(platform::CurrentPid());
        } else {
            ModuleRef mod = platform::moduleOf(module);
            if (!mod) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return 0;
            }
            path = platform::windowsFileName(*mod);
        }
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Strictly less, to leave room for the terminator. A path of 27 characters fits in 28 and
    // returns 27; with size 27 it is cut to 26 characters and returns 27, so a result equal to the
    // size means it was cut.
    if (path.size() < size) {
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return static_cast<DWORD>(path.size());
    }
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

extern "C" UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    constexpr UINT kLength = sizeof(platform::kSystemDirectory) - 1;
    // The directory has 19 characters: a buffer of 19 gets nothing and the answer 20, one of 20 is
    // filled and returns 19.
    if (!buffer || size <= kLength) return kLength + 1;
    std::memcpy(buffer, platform::kSystemDirectory, kLength + 1);
    return kLength;
}

extern "C" BOOL DisableThreadLibraryCalls(HMODULE module) {
    platform::Loader& l = platform::loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    ModuleRef mod = platform::moduleOf(module);
    if (!mod) return FALSE;
    // threadStart and threadEnd then skip the module; process attach and detach still reach it.
    mod->threadCalls = false;
    return TRUE;
}
