/*
 * Implements the WGL and pixel-format calls on top of an OpenGL driver loaded on demand. The first
 * call that needs a driver asks the display driver for a name, looks up the DLL in the registry,
 * loads it and binds its Drv* entry points; the result is kept per process ID. Contexts get
 * handles of the library's own, mapped to the driver's. wglMakeCurrent translates the handle and
 * installs the dispatch table the driver returns, through which the thread's gl* calls then go.
 * The current context and DC are per thread, while drivers and context maps are shared between
 * threads.
 */
#include "platform/opengl32/opengl32.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/core/current.h"
#include "platform/core/debuglog.h"
#include "platform/core/lasterror.h"
#include "platform/core/win32.h"
#include "platform/kernel/module.h"
#include "platform/machine/machine.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"
#include "platform/opengl32/pixel_format_choice.h"
#include "platform/user/escape.h"
#include "platform/user/gdi.h"
#include "platform/user/window.h"

namespace platform {
namespace {

constexpr int kEscapeDriverName = 0x1101;
constexpr int kDriverNameReplyBytes = 532;
constexpr const char* kDriversKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers\\";

// Programs hold only the map key (an HGLRC); the driver's own handle stays in here and is what
// every Drv* call receives.
struct LibraryContext {
    DHGLRC driverHandle;
};

struct OpenGlProcess {
    OpenGlDriver driver;
    std::map<HGLRC, LibraryContext> contexts;
    std::map<HDC, int> dcFormats;  // formats of window-less DCs
    // Counting starts at 1 because 0 means "no context" to callers and in t_currentContext.
    HGLRC nextHandle = 1;
    std::set<std::string> explained;  // reasons already told on standard error
};

// Recursive because the holders nest: DriverFor calls OpenGlLoadDriver, which calls Explain, and
// each of them takes the lock again.
std::recursive_mutex& Lock() {
    static std::recursive_mutex m;
    return m;
}

std::map<uint32_t, OpenGlProcess>& Processes() {
    static std::map<uint32_t, OpenGlProcess> p;
    return p;
}

// Creates an empty record the first time a process ID is seen. Map nodes do not move, so
// references into a record survive insertions for other processes and last until
// OpenGlUnloadDriver erases it.
OpenGlProcess& Current() { return Processes()[CurrentPid()]; }

thread_local HGLRC t_currentContext = 0;
thread_local HDC t_currentDC = 0;

// Handed to the driver's setContext as a callback; it changes the table of whichever thread calls
// it.
void TakeTable(const DispatchTable* table) { SetGlThreadDispatch(table); }

template <typename T>
bool Bind(HMODULE module, const char* name, T* out) {
    *out = reinterpret_cast<T>(GetProcAddress(module, name));
    return *out != nullptr;
}

// The first Drv* entry point the driver lacks, or null when it has them all.
const char* BindAll(OpenGlDriver& d) {
    const char* missing = nullptr;
    auto bind = [&](const char* name, auto* out) {
        // After the first failure the remaining names are skipped, so the name reported is the
        // first one missing in this order. The structure is then only partly filled, and
        // OpenGlLoadDriver discards it.
        if (!missing && !Bind(d.module, name, out)) missing = name;
    };
    bind("DrvValidateVersion", &d.validateVersion);
    bind("DrvGetProcAddress", &d.getProcAddress);
    bind("DrvCreateContext", &d.createContext);
    bind("DrvCreateLayerContext", &d.createLayerContext);
    bind("DrvDeleteContext", &d.deleteContext);
    bind("DrvSetContext", &d.setContext);
    bind("DrvReleaseContext", &d.releaseContext);
    bind("DrvShareLists", &d.shareLists);
    bind("DrvCopyContext", &d.copyContext);
    bind("DrvDescribePixelFormat", &d.describePixelFormat);
    bind("DrvSetPixelFormat", &d.setPixelFormat);
    bind("DrvSwapBuffers", &d.swapBuffers);
    bind("DrvDescribeLayerPlane", &d.describeLayerPlane);
    bind("DrvSetLayerPaletteEntries", &d.setLayerPaletteEntries);
    bind("DrvGetLayerPaletteEntries", &d.getLayerPaletteEntries);
    bind("DrvRealizeLayerPalette", &d.realizeLayerPalette);
    bind("DrvSwapLayerBuffers", &d.swapLayerBuffers);
    return missing;
}

// A program that finds no usable OpenGL driver would otherwise only see its
// calls fail. The library tries the load again at every pixel-format and
// context call, so each reason is told once per process.
void Explain(const std::string& reason) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // insert reports false for a reason already in the set, which silences repeats. The set goes
    // with the process record, so an unload lets a reason be told again.
    if (!Current().explained.insert(reason).second) return;
    if (!platform::DebugLogEchoes()) std::fprintf(stderr, "opengl32: %s\n", reason.c_str());
    OutputDebugStringA(("opengl32: " + reason + "\n").c_str());
}

std::string DisplayOf(HDC dc) {
    const int index = DisplayIndexOfDC(dc);
    if (index < 0) return "a DC on no display";
    const auto& displays = Machine().displays;
    // An index beyond the configured displays is still named, counting from 1: index 2 without an
    // entry reads "display 3".
    return static_cast<size_t>(index) < displays.size() ? displays[index].deviceName
                                                        : "display " + std::to_string(index + 1);
}

struct LoadFailure {
    DWORD error;
    const char* words;
};
constexpr LoadFailure kLoadFailures[] = {
    {ERROR_MOD_NOT_FOUND, "no such module beside the program or in the module directories"},
    {ERROR_DLL_INIT_FAILED, "its DllMain refused the process"},
    {ERROR_BAD_EXE_FORMAT, "the file is not a loadable library"},
};

// Codes outside the table keep the general wording, so error 5 reads "it did not load (error 5)".
std::string LoadFailureText(DWORD error) {
    std::string text = "it did not load";
    for (const LoadFailure& f : kLoadFailures)
        if (f.error == error) text = f.words;
    return text + " (error " + std::to_string(error) + ")";
}

// The display driver's name for its OpenGL driver: {2, 1, wide name}.
bool QueryDriverName(HDC dc, std::string* name) {
    const DWORD zero = 0;
    uint8_t reply[kDriverNameReplyBytes] = {};
    if (ExtEscape(dc, kEscapeDriverName, sizeof zero, reinterpret_cast<LPCSTR>(&zero), sizeof reply,
                  reinterpret_cast<LPSTR>(reply)) <= 0)
        return false;
    name->clear();
    // The name starts after two 32-bit header words, at byte 8. The bound keeps both bytes of a
    // character inside the reply, so an unterminated name stops after (532 - 8) / 2 = 262
    // characters.
    for (size_t i = 8; i + 1 < sizeof reply; i += 2) {
        const uint16_t c = static_cast<uint16_t>(reply[i] | (reply[i + 1] << 8));
        if (!c) break;
        // Only ASCII survives the narrowing. Any other character becomes '?', so such a name is
        // looked up in the registry with the question mark in it.
        name->push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    // An empty name counts as a failure; otherwise the registry lookup would open the parent
    // OpenGLDrivers key itself.
    return !name->empty();
}

bool QueryDriverDll(const std::string& name, std::string* dll) {
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kDriversKey + name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char value[MAX_PATH] = {};
    // One byte is held back from the query, so the zero-filled buffer stays terminated even if the
    // stored string carries no terminator.
    DWORD bytes = sizeof value - 1;
    DWORD type = 0;
    LONG status = RegQueryValueExA(key, "Dll", nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes);
    RegCloseKey(key);
    // Only a plain, non-empty REG_SZ is accepted. On any failure the caller's string is left as it
    // was.
    if (status != ERROR_SUCCESS || type != REG_SZ || !value[0]) return false;
    *dll = value;
    return true;
}

// A driver already loaded is returned whatever the DC, so the first DC that leads to a successful
// load decides the driver for the whole process. The pointer stays good until OpenGlUnloadDriver.
const OpenGlDriver* DriverFor(HDC dc) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    const OpenGlDriver& d = Current().driver;
    if (d.module) return &d;
    return OpenGlLoadDriver(dc);
}

// Null for a handle the calling process does not own, 0 included. The pointer refers into the map
// and is good until that handle is erased.
LibraryContext* Find(HGLRC handle) {
    auto& contexts = Current().contexts;
    auto it = contexts.find(handle);
    return it == contexts.end() ? nullptr : &it->second;
}

// The leading :: picks the global C function, since this code sits inside namespace platform; the
// stringised name becomes the export's name.
#define HLX_EXPORT_ROW(fn) BuiltinExport{#fn, reinterpret_cast<void*>(&::fn)}

std::vector<BuiltinExport> OpenGl32Exports() {
    std::vector<BuiltinExport> rows = {
        HLX_EXPORT_ROW(wglCreateContext),     HLX_EXPORT_ROW(wglCreateLayerContext),
        HLX_EXPORT_ROW(wglDeleteContext),     HLX_EXPORT_ROW(wglMakeCurrent),
        HLX_EXPORT_ROW(wglGetCurrentContext), HLX_EXPORT_ROW(wglGetCurrentDC),
        HLX_EXPORT_ROW(wglShareLists),        HLX_EXPORT_ROW(wglCopyContext),
        HLX_EXPORT_ROW(wglGetProcAddress),    HLX_EXPORT_ROW(wglSwapBuffers),
        HLX_EXPORT_ROW(wglSwapLayerBuffers),
    };
#define HLX_GL11_ROW(k, ret, name, params, args) rows.push_back(HLX_EXPORT_ROW(gl##name));
    HLX_GL11_FUNCTIONS(HLX_GL11_ROW)
#undef HLX_GL11_ROW
    return rows;
}

#undef HLX_EXPORT_ROW

void RegisterOpenGl32(const MachineConfig&) { RegisterBuiltinModule("opengl32", "opengl32.dll", OpenGl32Exports()); }

// The hook registers the module again on each later MachineInit, and the direct call covers the
// time before the first one. Running this during static initialisation works because the machine
// state is built on first use.
[[maybe_unused]] const bool kRegistered = [] {
    AddMachineInitHook(RegisterOpenGl32);
    RegisterOpenGl32(Machine());
    return true;
}();

}  // namespace

