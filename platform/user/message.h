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
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_POWERBROADCAST = 0x0218;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM PBT_APMSUSPEND = 4;
constexpr WPARAM PBT_APMRESUMESUSPEND = 7;
constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 18;
constexpr WPARAM WMSZ_RIGHT = 2;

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
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WH_CALLWNDPROC only. Thread 0 hooks every thread of every simulated
// process: `proc` must be an export of `module` (else 0, error 1428); a
// process other than the caller loads its own copy of that module (DllMain
// attach) before it next runs a sent or dispatched message, and calls that
// copy's export. The hook goes with UnhookWindowsHookEx or with the end of
// the process that set it; the copies stay loaded until their processes end.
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
}

namespace platform::user {
// Runs a message on the calling thread's own window: its thread's hooks, then its procedure.
LRESULT DeliverToOwnWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Handles every message sent to the calling thread; returns how many.
int PumpSentMessages();
}  // namespace platform::user
