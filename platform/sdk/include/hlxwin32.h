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
 * Handles are declared as Win32's strict headers declare them: each kind
 * (HWND, HDC, HGLRC, ...) is a pointer to a type of its own, so a DC given
 * where a window is due does not compile (in C it is an incompatible-pointer
 * diagnostic; -Werror makes it an error). HANDLE is void*, HMODULE is
 * HINSTANCE and HCURSOR is HICON. NULL, nullptr or 0 is no handle; test a
 * handle as a pointer.
 *
 * Differences a ported program meets:
 *  - A handle's value is the workstation's 32-bit handle number: a handle
 *    carried in a message parameter or a window word (WM_ACTIVATE's lParam,
 *    GWLP_HINSTANCE) is cast to its type as on Win32, and compares equal to
 *    the same handle returned by a function.
 *  - A program may hand the system at most 256 different window procedures
 *    and 64 different timer procedures (every window class, subclassing and
 *    SetTimer naming the same function counts once); past that the call
 *    fails with ERROR_NOT_ENOUGH_MEMORY.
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

/* ---- handles ---- */
#define DECLARE_HANDLE(name) typedef struct name##__* name
typedef void* HANDLE;
DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HGLRC);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HMONITOR);

/* The rest of this header's names beginning hlxwin32_ or HLXWIN32_ are its
   own, not the program's. The workstation's exports take and give handles
   as 32-bit numbers; each function below that has a handle, a record holding
   one or a procedure is an inline wrapper converting at the call, and the
   export is declared under a private name bound to its symbol. A wrapper has
   a symbol of its own, so the export keeps the Win32 one. */
typedef uint32_t hlxwin32_handle;
#define HLXWIN32_PLATFORM(name) __asm__(#name)
#define HLXWIN32_INLINE(type, name, parameters) \
    static inline type name parameters __asm__("hlxwin32_wrapper_" #name); \
    static inline type name parameters
#ifdef __cplusplus
#define HLXWIN32_OUT(handle) static_cast<hlxwin32_handle>(reinterpret_cast<uintptr_t>(handle))
#define HLXWIN32_IN(type, value) reinterpret_cast<type>(static_cast<uintptr_t>(value))
#define HLXWIN32_CAST(type, value) reinterpret_cast<type>(value)
#define HLXWIN32_ZERO {}
#else
#define HLXWIN32_OUT(handle) ((hlxwin32_handle)(uintptr_t)(handle))
#define HLXWIN32_IN(type, value) ((type)(uintptr_t)(value))
#define HLXWIN32_CAST(type, value) ((type)(value))
#define HLXWIN32_ZERO {0}
#endif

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
#define ERROR_NOT_ENOUGH_MEMORY 8u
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
hlxwin32_handle hlxwin32_GetModuleHandleA(LPCSTR name) HLXWIN32_PLATFORM(GetModuleHandleA);
/* NULL: the program's own image, the instance a window class names. */
HLXWIN32_INLINE(HMODULE, GetModuleHandleA, (LPCSTR name)) {
    return HLXWIN32_IN(HMODULE, hlxwin32_GetModuleHandleA(name));
}
void Sleep(DWORD milliseconds);
DWORD GetTickCount(void);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

/* ---- window and timer procedures ---- */
typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* Timers: WM_TIMER (wParam = the id) every `elapse` ms at least (10 ms at
   the least), when no other message is waiting; with a procedure,
   DispatchMessageA calls that instead of the window's. */
typedef void (*TIMERPROC)(HWND window, UINT message, UINT_PTR id, DWORD time);

/* The procedures as the workstation calls them. The application library
   gives each procedure of the program that crosses a thunk the workstation
   can call, and each of the workstation's a thunk the program can call (or
   give back); a procedure crossing back is the one that went out. NULL
   stays NULL; otherwise NULL means no thunk was left (ERROR_NOT_ENOUGH_MEMORY). */
typedef LRESULT (*hlxwin32_WNDPROC)(hlxwin32_handle window, UINT message, WPARAM wParam, LPARAM lParam);
typedef void (*hlxwin32_TIMERPROC)(hlxwin32_handle window, UINT message, UINT_PTR id, DWORD time);
hlxwin32_WNDPROC hlxwin32_WindowProcedureOut(WNDPROC procedure);
WNDPROC hlxwin32_WindowProcedureIn(hlxwin32_WNDPROC procedure);
hlxwin32_TIMERPROC hlxwin32_TimerProcedureOut(TIMERPROC procedure);
/* WM_CREATE's lParam as the workstation gave it, when `lParam` is the
   program's copy of it (a window procedure passing the message on). */
LPARAM hlxwin32_CreateParameterOut(LPARAM lParam);

/* ---- windows ---- */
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
HLXWIN32_ASSERT(sizeof(WNDCLASSA) == 72);
HLXWIN32_ASSERT(offsetof(WNDCLASSA, hInstance) == 24);
HLXWIN32_ASSERT(offsetof(WNDCLASSA, lpszClassName) == 64);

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
HLXWIN32_ASSERT(sizeof(WNDCLASSEXA) == 80);
HLXWIN32_ASSERT(offsetof(WNDCLASSEXA, lpszClassName) == 64);

/* The class records as the workstation reads them. */
typedef struct hlxwin32_WNDCLASSA {
    UINT style;
    hlxwin32_WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    hlxwin32_handle hInstance, hIcon, hCursor, hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} hlxwin32_WNDCLASSA;
HLXWIN32_ASSERT(sizeof(hlxwin32_WNDCLASSA) == 56);
HLXWIN32_ASSERT(offsetof(hlxwin32_WNDCLASSA, lpszClassName) == 48);

typedef struct hlxwin32_WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    hlxwin32_WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    hlxwin32_handle hInstance, hIcon, hCursor, hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    hlxwin32_handle hIconSm;
} hlxwin32_WNDCLASSEXA;
HLXWIN32_ASSERT(sizeof(hlxwin32_WNDCLASSEXA) == 64);
HLXWIN32_ASSERT(offsetof(hlxwin32_WNDCLASSEXA, lpszClassName) == 48);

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
/* The workstation reads their low 32 bits: 0, 1, 0xFFFFFFFF, 0xFFFFFFFE. */
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

