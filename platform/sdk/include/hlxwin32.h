/*
 * hlxwin32.h: the Win32 functions an OpenGL application finds on the
 * simulated workstation: windows, device contexts, displays, pixel formats,
 * messages, the wgl functions, errors, modules and time. Include it before
 * <GL/gl.h>; link the CMake target HLX::hlxapp, or use pkg-config's hlxapp
 * (docs/opengl-apps.md).
 *
 * Usable from C (C99 or later) and C++. Only the ANSI ("A") forms exist; the
 * names without the suffix map onto them, as a program built without UNICODE
 * sees them.
 *
 * Differences a ported program meets:
 *  - Every handle (HWND, HDC, HGLRC, ...) is a 32-bit number, not a pointer:
 *    test and clear handles with 0, not NULL.
 *  - There is no keyboard or mouse: no input message ever arrives. With
 *    HLX_FRAMES=N in the environment, each top-level window is posted
 *    WM_CLOSE after the program's Nth SwapBuffers, as if its user closed it.
 */
#ifndef HLXWIN32_H
#define HLXWIN32_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define HLXWIN32_ASSERT(condition) static_assert(condition, #condition)
extern "C" {
#else
#define HLXWIN32_ASSERT(condition) _Static_assert(condition, #condition)
#endif

/* One calling convention on x86-64: the Win32 markers are empty. */
#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINGDIAPI

/* ---- basic types ---- */
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int32_t INT;
typedef int32_t BOOL;
typedef char CHAR;
typedef int64_t LONGLONG;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t UINT_PTR;
typedef void* LPVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef intptr_t LRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef uint16_t ATOM;

#define TRUE 1
#define FALSE 0

/* The halves of a message parameter (WM_SIZE's width and height, ...). */
#define LOWORD(value) ((WORD)((uintptr_t)(value)&0xFFFF))
#define HIWORD(value) ((WORD)(((uintptr_t)(value) >> 16) & 0xFFFF))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)(((DWORD)(low)&0xFFFF) | (((DWORD)(high)&0xFFFF) << 16)))

typedef uint32_t HANDLE;
typedef uint32_t HMODULE;
typedef uint32_t HINSTANCE;
typedef uint32_t HWND;
typedef uint32_t HDC;
typedef uint32_t HGLRC;
typedef uint32_t HMENU;
typedef uint32_t HICON;
typedef uint32_t HCURSOR;
typedef uint32_t HBRUSH;
typedef uint32_t HMONITOR;

typedef struct RECT {
    LONG left, top, right, bottom;
} RECT;
HLXWIN32_ASSERT(sizeof(RECT) == 16);

typedef struct POINT {
    LONG x, y;
} POINT;
HLXWIN32_ASSERT(sizeof(POINT) == 8);

typedef union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;
HLXWIN32_ASSERT(sizeof(LARGE_INTEGER) == 8);

/* ---- errors (GetLastError) ---- */
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_DLL_INIT_FAILED 1114u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_INVALID_PIXEL_FORMAT 2000u

DWORD GetLastError(void);
void SetLastError(DWORD code);
/* Goes to the machine's debug log (hlxsim --verbose shows it). */
void OutputDebugStringA(LPCSTR text);

/* ---- modules and time ---- */
/* NULL: the program's own image, the instance a window class names. */
HMODULE GetModuleHandleA(LPCSTR name);
void Sleep(DWORD milliseconds);
DWORD GetTickCount(void);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

/* ---- windows ---- */
typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

typedef struct WNDCLASSA {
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
} WNDCLASSA;
HLXWIN32_ASSERT(sizeof(WNDCLASSA) == 56);
HLXWIN32_ASSERT(offsetof(WNDCLASSA, hInstance) == 24);
HLXWIN32_ASSERT(offsetof(WNDCLASSA, lpszClassName) == 48);

typedef struct WNDCLASSEXA {
    UINT cbSize; /* sizeof(WNDCLASSEXA) */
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
} WNDCLASSEXA;
HLXWIN32_ASSERT(sizeof(WNDCLASSEXA) == 64);
HLXWIN32_ASSERT(offsetof(WNDCLASSEXA, lpszClassName) == 48);

/* Class styles. */
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_OWNDC 0x0020u

/* Window styles. */
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_APPWINDOW 0x00040000u

#define CW_USEDEFAULT ((int)0x80000000)

/* ShowWindow commands. */
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

/* SetWindowPos. */
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOOWNERZORDER 0x0200u
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)0xFFFFFFFFu)
#define HWND_NOTOPMOST ((HWND)0xFFFFFFFEu)

