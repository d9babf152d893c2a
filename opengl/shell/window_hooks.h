// Window hooks: a WH_CALLWNDPROC hook on the thread that owns each window the
// driver draws into, and on the rendering thread's own window a procedure
// that caps the window size. Every hooked message goes through one handler
// that keeps the window's drawable and its contexts up to date.
#pragma once

#include <cstdint>

#include "opengl/shell/attach.h"
#include "opengl/shell/drawable.h"
#include "platform/core/win32.h"

// A foreign thread's hook as a rendering thread uses it.
struct HookRecord {
    HookRecord* next;
    HHOOK hook;
    HWND window;
    uint32_t windowThread;
    uint32_t installingThread;
    ThreadRecord* threadRecord;
    GLContext* context;  // current while the hook handles the window's messages
    int32_t refCount;
};

// Gives the thread its ThreadRecord and hooks the DC's window; false with the
// error set when no hook could be installed.
bool icdInstallWindowHooks(HDC dc);
int icdHookWindow(HDC dc);
// A window of another thread whose thread is hooked already: the calling
// thread's context hears that window's messages too.
void icdRegisterWindowOfOtherThread(HWND window);

// HookRecord list (DriverLock held by the caller).
HHOOK icdFindWindowThreadHook(uint32_t windowThread);
bool icdIsHookRecorded(HHOOK hook);
void icdAddHookRecord(uint32_t windowThread, uint32_t installingThread, HHOOK hook, HWND window,
                      ThreadRecord* threadRecord, GLContext* context);
int icdRemoveHookRecord(HHOOK hook, uint32_t installingThread, HWND window);
void icdSetHookContexts(uint32_t threadId, GLContext* context);
void icdRemoveAllHooks();

LRESULT icdOwnThreadHookProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT icdForeignThreadHookProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT icdSizeLimitWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void icdHandleWindowMessage(int code, const CWPSTRUCT* message);
void icdHandlePowerBroadcast(WPARAM event, HWND window);
// Before video memory may go (suspend): the context lets go of its heap memory.
void icdDropContextVideoCopies(GLContext* context);
// After video memory came back (resume, display change): the heap memory is
// let go, and the whole hardware state is sent again before the next draw.
void icdRestoreContextVideoCopies(GLContext* context);
// Which monitors the window touches (0x1 primary, 0x2 secondary) and its part on each.
int32_t icdUpdateMonitorSplit(DrawableRecord* record);
// Puts back every window procedure the driver replaced that is still its own.
void icdRestoreWindowProcs();
// Process detach: no hook or window procedure may point into the driver once it is gone.
void icdDetachWindowHooks();
