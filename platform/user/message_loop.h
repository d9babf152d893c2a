// The message loop of an application's thread, and what the window calls
// send its window procedures, in Windows' order:
//   CreateWindowExA: WM_CREATE (lParam: the CREATESTRUCTA; -1 fails the
//     creation: WM_DESTROY, then 0), then, for WS_VISIBLE, what ShowWindow sends;
//   ShowWindow, when the visibility changes: WM_SHOWWINDOW, then SetWindowPos's
//     messages; the first show of a window then sends WM_SIZE and WM_MOVE;
//   SetWindowPos, MoveWindow: WM_WINDOWPOSCHANGING, WM_ACTIVATE to the window
//     losing and the one gaining activation, WM_WINDOWPOSCHANGED (whose
//     default handling sends WM_MOVE and WM_SIZE for what changed);
//   DestroyWindow: WM_DESTROY, a parent before its children.
// GetMessageA and PeekMessageA (message.h) take, after sent and posted
// messages, WM_QUIT, then WM_PAINT (paint.h), then WM_TIMER.
#pragma once

#include <cstddef>

#include "platform/core/types.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;

// WM_SIZE's wParam and WM_ACTIVATE's low word.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// Added by the system to WM_WINDOWPOSCHANGED's flags when the client area
// kept its size or its place; DefWindowProcA then sends no WM_SIZE or WM_MOVE.
constexpr UINT SWP_NOCLIENTSIZE = 0x0800;
constexpr UINT SWP_NOCLIENTMOVE = 0x1000;

// What WM_CREATE's lParam points at: CreateWindowExA's arguments.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
static_assert(sizeof(CREATESTRUCTA) == 64 && offsetof(CREATESTRUCTA, lpszName) == 40);

using UINT_PTR = uintptr_t;
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);

extern "C" {
// There is no keyboard: no key message ever needs translating (FALSE).
BOOL TranslateMessage(const MSG* msg);
// The calling thread's queue answers WM_QUIT (wParam = exitCode) once it
// holds no posted message.
void PostQuitMessage(int exitCode);
// (message.h) DefWindowProcA does what Windows does by default:
// WM_WINDOWPOSCHANGED sends WM_MOVE and WM_SIZE for what changed of the
// client area, WM_CLOSE destroys the window, WM_PAINT validates it; the rest
// answers 0. DispatchMessageA calls a WM_TIMER's timer procedure, when it
// has one, instead of the window's.

// Timers of the calling thread: a due timer yields WM_TIMER (wParam = the id,
// lParam = the procedure) from GetMessageA and PeekMessageA once no posted
// message or paint is waiting, and is due again `elapseMs` later. With a
// window, (window, id) names the timer and the id is returned; without one a
// fresh id is. A window of another thread is refused; destroying a window
// kills its timers. Intervals below 10 ms are 10 ms.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

// Every top-level window, nearest the viewer first, until `proc` answers FALSE.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM data);
}
