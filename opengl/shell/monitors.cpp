// Monitor and display-device queries. The USER32 multi-monitor functions are
// bound by name; where USER32 lacks them the wrappers answer for one primary
// monitor named "DISPLAY" that covers the screen.
#include "opengl/shell/monitors.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "opengl/shell/attach.h"
#include "platform/core/win32.h"

namespace {

// Seven USER32 entry points, filled together or left null. Each query wrapper below first runs the
// binding, then calls through this table when g_haveMultiMonitor is set and otherwise works out a
// one-monitor answer itself. The device-name, DC and origin helpers further down build on those
// wrappers, so they need no fallback of their own.
struct MonitorProcs {
    int (*getSystemMetrics)(int);
    HMONITOR (*monitorFromWindow)(HWND, DWORD);
    HMONITOR (*monitorFromRect)(const RECT*, DWORD);
    HMONITOR (*monitorFromPoint)(POINT, DWORD);
    BOOL (*enumDisplayMonitors)(HDC, const RECT*, MONITORENUMPROC, LPARAM);
    BOOL (*getMonitorInfo)(HMONITOR, MONITORINFO*);
    BOOL (*enumDisplayDevices)(LPCSTR, DWORD, DISPLAY_DEVICEA*, DWORD);
};

std::mutex g_bindMutex;
// Records that binding was attempted, not that it succeeded, so a failed lookup is not repeated on
// every call.
bool g_bound = false;
bool g_haveMultiMonitor = false;
MonitorProcs g_procs{};

// The one monitor of a system without the multi-monitor functions.
constexpr HMONITOR kPrimaryMonitor = 0x12340042;

// Classes 0 (Windows 95) and 16 (NT 4) know only the device "DISPLAY".
bool singleDisplayOs() {
    uint32_t os = icdProcess().osClass;
    return os == 0 || os == 16;
}

// Stores the looked-up address even when it is null; the result lets the caller's && chain stop at
// the first missing name.
template <typename T>
bool bindOne(HMODULE user32, const char* name, T* out) {
    *out = reinterpret_cast<T>(GetProcAddress(user32, name));
    return *out != nullptr;
}

}  // namespace

// Every wrapper calls this first, so no explicit start-up call is needed. After the first run it
// costs one lock and a test.
void icdBindMonitorFunctions() {
    std::lock_guard<std::mutex> guard(g_bindMutex);
    if (g_bound) return;
    g_bound = true;
    // GetModuleHandleA takes no reference and loads nothing; if USER32 is not in the process, the
    // fallback answers apply.
    HMODULE user32 = GetModuleHandleA("USER32");
    MonitorProcs p{};
    bool all = user32 && bindOne(user32, "GetSystemMetrics", &p.getSystemMetrics) &&
               bindOne(user32, "MonitorFromWindow", &p.monitorFromWindow) &&
               bindOne(user32, "MonitorFromRect", &p.monitorFromRect) &&
               bindOne(user32, "MonitorFromPoint", &p.monitorFromPoint) &&
               bindOne(user32, "EnumDisplayMonitors", &p.enumDisplayMonitors) &&
               bindOne(user32, "GetMonitorInfoA", &p.getMonitorInfo) &&
               bindOne(user32, "EnumDisplayDevicesA", &p.enumDisplayDevices);
    g_haveMultiMonitor = all;
    // A partly filled table is dropped whole, so real and fallback answers never mix, for example
    // a real monitor handle passed to the fallback icdGetMonitorInfo.
    g_procs = all ? p : MonitorProcs{};
}

// The next wrapper call binds afresh. The wrappers read the flag and table after the bind lock is
// released, so this must not run while another thread is inside one.
void icdUnbindMonitorFunctions() {
    std::lock_guard<std::mutex> guard(g_bindMutex);
    g_bound = false;
    g_haveMultiMonitor = false;
    g_procs = MonitorProcs{};
}

