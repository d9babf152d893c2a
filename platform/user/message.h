// Messages and hooks: per-thread queues, sent messages that run on the
// window's thread, WH_CALLWNDPROC hooks, registered message names, the
// broadcast to top-level windows, keyboard focus and child enumeration.
//
// A message sent to another thread's window waits in that thread's queue
// until the thread pumps (PeekMessageA, GetMessageA) or itself waits in a
// send; meanwhile the sender handles messages sent to it. A sent message
// given up by SendMessageTimeoutA is dropped, not delivered late.
#pragma once

#include "platform/core/types.h"
#include "platform/user/window.h"

using HHOOK = uint32_t;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
using WNDENUMPROC = BOOL (*)(HWND window, LPARAM data);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// What a WH_CALLWNDPROC hook receives (lParam points at it).
struct CWPSTRUCT {
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x, y, cx, cy;
    UINT flags;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_POWERBROADCAST = 0x0218;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM PBT_APMSUSPEND = 4;
constexpr WPARAM PBT_APMRESUMESUSPEND = 7;
constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 18;
constexpr WPARAM WMSZ_RIGHT = 2;
// WM_SIZE's wParam and WM_ACTIVATE's low word.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

constexpr int WH_CALLWNDPROC = 4;
constexpr int HC_ACTION = 0;
constexpr HWND HWND_BROADCAST = 0xFFFF;
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

extern "C" {
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 0 when the window's thread did not take the message within `timeoutMs`;
// HWND_BROADCAST sends to every top-level window, each with its own time-out.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Waits for a posted message, handling sent ones meanwhile; 0 for WM_QUIT.
BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
// Calls the window's procedure (a WM_TIMER with a timer procedure calls that
// instead); a message for no window, or a gone one, is dropped (0).
LRESULT DispatchMessageA(const MSG* msg);
// There is no keyboard: no key message ever needs translating (FALSE).
BOOL TranslateMessage(const MSG* msg);
// The calling thread's queue answers WM_QUIT (wParam = exitCode) once it
// holds no posted message.
void PostQuitMessage(int exitCode);
// What Windows does by default: WM_WINDOWPOSCHANGED sends WM_MOVE and WM_SIZE
// for what changed of the client area, WM_CLOSE destroys the window, WM_PAINT
// validates it; the rest answers 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Timers of the calling thread: a due timer yields WM_TIMER (wParam = the id,
// lParam = the procedure) from GetMessageA and PeekMessageA once no posted
// message or paint is waiting, and is due again `elapseMs` later. With a
// window, (window, id) names the timer and the id is returned; without one a
// fresh id is. A window of another thread is refused; destroying a window
// kills its timers. Intervals below 10 ms are 10 ms.
using UINT_PTR = uintptr_t;
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

// WH_CALLWNDPROC only; thread 0 (all threads) is refused.
HHOOK SetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE module, DWORD threadId);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hook);

// One id in 0xC000-0xFFFF per name, compared without case, system-wide.
UINT RegisterWindowMessageA(LPCSTR name);

// Keyboard focus (one window system-wide): the old window gets WM_KILLFOCUS,
// the new one WM_SETFOCUS. Returns the previous focus window.
HWND SetFocus(HWND window);
HWND GetFocus();

// Every descendant of `parent`, parents before their children.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM data);
// Every top-level window, nearest the viewer first, until `proc` answers FALSE.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM data);
}

namespace platform::user {
// Runs a message on the calling thread's own window: its thread's hooks, then its procedure.
LRESULT DeliverToOwnWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Handles every message sent to the calling thread; returns how many.
int PumpSentMessages();
}  // namespace platform::user
