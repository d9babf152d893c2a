// Window objects: a driver tracks a window through a WNDOBJ whose coClient
// follows the window's visible client region. The USER stand-in tells the
// engine when regions may have changed; each object whose region did change
// hears the driver's change procedure, serialised with the hooks by its
// display's lock and with the other window calls by the engine's window lock.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/current.h"
#include "platform/core/lowmem.h"
#include "platform/engine/engine_state.h"
#include "platform/machine/machine.h"
#include "platform/user/window.h"

using namespace platform;
using namespace platform::engine;
using platform::engine::detail::Log;

namespace {

using platform::engine::detail::kMaxDisplays;

struct WindowObject {
    HWND window = 0;
    HDEV hdev = 0;
    uint32_t display = 0;
    WNDOBJCHANGEPROC change = nullptr;
    uint32_t flags = 0;
    int pixelFormat = 0;
    bool told = false;      // the procedure has heard the region at least once
    bool deleting = false;
    RECTL client{};
    std::vector<RECTL> visible;
    std::vector<uint32_t> heard;
};

struct Objects {
    std::recursive_mutex lock;  // the window lock
    std::map<WNDOBJ*, WindowObject> objects;
    std::map<HWND, std::vector<uint32_t>> heard;  // kept after the object goes
};
Objects& W() {
    static Objects* o = new Objects();
    return *o;
}

int displayOfHdev(HDEV hdev) {
    for (uint32_t i = 0; i < kMaxDisplays; ++i)
        if (const DisplayState* d = Display(i); d && d->hdev == hdev) return static_cast<int>(i);
    return -1;
}

// The window's client rectangle and visible region in the coordinates of
// display `display`'s surface, the region clipped to the surface.
bool regionOf(HWND window, uint32_t display, RECTL* client, std::vector<RECTL>* visible) {
    RECT c{};
    std::vector<RECT> shown;
    if (!WindowClientRegion(window, &c, &shown)) return false;
    const auto& displays = Machine().displays;
    RECT screen = display < displays.size() ? displays[display].rect : RECT{0, 0, 0, 0};
    const RECTL bounds{0, 0, screen.right - screen.left, screen.bottom - screen.top};
    auto toSurface = [&](const RECT& r) {
        return RECTL{r.left - screen.left, r.top - screen.top, r.right - screen.left, r.bottom - screen.top};
    };
    *client = toSurface(c);
    visible->clear();
    for (const RECT& r : shown) {
        RECTL s = IntersectRects(toSurface(r), bounds);
        if (!EmptyRect(s)) visible->push_back(s);
    }
    return true;
}

bool sameRects(const std::vector<RECTL>& a, const std::vector<RECTL>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const RECTL& x, const RECTL& y) {
               return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
           });
}

// Calls the procedure with the window lock held (the caller holds the
// display's lock first).
void tell(WNDOBJ* pwo, WindowObject& o, uint32_t reason) {
    o.heard.push_back(reason);
    W().heard[o.window].push_back(reason);
    Log("window 0x%X: change procedure 0x%X", o.window, reason);
    if (o.change) o.change(pwo, reason);
}

void release(WNDOBJ* pwo) {
    detail::ForgetClip(&pwo->coClient);
    W().objects.erase(pwo);
    lowmem::Free(pwo);
}

// WOC_DELETE, then the object goes. Window lock held.
void deleteObject(WNDOBJ* pwo) {
    auto it = W().objects.find(pwo);
    if (it == W().objects.end() || it->second.deleting) return;
    it->second.deleting = true;
    tell(pwo, it->second, WOC_DELETE);
    release(pwo);
}

// The objects matching `pick`, for work outside the window lock.
template <typename Pick>
std::vector<std::pair<WNDOBJ*, uint32_t>> snapshot(Pick pick) {
    std::lock_guard<std::recursive_mutex> g(W().lock);
    std::vector<std::pair<WNDOBJ*, uint32_t>> out;
    for (auto& [pwo, o] : W().objects)
        if (!o.deleting && pick(o)) out.push_back({pwo, o.display});
    return out;
}

// The display lock first, then the window lock: the order every escape
// that creates or deletes an object takes them in.
template <typename Work>
void underLocks(WNDOBJ* pwo, uint32_t display, Work work) {
    std::lock_guard<std::recursive_mutex> device(detail::DeviceLock(display));
    std::lock_guard<std::recursive_mutex> g(W().lock);
    auto it = W().objects.find(pwo);
    if (it == W().objects.end() || it->second.deleting) return;
    work(it->second);
}

}  // namespace

