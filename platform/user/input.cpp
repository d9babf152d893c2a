// Input: enabled windows, the mouse capture, hit testing and the machine's
// user, whose acts are posted to the windows they are for.
#include "platform/user/input.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/core/current.h"
#include "platform/core/lasterror.h"
#include "platform/kernel/clock.h"
#include "platform/machine/machine.h"
#include "platform/user/system_events.h"
#include "platform/user/user_internal.h"
#include "platform/user/window_coordinates.h"

namespace platform::user {
namespace {

struct Press {
    bool valid = false;
    bool right = false;
    HWND window = 0;
    POINT at{};
    uint64_t time = 0;
};

// One state shared by all threads and used only under `lock`. Where the window lock is needed too,
// it is taken first, as EnableWindow does; no message is sent while either is held.
struct InputState {
    std::mutex lock;
    HWND capture = 0;
    bool left = false, right = false;
    // The last press, for telling a double click.
    Press last;
};

// Made on first use and never deleted, so it does not depend on the order in which static objects
// are built or torn down.
InputState& input() {
    static auto* s = new InputState();
    return *s;
}

[[maybe_unused]] const bool kHooksInstalled = [] {
    AddMachineInitHook([](const MachineConfig&) {
        std::lock_guard<std::mutex> g(input().lock);
        input().capture = 0;
        input().left = input().right = false;
        input().last = Press{};
    });
    // A destroyed window takes the capture with it.
    AddWindowDestroyHook([](HWND window, WindowDestroyCause) {
        std::lock_guard<std::mutex> g(input().lock);
        if (input().capture == window) input().capture = 0;
        if (input().last.window == window) input().last = Press{};
    });
    return true;
}();

bool isChildWindow(const Window& w) { return (w.style & WS_CHILD) && w.parent; }

// Statics (unless SS_NOTIFY) and group boxes let the pointer through to
// what lies below them, as their classes answer hit tests on Windows.
struct SeeThrough {
    const char* className;
    DWORD styleMask;
    DWORD styleValue;  // see-through when (style & mask) == value
};
constexpr DWORD kStaticNotify = 0x0100;
constexpr DWORD kButtonTypeMask = 0x000F;
constexpr DWORD kGroupBox = 0x0007;
constexpr SeeThrough kSeeThrough[] = {
    {"Static", kStaticNotify, 0},
    {"Button", kButtonTypeMask, kGroupBox},
};

bool seeThroughLocked(const Window& w) {
    // A Button of style 0x50000007 masks to 7, a group box, and is passed over; a Static with
    // 0x0100 set masks to 0x0100, not 0, and stops the pointer.
    for (const SeeThrough& s : kSeeThrough)
        if (SameName(w.className, s.className) && (w.style & s.styleMask) == s.styleValue) return true;
    return false;
}

bool insideShapeLocked(const Window& w, POINT p) {
    for (const RECT& r : ShapeOnScreenLocked(w))
        if (Contains(r, p)) return true;
    return false;
}

// The deepest child of `w` under `p` (w itself when none is).
HWND deepestLocked(const Window& w, POINT p) {
    // Children are searched only inside the client area, so a point on the frame stays with `w`
    // even where a child's rectangle reaches it.
    if (!Contains(ClientScreenRectOf(w), p)) return w.handle;
    for (HWND c : w.children) {
        auto child = WindowLocked(c);
        if (!child || child->destroying || !isChildWindow(*child) || !(child->style & WS_VISIBLE)) continue;
        if (seeThroughLocked(*child) || !insideShapeLocked(*child, p)) continue;
        // The first child hit settles it; later siblings are not tried, so the order of `children`
        // decides between overlapping ones.
        return deepestLocked(*child, p);
    }
    return w.handle;
}

// The window and its parents up to its top-level window are enabled.
bool takesInputLocked(HWND window) {
    for (auto w = WindowLocked(window); w; w = isChildWindow(*w) ? WindowLocked(w->parent) : nullptr) {
        if (w->destroying || (w->style & WS_DISABLED)) return false;
        if (!isChildWindow(*w)) return true;
    }
    return false;
}

// `inner` is `outer` or lies inside it.
bool withinLocked(HWND inner, HWND outer) {
    for (auto w = WindowLocked(inner); w; w = isChildWindow(*w) ? WindowLocked(w->parent) : nullptr)
        if (w->handle == outer) return true;
    return false;
}

WPARAM heldLocked() {
    return (input().left ? MK_LBUTTON : 0) | (input().right ? MK_RBUTTON : 0);
}

// Posts a mouse message to the capture window, else to the window under the
// pointer, in its client coordinates; 0 when nobody takes it.
HWND postMouse(UINT message, WPARAM keys, HWND* target = nullptr) {
    POINT at{};
    GetCursorPos(&at);
    HWND window = 0;
    {
        std::lock_guard<std::mutex> g(input().lock);
        window = input().capture;
    }
    // Called with the input lock released, since WindowFromPoint takes the window lock.
    if (!window) window = WindowFromPoint(at);
    if (target) *target = window;
    {
        Guard g(Lock());
        // Hit testing also finds disabled windows; the message is dropped here, not passed on to a
        // window behind.
        if (!window || !takesInputLocked(window)) return 0;
    }
    // With the capture the result may be negative: a pointer at (90, 50) and a client origin at
    // (100, 40) give (-10, 10).
    POINT client = at;
    ScreenToClient(window, &client);
    return PostMessageA(window, message, keys, MakeLParam(client.x, client.y)) ? window : 0;
}

HWND postKey(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND focus = GetFocus();
    {
        Guard g(Lock());
        if (!focus || !takesInputLocked(focus)) return 0;
    }
    return PostMessageA(focus, message, wParam, lParam) ? focus : 0;
}

// What a key types, 0 for none.
char typedBy(UINT key) {
    struct KeyChar {
        UINT key;
        char c;
    };
    constexpr KeyChar kKeyChars[] = {
        {VK_BACK, '\b'}, {VK_TAB, '\t'}, {VK_RETURN, '\r'}, {VK_ESCAPE, 0x1B}, {VK_SPACE, ' '},
    };
    for (const KeyChar& k : kKeyChars)
        if (k.key == key) return k.c;
    // Letter and digit keys have the codes of the upper-case letters and the digits; no shift
    // state is kept, so 'A' types 'a'.
    if (key >= 'A' && key <= 'Z') return char(key - 'A' + 'a');
    if (key >= '0' && key <= '9') return char(key);
    return 0;
}

// The key that types a character, 0 when no key of its own does.
UINT keyFor(char c) {
    // The casts matter: isalpha and toupper are undefined for a negative char. 'q' and 'Q' both
    // give the key 'Q'.
    if (std::isalpha(static_cast<unsigned char>(c))) return UINT(std::toupper(static_cast<unsigned char>(c)));
    if (std::isdigit(static_cast<unsigned char>(c))) return UINT(c);
    switch (c) {
    case ' ': return VK_SPACE;
    case '\r':
    case '\n': return VK_RETURN;
    case '\t': return VK_TAB;
    case '\b': return VK_BACK;
    default: return 0;
    }
}

// A key's lParam: one repeat; a release also has the previous-state and
// transition bits.
constexpr LPARAM kKeyDownBits = 1;
constexpr LPARAM kKeyUpBits = static_cast<LPARAM>(0xC0000001u);

}  // namespace
}  // namespace platform::user