/* What WM_CREATE's lParam points at: CreateWindowExA's arguments. The
   program's window procedure is given a copy in this layout; passing
   WM_CREATE on to DefWindowProcA or CallWindowProcA passes the original. */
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
HLXWIN32_ASSERT(sizeof(CREATESTRUCTA) == 80);
HLXWIN32_ASSERT(offsetof(CREATESTRUCTA, lpszName) == 56);

/* Window words; the window procedure takes the pointer-sized forms. */
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

ATOM hlxwin32_RegisterClassA(const hlxwin32_WNDCLASSA* wc) HLXWIN32_PLATFORM(RegisterClassA);
ATOM hlxwin32_RegisterClassExA(const hlxwin32_WNDCLASSEXA* wc) HLXWIN32_PLATFORM(RegisterClassExA);
BOOL hlxwin32_UnregisterClassA(LPCSTR className, hlxwin32_handle instance) HLXWIN32_PLATFORM(UnregisterClassA);
hlxwin32_handle hlxwin32_CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                                         int y, int width, int height, hlxwin32_handle parent, hlxwin32_handle menu,
                                         hlxwin32_handle instance, LPVOID param) HLXWIN32_PLATFORM(CreateWindowExA);
BOOL hlxwin32_DestroyWindow(hlxwin32_handle window) HLXWIN32_PLATFORM(DestroyWindow);
BOOL hlxwin32_IsWindow(hlxwin32_handle window) HLXWIN32_PLATFORM(IsWindow);
BOOL hlxwin32_ShowWindow(hlxwin32_handle window, int command) HLXWIN32_PLATFORM(ShowWindow);
BOOL hlxwin32_IsWindowVisible(hlxwin32_handle window) HLXWIN32_PLATFORM(IsWindowVisible);
hlxwin32_handle hlxwin32_GetDesktopWindow(void) HLXWIN32_PLATFORM(GetDesktopWindow);
hlxwin32_handle hlxwin32_GetParent(hlxwin32_handle window) HLXWIN32_PLATFORM(GetParent);
BOOL hlxwin32_SetWindowTextA(hlxwin32_handle window, LPCSTR text) HLXWIN32_PLATFORM(SetWindowTextA);
int hlxwin32_GetWindowTextA(hlxwin32_handle window, LPSTR buffer, int size) HLXWIN32_PLATFORM(GetWindowTextA);
BOOL hlxwin32_GetWindowRect(hlxwin32_handle window, RECT* rect) HLXWIN32_PLATFORM(GetWindowRect);
BOOL hlxwin32_GetClientRect(hlxwin32_handle window, RECT* rect) HLXWIN32_PLATFORM(GetClientRect);
BOOL hlxwin32_ClientToScreen(hlxwin32_handle window, POINT* point) HLXWIN32_PLATFORM(ClientToScreen);
BOOL hlxwin32_ScreenToClient(hlxwin32_handle window, POINT* point) HLXWIN32_PLATFORM(ScreenToClient);
BOOL hlxwin32_MoveWindow(hlxwin32_handle window, int x, int y, int width, int height, BOOL repaint)
    HLXWIN32_PLATFORM(MoveWindow);
BOOL hlxwin32_SetWindowPos(hlxwin32_handle window, hlxwin32_handle insertAfter, int x, int y, int cx, int cy,
                           UINT flags) HLXWIN32_PLATFORM(SetWindowPos);