/* What WM_CREATE's lParam points at: CreateWindowExA's arguments. */
typedef struct CREATESTRUCTA {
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
} CREATESTRUCTA;
HLXWIN32_ASSERT(sizeof(CREATESTRUCTA) == 64);
HLXWIN32_ASSERT(offsetof(CREATESTRUCTA, lpszName) == 40);

/* Window words; the window procedure takes the pointer-sized forms. */
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

/* 0 with ERROR_CLASS_ALREADY_EXISTS when the name is taken. The window
   procedure hears what Windows sends, in its order (docs/opengl-apps.md):
   CreateWindowExA sends WM_CREATE (answering -1 fails the creation) and,
   for WS_VISIBLE, what ShowWindow sends: WM_SHOWWINDOW, WM_ACTIVATE, then
   on the first show WM_SIZE and WM_MOVE; moving and resizing send WM_MOVE
   and WM_SIZE; DestroyWindow sends WM_DESTROY. */
ATOM RegisterClassA(const WNDCLASSA* wc);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
/* CW_USEDEFAULT places a top-level window at the primary work area's corner,
   three quarters of its size. */
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
HWND GetDesktopWindow(void);
HWND GetParent(HWND window);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int size);
/* The window in screen coordinates; the client area from (0, 0). */
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
HWND GetActiveWindow(void);
HWND SetActiveWindow(HWND window);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

#define CreateWindowA(className, windowName, style, x, y, width, height, parent, menu, instance, param) \
    CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu, instance, param)
/* The window rectangle whose client area is `rect`, for the style's frame
   (there are no menu bars: `menu` adds nothing). */
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);

/* ---- messages ---- */
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_SHOWWINDOW 0x0018u
#define WM_GETMINMAXINFO 0x0024u
#define WM_WINDOWPOSCHANGING 0x0046u
#define WM_WINDOWPOSCHANGED 0x0047u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_TIMER 0x0113u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_USER 0x0400u

/* WM_SIZE's wParam; WM_ACTIVATE's low word. */
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WA_INACTIVE 0
#define WA_ACTIVE 1

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

typedef struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;
HLXWIN32_ASSERT(sizeof(MSG) == 40);
HLXWIN32_ASSERT(offsetof(MSG, wParam) == 8);
HLXWIN32_ASSERT(offsetof(MSG, pt) == 28);

/* Handles the messages sent to the thread's windows meanwhile, then takes
   the first matching posted message; when none is left, WM_QUIT after
   PostQuitMessage, then WM_PAINT for a window with an update area, then
   WM_TIMER for a due timer. GetMessageA waits for one and answers 0 for
   WM_QUIT; PeekMessageA answers FALSE at once. */
BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
/* No keyboard: there is never a key message to translate (FALSE). */
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
/* WM_WINDOWPOSCHANGED: sends WM_MOVE and WM_SIZE for what changed;
   WM_CLOSE: destroys the window; WM_PAINT: validates it; else 0. */
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* Runs the window's procedure and answers its result; a window of another
   thread runs it when that thread takes messages. */
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* Timers: WM_TIMER (wParam = the id) every `elapse` ms at least (10 ms at
   the least), when no other message is waiting; with a procedure,
   DispatchMessageA calls that instead of the window's. */
typedef void (*TIMERPROC)(HWND window, UINT message, UINT_PTR id, DWORD time);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

/* ---- painting ---- */
typedef struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT;
HLXWIN32_ASSERT(sizeof(PAINTSTRUCT) == 64);

/* `rect` in client coordinates, NULL for the whole client area. The update
   area is one rectangle: ValidateRect empties it when `rect` covers it. */
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
/* Validates the window and gives its client area's DC (WM_ERASEBKGND first
   when the invalidation asked for it); EndPaint gives the DC back. */
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
/* Sends WM_PAINT at once when the window has an update area. */
BOOL UpdateWindow(HWND window);

/* ---- device contexts ---- */
/* GetDeviceCaps indexes. */
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define VREFRESH 116

/* The DC of a window's client area (0: the screen); give it back with ReleaseDC. */
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HWND WindowFromDC(HDC dc);
/* "DISPLAY", or a display's name such as "\\\\.\\DISPLAY2". */
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
int ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output);

/* ---- displays and monitors ---- */
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CMONITORS 80

#define MONITOR_DEFAULTTONULL 0u
#define MONITOR_DEFAULTTOPRIMARY 1u
#define MONITOR_DEFAULTTONEAREST 2u
#define MONITORINFOF_PRIMARY 0x1u

#define DISPLAY_DEVICE_ATTACHED_TO_DESKTOP 0x1u
#define DISPLAY_DEVICE_PRIMARY_DEVICE 0x4u