using namespace platform;
using namespace platform::user;

extern "C" {

// The messages go out with no lock held, because the window procedures they run may call back into
// these functions; so the window is looked up again before its style is changed.
BOOL EnableWindow(HWND window, BOOL enable) {
    bool wasDisabled = false;
    {
        Guard g(Lock());
        auto w = WindowLocked(window);
        if (!w || w->desktop) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = w->style & WS_DISABLED;
    }
    if (enable) {
        if (!wasDisabled) return FALSE;
        if (auto w = FindWindow(window)) {
            Guard g(Lock());
            w->style &= ~WS_DISABLED;
        }
        SendMessageA(window, WM_ENABLE, TRUE, 0);
        return TRUE;
    }
    if (wasDisabled) return TRUE;
    // The window leaves whatever mode it is in (a drag, a pressed button) first.
    SendMessageA(window, WM_CANCELMODE, 0, 0);
    // The WM_CANCELMODE handler may have destroyed the window. WS_DISABLED is set only after that
    // handler has run.
    auto w = FindWindow(window);
    if (!w) return FALSE;
    bool hadFocus = false, hadCapture = false;
    const HWND focus = GetFocus();
    {
        Guard g(Lock());
        w->style |= WS_DISABLED;
        hadFocus = focus && withinLocked(focus, window);
        // Focus and capture are only noted here, for the window or anything inside it, and taken
        // away once the locks are gone: ReleaseCapture locks this same mutex, which is not
        // recursive, and both calls send messages.
        std::lock_guard<std::mutex> i(input().lock);
        hadCapture = input().capture && withinLocked(input().capture, window);
    }
    if (hadFocus) SetFocus(0);
    if (hadCapture) ReleaseCapture();
    SendMessageA(window, WM_ENABLE, FALSE, 0);
    return FALSE;
}

// Looks at the window's own style only: a child of a disabled parent answers TRUE, though
// takesInputLocked refuses it input.
BOOL IsWindowEnabled(HWND window) {
    Guard g(Lock());
    auto w = WindowLocked(window);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND SetCapture(HWND window) {
    {
        Guard g(Lock());
        auto w = WindowLocked(window);
        if (!w || w->desktop || w->destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->tid != CurrentTid()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    HWND previous = 0;
    {
        std::lock_guard<std::mutex> g(input().lock);
        previous = input().capture;
        input().capture = window;
    }
    // Sent after the swap, so a handler that asks GetCapture finds the new window. Setting the
    // capture to its present holder sends nothing.
    if (previous && previous != window && IsWindow(previous))
        SendMessageA(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = 0;
    {
        std::lock_guard<std::mutex> g(input().lock);
        previous = input().capture;
        input().capture = 0;
    }
    if (previous && IsWindow(previous)) SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> g(input().lock);
    return input().capture;
}

HWND WindowFromPoint(POINT point) {
    Guard g(Lock());
    for (HWND top : TopLevelWindowsLocked()) {
        auto w = WindowLocked(top);
        if (!w || !(w->style & WS_VISIBLE) || !insideShapeLocked(*w, point)) continue;
        return deepestLocked(*w, point);
    }
    return 0;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
    Guard g(Lock());
    auto w = WindowLocked(parent);
    if (!w) return 0;
    const RECT client = ClientScreenRectOf(*w);
    // A point past the coordinate limit is outside every window.
    const int64_t x = int64_t{point.x} + client.left, y = int64_t{point.y} + client.top;
    // The sums are made in 64 bits so that they cannot wrap before this test, and are narrowed
    // only once they pass it.
    if (x != WindowCoordinate(x) || y != WindowCoordinate(y)) return 0;
    const POINT at{static_cast<LONG>(x), static_cast<LONG>(y)};
    // The whole window is tested, not just its client area: with the window at (100, 100) and its
    // client origin at (108, 130), point (0, -10) becomes (108, 120) and can still answer
    // `parent`.
    if (!Contains(ScreenRectOf(*w), at)) return 0;
    for (HWND c : w->children) {
        auto child = WindowLocked(c);
        // Unlike WindowFromPoint, this counts hidden and see-through children.
        if (child && !child->destroying && isChildWindow(*child) && insideShapeLocked(*child, at)) return c;
    }
    return parent;
}

}  // extern "C"

namespace platform::user {

HWND UserMovesPointer(int x, int y) {
    SetCursorPos(x, y);
    WPARAM keys = 0;
    {
        std::lock_guard<std::mutex> g(input().lock);
        keys = heldLocked();
    }
    return postMouse(WM_MOUSEMOVE, keys);
}

HWND UserPressesButton(bool right) {
    POINT at{};
    GetCursorPos(&at);
    const uint64_t now = ClockMilliseconds();
    WPARAM keys = 0;
    Press last;
    {
        // Marked as held before the keys are read, so the message of a left press carries
        // MK_LBUTTON itself. The button counts as held even if the press is then dropped.
        std::lock_guard<std::mutex> g(input().lock);
        (right ? input().right : input().left) = true;
        keys = heldLocked();
        last = input().last;
    }
    HWND target = 0;
    {
        std::lock_guard<std::mutex> g(input().lock);
        target = input().capture;
    }
    if (!target) target = WindowFromPoint(at);
    bool doubleClick = false;
    // A pair needs the same button and window. After a press at (10, 10) and 1000 ms, one at (12,
    // 8) and 1500 ms is a double click; one at 1501 ms, or at x = 13, is not. The window's class
    // must also have CS_DBLCLKS.
    if (target && last.valid && last.right == right && last.window == target &&
        now - last.time <= kDoubleClickMs && std::abs(at.x - last.at.x) <= kDoubleClickDistance &&
        std::abs(at.y - last.at.y) <= kDoubleClickDistance) {
        Guard g(Lock());
        auto w = WindowLocked(target);
        doubleClick = w && (w->classStyle & CS_DBLCLKS);
    }
    {
        std::lock_guard<std::mutex> g(input().lock);
        // The press after a double click starts a new pair.
        input().last = doubleClick ? Press{} : Press{true, right, target, at, now};
    }
    const UINT message = right ? (doubleClick ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN)
                               : (doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
    return postMouse(message, keys);
}

HWND UserReleasesButton(bool right) {
    WPARAM keys = 0;
    {
        std::lock_guard<std::mutex> g(input().lock);
        (right ? input().right : input().left) = false;
        keys = heldLocked();
    }
    return postMouse(right ? WM_RBUTTONUP : WM_LBUTTONUP, keys);
}

HWND UserClicks(int x, int y, bool right) {
    UserMovesPointer(x, y);
    const HWND pressed = UserPressesButton(right);
    // The messages are only posted, so a capture that a window of the calling thread takes on the
    // press comes too late to steer this release.
    UserReleasesButton(right);
    return pressed;
}

HWND UserPressesKey(UINT virtualKey) {
    const HWND target = postKey(WM_KEYDOWN, virtualKey, kKeyDownBits);
    if (!target) return 0;
    // WM_CHAR is posted here because TranslateMessage makes none. A key without a character, such
    // as VK_LEFT, gets only the down and the up.
    if (const char c = typedBy(virtualKey)) postKey(WM_CHAR, static_cast<unsigned char>(c), kKeyDownBits);
    postKey(WM_KEYUP, virtualKey, kKeyUpBits);
    return target;
}

// The answer is the window that took the last character, 0 for empty text. A character without a
// key in keyFor, such as '!', is posted as WM_CHAR alone. 'a' and 'A' share a key and differ only
// in their WM_CHAR.
HWND UserTypes(const std::string& text) {
    HWND target = 0;
    for (char c : text) {
        const UINT key = keyFor(c);
        if (key) postKey(WM_KEYDOWN, key, kKeyDownBits);
        target = postKey(WM_CHAR, static_cast<unsigned char>(c), kKeyDownBits);
        if (key) postKey(WM_KEYUP, key, kKeyUpBits);
    }
    return target;
}

WPARAM UserButtonsHeld() {
    std::lock_guard<std::mutex> g(input().lock);
    return heldLocked();
}

}  // namespace platform::user