hlxwin32_handle hlxwin32_GetActiveWindow(void) HLXWIN32_PLATFORM(GetActiveWindow);
hlxwin32_handle hlxwin32_SetActiveWindow(hlxwin32_handle window) HLXWIN32_PLATFORM(SetActiveWindow);
LONG_PTR hlxwin32_GetWindowLongPtrA(hlxwin32_handle window, int index) HLXWIN32_PLATFORM(GetWindowLongPtrA);
LONG_PTR hlxwin32_SetWindowLongPtrA(hlxwin32_handle window, int index, LONG_PTR value)
    HLXWIN32_PLATFORM(SetWindowLongPtrA);

/* 0 with ERROR_CLASS_ALREADY_EXISTS when the name is taken. The window
   procedure hears what Windows sends, in its order (docs/opengl-apps.md):
   CreateWindowExA sends WM_CREATE (answering -1 fails the creation) and,
   for WS_VISIBLE, what ShowWindow sends: WM_SHOWWINDOW, WM_ACTIVATE, then
   on the first show WM_SIZE and WM_MOVE; moving and resizing send WM_MOVE
   and WM_SIZE; DestroyWindow sends WM_DESTROY. */
HLXWIN32_INLINE(ATOM, RegisterClassA, (const WNDCLASSA* wc)) {
    hlxwin32_WNDCLASSA out;
    if (!wc) return hlxwin32_RegisterClassA(NULL);
    out.style = wc->style;
    out.lpfnWndProc = hlxwin32_WindowProcedureOut(wc->lpfnWndProc);
    if (wc->lpfnWndProc && !out.lpfnWndProc) return 0;
    out.cbClsExtra = wc->cbClsExtra;
    out.cbWndExtra = wc->cbWndExtra;
    out.hInstance = HLXWIN32_OUT(wc->hInstance);
    out.hIcon = HLXWIN32_OUT(wc->hIcon);
    out.hCursor = HLXWIN32_OUT(wc->hCursor);
    out.hbrBackground = HLXWIN32_OUT(wc->hbrBackground);
    out.lpszMenuName = wc->lpszMenuName;
    out.lpszClassName = wc->lpszClassName;
    return hlxwin32_RegisterClassA(&out);
}
HLXWIN32_INLINE(ATOM, RegisterClassExA, (const WNDCLASSEXA* wc)) {
    hlxwin32_WNDCLASSEXA out;
    if (!wc) return hlxwin32_RegisterClassExA(NULL);
    /* The workstation checks cbSize against its own record. */
    out.cbSize = wc->cbSize == sizeof(WNDCLASSEXA) ? (UINT)sizeof(hlxwin32_WNDCLASSEXA) : 0u;
    out.style = wc->style;
    out.lpfnWndProc = hlxwin32_WindowProcedureOut(wc->lpfnWndProc);
    if (wc->lpfnWndProc && !out.lpfnWndProc) return 0;
    out.cbClsExtra = wc->cbClsExtra;
    out.cbWndExtra = wc->cbWndExtra;
    out.hInstance = HLXWIN32_OUT(wc->hInstance);
    out.hIcon = HLXWIN32_OUT(wc->hIcon);
    out.hCursor = HLXWIN32_OUT(wc->hCursor);
    out.hbrBackground = HLXWIN32_OUT(wc->hbrBackground);
    out.lpszMenuName = wc->lpszMenuName;
    out.lpszClassName = wc->lpszClassName;
    out.hIconSm = HLXWIN32_OUT(wc->hIconSm);
    return hlxwin32_RegisterClassExA(&out);
}
HLXWIN32_INLINE(BOOL, UnregisterClassA, (LPCSTR className, HINSTANCE instance)) {
    return hlxwin32_UnregisterClassA(className, HLXWIN32_OUT(instance));
}
/* CW_USEDEFAULT places a top-level window at the primary work area's corner,
   three quarters of its size. */
