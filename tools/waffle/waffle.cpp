// waffle 1.x on the simulated workstation. Programs built for waffle (the
// public OpenGL test suite's) get their displays, configs, windows and
// contexts from the workstation's Win32 and wgl functions, and their gl*
// functions from its OpenGL driver.
//
// The library answers to WAFFLE_PLATFORM_SURFACELESS_EGL (the platform such
// programs choose where there is no window system) and to
// WAFFLE_PLATFORM_WGL; its windows are Win32 windows on the workstation's
// desktop either way.
#include <dlfcn.h>
#include <waffle.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "include/gl_dispatch.h"
#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"
#include "platform/sdk/app_boot.h"
#include "tools/waffle/config_choice.h"

#define WAFFLE_API extern "C" __attribute__((visibility("default")))

// A program may destroy a display or a config before what it made from
// them: each object lives while the program's handle or anything made from
// it holds it, and goes with the last of them.
struct waffle_display {
    HWND probeWindow = 0;  // keeps the driver loaded; holds no context
    int glMajor = 1, glMinor = 0;
    int holders = 1;  // the program's handle and each config chosen on it
};

struct waffle_config {
    waffle_display* display = nullptr;
    int format = 0;
    HWND window = 0;  // hidden, 1x1: the DC contexts are created on and current on without a window
    HDC dc = 0;
    int holders = 1;  // the program's handle and each context and window made from it
};

struct waffle_context {
    waffle_config* config = nullptr;
    HGLRC context = 0;
};

struct waffle_window {
    waffle_config* config = nullptr;
    HWND window = 0;
    HDC dc = 0;
};

namespace {

constexpr char kWindowClass[] = "WaffleWindow";

// ---- errors: one record per thread, as waffle keeps them ----

// Plain storage without a destructor: the test suite's programs call waffle
// from their exit handlers, after the thread's C++ objects are destroyed.
constexpr size_t kMessageBytes = 512;
struct ErrorState {
    waffle_error_info info;
    char message[kMessageBytes];
};
thread_local ErrorState t_error = {{WAFFLE_NO_ERROR, nullptr, 0}, {}};

void SetError(waffle_error code, const std::string& message) {
    const size_t n = std::min(message.size(), kMessageBytes - 1);
    std::memcpy(t_error.message, message.data(), n);
    t_error.message[n] = '\0';
    t_error.info.code = code;
    t_error.info.message = t_error.message;
    t_error.info.message_length = n;
}

void ClearError() { SetError(WAFFLE_NO_ERROR, ""); }

// ---- process state ----

struct Process {
    std::mutex lock;
    bool initialised = false;
    int32_t platform = 0;
    void* systemLibrary = nullptr;  // the platform library: its gl* exports
    bool classRegistered = false;
};
Process g_process;

thread_local waffle_display* t_currentDisplay = nullptr;
thread_local waffle_window* t_currentWindow = nullptr;
thread_local waffle_context* t_currentContext = nullptr;

// Every entry but waffle_init and the error and string functions needs it.
bool Initialised() {
    ClearError();
    if (g_process.initialised) return true;
    SetError(WAFFLE_ERROR_NOT_INITIALIZED, "waffle_init has not been called");
    return false;
}

template <typename T>
bool Given(T* object, const char* what) {
    if (object) return true;
    SetError(WAFFLE_ERROR_BAD_PARAMETER, std::string(what) + " is null");
    return false;
}

// The names of the system library's OpenGL 1.1 exports.
#define HLX_WAFFLE_GL11_NAME(k, ret, name, params, args) "gl" #name,
constexpr const char* kGl11Names[] = {HLX_GL11_FUNCTIONS(HLX_WAFFLE_GL11_NAME)};
#undef HLX_WAFFLE_GL11_NAME

bool IsGl11Export(const char* name) {
    for (const char* n : kGl11Names)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// The platform library by its own handle: a program may have a host libGL
// loaded before it (the test suite's utility library links one for its glX
// helpers), and a lookup by name in the global scope would find that one's
// gl* functions first.
void* SystemLibrary() {
    if (g_process.systemLibrary) return g_process.systemLibrary;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&wglGetProcAddress), &info) || !info.dli_fname) return nullptr;
    g_process.systemLibrary = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    return g_process.systemLibrary;
}

