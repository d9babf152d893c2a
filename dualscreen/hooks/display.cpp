// The display the hooks work on: the first display of this driver, found by
// its driver key, and whether it is one desktop over two screens.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dualscreen/hooks/hooks.h"
#include "dualscreen/hooks/placement.h"
#include "pages/common/driver_key.h"
#include "platform/user/window_placement.h"

namespace dualscreen {
namespace {

constexpr int kDisplaysTried = 10;
// The maker's hook module of another system; while a process has it loaded
// the two would fight over the same windows.
constexpr char kOtherHookModule[] = "latchw9.dll";

BOOL CALLBACK storeMonitor(HMONITOR monitor, HDC, RECT*, LPARAM) {
    SharedHookData* s = Process().shared;
    MONITORINFOEXA info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(monitor, reinterpret_cast<MONITORINFO*>(&info)) &&
        strcasecmp(info.szDevice, s->displayName) == 0)
        s->monitorRect = info.rcMonitor;
    return TRUE;
}

}  // namespace

int FindOurDisplay() {
    SharedHookData* s = Process().shared;
    int found = -1;
    for (int i = 0; i < kDisplaysTried && found < 0; ++i)
        if (pages::FindDriverKey(pages::DriverKeyFormId::Tools, i, s->keyPath, sizeof s->keyPath)) found = i;
    if (found < 0) return 0;
    std::snprintf(s->displayName, sizeof s->displayName, "\\\\.\\DISPLAY%d", found + 1);
    std::snprintf(s->moduleName, sizeof s->moduleName, "%s", kOtherHookModule);
    return 1;
}

void RefreshMonitorRect() {
    Process().shared->monitorRect = RECT{0, 0, 0, 0};
    EnumDisplayMonitors(0, nullptr, storeMonitor, 0);
}

int IsOnOurDisplay(HWND window) {
    SharedHookData* s = Process().shared;
    MONITORINFOEXA info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), reinterpret_cast<MONITORINFO*>(&info)))
        return 0;
    if (strcasecmp(info.szDevice, s->displayName) != 0) return 0;
    s->workRect = info.rcWork;
    return 1;
}

int IsSpanningDesktop() {
    SharedHookData* s = Process().shared;
    char module[sizeof s->moduleName + 1] = {};
    std::memcpy(module, s->moduleName, sizeof s->moduleName);
    const bool otherLoaded = module[0] && GetModuleHandleA(module) != 0;
    return SpansTwoScreens(*s, otherLoaded) ? 1 : 0;
}

bool MaximizedRect(HWND window, const POINT* point, RECT* out) {
    POINT at{};
    if (point) {
        at = *point;
    } else {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (!GetWindowPlacement(window, &placement)) return false;
        at = POINT{placement.ptMaxPosition.x + 100, placement.ptMaxPosition.y + 100};
    }
    return MaximizedRectAt(*Process().shared, at, out);
}

}  // namespace dualscreen