HLXWIN32_INLINE(HWND, CreateWindowExA,
                (DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                 HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)) {
    return HLXWIN32_IN(HWND, hlxwin32_CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                                      HLXWIN32_OUT(parent), HLXWIN32_OUT(menu),
                                                      HLXWIN32_OUT(instance), param));
}
HLXWIN32_INLINE(BOOL, DestroyWindow, (HWND window)) { return hlxwin32_DestroyWindow(HLXWIN32_OUT(window)); }
HLXWIN32_INLINE(BOOL, IsWindow, (HWND window)) { return hlxwin32_IsWindow(HLXWIN32_OUT(window)); }
HLXWIN32_INLINE(BOOL, ShowWindow, (HWND window, int command)) {
    return hlxwin32_ShowWindow(HLXWIN32_OUT(window), command);
}
HLXWIN32_INLINE(BOOL, IsWindowVisible, (HWND window)) { return hlxwin32_IsWindowVisible(HLXWIN32_OUT(window)); }
HLXWIN32_INLINE(HWND, GetDesktopWindow, (void)) { return HLXWIN32_IN(HWND, hlxwin32_GetDesktopWindow()); }
HLXWIN32_INLINE(HWND, GetParent, (HWND window)) {
    return HLXWIN32_IN(HWND, hlxwin32_GetParent(HLXWIN32_OUT(window)));
}
HLXWIN32_INLINE(BOOL, SetWindowTextA, (HWND window, LPCSTR text)) {
    return hlxwin32_SetWindowTextA(HLXWIN32_OUT(window), text);
}
HLXWIN32_INLINE(int, GetWindowTextA, (HWND window, LPSTR buffer, int size)) {
    return hlxwin32_GetWindowTextA(HLXWIN32_OUT(window), buffer, size);
}
/* The window in screen coordinates; the client area from (0, 0). */
HLXWIN32_INLINE(BOOL, GetWindowRect, (HWND window, RECT* rect)) {
    return hlxwin32_GetWindowRect(HLXWIN32_OUT(window), rect);
}
HLXWIN32_INLINE(BOOL, GetClientRect, (HWND window, RECT* rect)) {
    return hlxwin32_GetClientRect(HLXWIN32_OUT(window), rect);
}
HLXWIN32_INLINE(BOOL, ClientToScreen, (HWND window, POINT* point)) {
    return hlxwin32_ClientToScreen(HLXWIN32_OUT(window), point);
}
HLXWIN32_INLINE(BOOL, ScreenToClient, (HWND window, POINT* point)) {
    return hlxwin32_ScreenToClient(HLXWIN32_OUT(window), point);
}
HLXWIN32_INLINE(BOOL, MoveWindow, (HWND window, int x, int y, int width, int height, BOOL repaint)) {
    return hlxwin32_MoveWindow(HLXWIN32_OUT(window), x, y, width, height, repaint);
}
HLXWIN32_INLINE(BOOL, SetWindowPos, (HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)) {
    return hlxwin32_SetWindowPos(HLXWIN32_OUT(window), HLXWIN32_OUT(insertAfter), x, y, cx, cy, flags);
}
HLXWIN32_INLINE(HWND, GetActiveWindow, (void)) { return HLXWIN32_IN(HWND, hlxwin32_GetActiveWindow()); }
HLXWIN32_INLINE(HWND, SetActiveWindow, (HWND window)) {
    return HLXWIN32_IN(HWND, hlxwin32_SetActiveWindow(HLXWIN32_OUT(window)));
}
/* GWLP_WNDPROC gives a procedure to call through CallWindowProcA (or to
   set back); the procedure a program set comes back as itself. */
HLXWIN32_INLINE(LONG_PTR, GetWindowLongPtrA, (HWND window, int index)) {
    const LONG_PTR value = hlxwin32_GetWindowLongPtrA(HLXWIN32_OUT(window), index);
    if (index != GWLP_WNDPROC || !value) return value;
    return HLXWIN32_CAST(LONG_PTR, hlxwin32_WindowProcedureIn(HLXWIN32_CAST(hlxwin32_WNDPROC, value)));
}
HLXWIN32_INLINE(LONG_PTR, SetWindowLongPtrA, (HWND window, int index, LONG_PTR value)) {
    LONG_PTR old;
    if (index == GWLP_WNDPROC && value) {
        const hlxwin32_WNDPROC procedure = hlxwin32_WindowProcedureOut(HLXWIN32_CAST(WNDPROC, value));
        if (!procedure) return 0;
        value = HLXWIN32_CAST(LONG_PTR, procedure);
    }
    old = hlxwin32_SetWindowLongPtrA(HLXWIN32_OUT(window), index, value);
    if (index != GWLP_WNDPROC || !old) return old;
    return HLXWIN32_CAST(LONG_PTR, hlxwin32_WindowProcedureIn(HLXWIN32_CAST(hlxwin32_WNDPROC, old)));
}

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
HLXWIN32_ASSERT(sizeof(MSG) == 48);
HLXWIN32_ASSERT(offsetof(MSG, wParam) == 16);
HLXWIN32_ASSERT(offsetof(MSG, pt) == 36);

/* The message as the workstation's queue holds it. */
typedef struct hlxwin32_MSG {
    hlxwin32_handle hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} hlxwin32_MSG;
HLXWIN32_ASSERT(sizeof(hlxwin32_MSG) == 40);
HLXWIN32_ASSERT(offsetof(hlxwin32_MSG, pt) == 28);

static inline void hlxwin32_MessageIn(const hlxwin32_MSG* from, MSG* to) {
    to->hwnd = HLXWIN32_IN(HWND, from->hwnd);
    to->message = from->message;
    to->wParam = from->wParam;
    to->lParam = from->lParam;
    to->time = from->time;
    to->pt = from->pt;
}
static inline void hlxwin32_MessageOut(const MSG* from, hlxwin32_MSG* to) {
    to->hwnd = HLXWIN32_OUT(from->hwnd);
    to->message = from->message;
    to->wParam = from->wParam;
    to->lParam = from->lParam;
    to->time = from->time;
    to->pt = from->pt;
}

BOOL hlxwin32_GetMessageA(hlxwin32_MSG* msg, hlxwin32_handle window, UINT first, UINT last)
    HLXWIN32_PLATFORM(GetMessageA);
