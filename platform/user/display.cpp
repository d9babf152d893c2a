/*
 * Answers the questions a program asks about its screens: which displays exist, which monitor a
 * point, rectangle or window lies on, what modes a display can run and what the system metrics
 * are. The display list is read from the machine's configuration on each call; the only state kept
 * here is one table of monitor handles, guarded by the USER lock and emptied when a machine is
 * initialised. Monitors() turns that configuration into handle, index and rectangles, and the
 * monitor lookups, the virtual screen and the metrics are built on its result. Rectangles are
 * half-open throughout: left and top belong to them, right and bottom do not.
 */
#include "platform/user/display.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/core/handles.h"
#include "platform/core/lasterror.h"
#include "platform/engine/engine_control.h"
#include "platform/machine/machine.h"
#include "platform/user/gdi.h"
#include "platform/user/large_desktop.h"
#include "platform/user/user_internal.h"
#include "platform/user/window.h"
#include "platform/user/window_coordinates.h"

namespace platform {
namespace user {
namespace {

// Holds only the display's index. Position, depth and flags are looked up in the machine's
// configuration at each use, so a handle never carries stale values of its own.
struct Monitor : KObject {
    explicit Monitor(uint32_t d) : KObject(ObjectType::Monitor), display(d) {}
    uint32_t display;
};

struct State {
    // One handle per display index; empty until asked, emptied by MachineInit.
    std::vector<HMONITOR> handles;
};

// Made on first use because a static initializer below installs a hook that needs it, and never
// deleted, so it stays usable while other statics are destroyed at exit.
State& state() {
    static State* s = new State();
    return *s;
}

// Call with the USER lock held, since it may grow the shared table. The first call for a display
// creates its handle and later ones return the same value, so callers may compare monitor handles
// until the next machine initialisation.
HMONITOR handleFor(uint32_t display) {
    auto& handles = state().handles;
    if (handles.size() <= display) handles.resize(display + 1, 0);
    if (!handles[display]) handles[display] = HandleCreate(std::make_shared<Monitor>(display), HandleScope::Global);
    return handles[display];
}

// A new machine has new monitors: the old handles stop working.
void rebuildMonitors(const MachineConfig&) {
    {
        // The inner block ends the lock before the modules are registered again, so that call does
        // not run under this guard.
        Guard g(Lock());
        for (HMONITOR h : state().handles)
            if (h) HandleClose(h);
        state().handles.clear();
    }
    RegisterUserModules();
}

// The value itself is not used; initialising it is what installs the hook and registers the
// modules during program start-up.
[[maybe_unused]] const bool kHooksInstalled = [] {
    AddMachineInitHook(rebuildMonitors);
    RegisterUserModules();
    return true;
}();

// The squares below take a caller's point or rectangle anywhere in the
// ints: a side reaches 2^32, its square 2^64, so they are summed in 128 bits.
__int128 sumOfSquares(int64_t dx, int64_t dy) { return __int128{dx} * dx + __int128{dy} * dy; }

// Squared distance from a point to the nearest pixel of a rectangle.
__int128 distance2(const RECT& r, POINT p) {
    // The last pixel of a side is right - 1. For a rectangle from 0 to 1024 and x = 1030, the
    // candidates are -1030, 0 and 1030 - 1023 = 7, so dx is 7; for x = 500 both outer values are
    // negative and 0 wins. Widening to 64 bits comes before the subtraction because the point may
    // be near either end of the int range.
    int64_t dx = std::max<int64_t>({int64_t{r.left} - p.x, 0, int64_t{p.x} - (int64_t{r.right} - 1)});
    int64_t dy = std::max<int64_t>({int64_t{r.top} - p.y, 0, int64_t{p.y} - (int64_t{r.bottom} - 1)});
    return sumOfSquares(dx, dy);
}

// Squared gap between two rectangles (0 when they touch or overlap).
__int128 gap2(const RECT& a, const RECT& b) {
    // Uses right itself, not right - 1, so rectangles that share an edge have gap 0: one ending at
    // 1024 and one starting at 1024 give dx = 0, though Intersect says that they do not meet.
    int64_t dx = std::max<int64_t>({int64_t{a.left} - b.right, 0, int64_t{b.left} - a.right});
    int64_t dy = std::max<int64_t>({int64_t{a.top} - b.bottom, 0, int64_t{b.top} - a.bottom});
    return sumOfSquares(dx, dy);
}

// Widened before subtracting, so neither a side nor the product is cut to 32 bits.
int64_t area(const RECT& r) { return (int64_t{r.right} - r.left) * (int64_t{r.bottom} - r.top); }

// The monitor for `flags` when no monitor holds the place: none, the primary,
// or the one with the smallest distance (first in display order on a tie).
template <typename Distance>
HMONITOR fallback(const std::vector<MonitorView>& monitors, DWORD flags, Distance distance) {
    // Flags have passed badFlags by now, so what is left after the two tests here is the
    // nearest-monitor case. The empty list must be turned away first, as front() and best-> below
    // need an element.
    if (monitors.empty() || flags == MONITOR_DEFAULTTONULL) return 0;
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
        for (const auto& m : monitors)
            if (m.primary) return m.handle;
        // With no monitor marked primary, the first in display order stands in for it.
        return monitors.front().handle;
    }
    auto best = std::min_element(monitors.begin(), monitors.end(),
                                 [&](const MonitorView& a, const MonitorView& b) { return distance(a) < distance(b); });
    return best->handle;
}

// The three valid flags are 0, 1 and 2, so one comparison covers them. The entry points call this
// before any lookup, so a bad flag fails even when a monitor would have been found.
bool badFlags(DWORD flags) {
    if (flags <= MONITOR_DEFAULTTONEAREST) return false;
    SetLastError(ERROR_INVALID_FLAGS);
    return true;
}

HMONITOR monitorFromRect(const RECT& r, DWORD flags) {
    // An empty or inverted rectangle covers no pixel and would have no overlap to measure, so its
    // left-top corner is looked up as a point instead.
    if (r.right <= r.left || r.bottom <= r.top) {
        POINT p{r.left, r.top};
        return MonitorFromPoint(p, flags);
    }
    auto monitors = Monitors();
    HMONITOR best = 0;
    int64_t bestArea = 0;
    for (const auto& m : monitors) {
        RECT i;
        // The largest overlap wins, and the strict comparison leaves a tie with the earlier
        // display. A rectangle from x = 900 to 1100, 100 high, across monitors that meet at 1024
        // covers 124 * 100 = 12400 on the left and 76 * 100 = 7600 on the right, so the left one
        // is returned.
        if (Intersect(m.rect, r, &i) && area(i) > bestArea) {
            bestArea = area(i);
            best = m.handle;
        }
    }
    if (best) return best;
    return fallback(monitors, flags, [&](const MonitorView& m) { return gap2(m.rect, r); });
}

// The mode list of a display: every resolution in each depth and refresh rate,
// ordered by depth, width, height and refresh, with the current mode included.
struct Mode {
    DWORD bits, width, height, frequency;
    auto key() const { return std::tie(bits, width, height, frequency); }
};

std::vector<Mode> modeList(const DisplayConfig& d) {
    // These three tables must stay in ascending order: the nested loops then produce a list
    // already sorted by key(), which lower_bound below relies on.
    static constexpr struct {
        DWORD width, height;
    } kResolutions[] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200}, {1920, 1200}};
    static constexpr DWORD kDepths[] = {8, 16, 32};
    static constexpr DWORD kRates[] = {60, 75, 85};
    std::vector<Mode> modes;
    for (DWORD bits : kDepths)
        for (const auto& r : kResolutions)
            for (DWORD hz : kRates) modes.push_back({bits, r.width, r.height, hz});
    Mode current{d.bitsPerPixel, static_cast<DWORD>(d.rect.right - d.rect.left),
                 static_cast<DWORD>(d.rect.bottom - d.rect.top), d.frequency};
    // The tables give 3 * 7 * 3 = 63 modes; a current mode that is not among them is inserted at
    // its sorted place, making 64. For example 1024x768 in 32 bits at 70 Hz lands at index 49,
    // between the 60 Hz entry at 48 and the 75 Hz one, and moves the later mode numbers up by one.
    auto at = std::lower_bound(modes.begin(), modes.end(), current,
                               [](const Mode& a, const Mode& b) { return a.key() < b.key(); });
    if (at == modes.end() || at->key() != current.key()) modes.insert(at, current);
    return modes;
}

