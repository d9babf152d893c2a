// The module's export. The plug-in only works on this package's OpenGL
// driver; on any other renderer it points the host back at its own stock
// driver for good and hands this request to it.
#include "plugin/entry.h"

#include <GL/gl.h>

#include <cstring>
#include <new>

#include "platform/core/win32.h"
#include "platform/kernel/module_ex.h"
#include "platform/kernel/profile.h"
#include "platform/opengl32/opengl32.h"
#include "plugin/gfx_window.h"
#include "plugin/resources.h"

namespace {

// Both start set in every process: the probe has not run, and until it
// finds our renderer every request goes to the stock driver.
int32_t gProbePending = 1;
int32_t gHandOver = 1;

using GetGfxWindowProc = HostGraphicsWindow* (*)(HWND parent, HostWindowSetup* setup);

// The module path is read into this many characters, as the host's own
// tools do; a longer path is cut and then not used.
constexpr DWORD kModulePathChars = 256;

void ProbeRenderer(HWND parent) {
    const HDC dc = GetDC(parent);
    if (dc) {
        // Windows uses the descriptor only for metafiles: zeroed is enough.
        PixelFormatDescriptor pfd{};
        if (SetPixelFormat(dc, 1, &pfd)) {
            const HGLRC context = wglCreateContext(dc);
            if (context && wglMakeCurrent(dc, context)) {
                if (RendererIsOurs(reinterpret_cast<const char*>(glGetString(GL_RENDERER)))) gHandOver = 0;
                wglMakeCurrent(0, 0);
            }
            if (context) wglDeleteContext(context);
        }
        ReleaseDC(parent, dc);
    }
    gProbePending = 0;
}

HostGraphicsWindow* HandOver(HWND parent, HostWindowSetup* setup) {
    char ini[kModulePathChars + 16];
    // A path too long for the buffer names no file: the host's settings stay
    // as they are, and this request still goes to the stock driver.
    if (HostFilePath(kHostIniName, ini, sizeof ini)) {
        WritePrivateProfileStringA("WindowState", "GFXType", "OpenGL", ini);
        WritePrivateProfileStringA("WindowState", "GFXRenderer", " SZB6.hdi", ini);
        WritePrivateProfileStringA("WindowState", "GFXDevice", "GDI6.hdi", ini);
    }
    const HMODULE stock = LoadLibraryExA(kStockDriver, 0, 0);
    if (!stock) return nullptr;
    const auto entry = reinterpret_cast<GetGfxWindowProc>(GetProcAddress(stock, "GetGFXWindow"));
    return entry ? entry(parent, setup) : nullptr;
}

}  // namespace

bool RendererIsOurs(const char* renderer) { return renderer && std::strstr(renderer, "Helix"); }

int32_t BoardClassOf(const char* renderer) {
    if (!renderer) renderer = "";
    auto has = [&](const char* s) { return std::strstr(renderer, s) != nullptr; };
    if (has("4200") || has("T1")) return 1;
    if (has("T3") || has("T4")) return 2;
    if (has("T2")) return 2;
    return 0;
}

int32_t GetBoardClass() { return BoardClassOf(reinterpret_cast<const char*>(glGetString(GL_RENDERER))); }

bool HostFilePath(const char* fileName, char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    char path[kModulePathChars + 1] = {};
    const DWORD n = GetModuleFileNameA(0, path, kModulePathChars);
    // A full buffer means the path may have been cut.
    if (n == 0 || n >= kModulePathChars) return false;
    char* slash = std::strrchr(path, '\\');
    const size_t folder = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    const size_t name = std::strlen(fileName);
    if (folder + name + 1 > size) return false;
    std::memcpy(out, path, folder);
    std::memcpy(out + folder, fileName, name + 1);
    return true;
}

// Keeps the instance the dialogs and the logo are loaded from.
extern "C" __attribute__((visibility("default"))) BOOL DllMain(HMODULE module, DWORD, void*) {
    gModuleInstance = module;
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) HostGraphicsWindow* GetGFXWindow(HWND parent,
                                                                                   HostWindowSetup* setup) {
    if (gProbePending) ProbeRenderer(parent);
    if (gHandOver) return HandOver(parent, setup);
    GfxWindow* w = new (std::nothrow) GfxWindow(parent, setup);
    // A viewport whose window could not be made is no viewport.
    if (w && !w->window) {
        w->Destroy(1);
        return nullptr;
    }
    return w;
}