BOOL hlxwin32_PeekMessageA(hlxwin32_MSG* msg, hlxwin32_handle window, UINT first, UINT last, UINT remove)
    HLXWIN32_PLATFORM(PeekMessageA);
BOOL hlxwin32_TranslateMessage(const hlxwin32_MSG* msg) HLXWIN32_PLATFORM(TranslateMessage);
LRESULT hlxwin32_DispatchMessageA(const hlxwin32_MSG* msg) HLXWIN32_PLATFORM(DispatchMessageA);
LRESULT hlxwin32_DefWindowProcA(hlxwin32_handle window, UINT message, WPARAM wParam, LPARAM lParam)
    HLXWIN32_PLATFORM(DefWindowProcA);
LRESULT hlxwin32_CallWindowProcA(hlxwin32_WNDPROC proc, hlxwin32_handle window, UINT message, WPARAM wParam,
                                 LPARAM lParam) HLXWIN32_PLATFORM(CallWindowProcA);
BOOL hlxwin32_PostMessageA(hlxwin32_handle window, UINT message, WPARAM wParam, LPARAM lParam)
    HLXWIN32_PLATFORM(PostMessageA);
LRESULT hlxwin32_SendMessageA(hlxwin32_handle window, UINT message, WPARAM wParam, LPARAM lParam)
    HLXWIN32_PLATFORM(SendMessageA);
UINT_PTR hlxwin32_SetTimer(hlxwin32_handle window, UINT_PTR id, UINT elapse, hlxwin32_TIMERPROC proc)
    HLXWIN32_PLATFORM(SetTimer);
BOOL hlxwin32_KillTimer(hlxwin32_handle window, UINT_PTR id) HLXWIN32_PLATFORM(KillTimer);

/* Handles the messages sent to the thread's windows meanwhile, then takes
   the first matching posted message; when none is left, WM_QUIT after
   PostQuitMessage, then WM_PAINT for a window with an update area, then
   WM_TIMER for a due timer. GetMessageA waits for one and answers 0 for
   WM_QUIT; PeekMessageA answers FALSE at once. */
HLXWIN32_INLINE(BOOL, GetMessageA, (MSG* msg, HWND window, UINT first, UINT last)) {
    hlxwin32_MSG taken = HLXWIN32_ZERO;
    const BOOL result = hlxwin32_GetMessageA(msg ? &taken : NULL, HLXWIN32_OUT(window), first, last);
    if (msg) hlxwin32_MessageIn(&taken, msg);
    return result;
}
HLXWIN32_INLINE(BOOL, PeekMessageA, (MSG* msg, HWND window, UINT first, UINT last, UINT remove)) {
    hlxwin32_MSG taken = HLXWIN32_ZERO;
    const BOOL result = hlxwin32_PeekMessageA(msg ? &taken : NULL, HLXWIN32_OUT(window), first, last, remove);
    if (msg && result) hlxwin32_MessageIn(&taken, msg);
    return result;
}
/* No keyboard: there is never a key message to translate (FALSE). */
HLXWIN32_INLINE(BOOL, TranslateMessage, (const MSG* msg)) {
    hlxwin32_MSG out = HLXWIN32_ZERO;
    if (!msg) return hlxwin32_TranslateMessage(NULL);
    hlxwin32_MessageOut(msg, &out);
    return hlxwin32_TranslateMessage(&out);
}
HLXWIN32_INLINE(LRESULT, DispatchMessageA, (const MSG* msg)) {
    hlxwin32_MSG out = HLXWIN32_ZERO;
    if (!msg) return hlxwin32_DispatchMessageA(NULL);
    hlxwin32_MessageOut(msg, &out);
    return hlxwin32_DispatchMessageA(&out);
}
/* WM_WINDOWPOSCHANGED: sends WM_MOVE and WM_SIZE for what changed;
   WM_CLOSE: destroys the window; WM_PAINT: validates it; else 0. */
HLXWIN32_INLINE(LRESULT, DefWindowProcA, (HWND window, UINT message, WPARAM wParam, LPARAM lParam)) {
    if (message == WM_CREATE) lParam = hlxwin32_CreateParameterOut(lParam);
    return hlxwin32_DefWindowProcA(HLXWIN32_OUT(window), message, wParam, lParam);
}
HLXWIN32_INLINE(LRESULT, CallWindowProcA, (WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)) {
    const hlxwin32_WNDPROC procedure = hlxwin32_WindowProcedureOut(proc);
    if (!procedure) return 0;
    if (message == WM_CREATE) lParam = hlxwin32_CreateParameterOut(lParam);
    return hlxwin32_CallWindowProcA(procedure, HLXWIN32_OUT(window), message, wParam, lParam);
}
void PostQuitMessage(int exitCode);
HLXWIN32_INLINE(BOOL, PostMessageA, (HWND window, UINT message, WPARAM wParam, LPARAM lParam)) {
    return hlxwin32_PostMessageA(HLXWIN32_OUT(window), message, wParam, lParam);
}
/* Runs the window's procedure and answers its result; a window of another
   thread runs it when that thread takes messages. */