// Clears the whole field, then copies at most fieldSize - 1 bytes, so the result is always
// terminated and no old bytes remain after a short name. The field must have at least one byte.
void copyName(char* field, size_t fieldSize, const std::string& text) {
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

}  // namespace

// Takes the USER lock itself and is also called by code that already holds it, such as
// EnumDisplayMonitors, so the lock has to allow re-entry by the same thread.
std::vector<MonitorView> Monitors() {
    Guard g(Lock());
    std::vector<MonitorView> out;
    const auto& displays = Machine().displays;
    for (uint32_t i = 0; i < displays.size(); ++i) {
        const DisplayConfig& d = displays[i];
        RECT rect{}, work{};
        // A display without a desktop rectangle is skipped, so a position in the result can differ
        // from the display index. Use the view's `display` member to get back to the
        // configuration.
        if (!DesktopRectOf(i, &rect, &work)) continue;
        out.push_back(MonitorView{handleFor(i), i, rect, work, d.primary});
    }
    return out;
}

// A display marked primary counts only while attached; failing that, the first attached one is
// taken, and -1 means that none is attached.
int PrimaryDisplay() {
    const auto& displays = Machine().displays;
    for (size_t i = 0; i < displays.size(); ++i)
        if (displays[i].primary && displays[i].attached) return static_cast<int>(i);
    for (size_t i = 0; i < displays.size(); ++i)
        if (displays[i].attached) return static_cast<int>(i);
    return -1;
}

