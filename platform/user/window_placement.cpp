/*
 * Works out where a window goes when maximised, plays the user's caption drag and system-command
 * picks as message sequences, and fills the placement record. Its functions take the window lock
 * only while they read window state, and send messages after letting it go. Places pass through
 * 64-bit sums before they are cut to a coordinate range, so extreme targets or handler answers do
 * not wrap. The window's style bits decide both the frame allowance and which rectangle counts as
 * the normal one.
 */
#include "platform/user/window_placement.h"

#include <algorithm>

#include "platform/core/lasterror.h"
#include "platform/user/display.h"
#include "platform/user/message_loop.h"
#include "platform/user/system_events.h"
#include "platform/user/user_internal.h"
#include "platform/user/window_coordinates.h"

namespace platform::user {

RECT MaximizedPlace(HWND window) {
    DWORD style = 0;
    {
        // The lock ends with this block, before the window is asked for its limits. An unknown
        // handle leaves the style 0, so no frame is added.
        Guard g(Lock());
        if (auto w = WindowLocked(window)) style = w->style;
    }
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    const RECT work = info.rcWork;
    // The sizing frame lies outside the work area, so the client fills it.
    const LONG frame = (style & WS_THICKFRAME) ? kSizingFrameWidth : 0;
    MINMAXINFO limits{};
    // With a frame of 4 and a work area from (0, 0) to (1024, 768), the proposal is 1032 by 776 at
    // (-4, -4).
    limits.ptMaxSize = POINT{work.right - work.left + 2 * frame, work.bottom - work.top + 2 * frame};
    limits.ptMaxPosition = POINT{work.left - frame, work.top - frame};
    limits.ptMaxTrackSize = limits.ptMaxSize;
    SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // The window's answer may be anything: its edges are cut as a window's are.
    const POINT at = limits.ptMaxPosition, size = limits.ptMaxSize;
    return RECT{WindowCoordinate(at.x), WindowCoordinate(at.y), WindowCoordinate(int64_t{at.x} + size.x),
                WindowCoordinate(int64_t{at.y} + size.y)};
}

void PlaceCursor(POINT at) { SetCursorPos(at.x, at.y); }

LRESULT UserSystemCommand(HWND window, WPARAM command, POINT at) {
    PlaceCursor(at);
    return SendMessageA(window, WM_SYSCOMMAND, command, MakeLParam(at.x, at.y));
}

RECT MoveWindowLoop(HWND window, POINT to, int steps) {
    RECT start{};
    if (!GetWindowRect(window, &start)) return start;
    // Zero or negative counts become one step, which also keeps the divisions below from dividing
    // by zero.
    steps = std::max(steps, 1);
    // The pointer holds the caption a little inside the window's corner.
    const POINT grip{10, 8};
    SendMessageA(window, WM_ENTERSIZEMOVE, 0, 0);
    for (int i = 1; i <= steps; ++i) {
        // Each step is measured from the start, not from the last step, so rounding does not add
        // up: 10 to 21 in four steps gives 12, 15, 18, 21.
        const LONG x = SaturatedCoordinate(start.left + (int64_t{to.x} - start.left) * i / steps);
        const LONG y = SaturatedCoordinate(start.top + (int64_t{to.y} - start.top) * i / steps);
        PlaceCursor(POINT{SaturatedCoordinate(int64_t{x} + grip.x), SaturatedCoordinate(int64_t{y} + grip.y)});
        SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
    RECT got{};
    // Read back, not assumed to be `to`, since a WM_WINDOWPOSCHANGING handler may have changed any
    // of the moves.
    GetWindowRect(window, &got);
    return got;
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

extern "C" BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    // The caller fills in `length` first. It is checked before the handle, so a wrong length is
    // the error reported when both are bad.
    if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Guard g(Lock());
    auto w = WindowLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    placement->flags = 0;
    // The maximised bit is tested first and wins when both bits are set.
    placement->showCmd = (w->style & WS_MAXIMIZE)   ? SW_SHOWMAXIMIZED
                         : (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                                    : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = w->maxPosition;
    // While maximised or minimised, the current rectangle is not the normal one, so the kept copy
    // is answered.
    placement->rcNormalPosition = (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) ? w->normalRect : w->rect;
    return TRUE;
}