// The workstation's own function for a gl* name: the system library's
// export for OpenGL 1.1, else the driver's through wglGetProcAddress.
void* WorkstationProc(const char* name) {
    if (!name || std::strncmp(name, "gl", 2) != 0) return nullptr;
    if (IsGl11Export(name)) {
        void* library = SystemLibrary();
        return library ? dlsym(library, name) : nullptr;
    }
    return reinterpret_cast<void*>(wglGetProcAddress(name));
}

// Window messages are handled when the program shows, swaps or resizes, so
// the queue does not grow over a long test.
void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool RegisterWindowClass() {
    if (g_process.classRegistered) return true;
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = kWindowClass;
    g_process.classRegistered = RegisterClassA(&wc) != 0;
    return g_process.classRegistered;
}

// A hidden pop-up window whose client area is width x height at the
// desktop's corner, with the format set on its DC when one is given.
HWND MakeWindow(int width, int height, int format, HDC* dc) {
    *dc = 0;
    if (!RegisterWindowClass()) return 0;
    const HWND window = CreateWindowExA(0, kWindowClass, "waffle", WS_POPUP, 0, 0, width, height, 0, 0, 0, nullptr);
    if (!window) return 0;
    *dc = GetDC(window);
    PixelFormatDescriptor pfd{};
    if (*dc && format && DescribePixelFormat(*dc, format, sizeof pfd, &pfd) && SetPixelFormat(*dc, format, &pfd))
        return window;
    if (*dc) ReleaseDC(window, *dc);
    DestroyWindow(window);
    *dc = 0;
    return 0;
}

void DropWindow(HWND window, HDC dc) {
    if (dc) ReleaseDC(window, dc);
    if (window) DestroyWindow(window);
    PumpMessages();
}

void Release(waffle_display* display) {
    if (--display->holders > 0) return;
    DropWindow(display->probeWindow, 0);
    delete display;
}

void Release(waffle_config* config) {
    if (--config->holders > 0) return;
    waffle_display* display = config->display;
    DropWindow(config->window, config->dc);
    delete config;
    Release(display);
}

// The driver's GL_VERSION, read from a context made for the purpose on a
// basic format. False when no driver answers on the display.
bool ProbeDriver(waffle_display* display) {
    PixelFormatDescriptor request{};
    request.nSize = sizeof request;
    request.nVersion = 1;
    request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    request.iPixelType = PFD_TYPE_RGBA;
    request.cColorBits = 24;
    HDC screen = GetDC(0);
    const int format = screen ? ChoosePixelFormat(screen, &request) : 0;
    if (screen) ReleaseDC(0, screen);
    HDC dc = 0;
    const HWND window = format ? MakeWindow(1, 1, format, &dc) : 0;
    if (!window) return false;
    const HGLRC previousContext = wglGetCurrentContext();
    const HDC previousDc = wglGetCurrentDC();
    const HGLRC context = wglCreateContext(dc);
    bool read = false;
    if (context && wglMakeCurrent(dc, context)) {
        using GetString = const unsigned char* (*)(uint32_t);
        const auto getString = reinterpret_cast<GetString>(WorkstationProc("glGetString"));
        const auto* version = getString ? reinterpret_cast<const char*>(getString(0x1F02 /* GL_VERSION */)) : nullptr;
        read = ParseGlVersion(version, &display->glMajor, &display->glMinor);
    }
    wglMakeCurrent(previousDc, previousContext);
    if (context) wglDeleteContext(context);
    display->probeWindow = window;
    ReleaseDC(window, dc);
    return read;
}

}  // namespace

// ---- errors ----

WAFFLE_API enum waffle_error waffle_error_get_code(void) { return t_error.info.code; }

WAFFLE_API const struct waffle_error_info* waffle_error_get_info(void) { return &t_error.info; }

