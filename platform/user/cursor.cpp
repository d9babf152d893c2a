// The screen's pointer: cursors made from AND and XOR planes, the one the
// screen shows, and its position, handed to the graphics engine (which
// hands them to the display driver) on display 0.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/user/large_desktop.h"
#include "platform/user/system_events.h"

namespace {

// Keeps the cursors in one locked table, together with the handle now shown and the pointer
// position, and passes changes on to the graphics engine for display 0. CreateCursor stores a
// shape and returns its handle, SetCursor makes a stored shape current, and SetCursorPos moves it.
// Both setters copy what they need under the lock and call the engine after releasing it.
// Positions are held in screen coordinates and made relative to display 0 on the way out.
struct CursorState {
    std::mutex lock;
    std::map<HCURSOR, platform::engine::PointerShape> cursors;
    HCURSOR next = 0x7F00;
    HCURSOR current = 0;
    POINT position{0, 0};
};
CursorState& C() {
    static auto* c = [] {
        // A new machine starts without cursors.
        platform::AddMachineInitHook([](const platform::MachineConfig&) {
            std::lock_guard<std::mutex> g(C().lock);
            // The handle counter is left alone, so numbering goes on and a handle kept from before
            // does not name a new cursor.
            C().cursors.clear();
            C().current = 0;
            C().position = {0, 0};
        });
        return new CursorState();
    }();
    return *c;
}

// The screen rectangle of display 0.
RECT screenRect() {
    RECT r{0, 0, 1280, 1024};
    platform::user::DesktopRectOf(0, &r, nullptr);
    return r;
}

}  // namespace

extern "C" HCURSOR CreateCursor(HINSTANCE, int xHot, int yHot, int width, int height, const void* andPlane,
                                const void* xorPlane) {
    if (width < 1 || width > 64 || height < 1 || height > 64 || !andPlane || !xorPlane) return 0;
    platform::engine::PointerShape s;
    s.width = width;
    s.height = height;
    s.xHot = xHot;
    s.yHot = yHot;
    // Source rows are padded to 16 bits and stored rows to 32: a width of 40 gives 6 bytes in and
    // 8 out, with the last 2 left zero.
    const int in = ((width + 15) / 16) * 2, out = ((width + 31) / 32) * 4;
    s.andPlane.assign(static_cast<size_t>(out) * height, 0);
    s.xorPlane.assign(static_cast<size_t>(out) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int b = 0; b < in; ++b) {
            s.andPlane[static_cast<size_t>(y) * out + b] = static_cast<const uint8_t*>(andPlane)[y * in + b];
            s.xorPlane[static_cast<size_t>(y) * out + b] = static_cast<const uint8_t*>(xorPlane)[y * in + b];
        }
    std::lock_guard<std::mutex> g(C().lock);
    const HCURSOR h = C().next++;
    C().cursors[h] = std::move(s);
    return h;
}

extern "C" BOOL DestroyCursor(HCURSOR cursor) {
    std::lock_guard<std::mutex> g(C().lock);
    // The current cursor cannot be destroyed; another must be set first.
    if (cursor == C().current) return FALSE;
    return C().cursors.erase(cursor) ? TRUE : FALSE;
}

extern "C" HCURSOR SetCursor(HCURSOR cursor) {
    platform::engine::PointerShape shape;
    HCURSOR previous;
    POINT at;
    {
        std::lock_guard<std::mutex> g(C().lock);
        auto it = C().cursors.find(cursor);
        // An unknown handle changes nothing, while 0 is accepted and takes the pointer off the
        // screen.
        if (cursor && it == C().cursors.end()) return C().current;
        previous = C().current;
        C().current = cursor;
        if (cursor) shape = it->second;
        at = C().position;
    }
    const RECT r = screenRect();
    if (cursor != previous)
        platform::engine::SetPointerShape(0, cursor ? &shape : nullptr, at.x - r.left, at.y - r.top);
    return previous;
}

extern "C" BOOL SetCursorPos(int x, int y) {
    const RECT r = screenRect();
    // Right and bottom are exclusive: on a screen from 0 to 1280 the largest x is 1279.
    POINT at{std::clamp<LONG>(x, r.left, r.right - 1), std::clamp<LONG>(y, r.top, r.bottom - 1)};
    bool shown;
    {
        std::lock_guard<std::mutex> g(C().lock);
        // Stored even while no cursor is shown, so the next SetCursor places its shape here.
        C().position = at;
        shown = C().current != 0;
    }
    if (shown) platform::engine::MovePointer(0, at.x - r.left, at.y - r.top);
    return TRUE;
}

extern "C" BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    std::lock_guard<std::mutex> g(C().lock);
    *point = C().position;
    return TRUE;
}