// A point inside a monitor has distance 0 to it, so this also serves as a plain lookup; the result
// is a display index, or -1 without monitors.
int DisplayNearestPoint(POINT p) {
    auto monitors = Monitors();
    if (monitors.empty()) return -1;
    auto best = std::min_element(monitors.begin(), monitors.end(), [&](const MonitorView& a, const MonitorView& b) {
        return distance2(a.rect, p) < distance2(b.rect, p);
    });
    return static_cast<int>(best->display);
}

// Has three outcomes: kScreenName for the screen as a whole, a display index for a device name,
// and -1 for null or an unknown name. Callers must deal with kScreenName before using the result
// as an index.
int ResolveDisplayName(const char* name) {
    if (!name) return -1;
    if (SameName(name, "DISPLAY")) return kScreenName;
    const auto& displays = Machine().displays;
    for (size_t i = 0; i < displays.size(); ++i)
        if (SameName(displays[i].deviceName, name)) return static_cast<int>(i);
    return -1;
}

// The smallest rectangle around all monitors, which may include places that no monitor shows.
// Monitors at (0, 0, 1024, 768) and (-800, 0, 0, 600) give (-800, 0, 1024, 768). Without monitors
// it is all zeros.
RECT VirtualScreen() {
    auto monitors = Monitors();
    if (monitors.empty()) return RECT{};
    RECT v = monitors.front().rect;
    for (const auto& m : monitors) {
        v.left = std::min(v.left, m.rect.left);
        v.top = std::min(v.top, m.rect.top);
        v.right = std::max(v.right, m.rect.right);
        v.bottom = std::max(v.bottom, m.rect.bottom);
    }
    return v;
}

bool Intersect(const RECT& a, const RECT& b, RECT* out) {
    // Built in a local first, so `out` may be one of the inputs, as EnumDisplayMonitors does with
    // its area, and is left untouched when there is no overlap.
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return false;
    *out = r;
    return true;
}

// Excluding right and bottom gives a point on the edge between two adjoining monitors to just one
// of them: with a seam at x = 1024, 1023 is on the left and 1024 on the right.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace user

const char* const kMultiMonitorExports[6] = {"MonitorFromWindow", "MonitorFromRect",  "MonitorFromPoint",
                                             "EnumDisplayMonitors", "GetMonitorInfoA", "EnumDisplayDevicesA"};

}  // namespace platform

using namespace platform;
using namespace platform::user;