WAFFLE_API const char* waffle_error_to_string(enum waffle_error e) {
    switch (e) {
    case WAFFLE_NO_ERROR: return "WAFFLE_NO_ERROR";
    case WAFFLE_ERROR_FATAL: return "WAFFLE_ERROR_FATAL";
    case WAFFLE_ERROR_UNKNOWN: return "WAFFLE_ERROR_UNKNOWN";
    case WAFFLE_ERROR_INTERNAL: return "WAFFLE_ERROR_INTERNAL";
    case WAFFLE_ERROR_BAD_ALLOC: return "WAFFLE_ERROR_BAD_ALLOC";
    case WAFFLE_ERROR_NOT_INITIALIZED: return "WAFFLE_ERROR_NOT_INITIALIZED";
    case WAFFLE_ERROR_ALREADY_INITIALIZED: return "WAFFLE_ERROR_ALREADY_INITIALIZED";
    case WAFFLE_ERROR_BAD_ATTRIBUTE: return "WAFFLE_ERROR_BAD_ATTRIBUTE";
    case WAFFLE_ERROR_BAD_PARAMETER: return "WAFFLE_ERROR_BAD_PARAMETER";
    case WAFFLE_ERROR_BAD_DISPLAY_MATCH: return "WAFFLE_ERROR_BAD_DISPLAY_MATCH";
    case WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM: return "WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM";
    case WAFFLE_ERROR_BUILT_WITHOUT_SUPPORT: return "WAFFLE_ERROR_BUILT_WITHOUT_SUPPORT";
    }
    return nullptr;
}

// ---- enums ----

namespace {
struct EnumName {
    int32_t value;
    const char* name;
};
#define HLX_WAFFLE_ENUM(e) {e, #e}
constexpr EnumName kEnumNames[] = {
    HLX_WAFFLE_ENUM(WAFFLE_DONT_CARE), HLX_WAFFLE_ENUM(WAFFLE_NONE),
    HLX_WAFFLE_ENUM(WAFFLE_PLATFORM), HLX_WAFFLE_ENUM(WAFFLE_PLATFORM_ANDROID),
    HLX_WAFFLE_ENUM(WAFFLE_PLATFORM_CGL), HLX_WAFFLE_ENUM(WAFFLE_PLATFORM_GLX),
    HLX_WAFFLE_ENUM(WAFFLE_PLATFORM_WAYLAND), HLX_WAFFLE_ENUM(WAFFLE_PLATFORM_X11_EGL),
    HLX_WAFFLE_ENUM(WAFFLE_PLATFORM_GBM), HLX_WAFFLE_ENUM(WAFFLE_PLATFORM_WGL),
    HLX_WAFFLE_ENUM(WAFFLE_PLATFORM_NACL), HLX_WAFFLE_ENUM(WAFFLE_PLATFORM_SURFACELESS_EGL),
    HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_API), HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_OPENGL),
    HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_OPENGL_ES1), HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_OPENGL_ES2),
    HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_OPENGL_ES3), HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_MAJOR_VERSION),
    HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_MINOR_VERSION), HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_PROFILE),
    HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_CORE_PROFILE), HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_COMPATIBILITY_PROFILE),
    HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_FORWARD_COMPATIBLE), HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_DEBUG),
    HLX_WAFFLE_ENUM(WAFFLE_CONTEXT_ROBUST_ACCESS), HLX_WAFFLE_ENUM(WAFFLE_RED_SIZE),
    HLX_WAFFLE_ENUM(WAFFLE_GREEN_SIZE), HLX_WAFFLE_ENUM(WAFFLE_BLUE_SIZE),
    HLX_WAFFLE_ENUM(WAFFLE_ALPHA_SIZE), HLX_WAFFLE_ENUM(WAFFLE_DEPTH_SIZE),
    HLX_WAFFLE_ENUM(WAFFLE_STENCIL_SIZE), HLX_WAFFLE_ENUM(WAFFLE_SAMPLE_BUFFERS),
    HLX_WAFFLE_ENUM(WAFFLE_SAMPLES), HLX_WAFFLE_ENUM(WAFFLE_DOUBLE_BUFFERED),
    HLX_WAFFLE_ENUM(WAFFLE_ACCUM_BUFFER), HLX_WAFFLE_ENUM(WAFFLE_DL_OPENGL),
    HLX_WAFFLE_ENUM(WAFFLE_DL_OPENGL_ES1), HLX_WAFFLE_ENUM(WAFFLE_DL_OPENGL_ES2),
    HLX_WAFFLE_ENUM(WAFFLE_DL_OPENGL_ES3), HLX_WAFFLE_ENUM(WAFFLE_WINDOW_WIDTH),
    HLX_WAFFLE_ENUM(WAFFLE_WINDOW_HEIGHT), HLX_WAFFLE_ENUM(WAFFLE_WINDOW_FULLSCREEN),
};
#undef HLX_WAFFLE_ENUM
}  // namespace