typedef struct DISPLAY_DEVICEA {
    DWORD cb; /* sizeof(DISPLAY_DEVICEA) */
    CHAR DeviceName[32];
    CHAR DeviceString[128];
    DWORD StateFlags;
    CHAR DeviceID[128];
    CHAR DeviceKey[128];
} DISPLAY_DEVICEA;
HLXWIN32_ASSERT(sizeof(DISPLAY_DEVICEA) == 424);
HLXWIN32_ASSERT(offsetof(DISPLAY_DEVICEA, StateFlags) == 164);

typedef struct MONITORINFO {
    DWORD cbSize; /* sizeof(MONITORINFO) */
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
} MONITORINFO;
HLXWIN32_ASSERT(sizeof(MONITORINFO) == 40);

int GetSystemMetrics(int index);
/* Adapters with device NULL, index 0, 1, ...; FALSE past the last. */
BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA* info, DWORD flags);
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

/* ---- pixel formats ---- */
typedef struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR;
HLXWIN32_ASSERT(sizeof(PIXELFORMATDESCRIPTOR) == 40);
HLXWIN32_ASSERT(offsetof(PIXELFORMATDESCRIPTOR, cDepthBits) == 23);
HLXWIN32_ASSERT(offsetof(PIXELFORMATDESCRIPTOR, dwLayerMask) == 28);

#define PFD_DOUBLEBUFFER 0x00000001u
#define PFD_STEREO 0x00000002u
#define PFD_DRAW_TO_WINDOW 0x00000004u
#define PFD_DRAW_TO_BITMAP 0x00000008u
#define PFD_SUPPORT_GDI 0x00000010u
#define PFD_SUPPORT_OPENGL 0x00000020u
#define PFD_GENERIC_FORMAT 0x00000040u
#define PFD_SWAP_EXCHANGE 0x00000200u
#define PFD_SWAP_COPY 0x00000400u
/* Request-only flags for ChoosePixelFormat. */
#define PFD_DEPTH_DONTCARE 0x20000000u
#define PFD_DOUBLEBUFFER_DONTCARE 0x40000000u
#define PFD_STEREO_DONTCARE 0x80000000u
#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0

/* The driver's format closest to the request (1-based), or 0 with a line on
   standard error saying why (no OpenGL driver, no format, none that fits). */
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request);
/* Fills format `index`; returns the number of formats (0: none or no driver). */
int DescribePixelFormat(HDC dc, int index, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor);
int GetPixelFormat(HDC dc);
/* Once per window; a second set fails. */
BOOL SetPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR* descriptor);
BOOL SwapBuffers(HDC dc);

/* ---- wgl ---- */
typedef void (*PROC)(void);

#define WGL_SWAP_MAIN_PLANE 0x00000001u

HGLRC wglCreateContext(HDC dc);
HGLRC wglCreateLayerContext(HDC dc, int layer);
BOOL wglDeleteContext(HGLRC context);
/* wglMakeCurrent(0, 0) releases the thread's context. */
BOOL wglMakeCurrent(HDC dc, HGLRC context);
HGLRC wglGetCurrentContext(void);
HDC wglGetCurrentDC(void);
BOOL wglShareLists(HGLRC first, HGLRC second);
BOOL wglCopyContext(HGLRC source, HGLRC destination, UINT mask);
/* Extension entry points (cast to the PFNGL...PROC of <GL/glext.h>). */
PROC wglGetProcAddress(LPCSTR name);
BOOL wglSwapLayerBuffers(HDC dc, UINT planes);

/* ---- the names without the A suffix ---- */
typedef WNDCLASSA WNDCLASS;
typedef WNDCLASSEXA WNDCLASSEX;
typedef DISPLAY_DEVICEA DISPLAY_DEVICE;
typedef CREATESTRUCTA CREATESTRUCT;
#define RegisterClass RegisterClassA
#define RegisterClassEx RegisterClassExA
#define UnregisterClass UnregisterClassA
#define CreateWindowEx CreateWindowExA
#define CreateWindow CreateWindowA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define CreateDC CreateDCA
#define EnumDisplayDevices EnumDisplayDevicesA
#define GetMonitorInfo GetMonitorInfoA
#define GetModuleHandle GetModuleHandleA
#define OutputDebugString OutputDebugStringA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define DefWindowProc DefWindowProcA
#define CallWindowProc CallWindowProcA
#define PostMessage PostMessageA
#define SendMessage SendMessageA

#ifdef __cplusplus
}
#endif

#undef HLXWIN32_ASSERT

#endif /* HLXWIN32_H */