HLXWIN32_INLINE(LRESULT, SendMessageA, (HWND window, UINT message, WPARAM wParam, LPARAM lParam)) {
    return hlxwin32_SendMessageA(HLXWIN32_OUT(window), message, wParam, lParam);
}
HLXWIN32_INLINE(UINT_PTR, SetTimer, (HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc)) {
    const hlxwin32_TIMERPROC procedure = hlxwin32_TimerProcedureOut(proc);
    if (proc && !procedure) return 0;
    return hlxwin32_SetTimer(HLXWIN32_OUT(window), id, elapse, procedure);
}
HLXWIN32_INLINE(BOOL, KillTimer, (HWND window, UINT_PTR id)) { return hlxwin32_KillTimer(HLXWIN32_OUT(window), id); }

/* ---- painting ---- */
typedef struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT;
HLXWIN32_ASSERT(sizeof(PAINTSTRUCT) == 72);
HLXWIN32_ASSERT(offsetof(PAINTSTRUCT, rcPaint) == 12);

typedef struct hlxwin32_PAINTSTRUCT {
    hlxwin32_handle hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} hlxwin32_PAINTSTRUCT;
HLXWIN32_ASSERT(sizeof(hlxwin32_PAINTSTRUCT) == 64);
HLXWIN32_ASSERT(offsetof(hlxwin32_PAINTSTRUCT, rcPaint) == 8);

BOOL hlxwin32_InvalidateRect(hlxwin32_handle window, const RECT* rect, BOOL erase) HLXWIN32_PLATFORM(InvalidateRect);
BOOL hlxwin32_ValidateRect(hlxwin32_handle window, const RECT* rect) HLXWIN32_PLATFORM(ValidateRect);
hlxwin32_handle hlxwin32_BeginPaint(hlxwin32_handle window, hlxwin32_PAINTSTRUCT* paint) HLXWIN32_PLATFORM(BeginPaint);
BOOL hlxwin32_EndPaint(hlxwin32_handle window, const hlxwin32_PAINTSTRUCT* paint) HLXWIN32_PLATFORM(EndPaint);
BOOL hlxwin32_UpdateWindow(hlxwin32_handle window) HLXWIN32_PLATFORM(UpdateWindow);

/* `rect` in client coordinates, NULL for the whole client area. The update
   area is one rectangle: ValidateRect empties it when `rect` covers it. */
HLXWIN32_INLINE(BOOL, InvalidateRect, (HWND window, const RECT* rect, BOOL erase)) {
    return hlxwin32_InvalidateRect(HLXWIN32_OUT(window), rect, erase);
}
HLXWIN32_INLINE(BOOL, ValidateRect, (HWND window, const RECT* rect)) {
    return hlxwin32_ValidateRect(HLXWIN32_OUT(window), rect);
}
/* Validates the window and gives its client area's DC (WM_ERASEBKGND first
   when the invalidation asked for it); EndPaint gives the DC back. */
HLXWIN32_INLINE(HDC, BeginPaint, (HWND window, PAINTSTRUCT* paint)) {
    hlxwin32_PAINTSTRUCT taken = HLXWIN32_ZERO;
    const hlxwin32_handle dc = hlxwin32_BeginPaint(HLXWIN32_OUT(window), paint ? &taken : NULL);
    if (paint) {
        size_t i;
        paint->hdc = HLXWIN32_IN(HDC, taken.hdc);
        paint->fErase = taken.fErase;
        paint->rcPaint = taken.rcPaint;
        paint->fRestore = taken.fRestore;
        paint->fIncUpdate = taken.fIncUpdate;
        for (i = 0; i < sizeof taken.rgbReserved; ++i) paint->rgbReserved[i] = taken.rgbReserved[i];
    }
    return HLXWIN32_IN(HDC, dc);
}
HLXWIN32_INLINE(BOOL, EndPaint, (HWND window, const PAINTSTRUCT* paint)) {
    hlxwin32_PAINTSTRUCT given = HLXWIN32_ZERO;
    size_t i;
    if (!paint) return hlxwin32_EndPaint(HLXWIN32_OUT(window), NULL);
    given.hdc = HLXWIN32_OUT(paint->hdc);
    given.fErase = paint->fErase;
    given.rcPaint = paint->rcPaint;
    given.fRestore = paint->fRestore;
    given.fIncUpdate = paint->fIncUpdate;
    for (i = 0; i < sizeof given.rgbReserved; ++i) given.rgbReserved[i] = paint->rgbReserved[i];
    return hlxwin32_EndPaint(HLXWIN32_OUT(window), &given);
}
/* Sends WM_PAINT at once when the window has an update area. */
HLXWIN32_INLINE(BOOL, UpdateWindow, (HWND window)) { return hlxwin32_UpdateWindow(HLXWIN32_OUT(window)); }