WAFFLE_API const char* waffle_enum_to_string(int32_t e) {
    for (const EnumName& n : kEnumNames)
        if (n.value == e) return n.name;
    return nullptr;
}

// ---- init ----

WAFFLE_API bool waffle_init(const int32_t* attrib_list) {
    ClearError();
    if (g_process.initialised) {
        SetError(WAFFLE_ERROR_ALREADY_INITIALIZED, "waffle_init was called before");
        return false;
    }
    int32_t platform = 0;
    for (const int32_t* a = attrib_list; a && a[0] != WAFFLE_NONE; a += 2) {
        if (a[0] != WAFFLE_PLATFORM) {
            SetError(WAFFLE_ERROR_BAD_ATTRIBUTE, "waffle_init takes only WAFFLE_PLATFORM");
            return false;
        }
        platform = a[1];
    }
    if (platform == 0) {
        SetError(WAFFLE_ERROR_BAD_ATTRIBUTE, "WAFFLE_PLATFORM is missing");
        return false;
    }
    if (platform != WAFFLE_PLATFORM_SURFACELESS_EGL && platform != WAFFLE_PLATFORM_WGL) {
        const char* name = waffle_enum_to_string(platform);
        SetError(WAFFLE_ERROR_BUILT_WITHOUT_SUPPORT,
                 std::string(name ? name : "that platform") +
                     ": the workstation's waffle answers WAFFLE_PLATFORM_SURFACELESS_EGL and WAFFLE_PLATFORM_WGL");
        return false;
    }
    // Once per process, as a program linked with the application library
    // starts: the built-in machine or HLX_MACHINE_CONFIG's.
    HlxApplicationStart();
    g_process.platform = platform;
    g_process.initialised = true;
    return true;
}

WAFFLE_API bool waffle_teardown(void) {
    if (!Initialised()) return false;
    // The machine stays up: it ends with the program.
    g_process.initialised = false;
    return true;
}

// ---- display ----

WAFFLE_API struct waffle_display* waffle_display_connect(const char*) {
    if (!Initialised()) return nullptr;
    auto* display = new waffle_display;
    if (!ProbeDriver(display)) {
        if (display->probeWindow) DropWindow(display->probeWindow, 0);
        delete display;
        SetError(WAFFLE_ERROR_UNKNOWN, "no OpenGL driver answers on the workstation's display");
        return nullptr;
    }
    return display;
}

WAFFLE_API bool waffle_display_disconnect(struct waffle_display* self) {
    if (!Initialised() || !Given(self, "display")) return false;
    if (t_currentDisplay == self) {
        wglMakeCurrent(0, 0);
        t_currentDisplay = nullptr;
        t_currentWindow = nullptr;
        t_currentContext = nullptr;
    }
    Release(self);
    return true;
}

WAFFLE_API bool waffle_display_supports_context_api(struct waffle_display* self, int32_t context_api) {
    if (!Initialised() || !Given(self, "display")) return false;
    switch (context_api) {
    case WAFFLE_CONTEXT_OPENGL: return true;
    case WAFFLE_CONTEXT_OPENGL_ES1:
    case WAFFLE_CONTEXT_OPENGL_ES2:
    case WAFFLE_CONTEXT_OPENGL_ES3: return false;
    }
    SetError(WAFFLE_ERROR_BAD_PARAMETER, "not a context API");
    return false;
}

WAFFLE_API union waffle_native_display* waffle_display_get_native(struct waffle_display*) {
    if (!Initialised()) return nullptr;
    SetError(WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM, "the workstation's displays have no native waffle form");
    return nullptr;
}

// ---- config ----