// Everything is assembled in a local copy and stored only after the last check passes. A failure
// therefore leaves the process without a driver, and the next call starts the whole search again.
const OpenGlDriver* OpenGlLoadDriver(HDC dc) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    OpenGlDriver& d = Current().driver;
    if (d.module) return &d;
    std::string name, dll;
    if (!QueryDriverName(dc, &name)) {
        const int display = DisplayIndexOfDC(dc);
        // Tells two causes apart for the message: no escape service on that display means no
        // display driver is running, while otherwise the driver is there but gave no usable name.
        Explain(display >= 0 && !GetEscapeService(static_cast<uint32_t>(display))
                    ? "no OpenGL driver: no display driver is up on " + DisplayOf(dc)
                    : "no OpenGL driver: the display driver of " + DisplayOf(dc) + " names none");
        return nullptr;
    }
    if (!QueryDriverDll(name, &dll)) {
        Explain("no OpenGL driver registered as \"" + name + "\" (no Dll value under HKEY_LOCAL_MACHINE\\" +
                kDriversKey + name + ")");
        return nullptr;
    }
    OpenGlDriver loaded;
    loaded.name = name;
    loaded.module = LoadLibraryA(dll.c_str());
    if (!loaded.module) {
        Explain("the OpenGL driver \"" + dll + "\" registered as \"" + name + "\" did not load: " +
                LoadFailureText(GetLastError()));
        return nullptr;
    }
    if (const char* missing = BindAll(loaded)) {
        Explain("the OpenGL driver \"" + dll + "\" has no " + missing);
        // From here on a failure must give back the reference LoadLibraryA took, because the local
        // copy holding the module is about to vanish.
        FreeLibrary(loaded.module);
        return nullptr;
    }
    if (!loaded.validateVersion(1)) {
        Explain("the OpenGL driver \"" + dll + "\" refused interface version 1");
        FreeLibrary(loaded.module);
        return nullptr;
    }
    d = loaded;
    return &d;
}

