// Where a window is when it is not maximised, where it goes when it is, and
// the system's move loop and system commands around that.
//
// ShowWindow(SW_MAXIMIZE) keeps the window's normal rectangle, asks the window
// for its limits (WM_GETMINMAXINFO, proposing the work area of its monitor
// with the sizing frame outside it) and moves it there through SetWindowPos
// (WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED); restoring puts the normal
// rectangle back. A WM_WINDOWPOSCHANGING handler may change the WINDOWPOS it
// is given: SetWindowPos carries out the changed request.
#pragma once

#include "platform/core/types.h"
#include "platform/user/message.h"
#include "platform/user/notify.h"
#include "platform/user/window.h"

constexpr int SW_MAXIMIZE = 3;

constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;

constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_RESTORE = 0xF120;

struct WINDOWPLACEMENT {
    UINT length;  // sizeof(WINDOWPLACEMENT)
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;  // (-1, -1) until the window has been maximised
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);
static_assert(offsetof(WINDOWPLACEMENT, ptMaxPosition) == 20);
static_assert(offsetof(WINDOWPLACEMENT, rcNormalPosition) == 28);

extern "C" {
// FALSE for a bad handle or a record whose length is not 44.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
}

namespace platform::user {

// Puts the user's pointer at `at` (clamped to the screen) without a mouse
// message, as the system does during its own loops; GetCursorPos answers it.
void PlaceCursor(POINT at);

// The user picks a system command of the window (SC_MAXIMIZE, SC_RESTORE,
// SC_MINIMIZE, SC_CLOSE) with the pointer at `at`: WM_SYSCOMMAND, which the
// default window procedure carries out. Answers the window's answer.
LRESULT UserSystemCommand(HWND window, WPARAM command, POINT at);

// The user drags the window by its caption until its top-left corner is at
// `to`, as the system's move loop does it: WM_ENTERSIZEMOVE, `steps` moves
// (SetWindowPos, the pointer moving with the caption), WM_EXITSIZEMOVE.
// Answers the rectangle the window has afterwards.
RECT MoveWindowLoop(HWND window, POINT to, int steps);

}  // namespace platform::user
