// The hook procedure: what each message to a window on the two-screen desktop
// does to that window's place, then the next hook of the procedure's kind.
#include <cstring>

#include "dualscreen/hooks/hooks.h"
#include "dualscreen/hooks/placement.h"
#include "platform/user/window_placement.h"

namespace dualscreen {
namespace {

// Windows that no hook moves: minimised, maximised, child and pop-up ones.
constexpr DWORD kNotMovedStyles = WS_POPUP | WS_CHILD | WS_MINIMIZE | WS_MAXIMIZE;
// Pop-ups the shell shows at places of its own (menus and their shadows).
constexpr DWORD kShellPopupStyles[] = {0x84800000, 0x86000000};
// The shell's band windows answer for themselves.
constexpr char kBandClass[] = "BaseBar";
constexpr char kSpanningPopupClass[] = "VEX Class";
// Class names are read up to 99 characters.
constexpr int kClassNameChars = 100;

struct Message {
    HookKind kind;
    HWND window;
    UINT message;
    LPARAM lParam;
    DWORD style;
};

// Whether the hooks act for this window at all; tested in this order.
bool active(HWND window) { return IsSpanningDesktop() && IsOnOurDisplay(window); }

void moveTo(HWND window, const RECT& r) {
    SetWindowPos(window, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE | SWP_NOZORDER);
}

void fitWindow(HWND window) {
    RECT r{}, fitted{};
    if (GetWindowRect(window, &r) && FitRect(*Process().shared, r, &fitted)) moveTo(window, fitted);
}

void maximize(HWND window, const POINT* point) {
    RECT r{};
    if (MaximizedRect(window, point, &r)) moveTo(window, r);
}

const POINT* rememberedPoint() {
    const POINT& p = Process().remembered;
    return p.x == -1 ? nullptr : &p;
}

// Its previous procedure gets every message but the one that asks for the
// maximised size, which it answers once with the half and then unhooks itself.
LRESULT maxInfoWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ProcessState& p = Process();
    WNDPROC previous = p.savedProc;
    if (message != WM_GETMINMAXINFO) return CallWindowProcA(previous, window, message, wParam, lParam);
    if (p.remembered.x == -1) GetCursorPos(&p.remembered);
    RECT r{};
    if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam); info && MaximizedRect(window, &p.remembered, &r)) {
        info->ptMaxSize = POINT{r.right - r.left, r.bottom - r.top};
        info->ptMaxPosition = POINT{r.left, r.top};
    }
    SetWindowLongPtrA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    p.savedProc = nullptr;
    return 0;
}

void onMoveOrSize(const Message& m) {
    const SharedHookData& s = *Process().shared;
    if (Process().inSizeMove || !active(m.window) || (m.style & kNotMovedStyles) || !s.windows) return;
    if (m.kind == HookKind::App && !IsWindowVisible(m.window)) return;
    fitWindow(m.window);
}

void onSettingChange(const Message& m) {
    RefreshMonitorRect();
    if (active(m.window) && (m.style & WS_MAXIMIZE) && Process().shared->fullScreen) maximize(m.window, nullptr);
}

void onGetMinMaxInfo(const Message& m) {
    ProcessState& p = Process();
    if (!active(m.window) || !p.shared->fullScreen || p.savedProc || (m.style & WS_CHILD)) return;
    p.savedProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(m.window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&maxInfoWndProc)));
    if (m.kind == HookKind::App) p.maximizePending = true;
}

// A pop-up straddling the seam, centred in half "Reports"; false: no move.
bool centerDialog(HWND window, const RECT& r, RECT* out) {
    char className[kClassNameChars] = {};
    GetClassNameA(window, className, kClassNameChars);
    // Pop-ups of this class are placed across the seam on purpose.
    if (std::strcmp(className, kSpanningPopupClass) == 0) return false;
    return CenterRect(*Process().shared, r, out);
}

// False: the hook answers 0 at once, without the next hook.
bool onWindowPosChanging(const Message& m) {
    const SharedHookData& s = *Process().shared;
    auto* pos = reinterpret_cast<WINDOWPOS*>(m.lParam);
    if (Process().inSizeMove || !active(m.window)) return true;
    if (!(m.style & WS_POPUP) || (m.style & WS_CHILD)) return true;
    for (DWORD shell : kShellPopupStyles)
        if (m.style == shell) return true;
    if (!s.reports || !pos || !(pos->flags & SWP_SHOWWINDOW)) return true;
    char className[kClassNameChars] = {};
    GetClassNameA(m.window, className, kClassNameChars);
    if (std::strcmp(className, kBandClass) == 0) return false;
    RECT r{}, centred{};
    if (!GetWindowRect(m.window, &r) || !centerDialog(m.window, r, &centred)) return true;
    pos->flags &= ~SWP_NOMOVE;
    pos->x = centred.left;
    pos->y = centred.top;
    moveTo(m.window, centred);
    return true;
}

void onWindowPosChanged(const Message& m) {
    ProcessState& p = Process();
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(m.lParam);
    if (p.inSizeMove || !active(m.window) || (m.style & (WS_POPUP | WS_CHILD))) return;
    if (pos && (pos->flags & SWP_NOSIZE) && (pos->flags & SWP_NOMOVE)) return;
    if (!(m.style & (WS_MINIMIZE | WS_MAXIMIZE))) {
        if (p.shared->windows) fitWindow(m.window);
    } else if (m.kind == HookKind::App && (m.style & WS_MAXIMIZE) && p.maximizePending) {
        p.maximizePending = false;
        if (p.shared->fullScreen) maximize(m.window, rememberedPoint());
    }
}

void onSysCommand(const Message& m) {
    if (Process().shared->fullScreen && IsOnOurDisplay(m.window)) GetCursorPos(&Process().remembered);
}

void onExitSizeMove(const Message& m) {
    ProcessState& p = Process();
    p.inSizeMove = false;
    if (!active(m.window) || (m.style & (WS_POPUP | WS_CHILD))) return;
    if (m.style & WS_MAXIMIZE) {
        if (!p.shared->fullScreen) return;
        GetCursorPos(&p.remembered);
        maximize(m.window, &p.remembered);
    } else {
        fitWindow(m.window);
    }
}

HHOOK sharedHandle(HookKind kind) {
    const SharedHookData* s = Process().shared;
    return kind == HookKind::App ? s->appHook : s->loginHook;
}

}  // namespace

LRESULT HookProcedure(HookKind kind, int code, WPARAM wParam, LPARAM lParam) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code >= 0 && cwp && cwp->hwnd && Process().shared) {
        const Message m{kind, cwp->hwnd, cwp->message, cwp->lParam, DWORD(GetWindowLongA(cwp->hwnd, GWL_STYLE))};
        switch (m.message) {
        case WM_MOVE:
        case WM_SIZE: onMoveOrSize(m); break;
        case WM_SETTINGCHANGE:
        case WM_DISPLAYCHANGE: onSettingChange(m); break;
        case WM_GETMINMAXINFO: onGetMinMaxInfo(m); break;
        case WM_WINDOWPOSCHANGING:
            if (!onWindowPosChanging(m)) return 0;
            break;
        case WM_WINDOWPOSCHANGED: onWindowPosChanged(m); break;
        case WM_SYSCOMMAND: onSysCommand(m); break;
        case WM_ENTERSIZEMOVE: Process().inSizeMove = true; break;
        case WM_EXITSIZEMOVE: onExitSizeMove(m); break;
        default: break;
        }
    }
    return CallNextHookEx(Process().shared ? sharedHandle(kind) : 0, code, wParam, lParam);
}

}  // namespace dualscreen
