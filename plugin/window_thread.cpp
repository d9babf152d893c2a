// A viewport's window, thread and context. The host's thread constructs the
// object; the window itself lives on a thread of its own, which the host
// thread waits for by pumping its messages until the window thread says the
// window exists. Every context after the first shares lists with the first.
#include "plugin/window_thread.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/core/win32.h"
#include "platform/kernel/crt_thread.h"
#include "platform/opengl32/opengl32.h"
#include "platform/user/message_box.h"
#include "platform/user/message_loop.h"
#include "platform/user/notify.h"
#include "platform/user/paint.h"
#include "plugin/capabilities.h"
#include "plugin/current_context.h"
#include "plugin/default_state.h"
#include "plugin/entry.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"
#include "plugin/settings.h"
#include "plugin/text.h"

namespace {

// Process-wide: the context every other one shares lists with (the first
// one made while there was none); the format chosen once; the windows alive;
// the parent every window is made in (the first window's, taken by whichever
// window thread comes first); the lock around making contexts, joining them
// to the root, the driver probe and handing the root on. The lock lives as
// long as the module, so a window made while the last one goes away finds
// it whole.
HGLRC gShareRoot = 0;
std::atomic<int32_t> gChosenFormat{0};
std::atomic<int32_t> gWindowCount{0};
std::atomic<HWND> gViewportParent{0};
std::mutex gContextLock;

// Windows whose construction has passed the hand-over from the window
// thread, in construction order.
std::mutex gLiveLock;
std::vector<GfxWindow*> gLive;

// The first window's wait for the others: 10 ms between looks, and a bound,
// so a window whose creation never finishes cannot hold the host for ever.
constexpr DWORD kPollMs = 10;
constexpr int kMaxPolls = 1000;

// What the window thread needs of the host's set-up. The name is copied
// and ended: the host's field has room for 64 characters and need not end.
struct ThreadStart {
    GfxWindow* window;
    int32_t x, y;
    int32_t width, height;
    uint32_t style;
    int32_t childId;
    char name[sizeof(HostWindowSetup::name) + 1];
};

void ShowError(const char* text) { MessageBoxA(0, text, "Error", MB_OK); }

void GfxWindowThread(void* argument) {
    auto* start = static_cast<ThreadStart*>(argument);
    GfxWindow* w = start->window;
    HWND unset = 0;
    gViewportParent.compare_exchange_strong(unset, w->parentWindow);
    const HWND parent = gViewportParent.load();
    const auto instance = static_cast<HINSTANCE>(GetWindowLongPtrA(w->parentWindow, GWLP_HINSTANCE));
    const DWORD style = (start->style & kViewportStyleMask) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    const HWND window = CreateWindowExA(0, kWindowClassName, start->name, style, start->x, start->y, start->width,
                                        start->height, parent, static_cast<HMENU>(start->childId),
                                        instance, nullptr);
    w->width = start->width;
    w->height = start->height;
    delete start;
    if (window) {
        w->dc = GetDC(window);
        w->core = GetCOREInterface();
        w->window = window;
        SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(w));
    }
    // Posted even without a window, so the host thread never waits for ever;
    // when the first window's parent has gone, to this window's own.
    if (!PostMessageA(parent, kViewportReadyMessage, 0, 0))
        PostMessageA(w->parentWindow, kViewportReadyMessage, 0, 0);
    if (!window) return;
    MSG msg;
    // Ends on the quit WM_DESTROY leaves, wherever the destruction ran.
    while (GetMessageA(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The object is gone (WM_DESTROY); the window goes with its thread.
    if (IsWindow(window)) DestroyWindow(window);
}

// Pumps the host thread until the window thread has made its window. A quit
// the host posted meanwhile is kept and posted again afterwards: until the
// window thread is done with the object, the object must not go.
void AwaitViewportWindow() {
    MSG msg;
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        const BOOL got = GetMessageA(&msg, 0, 0, 0);
        if (got < 0) break;
        if (got == 0) {
            quit = true;
            quitCode = msg.wParam;
            continue;
        }
        if (msg.message == kViewportReadyMessage) break;
        if (gWindowCount.load() == 0 || msg.message == WM_KEYDOWN) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

void RegisterViewportClass(HWND parent) {
    WNDCLASSA wc{};
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &GfxWndProc;
    wc.cbWndExtra = sizeof(void*);  // the object, whole
    wc.hInstance = static_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
    wc.lpszClassName = kWindowClassName;
    RegisterClassA(&wc);  // already there from an earlier set of windows: fine
}

// A new context joins the lists of the root, or, when no window has a
// context, is the root. Under gContextLock.
void JoinShareRoot(GfxWindow* w, HGLRC context) {
    if (gShareRoot)
        wglShareLists(gShareRoot, context);
    else
        gShareRoot = context;
    w->context = context;
}

void CreateGLContext(GfxWindow* w) {
    std::lock_guard<std::mutex> g(gContextLock);
    SetDCPixelFormat(w->dc);
    if (const HGLRC context = wglCreateContext(w->dc)) JoinShareRoot(w, context);
    if (w->windowIndex == 0) {
        if (w->context && MakeContextCurrent(w->dc, w->context)) w->boardClass = GetBoardClass();
    } else {
        if (w->context) {
            if (MakeContextCurrent(w->dc, w->context)) {
                w->boardClass = GetBoardClass();
                GLint lights = 8;
                glGetIntegerv(GL_MAX_LIGHTS, &lights);
                w->lightCount = lights;
                ApplyDefaultState(w);
                // The first later window finds out what the driver offers
                // for every window of the process.
                if (w->windowIndex == 1) {
                    ProbeDriver();
                    ReadProfile();
                }
            }
        }
    }
    UpdateWireStripsAnswer(w->boardClass);
    w->contextReady.store(1);
}

}  // namespace

int32_t PixelFormatScore(const PixelFormatDescriptor& pfd) {
    constexpr uint32_t kNeeded = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    if ((pfd.dwFlags & kNeeded) != kNeeded || pfd.iPixelType != PFD_TYPE_RGBA || pfd.cDepthBits <= 15 ||
        pfd.cColorBits < 15)
        return kNotACandidate;
    int32_t score = 0;
    if (pfd.cStencilBits == 0) score += 1;
    if (pfd.cAlphaBits != 0) score += 2;
    if (pfd.bReserved == 0) score += 4;  // no overlay or underlay planes
    if (pfd.iLayerType == 0) score += 8;
    if (pfd.cDepthBits > 24) score += 16;
    if (pfd.cDepthBits > 16) score += 32;
    if (pfd.dwFlags & PFD_SWAP_COPY) score += 64;
    if (pfd.dwFlags & PFD_GENERIC_FORMAT) score -= 128;
    if (pfd.dwFlags & PFD_GENERIC_ACCELERATED) score += 128;
    return score;
}

int32_t ChooseFormatNumber(const PixelFormatDescriptor* formats, const bool* described, int32_t count) {
    int32_t best = -32;
    int32_t chosen = 1;
    for (int32_t i = 0; i < count; ++i) {
        if (!described[i]) continue;
        const int32_t score = PixelFormatScore(formats[i]);
        if (score != kNotACandidate && score > best) {
            best = score;
            chosen = i + 1;
        }
    }
    return chosen;
}

uint32_t SetDCPixelFormat(HDC dc) {
    PixelFormatDescriptor pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 24;
    int32_t chosen = gChosenFormat.load();
    if (!chosen) {
        const int bits = GetDeviceCaps(dc, BITSPIXEL);
        pfd.cColorBits = static_cast<uint8_t>(bits < 15 ? 24 : std::min(bits, 255));
        const int32_t count = std::max(DescribePixelFormat(dc, 1, 0, nullptr), 0);
        std::vector<PixelFormatDescriptor> formats(static_cast<size_t>(count), pfd);
        std::unique_ptr<bool[]> described(new bool[static_cast<size_t>(count) + 1]());
        for (int32_t i = 0; i < count; ++i) {
            described[i] = DescribePixelFormat(dc, i + 1, sizeof pfd, &formats[i]) != 0;
            if (!described[i]) ShowError("OGLGFX: SetDCPixelFormat: DescribePixelFormat Failed");
        }
        chosen = ChooseFormatNumber(formats.data(), described.get(), count);
        gChosenFormat.store(chosen);
    }
    if (!DescribePixelFormat(dc, chosen, sizeof pfd, &pfd))
        ShowError("OGLGFX: SetDCPixelFormat: DescribePixelFormat Failed");
    if (!SetPixelFormat(dc, chosen, &pfd)) {
        (void)GetLastError();
        ShowError("OGLGFX: SetDCPixelFormat: SetPixelFormat Failed");
    }
    return pfd.dwFlags;
}

int32_t WindowCount() { return gWindowCount.load(); }

LRESULT GfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* w = reinterpret_cast<GfxWindow*>(GetWindowLongPtrA(window, 0));
    if (!w) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY: {
        // A parent destroyed on another thread brings the message to that
        // thread; the window thread is then told through its window, which
        // still takes posts until this message has been handled.
        const bool ownThread = GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
        SetWindowLongPtrA(window, 0, 0);
        w->core = nullptr;
        w->Destroy(1);
        // Nothing is left for the window thread to serve.
        if (ownThread)
            PostQuitMessage(0);
        else
            PostMessageA(window, WM_QUIT, 0, 0);
        return 1;
    }
    case WM_SIZE: {
        const int32_t width = static_cast<int32_t>(lParam & 0xFFFF);
        const int32_t height = static_cast<int32_t>((lParam >> 16) & 0xFFFF);
        if (w->viewportRight >= width) w->viewportRight = width - 1;
        if (w->viewportBottom >= height) w->viewportBottom = height - 1;
        return 1;
    }
    case WM_PAINT: {
        RECT update;
        if (GetUpdateRect(window, &update, FALSE)) {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
        }
        return 1;
    }
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
        return 1;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

GfxWindow::GfxWindow(HWND parent, HostWindowSetup* setup) : GfxWindow() {
    static const HostWindowSetup kNoSetup = {};
    const HostWindowSetup& s = setup ? *setup : kNoSetup;
    parentWindow = parent;
    ownsWindow = 1;
    if (gWindowCount.load() == 0) RegisterViewportClass(parent);
    CreateTextBitmap(this);
    // Without a parent window nothing would tell the host thread the
    // viewport's window exists (or could not be made): no thread then.
    auto* start = IsWindow(parent)
                      ? new (std::nothrow) ThreadStart{this, s.x, s.y, s.width, s.height, s.style, s.childId, {}}
                      : nullptr;
    if (start) std::memcpy(start->name, s.name, sizeof s.name);
    const uintptr_t started = start ? _beginthread(&GfxWindowThread, 0, start) : ~uintptr_t{0};
    if (started == ~uintptr_t{0}) {
        delete start;
    } else {
        thread = started;
        AwaitViewportWindow();
    }
    windowIndex = gWindowCount.fetch_add(1);
    {
        std::lock_guard<std::mutex> g(gLiveLock);
        gLive.push_back(this);
    }
    if (window) CreateGLContext(this);
    // The unit array holds six entries, the most a window drives.
    ready = 1;
}

void GfxWindow::FinishCreation(int32_t, int32_t) {
    if (windowIndex != 0) return;
    // Waits for the windows there are now, however many the host made.
    std::vector<GfxWindow*> others;
    {
        std::lock_guard<std::mutex> g(gLiveLock);
        for (GfxWindow* other : gLive)
            if (other != this) others.push_back(other);
    }
    for (int i = 0; i < kMaxPolls; ++i) {
        bool all = true;
        {
            std::lock_guard<std::mutex> g(gLiveLock);
            for (GfxWindow* other : others)
                if (std::find(gLive.begin(), gLive.end(), other) != gLive.end() && !other->contextReady.load())
                    all = false;
        }
        if (all) break;
        Sleep(kPollMs);
    }
    if (!context) return;
    MakeCurrent(this);
    ApplyDefaultState(this);
}

void ReleaseWindowResources(GfxWindow* w) {
    {
        std::lock_guard<std::mutex> g(gLiveLock);
        std::erase(gLive, w);
    }
    if (w->context) {
        if (gExtensions.bufferRegionsUsable && gProcs.deleteBufferRegion && (w->depthRegion || w->backRegion)) {
            // Not when another thread still holds the context: the regions
            // then go with it.
            MakeCurrent(w);
            if (wglGetCurrentContext() == w->context) {
                if (w->depthRegion) gProcs.deleteBufferRegion(w->depthRegion);
                if (w->backRegion) gProcs.deleteBufferRegion(w->backRegion);
            }
        }
        // The root may go while others live: they share one list space, so
        // any of theirs that has joined it serves as the root from now on (a
        // window still being made has no context yet, and makes the root
        // itself when none is left).
        HGLRC context = 0;
        {
            std::lock_guard<std::mutex> g(gContextLock);
            context = w->context;
            w->context = 0;
            if (gShareRoot == context) {
                gShareRoot = 0;
                std::lock_guard<std::mutex> live(gLiveLock);
                for (GfxWindow* other : gLive)
                    if (other->context) {
                        gShareRoot = other->context;
                        break;
                    }
            }
        }
        DeleteWindowContext(context);
    }
    DestroyTextBitmap(w);
    if (w->dc && w->window) ReleaseDC(w->window, w->dc);
    w->dc = 0;
    gWindowCount.fetch_sub(1);
}