extern "C" WNDOBJ* EngCreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, uint32_t fl, int iPixelFormat) {
    using CreateWnd = EngineSettings::CreateWnd;
    switch (Settings().createWnd) {
        case CreateWnd::AnswerNull: Log("EngCreateWnd(0x%X) = null (refused)", hwnd); return nullptr;
        case CreateWnd::AnswerMinusOne:
            Log("EngCreateWnd(0x%X) = -1 (refused)", hwnd);
            return reinterpret_cast<WNDOBJ*>(intptr_t(-1));
        case CreateWnd::Normal: break;
    }
    const int display = pso ? displayOfHdev(pso->hdev) : -1;
    RECTL client{};
    std::vector<RECTL> visible;
    if (display < 0 || !regionOf(hwnd, static_cast<uint32_t>(display), &client, &visible)) {
        Log("EngCreateWnd(0x%X) = null (no such window or device)", hwnd);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(W().lock);
    for (auto& [other, o] : W().objects)
        if (o.window == hwnd && !o.deleting && o.pixelFormat != iPixelFormat) {
            Log("EngCreateWnd(0x%X) = -1 (tracked with another pixel format)", hwnd);
            return reinterpret_cast<WNDOBJ*>(intptr_t(-1));
        }
    auto* pwo = static_cast<WNDOBJ*>(lowmem::Alloc(sizeof(WNDOBJ), "eng:wndobj", kSystemPid));
    if (!pwo) return nullptr;
    std::memset(pwo, 0, sizeof *pwo);
    pwo->psoOwner = pso;
    pwo->rclClient = client;
    SetClipRects(&pwo->coClient, visible);
    WindowObject& o = W().objects[pwo];
    o.window = hwnd;
    o.hdev = pso->hdev;
    o.display = static_cast<uint32_t>(display);
    o.change = pfn;
    o.flags = fl;
    o.pixelFormat = iPixelFormat;
    o.client = client;
    o.visible = visible;
    Log("EngCreateWnd(0x%X, flags 0x%X) = made, %zu visible rectangles", hwnd, fl, visible.size());
    return pwo;
}

extern "C" void EngDeleteWnd(WNDOBJ* pwo) {
    if (!pwo || pwo == reinterpret_cast<WNDOBJ*>(intptr_t(-1))) return;
    std::lock_guard<std::recursive_mutex> g(W().lock);
    Log("EngDeleteWnd()");
    deleteObject(pwo);
}

extern "C" void WNDOBJ_vSetConsumer(WNDOBJ* pwo, void* pvConsumer) {
    std::lock_guard<std::recursive_mutex> g(W().lock);
    if (pwo && W().objects.count(pwo)) pwo->pvConsumer = pvConsumer;
}

extern "C" uint32_t WNDOBJ_cEnumStart(WNDOBJ* pwo, uint32_t iType, uint32_t iDirection, uint32_t cLimit) {
    return pwo ? CLIPOBJ_cEnumStart(&pwo->coClient, FALSE, iType, iDirection, cLimit) : 0;
}

extern "C" BOOL WNDOBJ_bEnum(WNDOBJ* pwo, uint32_t cj, uint32_t* pul) {
    return pwo ? CLIPOBJ_bEnum(&pwo->coClient, cj, pul) : FALSE;
}

namespace platform::engine {

void RefreshWindowObjects() { detail::RefreshWindowObjectsOf(-1); }

namespace detail {
// The window objects' loops capture `pwo = pwo`: clang before version 16
// cannot capture a structured binding itself.
void RefreshWindowObjectsOf(int only) {
    for (auto [pwo, display] :
         snapshot([only](const WindowObject& o) { return only < 0 || o.display == uint32_t(only); })) {
        underLocks(pwo, display, [pwo = pwo](WindowObject& o) {
            RECTL client{};
            std::vector<RECTL> visible;
            if (!regionOf(o.window, o.display, &client, &visible)) return;
            const bool same = o.told && sameRects(visible, o.visible) && sameRects({client}, {o.client});
            if (same) return;
            o.told = true;
            o.client = client;
            o.visible = visible;
            pwo->rclClient = client;
            SetClipRects(&pwo->coClient, visible);
            if (o.flags & WO_RGN_CLIENT_DELTA) tell(pwo, o, WOC_RGN_CLIENT_DELTA);
            if (o.flags & WO_RGN_CLIENT) tell(pwo, o, WOC_RGN_CLIENT);
        });
    }
}
}  // namespace detail

void WindowObjectsGone(HWND window) {
    for (auto [pwo, display] : snapshot([window](const WindowObject& o) { return o.window == window; }))
        underLocks(pwo, display, [pwo = pwo](WindowObject&) { deleteObject(pwo); });
}

void SetSpriteOverlap(HWND window, bool overlaps) {
    for (auto [pwo, display] : snapshot([window](const WindowObject& o) { return o.window == window; }))
        underLocks(pwo, display, [pwo = pwo, overlaps](WindowObject& o) {
            if (o.flags & WO_SPRITE_NOTIFY) tell(pwo, o, overlaps ? WOC_SPRITE_OVERLAP : WOC_SPRITE_NO_OVERLAP);
        });
}

size_t LiveWindowObjects() {
    std::lock_guard<std::recursive_mutex> g(W().lock);
    return W().objects.size();
}

std::vector<uint32_t> WindowChangeLog(HWND window) {
    std::lock_guard<std::recursive_mutex> g(W().lock);
    auto it = W().heard.find(window);
    return it == W().heard.end() ? std::vector<uint32_t>{} : it->second;
}

namespace detail {

void DropWindowObjects(HDEV hdev) {
    for (auto [pwo, display] : snapshot([hdev](const WindowObject& o) { return o.hdev == hdev; }))
        underLocks(pwo, display, [pwo = pwo](WindowObject&) { deleteObject(pwo); });
}

void ResetWindowObjects() {
    std::lock_guard<std::recursive_mutex> g(W().lock);
    while (!W().objects.empty()) release(W().objects.begin()->first);
    W().heard.clear();
}

}  // namespace detail

}  // namespace platform::engine

namespace {
// A window that goes away takes its objects with it.
[[maybe_unused]] const bool kDestroyHookInstalled = [] {
    AddWindowDestroyHook([](HWND window, WindowDestroyCause) { WindowObjectsGone(window); });
    return true;
}();
}  // namespace