int icdGetSystemMetrics(int index) {
    icdBindMonitorFunctions();
    if (g_haveMultiMonitor) return g_procs.getSystemMetrics(index);
    // With one monitor the virtual screen is the primary screen: origin 0,0 and the same width and
    // height.
    if (index == SM_CMONITORS || index == SM_SAMEDISPLAYFORMAT) return 1;
    if (index == SM_XVIRTUALSCREEN || index == SM_YVIRTUALSCREEN) return 0;
    if (index == SM_CXVIRTUALSCREEN) return GetSystemMetrics(SM_CXSCREEN);
    if (index == SM_CYVIRTUALSCREEN) return GetSystemMetrics(SM_CYSCREEN);
    return GetSystemMetrics(index);
}

HMONITOR icdMonitorFromPoint(POINT point, DWORD flags) {
    icdBindMonitorFunctions();
    if (g_haveMultiMonitor) return g_procs.monitorFromPoint(point, flags);
    // The right and bottom edges are exclusive: on a 1024 x 768 screen x = 1023 is inside, while x
    // = 1024 gives 0 under MONITOR_DEFAULTTONULL and the primary monitor under the other flags.
    bool inside = point.x >= 0 && point.y >= 0 && point.x < GetSystemMetrics(SM_CXSCREEN) &&
                  point.y < GetSystemMetrics(SM_CYSCREEN);
    return (inside || flags != MONITOR_DEFAULTTONULL) ? kPrimaryMonitor : 0;
}

HMONITOR icdMonitorFromWindow(HWND window, DWORD flags) {
    icdBindMonitorFunctions();
    if (g_haveMultiMonitor) return g_procs.monitorFromWindow(window, flags);
    // The window's position is not examined, so even MONITOR_DEFAULTTONULL yields the primary
    // monitor here.
    return kPrimaryMonitor;
}

BOOL icdGetMonitorInfo(HMONITOR monitor, void* info) {
    icdBindMonitorFunctions();
    auto* mi = static_cast<MONITORINFO*>(info);
    if (g_haveMultiMonitor) return g_procs.getMonitorInfo(monitor, mi);
    // The caller must set cbSize beforehand; it is what tells the two structure forms apart.
    if (monitor != kPrimaryMonitor || !mi || (mi->cbSize != sizeof(MONITORINFO) && mi->cbSize != sizeof(MONITORINFOEXA)))
        return FALSE;
    mi->rcMonitor = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    mi->rcWork = mi->rcMonitor;
    mi->dwFlags = MONITORINFOF_PRIMARY;
    // Only the larger form has szDevice; writing it into a plain MONITORINFO would run past its
    // end.
    if (mi->cbSize == sizeof(MONITORINFOEXA)) std::strcpy(static_cast<MONITORINFOEXA*>(info)->szDevice, "DISPLAY");
    return TRUE;
}

BOOL icdEnumDisplayDevices(const char* device, DWORD index, void* displayDevice, DWORD flags) {
    icdBindMonitorFunctions();
    if (g_haveMultiMonitor)
        return g_procs.enumDisplayDevices(device, index, static_cast<DISPLAY_DEVICEA*>(displayDevice), flags);
    auto* dd = static_cast<DISPLAY_DEVICEA*>(displayDevice);
    // Index 0 is the sole adapter, so a caller counting upwards stops at 1. The size test demands
    // room for everything up to StateFlags.
    if (device || index != 0 || !dd || dd->cb < offsetof(DISPLAY_DEVICEA, DeviceID)) return FALSE;
    std::strcpy(dd->DeviceName, "DISPLAY");
    std::strcpy(dd->DeviceString, "DISPLAY");
    dd->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
    // A shorter structure ends before these two fields, so they are written only when cb covers
    // them.
    if (dd->cb >= sizeof(DISPLAY_DEVICEA)) {
        dd->DeviceID[0] = 0;
        dd->DeviceKey[0] = 0;
    }
    return TRUE;
}

