// Shared state of the USER/GDI stand-in: the window records, the monitor
// geometry and the DC queries the other files of this folder need. Not for
// use outside platform/user.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/handles.h"
#include "platform/core/types.h"
#include "platform/user/window.h"

namespace platform::user {

// One lock for all USER and GDI state. It is never held while a hook, an
// enumeration callback or an escape service runs.
std::recursive_mutex& Lock();
using Guard = std::lock_guard<std::recursive_mutex>;

struct Window : KObject {
    Window() : KObject(ObjectType::Window) {}
    HWND handle = 0;
    // The parent of a WS_CHILD window, else the owner (0 for none).
    HWND parent = 0;
    std::vector<HWND> children;  // child and owned windows, in creation order
    std::string className;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // relative to the parent's client area for WS_CHILD, else screen
    uint32_t pid = 0;
    uint32_t tid = 0;
    LONG_PTR wndProc = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = 0;
    LONG id = 0;
    std::vector<uint8_t> extra;  // the class's window extra bytes
    int pixelFormat = 0;
    bool desktop = false;
    bool destroying = false;
    int64_t zOrder = 0;  // among top-level windows: larger is nearer the viewer
    std::vector<RECT> shown;  // the visible region last reported (screen coordinates)
    // Not yet told its size: the first show sends WM_SIZE and WM_MOVE.
    bool needSize = true;
    // The part of the client area waiting for WM_PAINT (client coordinates,
    // one bounding rectangle), and whether BeginPaint sends WM_ERASEBKGND.
    bool updatePending = false;
    bool updateErase = false;
    RECT update{};
    // The update area itself, disjoint rectangles in client coordinates;
    // `update` is their bounding rectangle.
    std::vector<RECT> updateRects;
    // The class's style (CS_DBLCLKS ...), copied at creation.
    UINT classStyle = 0;
    // SetWindowRgn's shape, disjoint rectangles in window coordinates.
    bool hasShape = false;
    std::vector<RECT> shape;
    // The rectangle a maximised window goes back to, and where it was last
    // maximised ((-1, -1): never).
    RECT normalRect{};
    POINT maxPosition{-1, -1};
};

// A message's two 16-bit halves, as MAKELPARAM packs them.
inline LPARAM MakeLParam(LONG low, LONG high) {
    return static_cast<LPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16));
}
// Where WM_MOVE and WM_SIZE say the client area is: its origin in the
// parent's client coordinates (the screen's for a top-level window), its
// size, and the WM_SIZE kind; false for a gone window. Takes the lock.
bool ClientPlace(HWND window, POINT* origin, RECT* client, WPARAM* sizeType);

// Adds `area` (client coordinates; null: the whole client area) to the
// window's update rectangle. Lock() held.
void InvalidateLocked(Window& w, const RECT* area, bool erase);
// The calling thread's first shown window (matching `filter` unless 0) with
// a pending update, or 0.
HWND WindowNeedingPaint(uint32_t tid, HWND filter);

// The live window of a handle (the desktop included), or nullptr with
// ERROR_INVALID_WINDOW_HANDLE. Takes the lock itself.
std::shared_ptr<Window> FindWindow(HWND window);
// The rest need Lock() held.
std::shared_ptr<Window> WindowLocked(HWND window);
RECT ScreenRectOf(const Window& w);
RECT ClientScreenRectOf(const Window& w);
// The screen rectangles the window covers: its rectangle, or the part of it
// inside its shape.
std::vector<RECT> ShapeOnScreenLocked(const Window& w);
// Screen rectangles of the visible top-level windows above the top-level
// window `w` lies in (topmost ones above the rest).
std::vector<RECT> WindowsAboveLocked(const Window& w);
// Live top-level windows, nearest the viewer first.
std::vector<HWND> TopLevelWindowsLocked();
// Recomputes every window's visible region, then (without the lock) tells
// the expose hooks and the engine's window objects. Called after a change,
// with the lock not held.
void RegionsChanged();

// Monitors (attached displays), in display order, read from the machine in force.
struct MonitorView {
    HMONITOR handle = 0;
    uint32_t display = 0;
    RECT rect{};
    RECT work{};
    bool primary = false;
};
std::vector<MonitorView> Monitors();
// Where the window goes when maximised (screen coordinates): its monitor's
// work area with the sizing frame outside it, as WM_GETMINMAXINFO leaves it.
RECT MaximizedPlace(HWND window);
int PrimaryDisplay();
// The display whose monitor contains the point, else the nearest one.
int DisplayNearestPoint(POINT p);
// Resolves a device name: a display index, kScreenName for "DISPLAY", or -1.
constexpr int kScreenName = -2;
int ResolveDisplayName(const char* name);
RECT VirtualScreen();

// The DC side the other files need (Lock() held).
// The DC's area on the screen and the screen point its (0, 0) stands for;
// false for a memory DC or a bad handle.
bool DCScreenArea(HDC dc, RECT* area, POINT* origin);
void ReleaseDCsOfWindow(HWND window);
enum class EscapeRoute { BadHandle, NoDevice, Stale, Display };
EscapeRoute RouteOfDC(HDC dc, int* display);

// A class every process finds after its own (the system's controls); a
// second registration of a name is ignored.
void RegisterSystemClass(const char* name, UINT style, WNDPROC proc, int wndExtra);

// Case-insensitive ASCII comparison of names.
bool SameName(const std::string& a, const std::string& b);
// Copies `text` into a caller's buffer of `size` bytes, truncating and always
// terminating; returns the characters copied.
int CopyOut(const std::string& text, char* buffer, int size);

bool Intersect(const RECT& a, const RECT& b, RECT* out);
bool Contains(const RECT& r, POINT p);

}  // namespace platform::user

namespace platform::user {
// The name a registered message or clipboard format id was made for.
bool RegisteredMessageName(UINT id, std::string* name);
// A solid brush that DeleteObject leaves alone (the system colours' brushes).
uint32_t CreateSystemBrush(COLORREF colour);
}  // namespace platform::user

struct DEVMODEA;
namespace platform::user {
// A display's registry settings (ENUM_REGISTRY_SETTINGS): the fields from
// dmFields on; false for an unknown display.
bool RegistrySettingsOf(int display, DEVMODEA* mode);
}  // namespace platform::user