WAFFLE_API struct waffle_config* waffle_config_choose(struct waffle_display* dpy, const int32_t attrib_list[]) {
    if (!Initialised() || !Given(dpy, "display")) return nullptr;
    ConfigRequest request;
    ConfigVerdict verdict = ParseConfigAttributes(attrib_list, &request);
    if (verdict.code == 0) verdict = RefuseBeyondContexts(request, dpy->glMajor, dpy->glMinor);
    if (verdict.code != 0) {
        SetError(static_cast<waffle_error>(verdict.code), verdict.message);
        return nullptr;
    }
    HDC screen = GetDC(0);
    const int count = screen ? DescribePixelFormat(screen, 1, 0, nullptr) : 0;
    std::vector<PixelFormatDescriptor> formats(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) DescribePixelFormat(screen, i + 1, sizeof formats[0], &formats[static_cast<size_t>(i)]);
    if (screen) ReleaseDC(0, screen);
    std::string why;
    const int format = ChooseFormat(formats.data(), count, request, &why);
    if (!format) {
        SetError(WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM, why);
        return nullptr;
    }
    auto* config = new waffle_config;
    config->display = dpy;
    config->format = format;
    config->window = MakeWindow(1, 1, format, &config->dc);
    if (!config->window) {
        delete config;
        SetError(WAFFLE_ERROR_UNKNOWN, "pixel format " + std::to_string(format) + " could not be set on a window");
        return nullptr;
    }
    ++dpy->holders;
    return config;
}

WAFFLE_API bool waffle_config_destroy(struct waffle_config* self) {
    if (!Initialised() || !Given(self, "config")) return false;
    Release(self);
    return true;
}

WAFFLE_API union waffle_native_config* waffle_config_get_native(struct waffle_config*) {
    if (!Initialised()) return nullptr;
    SetError(WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM, "the workstation's configs have no native waffle form");
    return nullptr;
}

// ---- context ----

WAFFLE_API struct waffle_context* waffle_context_create(struct waffle_config* config,
                                                        struct waffle_context* shared_ctx) {
    if (!Initialised() || !Given(config, "config")) return nullptr;
    if (shared_ctx && shared_ctx->config->display != config->display) {
        SetError(WAFFLE_ERROR_BAD_DISPLAY_MATCH, "the shared context belongs to another display");
        return nullptr;
    }
    const HGLRC context = wglCreateContext(config->dc);
    if (!context) {
        SetError(WAFFLE_ERROR_UNKNOWN, "wglCreateContext failed (error " + std::to_string(GetLastError()) + ")");
        return nullptr;
    }
    // Shared before the new context holds any object of its own.
    if (shared_ctx && !wglShareLists(shared_ctx->context, context)) {
        wglDeleteContext(context);
        SetError(WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM, "wglShareLists refused to share the two contexts");
        return nullptr;
    }
    auto* result = new waffle_context;
    result->config = config;
    result->context = context;
    ++config->holders;
    return result;
}

WAFFLE_API bool waffle_context_destroy(struct waffle_context* self) {
    if (!Initialised() || !Given(self, "context")) return false;
    if (t_currentContext == self) {
        wglMakeCurrent(0, 0);
        t_currentContext = nullptr;
        t_currentWindow = nullptr;
    }
    wglDeleteContext(self->context);
    Release(self->config);
    delete self;
    return true;
}

WAFFLE_API union waffle_native_context* waffle_context_get_native(struct waffle_context*) {
    if (!Initialised()) return nullptr;
    SetError(WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM, "the workstation's contexts have no native waffle form");
    return nullptr;
}

// ---- window ----

namespace {
waffle_window* CreateWindowFor(waffle_config* config, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        SetError(WAFFLE_ERROR_BAD_PARAMETER, "window size " + std::to_string(width) + "x" + std::to_string(height));
        return nullptr;
    }
    auto* window = new waffle_window;
    window->config = config;
    window->window = MakeWindow(width, height, config->format, &window->dc);
    if (!window->window) {
        delete window;
        SetError(WAFFLE_ERROR_UNKNOWN, "no window with pixel format " + std::to_string(config->format));
        return nullptr;
    }
    ++config->holders;
    PumpMessages();
    return window;
}
}  // namespace

WAFFLE_API struct waffle_window* waffle_window_create(struct waffle_config* config, int32_t width, int32_t height) {
    if (!Initialised() || !Given(config, "config")) return nullptr;
    return CreateWindowFor(config, width, height);
}