BOOL icdEnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
    icdBindMonitorFunctions();
    if (g_haveMultiMonitor) return g_procs.enumDisplayMonitors(dc, clip, proc, data);
    if (!proc) return FALSE;
    // The one monitor holds all there is to paint: the screen, or the
    // client area of the DC's window in its own coordinates.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // A DC with a window replaces the screen rectangle by the client area, which starts at 0,0.
    if (HWND window = dc ? WindowFromDC(dc) : 0) GetClientRect(window, &area);
    if (clip) {
        area.left = std::max(area.left, clip->left);
        area.top = std::max(area.top, clip->top);
        area.right = std::min(area.right, clip->right);
        area.bottom = std::min(area.bottom, clip->bottom);
    }
    // Client area 0,0,640,480 with clip 600,400,800,600 reports 600,400,640,480. A clip starting
    // at x = 700 leaves nothing, so proc is not called, yet the result is still TRUE. The return
    // value of proc is ignored, as no further monitor follows.
    if (area.left < area.right && area.top < area.bottom) proc(kPrimaryMonitor, dc, &area, data);
    return TRUE;
}

bool icdDisplayDeviceOfDC(HDC dc, char name[32]) {
    if (singleDisplayOs()) {
        std::strcpy(name, "DISPLAY");
        return true;
    }
    POINT origin{0, 0};
    ClientToScreen(WindowFromDC(dc), &origin);
    // The top-left corner of the client area decides, not the largest overlap; the nearest-monitor
    // flag covers a corner that lies off every screen.
    HMONITOR monitor = icdMonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    if (!monitor) return false;
    MONITORINFOEXA info{};
    info.cbSize = sizeof(info);
    if (!icdGetMonitorInfo(monitor, &info) || info.szDevice[0] == 0) return false;
    std::memcpy(name, info.szDevice, sizeof(info.szDevice));
    name[31] = 0;
    return true;
}

// On single-display systems deviceName is ignored. On success the caller owns the DC and must
// release it with DeleteDC.
bool icdCreateDisplayDC(const char* deviceName, HDC* dc) {
    *dc = singleDisplayOs() ? CreateDCA("DISPLAY", nullptr, nullptr, nullptr)
                            : CreateDCA(nullptr, deviceName, nullptr, nullptr);
    if (*dc == 0) GetLastError();  // read, not kept
    return *dc != 0;
}

HDC icdOpenFirstDisplayDC() {
    HDC dc = CreateDCA(nullptr, "\\\\.\\display1", nullptr, nullptr);
    if (!dc) dc = CreateDCA(nullptr, "\\\\.\\display2", nullptr, nullptr);
    return dc;
}

bool icdCreateDCForWindow(HWND window, HDC* dc) {
    *dc = 0;
    // This default stands on single-display systems, where the monitor lookup is skipped.
    char name[32] = "DISPLAY";
    if (!singleDisplayOs()) {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        HMONITOR monitor = icdMonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
        if (!monitor) return false;
        MONITORINFOEXA info{};
        info.cbSize = sizeof(info);
        if (!icdGetMonitorInfo(monitor, &info) || info.szDevice[0] == 0) return false;
        std::memcpy(name, info.szDevice, sizeof(name));
        name[31] = 0;
    }
    return icdCreateDisplayDC(name, dc);
}

// The new DC covers the display device that shows the source DC's window, not the window itself;
// on failure *out stays 0.
bool icdCreateDCForDC(HDC dc, HDC* out) {
    *out = 0;
    char name[32];
    if (!icdDisplayDeviceOfDC(dc, name)) return false;
    return icdCreateDisplayDC(name, out);
}

bool icdMonitorOrigin(HWND window, LONG* x, LONG* y) {
    *x = 0;
    *y = 0;
    if (singleDisplayOs()) return true;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // Asking for null first exposes a client corner that lies off every monitor. The window as a
    // whole then decides, instead of the monitor nearest to that corner.
    HMONITOR monitor = icdMonitorFromPoint(origin, MONITOR_DEFAULTTONULL);
    if (!monitor) monitor = icdMonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // On failure both outputs keep the zeros set at the start. For a monitor to the right of a
    // 1920-wide primary, with tops aligned, the result is 1920,0.
    if (!monitor || !icdGetMonitorInfo(monitor, &info)) return false;
    *x = info.rcMonitor.left;
    *y = info.rcMonitor.top;
    return true;
}