/* ---- device contexts ---- */
/* GetDeviceCaps indexes. */
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define VREFRESH 116

hlxwin32_handle hlxwin32_GetDC(hlxwin32_handle window) HLXWIN32_PLATFORM(GetDC);
hlxwin32_handle hlxwin32_GetWindowDC(hlxwin32_handle window) HLXWIN32_PLATFORM(GetWindowDC);
int hlxwin32_ReleaseDC(hlxwin32_handle window, hlxwin32_handle dc) HLXWIN32_PLATFORM(ReleaseDC);
hlxwin32_handle hlxwin32_WindowFromDC(hlxwin32_handle dc) HLXWIN32_PLATFORM(WindowFromDC);
hlxwin32_handle hlxwin32_CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData)
    HLXWIN32_PLATFORM(CreateDCA);
BOOL hlxwin32_DeleteDC(hlxwin32_handle dc) HLXWIN32_PLATFORM(DeleteDC);
int hlxwin32_GetDeviceCaps(hlxwin32_handle dc, int index) HLXWIN32_PLATFORM(GetDeviceCaps);
int hlxwin32_ExtEscape(hlxwin32_handle dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output)
    HLXWIN32_PLATFORM(ExtEscape);

/* The DC of a window's client area (NULL: the screen); give it back with ReleaseDC. */
HLXWIN32_INLINE(HDC, GetDC, (HWND window)) { return HLXWIN32_IN(HDC, hlxwin32_GetDC(HLXWIN32_OUT(window))); }
HLXWIN32_INLINE(HDC, GetWindowDC, (HWND window)) {
    return HLXWIN32_IN(HDC, hlxwin32_GetWindowDC(HLXWIN32_OUT(window)));
}
HLXWIN32_INLINE(int, ReleaseDC, (HWND window, HDC dc)) {
    return hlxwin32_ReleaseDC(HLXWIN32_OUT(window), HLXWIN32_OUT(dc));
}
HLXWIN32_INLINE(HWND, WindowFromDC, (HDC dc)) { return HLXWIN32_IN(HWND, hlxwin32_WindowFromDC(HLXWIN32_OUT(dc))); }
/* "DISPLAY", or a display's name such as "\\\\.\\DISPLAY2". */
HLXWIN32_INLINE(HDC, CreateDCA, (LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData)) {
    return HLXWIN32_IN(HDC, hlxwin32_CreateDCA(driver, device, output, initData));
}
HLXWIN32_INLINE(BOOL, DeleteDC, (HDC dc)) { return hlxwin32_DeleteDC(HLXWIN32_OUT(dc)); }
HLXWIN32_INLINE(int, GetDeviceCaps, (HDC dc, int index)) { return hlxwin32_GetDeviceCaps(HLXWIN32_OUT(dc), index); }
HLXWIN32_INLINE(int, ExtEscape,
                (HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output)) {
    return hlxwin32_ExtEscape(HLXWIN32_OUT(dc), escape, inputSize, input, outputSize, output);
}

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

hlxwin32_handle hlxwin32_MonitorFromWindow(hlxwin32_handle window, DWORD flags) HLXWIN32_PLATFORM(MonitorFromWindow);
BOOL hlxwin32_GetMonitorInfoA(hlxwin32_handle monitor, MONITORINFO* info) HLXWIN32_PLATFORM(GetMonitorInfoA);

int GetSystemMetrics(int index);
/* Adapters with device NULL, index 0, 1, ...; FALSE past the last. */
BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA* info, DWORD flags);
HLXWIN32_INLINE(HMONITOR, MonitorFromWindow, (HWND window, DWORD flags)) {
    return HLXWIN32_IN(HMONITOR, hlxwin32_MonitorFromWindow(HLXWIN32_OUT(window), flags));
}
HLXWIN32_INLINE(BOOL, GetMonitorInfoA, (HMONITOR monitor, MONITORINFO* info)) {
    return hlxwin32_GetMonitorInfoA(HLXWIN32_OUT(monitor), info);
}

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

int hlxwin32_ChoosePixelFormat(hlxwin32_handle dc, const PIXELFORMATDESCRIPTOR* request)
    HLXWIN32_PLATFORM(ChoosePixelFormat);
int hlxwin32_DescribePixelFormat(hlxwin32_handle dc, int index, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor)
    HLXWIN32_PLATFORM(DescribePixelFormat);
int hlxwin32_GetPixelFormat(hlxwin32_handle dc) HLXWIN32_PLATFORM(GetPixelFormat);
BOOL hlxwin32_SetPixelFormat(hlxwin32_handle dc, int index, const PIXELFORMATDESCRIPTOR* descriptor)
    HLXWIN32_PLATFORM(SetPixelFormat);
BOOL hlxwin32_SwapBuffers(hlxwin32_handle dc) HLXWIN32_PLATFORM(SwapBuffers);

/* The driver's format closest to the request (1-based), or 0 with a line on
   standard error saying why (no OpenGL driver, no format, none that fits). */