extern "C" {

BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA* info, DWORD) {
    // The size must reach through StateFlags, since those fields are written without a further
    // test; DeviceID and DeviceKey are optional.
    if (!info || info->cb < offsetof(DISPLAY_DEVICEA, DeviceID)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& displays = Machine().displays;
    std::string name, text, id, key;
    DWORD flags = 0;
    if (!device) {
        // Running past the end is how a caller's loop finishes, so it returns FALSE without
        // setting an error. Detached displays are listed too, without the attached flag.
        if (index >= displays.size()) return FALSE;
        const DisplayConfig& d = displays[index];
        name = d.deviceName;
        text = d.deviceString;
        key = d.deviceKey;
        flags = (d.attached ? DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0) | (d.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    } else {
        // The one monitor on an adapter that shows a desktop.
        int adapter = ResolveDisplayName(device);
        if (adapter < 0 || index != 0 || !displays[adapter].attached) return FALSE;
        name = displays[adapter].deviceName + "\\Monitor0";
        text = "Default Monitor";
        id = "MONITOR\\Default_Monitor";
        flags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
    }
    // Only the fields that the caller's size covers are written.
    copyName(info->DeviceName, sizeof info->DeviceName, name);
    copyName(info->DeviceString, sizeof info->DeviceString, text);
    info->StateFlags = flags;
    if (info->cb >= offsetof(DISPLAY_DEVICEA, DeviceKey)) copyName(info->DeviceID, sizeof info->DeviceID, id);
    if (info->cb >= sizeof(DISPLAY_DEVICEA)) copyName(info->DeviceKey, sizeof info->DeviceKey, key);
    return TRUE;
}

BOOL EnumDisplaySettingsA(LPCSTR device, DWORD modeNumber, DEVMODEA* mode) {
    // The caller sets dmSize before the call. It must cover the fields up to dmICMMethod, which
    // include every one filled in below.
    if (!mode || mode->dmSize < offsetof(DEVMODEA, dmICMMethod)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null device and the name DISPLAY both mean the primary display; the index can still be
    // negative after that if no display is attached.
    int index = device ? ResolveDisplayName(device) : kScreenName;
    if (index == kScreenName) index = PrimaryDisplay();
    if (index < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DisplayConfig& d = Machine().displays[index];
    DEVMODEA m{};
    copyName(reinterpret_cast<char*>(m.dmDeviceName), sizeof m.dmDeviceName, d.deviceName);
    m.dmSpecVersion = DM_SPECVERSION;
    // The smaller of the caller's size and this structure's size. It is both reported back and
    // used as the length of the final copy, so a caller with a shorter structure is not written
    // past its end.
    m.dmSize = std::min<WORD>(mode->dmSize, sizeof(DEVMODEA));
    m.dmLogPixels = kLogPixels;
    if (modeNumber == ENUM_REGISTRY_SETTINGS) {
        RegistrySettingsOf(index, &m);
    } else if (modeNumber == ENUM_CURRENT_SETTINGS) {
        m.dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
        m.dmPosition = POINT{d.rect.left, d.rect.top};
        m.dmBitsPerPel = d.bitsPerPixel;
        m.dmPelsWidth = static_cast<DWORD>(d.rect.right - d.rect.left);
        m.dmPelsHeight = static_cast<DWORD>(d.rect.bottom - d.rect.top);
        m.dmDisplayFrequency = d.frequency;
    } else {
        // The display driver's list when one is loaded, else the machine's own.
        std::vector<Mode> modes;
        for (const DEVMODEW& w : engine::DriverModes(static_cast<uint32_t>(index)))
            modes.push_back({w.dmBitsPerPel, w.dmPelsWidth, w.dmPelsHeight, w.dmDisplayFrequency});
        if (modes.empty()) modes = modeList(d);
        // Callers count modeNumber up from 0 until this FALSE, which sets no error. The two
        // special numbers were handled above and never reach this test.
        if (modeNumber >= modes.size()) return FALSE;
        const Mode& x = modes[modeNumber];
        // No DM_POSITION here, unlike the current settings: a listed mode has no place on the
        // desktop.
        m.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
        m.dmBitsPerPel = x.bits;
        m.dmPelsWidth = x.width;
        m.dmPelsHeight = x.height;
        m.dmDisplayFrequency = x.frequency;
    }
    std::memcpy(mode, &m, m.dmSize);
    return TRUE;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    if (badFlags(flags)) return 0;
    auto monitors = Monitors();
    for (const auto& m : monitors)
        if (Contains(m.rect, point)) return m.handle;
    return fallback(monitors, flags, [&](const MonitorView& m) { return distance2(m.rect, point); });
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (badFlags(flags)) return 0;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return monitorFromRect(*rect, flags);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    if (badFlags(flags)) return 0;
    RECT r;
    {
        // The rectangle is copied out under the lock, and the search then works on the copy. An
        // unknown window gives 0 whatever the flags say, since there is no place to measure from.
        Guard g(Lock());
        auto w = FindWindow(window);
        if (!w) return 0;
        r = ScreenRectOf(*w);
    }
    return monitorFromRect(r, flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    Guard g(Lock());
    auto m = HandleGet<Monitor>(monitor, ObjectType::Monitor);
    const auto& displays = Machine().displays;
    // A handle may outlive its display's place on the desktop, so the index and the attached state
    // are checked at each call. This comes before the test of `info`, so a bad handle is the error
    // reported when both are wrong.
    if (!m || m->display >= displays.size() || !displays[m->display].attached) {
        SetLastError(ERROR_INVALID_MONITOR_HANDLE);
        return FALSE;
    }
    // The size tells which of the two structures the caller passed, so only the exact values are
    // accepted; the larger one also receives the device name.
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DisplayConfig& d = displays[m->display];
    DesktopRectOf(m->display, &info->rcMonitor, &info->rcWork);
    info->dwFlags = d.primary ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXA)) {
        auto* ex = reinterpret_cast<MONITORINFOEXA*>(info);
        copyName(ex->szDevice, sizeof ex->szDevice, d.deviceName);
    }
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Gather first: the callback runs without the USER lock.
    std::vector<std::pair<HMONITOR, RECT>> visits;
    {
        Guard g(Lock());
        RECT area = VirtualScreen();
        POINT origin{0, 0};
        // With a DC, `area` becomes the DC's part of the screen and `origin` its offset there.
        // Without one, the area is the whole virtual screen and the origin stays 0, so the
        // callback gets screen coordinates.
        if (dc && !DCScreenArea(dc, &area, &origin)) {
            if (GetObjectType(dc) == OBJ_MEMDC) return TRUE;  // a memory DC is on no monitor
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (clip) {
            // The caller's clip may be any ints; cut to them, it meets the
            // area (within the device space) where it would have.
            RECT c{SaturatedCoordinate(int64_t(clip->left) + origin.x),
                   SaturatedCoordinate(int64_t(clip->top) + origin.y),
                   SaturatedCoordinate(int64_t(clip->right) + origin.x),
                   SaturatedCoordinate(int64_t(clip->bottom) + origin.y)};
            // The clip was given in the DC's coordinates and has been moved to the screen's above,
            // so both sides match here. No overlap is a success with no callbacks.
            if (!Intersect(area, c, &area)) return TRUE;
        }
        for (const auto& m : Monitors()) {
            RECT r;
            if (!Intersect(m.rect, area, &r)) continue;
            // Moved back into the DC's coordinates: with origin (100, 50), a screen piece (100,
            // 50, 500, 350) reaches the callback as (0, 0, 400, 300).
            visits.push_back({m.handle, RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x,
                                             r.bottom - origin.y}});
        }
    }
    // Works on the gathered list, so a callback that calls back into these functions does not
    // disturb the loop, and writing to its rectangle changes only this copy.
    for (auto& [monitor, rect] : visits)
        if (!proc(monitor, dc, &rect, data)) break;
    return TRUE;
}

int GetSystemMetrics(int index) {
    auto monitors = Monitors();
    RECT primary{}, work{};
    for (const auto& m : monitors)
        if (m.primary) {
            primary = m.rect;
            work = m.work;
        }
    RECT v = VirtualScreen();
    bool sameFormat = true;
    const auto& displays = Machine().displays;
    // monitors[0] is read only inside the loop, so an empty list is harmless and leaves the answer
    // true.
    for (const auto& m : monitors) sameFormat &= displays[m.display].bitsPerPixel == displays[monitors[0].display].bitsPerPixel;

    // The screen sizes come from the primary monitor alone and the virtual ones from all of them:
    // 1024 and 800 pixel wide monitors side by side, the first being primary, give SM_CXSCREEN
    // 1024 and SM_CXVIRTUALSCREEN 1824. The maximized size adds a sizing frame on both sides of
    // the work area.
    const struct {
        int index;
        int value;
    } kMetrics[] = {
        {SM_CXSCREEN, primary.right - primary.left},
        {SM_CYSCREEN, primary.bottom - primary.top},
        {SM_CYCAPTION, kCaptionHeight},
        {SM_CXBORDER, kBorderWidth},
        {SM_CYBORDER, kBorderWidth},
        {SM_CXDLGFRAME, kDialogFrameWidth},
        {SM_CYDLGFRAME, kDialogFrameWidth},
        {SM_CXFULLSCREEN, work.right - work.left},
        {SM_CYFULLSCREEN, work.bottom - work.top - kCaptionHeight},
        {SM_CXFRAME, kSizingFrameWidth},
        {SM_CYFRAME, kSizingFrameWidth},
        {SM_CXEDGE, kClientEdgeWidth},
        {SM_CYEDGE, kClientEdgeWidth},
        {SM_CXMAXIMIZED, work.right - work.left + 2 * kSizingFrameWidth},
        {SM_CYMAXIMIZED, work.bottom - work.top + 2 * kSizingFrameWidth},
        {SM_XVIRTUALSCREEN, v.left},
        {SM_YVIRTUALSCREEN, v.top},
        {SM_CXVIRTUALSCREEN, v.right - v.left},
        {SM_CYVIRTUALSCREEN, v.bottom - v.top},
        {SM_CMONITORS, static_cast<int>(monitors.size())},
        {SM_SAMEDISPLAYFORMAT, sameFormat ? 1 : 0},
    };
    for (const auto& m : kMetrics)
        if (m.index == index) return m.value;
    // An index not in the table reads as 0, with no error set.
    return 0;
}

}  // extern "C"
