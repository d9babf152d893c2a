// Windows: classes, creation and destruction, geometry, visibility, activation
// and the window words. A window belongs to the thread and simulated process
// that created it; its handle is a global row of the handle table.
//
// Geometry: a window's rectangle is kept relative to its parent's client area
// (the screen for top-level windows), so moving a parent moves its children.
// The client area is the window rectangle minus a fixed non-client frame that
// depends only on the style (see NonClientInsets):
//   WS_THICKFRAME 4 pixels a side, else WS_DLGFRAME 3, else WS_BORDER 1;
//   WS_EX_CLIENTEDGE adds 2 a side; a full WS_CAPTION adds 19 at the top.
// A WS_POPUP window without those bits has client = window.
//
// The message machinery (SendMessage, hooks, subclassing) is not here; the
// window procedure is stored (GetWindowLongPtrA(GWLP_WNDPROC)) for it.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/types.h"

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using HICON = uint32_t;
using HCURSOR = uint32_t;
using HBRUSH = uint32_t;
using HMENU = uint32_t;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct WNDCLASSEXA {
    UINT cbSize;  // sizeof(WNDCLASSEXA)
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_PARENTDC = 0x0080;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Window words. On this 64-bit build the window procedure is pointer-sized:
// GetWindowLongA/SetWindowLongA refuse GWL_WNDPROC (ERROR_INVALID_INDEX) and
// GetWindowLongPtrA/SetWindowLongPtrA carry it whole.
constexpr int GWL_WNDPROC = -4;
constexpr int GWL_HINSTANCE = -6;
constexpr int GWL_HWNDPARENT = -8;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWLP_USERDATA = -21;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos flags and insert-after values.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_DEFERERASE = 0x2000;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;
constexpr HWND HWND_TOPMOST = 0xFFFFFFFFu;    // (HWND)-1
constexpr HWND HWND_NOTOPMOST = 0xFFFFFFFEu;  // (HWND)-2

// Non-client metrics (also answered by GetSystemMetrics).
constexpr int kBorderWidth = 1;
constexpr int kDialogFrameWidth = 3;
constexpr int kSizingFrameWidth = 4;
constexpr int kClientEdgeWidth = 2;
constexpr int kCaptionHeight = 19;

extern "C" {
// Registers a class for the calling process; 0 with ERROR_CLASS_ALREADY_EXISTS
// when the name is taken, ERROR_INVALID_PARAMETER for a bad record.
ATOM RegisterClassA(const WNDCLASSA* wc);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Creates a window owned by the calling thread. The class may be a registered
// class (name or atom) or any other name, which gets no window procedure.
// A WS_CHILD window's position is relative to its parent's client area.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Destroys a window of the calling thread and its children (children first
// lose their handles); ERROR_ACCESS_DENIED for another thread's window.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
HWND GetParent(HWND window);
HWND GetDesktopWindow();
int GetClassNameA(HWND window, LPSTR buffer, int size);
int GetWindowTextA(HWND window, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND window);
BOOL SetWindowTextA(HWND window, LPCSTR text);

// Rectangles: window in screen coordinates, client from (0, 0).
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Z-order requests are accepted and have no further effect.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// Returns whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
// Visible when the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND window);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// The active window of the calling thread (0 when none or destroyed).
HWND GetActiveWindow();
// Activates a top-level window of the calling thread; returns the previous one.
// Another thread's window is refused (0).
HWND SetActiveWindow(HWND window);

LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
}

namespace platform {

// Why a window went away: DestroyWindow, or the end of its thread or process
// (then no window procedure may be called any more).
enum class WindowDestroyCause : uint8_t { DestroyWindow, OwnerEnded };

// Called for each window being destroyed, a parent before its children, while
// the handle is still valid, without any USER lock held.
using WindowDestroyHook = std::function<void(HWND window, WindowDestroyCause cause)>;
// Returns an id for RemoveWindowDestroyHook.
int AddWindowDestroyHook(WindowDestroyHook hook);
void RemoveWindowDestroyHook(int id);

// Visible regions. A top-level window shows where no visible top-level
// window above it lies (topmost ones above the rest); a hidden window shows
// nowhere; the desktop shows where no visible top-level window lies. Each
// move, resize, z-order or visibility change, creation and destruction
// recomputes them: the newly shown parts of each window (frame included,
// screen coordinates) reach the expose hooks, and the graphics engine's
// window objects hear their new client regions.
using WindowExposeHook = std::function<void(HWND window, const std::vector<RECT>& exposed)>;
int AddWindowExposeHook(WindowExposeHook hook);
void RemoveWindowExposeHook(int id);
// The window's client rectangle and the part of it that shows, as a banded
// region, in screen coordinates; false for a window that is gone.
bool WindowClientRegion(HWND window, RECT* client, std::vector<RECT>* visible);
// The part of the whole window (frame included) that shows.
std::vector<RECT> WindowVisibleRegion(HWND window);

// The pixel-format slot of a window (0 = none set); the system OpenGL stand-in
// keeps SetPixelFormat's choice here. Set fails for a bad handle.
int WindowPixelFormat(HWND window);
bool SetWindowPixelFormat(HWND window, int format);

// The frame around a style's client area, as the header comment describes.
RECT NonClientInsets(DWORD style, DWORD exStyle);

// Destroys every window of a thread or process (their ends call these).
void DestroyWindowsOfThread(uint32_t tid);
void DestroyWindowsOfProcess(uint32_t pid);

}  // namespace platform