WAFFLE_API struct waffle_window* waffle_window_create2(struct waffle_config* config, const intptr_t attrib_list[]) {
    if (!Initialised() || !Given(config, "config")) return nullptr;
    intptr_t width = -1, height = -1;
    bool fullscreen = false;
    for (const intptr_t* a = attrib_list; a && a[0] != WAFFLE_NONE; a += 2) {
        switch (a[0]) {
        case WAFFLE_WINDOW_WIDTH: width = a[1]; break;
        case WAFFLE_WINDOW_HEIGHT: height = a[1]; break;
        case WAFFLE_WINDOW_FULLSCREEN: fullscreen = a[1] != 0; break;
        default:
            SetError(WAFFLE_ERROR_BAD_ATTRIBUTE, "not a window attribute");
            return nullptr;
        }
    }
    if (fullscreen) {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
    }
    if (width < 0 || height < 0) {
        SetError(WAFFLE_ERROR_BAD_ATTRIBUTE, "WAFFLE_WINDOW_WIDTH and WAFFLE_WINDOW_HEIGHT are required");
        return nullptr;
    }
    // The values are pointer-sized; a window's sizes are 32-bit, and a size
    // cut to its low bits would be another window than the one asked for.
    if (width > INT32_MAX || height > INT32_MAX) {
        SetError(WAFFLE_ERROR_BAD_PARAMETER,
                 "window size " + std::to_string(width) + "x" + std::to_string(height) + " is past 32 bits");
        return nullptr;
    }
    return CreateWindowFor(config, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

WAFFLE_API bool waffle_window_destroy(struct waffle_window* self) {
    if (!Initialised() || !Given(self, "window")) return false;
    if (t_currentWindow == self) {
        wglMakeCurrent(0, 0);
        t_currentWindow = nullptr;
        t_currentContext = nullptr;
    }
    DropWindow(self->window, self->dc);
    Release(self->config);
    delete self;
    return true;
}

WAFFLE_API bool waffle_window_show(struct waffle_window* self) {
    if (!Initialised() || !Given(self, "window")) return false;
    ShowWindow(self->window, SW_SHOW);
    PumpMessages();
    return true;
}

WAFFLE_API bool waffle_window_resize(struct waffle_window* self, int32_t width, int32_t height) {
    if (!Initialised() || !Given(self, "window")) return false;
    if (width <= 0 || height <= 0) {
        SetError(WAFFLE_ERROR_BAD_PARAMETER, "window size " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    if (!SetWindowPos(self->window, 0, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        SetError(WAFFLE_ERROR_UNKNOWN, "SetWindowPos failed");
        return false;
    }
    PumpMessages();
    return true;
}

WAFFLE_API bool waffle_window_swap_buffers(struct waffle_window* self) {
    if (!Initialised() || !Given(self, "window")) return false;
    const bool swapped = SwapBuffers(self->dc) != FALSE;
    PumpMessages();
    if (!swapped) SetError(WAFFLE_ERROR_UNKNOWN, "SwapBuffers failed");
    return swapped;
}

WAFFLE_API union waffle_native_window* waffle_window_get_native(struct waffle_window*) {
    if (!Initialised()) return nullptr;
    SetError(WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM, "the workstation's windows have no native waffle form");
    return nullptr;
}

// ---- current ----

WAFFLE_API bool waffle_make_current(struct waffle_display* dpy, struct waffle_window* window,
                                    struct waffle_context* ctx) {
    if (!Initialised() || !Given(dpy, "display")) return false;
    if ((window && window->config->display != dpy) || (ctx && ctx->config->display != dpy)) {
        SetError(WAFFLE_ERROR_BAD_DISPLAY_MATCH, "the window or context belongs to another display");
        return false;
    }
    // Without a window the context is current on its config's own hidden
    // window, as a surfaceless context has a place to draw nowhere.
    const HDC dc = !ctx ? 0 : window ? window->dc : ctx->config->dc;
    if (!wglMakeCurrent(dc, ctx ? ctx->context : 0)) {
        SetError(WAFFLE_ERROR_UNKNOWN, "wglMakeCurrent failed (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    t_currentDisplay = ctx ? dpy : nullptr;
    t_currentWindow = ctx ? window : nullptr;
    t_currentContext = ctx;
    return true;
}

WAFFLE_API struct waffle_display* waffle_get_current_display(void) {
    return Initialised() ? t_currentDisplay : nullptr;
}
WAFFLE_API struct waffle_window* waffle_get_current_window(void) { return Initialised() ? t_currentWindow : nullptr; }
WAFFLE_API struct waffle_context* waffle_get_current_context(void) {
    return Initialised() ? t_currentContext : nullptr;
}

// ---- functions ----

WAFFLE_API void* waffle_get_proc_address(const char* name) {
    if (!Initialised()) return nullptr;
    return WorkstationProc(name);
}

WAFFLE_API bool waffle_dl_can_open(int32_t dl) {
    if (!Initialised()) return false;
    switch (dl) {
    case WAFFLE_DL_OPENGL: return SystemLibrary() != nullptr;
    case WAFFLE_DL_OPENGL_ES1:
    case WAFFLE_DL_OPENGL_ES2:
    case WAFFLE_DL_OPENGL_ES3: return false;
    }
    SetError(WAFFLE_ERROR_BAD_PARAMETER, "not a waffle library");
    return false;
}

WAFFLE_API void* waffle_dl_sym(int32_t dl, const char* name) {
    if (!Initialised()) return nullptr;
    if (dl != WAFFLE_DL_OPENGL) {
        SetError(dl == WAFFLE_DL_OPENGL_ES1 || dl == WAFFLE_DL_OPENGL_ES2 || dl == WAFFLE_DL_OPENGL_ES3
                     ? WAFFLE_ERROR_UNSUPPORTED_ON_PLATFORM
                     : WAFFLE_ERROR_BAD_PARAMETER,
                 "the workstation has only its OpenGL library");
        return nullptr;
    }
    return WorkstationProc(name);
}

// The test suite's utility library, as Debian builds it, takes desktop
// OpenGL's functions by glXGetProcAddressARB from the host libGL it links,
// not through waffle. It lists this library before that libGL, so these
// definitions come first in its programs' global scope and answer with the
// workstation's functions; the host's libGL answers no gl* name.
WAFFLE_API void* glXGetProcAddressARB(const unsigned char* name) {
    return WorkstationProc(reinterpret_cast<const char*>(name));
}

WAFFLE_API void* glXGetProcAddress(const unsigned char* name) {
    return WorkstationProc(reinterpret_cast<const char*>(name));
}

WAFFLE_API bool waffle_is_extension_in_string(const char* extension_string, const char* extension_name) {
    ClearError();
    if (!extension_string || !extension_name || !*extension_name) return false;
    const size_t n = std::strlen(extension_name);
    for (const char* p = extension_string; (p = std::strstr(p, extension_name)) != nullptr; p += n) {
        const bool startsWord = p == extension_string || p[-1] == ' ';
        if (startsWord && (p[n] == ' ' || p[n] == '\0')) return true;
    }
    return false;
}

// ---- attribute lists (kept for programs built against 1.5) ----

WAFFLE_API int32_t waffle_attrib_list_length(const int32_t attrib_list[]) {
    int32_t n = 0;
    while (attrib_list && attrib_list[2 * n] != 0) ++n;
    return n;
}

namespace {
bool AttributeValue(const int32_t* attrib_list, int32_t key, int32_t* value) {
    for (const int32_t* a = attrib_list; a && a[0] != 0; a += 2)
        if (a[0] == key) {
            *value = a[1];
            return true;
        }
    return false;
}
}  // namespace

WAFFLE_API bool waffle_attrib_list_get(const int32_t attrib_list[], int32_t key, int32_t* value) {
    return AttributeValue(attrib_list, key, value);
}

WAFFLE_API bool waffle_attrib_list_get_with_default(const int32_t attrib_list[], int32_t key, int32_t* value,
                                                    int32_t default_value) {
    if (AttributeValue(attrib_list, key, value)) return true;
    *value = default_value;
    return false;
}

WAFFLE_API bool waffle_attrib_list_update(int32_t* attrib_list, int32_t key, int32_t value) {
    for (int32_t* a = attrib_list; a && a[0] != 0; a += 2)
        if (a[0] == key) {
            a[1] = value;
            return true;
        }
    return false;
}
