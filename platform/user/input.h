// Input: which windows take it (enabled ones), the mouse capture, hit
// testing, and the machine's user who moves the pointer, presses its
// buttons and types. Input goes to the thread of the window it is for as
// posted messages, stamped with the clock and the pointer's place.
//
// Mouse messages go to the capture window when there is one (client
// coordinates may then lie outside its client area), else to the window
// under the pointer. A disabled window, or a window with a disabled
// ancestor, gets no input: a press over it is dropped. Keys go to the focus
// window, unless it or an ancestor is disabled.
#pragma once

#include <string>

#include "platform/core/types.h"
#include "platform/user/message.h"
#include "platform/user/notify.h"

// Mouse key state in mouse messages' wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;

// Class style: the class's windows get WM_LBUTTONDBLCLK for a second press
// within the double-click time at the same place.
constexpr UINT CS_DBLCLKS = 0x0008;
// The double-click time on the machine's clock, and the square the second
// press must fall in (pixels each way).
constexpr UINT kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 2;

// Virtual keys.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_F1 = 0x70;

extern "C" {
// Enabling sends WM_ENABLE(TRUE); disabling sends WM_CANCELMODE then
// WM_ENABLE(FALSE), takes the focus and the capture from the window when it
// has them. Answers nonzero when the window was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
// FALSE for a window with WS_DISABLED, or a bad handle.
BOOL IsWindowEnabled(HWND window);

// Mouse capture, one window system-wide, a window of the calling thread.
// The window losing it hears WM_CAPTURECHANGED (lParam the new one).
// Answers the previous capture window; 0 without change for a bad handle,
// a hidden or disabled window, or another thread's window.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

// The deepest visible window under a screen point, children before their
// parent, nearest the viewer first; windows with a region (SetWindowRgn)
// only inside it. Disabled windows count (their input is dropped later).
HWND WindowFromPoint(POINT point);
// The child of `parent` (one level) under a point in its client coordinates;
// the parent itself when no child is there, 0 outside the parent.
HWND ChildWindowFromPoint(HWND parent, POINT point);
}

namespace platform::user {

// The machine's user. Each call posts the messages its act makes and
// answers the window they went to (0 when dropped).
// Moves the pointer (clamped to the screen): WM_MOUSEMOVE.
HWND UserMovesPointer(int x, int y);
// Presses or releases a mouse button where the pointer is: WM_LBUTTONDOWN
// (WM_LBUTTONDBLCLK for a double click on a CS_DBLCLKS window), WM_LBUTTONUP,
// and the right button's.
HWND UserPressesButton(bool right = false);
HWND UserReleasesButton(bool right = false);
// Moves there, presses, releases.
HWND UserClicks(int x, int y, bool right = false);
// A key press and release to the focus window: WM_KEYDOWN, WM_CHAR for keys
// that type a character, WM_KEYUP.
HWND UserPressesKey(UINT virtualKey);
// Each character as WM_CHAR (with its key down and up) to the focus window.
HWND UserTypes(const std::string& text);
// The buttons the user holds (MK_LBUTTON, MK_RBUTTON).
WPARAM UserButtonsHeld();

}  // namespace platform::user