// Never triggers a load, unlike DriverFor. Calls that work on existing contexts use it, since a
// context can only have come from a loaded driver.
const OpenGlDriver* OpenGlCurrentDriver() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    const OpenGlDriver& d = Current().driver;
    return d.module ? &d : nullptr;
}

void OpenGlUnloadDriver() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    OpenGlProcess& p = Current();
    if (p.driver.module) FreeLibrary(p.driver.module);
    // Drops the whole record: driver, contexts, DC formats and told reasons. Handle numbering
    // restarts at 1, and the reference p is dead after this line.
    Processes().erase(CurrentPid());
    SetGlThreadDispatch(nullptr);
    t_currentContext = 0;
    t_currentDC = 0;
}

namespace {
std::atomic<SwapBuffersObserver> g_swapObserver{nullptr};
}  // namespace

// Null removes the observer.
void SetSwapBuffersObserver(SwapBuffersObserver observer) { g_swapObserver.store(observer); }

}  // namespace platform

using platform::Current;
using platform::g_swapObserver;
using platform::DriverFor;
using platform::Find;

extern "C" {

int GetPixelFormat(HDC dc) {
    // For a window the format is kept with the window, so each DC of that window gives the same
    // answer; the map serves only DCs without one. 0 means no format is set.
    if (HWND window = WindowFromDC(dc)) return platform::WindowPixelFormat(window);
    std::lock_guard<std::recursive_mutex> g(platform::Lock());
    auto& formats = Current().dcFormats;
    auto it = formats.find(dc);
    return it == formats.end() ? 0 : it->second;
}

int DescribePixelFormat(HDC dc, int index, UINT bytes, PixelFormatDescriptor* descriptor) {
    const platform::OpenGlDriver* d = DriverFor(dc);
    if (!d) return 0;
    const int count = d->describePixelFormat(dc, index, bytes, descriptor);
    // A zero may just mean a bad index, so format 1 is probed without a descriptor. With 24
    // formats, asking for index 99 fails but the probe answers 24, and nothing is explained.
    if (count == 0 && d->describePixelFormat(dc, 1, 0, nullptr) == 0)
        platform::Explain("the OpenGL driver \"" + platform::ModuleName(d->module) + "\" offers no pixel format on " +
                          platform::DisplayOf(dc));
    return count;
}

int ChoosePixelFormat(HDC dc, const PixelFormatDescriptor* request) {
    if (!request) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Asking for format 1 without a descriptor yields the number of formats and loads the driver
    // if necessary. Without a driver it is 0, the vector stays empty and the loop does not run.
    const int count = DescribePixelFormat(dc, 1, 0, nullptr);
    std::vector<PixelFormatDescriptor> formats(static_cast<size_t>(count));
    // Format numbers start at 1 and vector slots at 0, so format i lands in slot i - 1.
    for (int i = 1; i <= count; ++i) DescribePixelFormat(dc, i, sizeof formats[0], &formats[i - 1]);
    const int best = platform::ClosestPixelFormat(formats.data(), count, *request);
    if (best) return best;
    // Without a driver or a format the reason has been said already.
    if (count > 0) {
        const platform::OpenGlDriver* d = platform::OpenGlCurrentDriver();
        platform::Explain("none of the " + std::to_string(count) + " pixel formats of the OpenGL driver \"" +
                          (d ? platform::ModuleName(d->module) : std::string("?")) +
                          "\" has the pixel type and the drawing flags asked for");
    }
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return 0;
}

BOOL SetPixelFormat(HDC dc, int index, const PixelFormatDescriptor* descriptor) {
    (void)descriptor;
    // A format can be set only once per window or DC; a second attempt fails even with the same
    // index.
    if (GetPixelFormat(dc) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const platform::OpenGlDriver* d = DriverFor(dc);
    // The driver is asked before anything is recorded, so after a refusal the format still reads 0
    // and another index can be tried.
    if (!d || !d->setPixelFormat(dc, index)) return FALSE;
    if (HWND window = WindowFromDC(dc)) return platform::SetWindowPixelFormat(window, index) ? TRUE : FALSE;
    std::lock_guard<std::recursive_mutex> g(platform::Lock());
    Current().dcFormats[dc] = index;
    return TRUE;
}

BOOL SwapBuffers(HDC dc) { return wglSwapBuffers(dc); }

HGLRC wglCreateLayerContext(HDC dc, int layer) {
    const platform::OpenGlDriver* d = DriverFor(dc);
    if (!d) return 0;
    const DHGLRC handle = d->createLayerContext(dc, layer);
    if (!handle) return 0;
    std::lock_guard<std::recursive_mutex> g(platform::Lock());
    platform::OpenGlProcess& p = Current();
    // Handles count upwards and are not reused after a delete, so a stale handle is not mistaken
    // for a newer context while the process record lasts.
    const HGLRC library = p.nextHandle++;
    p.contexts[library] = platform::LibraryContext{handle};
    return library;
}

HGLRC wglCreateContext(HDC dc) { return wglCreateLayerContext(dc, 0); }

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
    const platform::OpenGlDriver* d = platform::OpenGlCurrentDriver();
    // Without a driver there can be no context to select, but asking for none is already fulfilled
    // and succeeds.
    if (!d) return context ? FALSE : TRUE;
    // The old context is released before the new handle is examined, so an unknown new handle
    // leaves the thread with nothing current.
    if (platform::t_currentContext) {
        platform::LibraryContext* old = Find(platform::t_currentContext);
        // If the driver refuses the release, the old context, DC and table all stay in force. A
        // handle no longer in the map has nothing left to release and is simply forgotten.
        if (old && !d->releaseContext(old->driverHandle)) return FALSE;
        platform::t_currentContext = 0;
        platform::t_currentDC = 0;
        // Without a table the gl* exports answer 0, so calls made between contexts do not reach
        // the released one.
        platform::SetGlThreadDispatch(nullptr);
    }
    if (!context) return TRUE;
    platform::LibraryContext* c = Find(context);
    if (!c) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The driver may already set the thread's table through the callback during this call; the
    // table it returns is installed afterwards and has the last word. Null means it refused, and
    // nothing is recorded as current.
    const DispatchTable* table = d->setContext(dc, c->driverHandle, &platform::TakeTable);
    if (!table) return FALSE;
    platform::SetGlThreadDispatch(table);
    platform::t_currentContext = context;
    platform::t_currentDC = dc;
    return TRUE;
}

BOOL wglDeleteContext(HGLRC context) {
    const platform::OpenGlDriver* d = platform::OpenGlCurrentDriver();
    platform::LibraryContext* c = d ? Find(context) : nullptr;
    if (!c) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Must come before the driver's delete and the erase, because wglMakeCurrent looks the handle
    // up in the map to release it. It erases nothing, so c stays valid.
    if (context == platform::t_currentContext) wglMakeCurrent(0, 0);
    const BOOL ok = d->deleteContext(c->driverHandle);
    std::lock_guard<std::recursive_mutex> g(platform::Lock());
    // The entry goes even when the driver reports failure, so the handle is unusable afterwards
    // either way.
    Current().contexts.erase(context);
    return ok;
}

HGLRC wglGetCurrentContext() { return platform::t_currentContext; }
HDC wglGetCurrentDC() { return platform::t_currentDC; }

// Both handles must belong to this process, and each is translated to the driver's before the
// call. The same pattern serves wglCopyContext, which passes its mask through unread.
BOOL wglShareLists(HGLRC first, HGLRC second) {
    const platform::OpenGlDriver* d = platform::OpenGlCurrentDriver();
    platform::LibraryContext* a = d ? Find(first) : nullptr;
    platform::LibraryContext* b = d ? Find(second) : nullptr;
    if (!a || !b) return FALSE;
    return d->shareLists(a->driverHandle, b->driverHandle);
}

BOOL wglCopyContext(HGLRC source, HGLRC destination, UINT mask) {
    const platform::OpenGlDriver* d = platform::OpenGlCurrentDriver();
    platform::LibraryContext* a = d ? Find(source) : nullptr;
    platform::LibraryContext* b = d ? Find(destination) : nullptr;
    if (!a || !b) return FALSE;
    return d->copyContext(a->driverHandle, b->driverHandle, mask);
}

// The driver decides, with or without a current context, and sets the
// thread's error value itself; its answer passes through unchanged.
PROC wglGetProcAddress(LPCSTR name) {
    const platform::OpenGlDriver* d = platform::OpenGlCurrentDriver();
    if (!d || !name) return nullptr;
    return reinterpret_cast<PROC>(d->getProcAddress(name));
}

// Not inlined, and glFinish is the first call: the driver recognises a
// finish for a swap by the caller address lying within this function.
__attribute__((noinline)) BOOL wglSwapBuffers(HDC dc) {
    hlxSystemGlFinish();
    const platform::OpenGlDriver* d = platform::OpenGlCurrentDriver();
    const BOOL swapped = d ? d->swapBuffers(dc) : FALSE;
    // The observer runs after the swap and hears of failed ones too, with FALSE. The pointer is
    // loaded once, so clearing it from another thread cannot turn it null between the test and the
    // call.
    if (const platform::SwapBuffersObserver observer = g_swapObserver.load()) observer(dc, swapped);
    return swapped;
}

// Finishes first, as wglSwapBuffers does, but does not notify the swap observer.
__attribute__((noinline)) BOOL wglSwapLayerBuffers(HDC dc, UINT planes) {
    hlxSystemGlFinish();
    const platform::OpenGlDriver* d = platform::OpenGlCurrentDriver();
    return d ? d->swapLayerBuffers(dc, planes) : FALSE;
}

}  // extern "C"