HLXWIN32_INLINE(int, ChoosePixelFormat, (HDC dc, const PIXELFORMATDESCRIPTOR* request)) {
    return hlxwin32_ChoosePixelFormat(HLXWIN32_OUT(dc), request);
}
/* Fills format `index`; returns the number of formats (0: none or no driver). */
HLXWIN32_INLINE(int, DescribePixelFormat, (HDC dc, int index, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor)) {
    return hlxwin32_DescribePixelFormat(HLXWIN32_OUT(dc), index, bytes, descriptor);
}
HLXWIN32_INLINE(int, GetPixelFormat, (HDC dc)) { return hlxwin32_GetPixelFormat(HLXWIN32_OUT(dc)); }
/* Once per window; a second set fails. */
HLXWIN32_INLINE(BOOL, SetPixelFormat, (HDC dc, int index, const PIXELFORMATDESCRIPTOR* descriptor)) {
    return hlxwin32_SetPixelFormat(HLXWIN32_OUT(dc), index, descriptor);
}
HLXWIN32_INLINE(BOOL, SwapBuffers, (HDC dc)) { return hlxwin32_SwapBuffers(HLXWIN32_OUT(dc)); }

/* ---- wgl ---- */
typedef void (*PROC)(void);

#define WGL_SWAP_MAIN_PLANE 0x00000001u

hlxwin32_handle hlxwin32_wglCreateContext(hlxwin32_handle dc) HLXWIN32_PLATFORM(wglCreateContext);
hlxwin32_handle hlxwin32_wglCreateLayerContext(hlxwin32_handle dc, int layer) HLXWIN32_PLATFORM(wglCreateLayerContext);
BOOL hlxwin32_wglDeleteContext(hlxwin32_handle context) HLXWIN32_PLATFORM(wglDeleteContext);
BOOL hlxwin32_wglMakeCurrent(hlxwin32_handle dc, hlxwin32_handle context) HLXWIN32_PLATFORM(wglMakeCurrent);
hlxwin32_handle hlxwin32_wglGetCurrentContext(void) HLXWIN32_PLATFORM(wglGetCurrentContext);
hlxwin32_handle hlxwin32_wglGetCurrentDC(void) HLXWIN32_PLATFORM(wglGetCurrentDC);
BOOL hlxwin32_wglShareLists(hlxwin32_handle first, hlxwin32_handle second) HLXWIN32_PLATFORM(wglShareLists);
BOOL hlxwin32_wglCopyContext(hlxwin32_handle source, hlxwin32_handle destination, UINT mask)
    HLXWIN32_PLATFORM(wglCopyContext);
BOOL hlxwin32_wglSwapLayerBuffers(hlxwin32_handle dc, UINT planes) HLXWIN32_PLATFORM(wglSwapLayerBuffers);

HLXWIN32_INLINE(HGLRC, wglCreateContext, (HDC dc)) {
    return HLXWIN32_IN(HGLRC, hlxwin32_wglCreateContext(HLXWIN32_OUT(dc)));
}
HLXWIN32_INLINE(HGLRC, wglCreateLayerContext, (HDC dc, int layer)) {
    return HLXWIN32_IN(HGLRC, hlxwin32_wglCreateLayerContext(HLXWIN32_OUT(dc), layer));
}
HLXWIN32_INLINE(BOOL, wglDeleteContext, (HGLRC context)) { return hlxwin32_wglDeleteContext(HLXWIN32_OUT(context)); }
/* wglMakeCurrent(NULL, NULL) releases the thread's context. */
HLXWIN32_INLINE(BOOL, wglMakeCurrent, (HDC dc, HGLRC context)) {
    return hlxwin32_wglMakeCurrent(HLXWIN32_OUT(dc), HLXWIN32_OUT(context));
}
HLXWIN32_INLINE(HGLRC, wglGetCurrentContext, (void)) { return HLXWIN32_IN(HGLRC, hlxwin32_wglGetCurrentContext()); }
HLXWIN32_INLINE(HDC, wglGetCurrentDC, (void)) { return HLXWIN32_IN(HDC, hlxwin32_wglGetCurrentDC()); }
HLXWIN32_INLINE(BOOL, wglShareLists, (HGLRC first, HGLRC second)) {
    return hlxwin32_wglShareLists(HLXWIN32_OUT(first), HLXWIN32_OUT(second));
}
HLXWIN32_INLINE(BOOL, wglCopyContext, (HGLRC source, HGLRC destination, UINT mask)) {
    return hlxwin32_wglCopyContext(HLXWIN32_OUT(source), HLXWIN32_OUT(destination), mask);
}
/* Extension entry points (cast to the PFNGL...PROC of <GL/glext.h>). */
PROC wglGetProcAddress(LPCSTR name);
HLXWIN32_INLINE(BOOL, wglSwapLayerBuffers, (HDC dc, UINT planes)) {
    return hlxwin32_wglSwapLayerBuffers(HLXWIN32_OUT(dc), planes);
}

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
