// The hooks library's own parts: what each process keeps, the display it
// works on, its settings, and the hook procedure.
#pragma once

#include "dualscreen/hooks/shared_hook_data.h"
#include "platform/core/win32.h"

namespace dualscreen {

enum class HookKind : uint8_t { Login, App };

// What one process keeps beside the shared data.
struct ProcessState {
    HINSTANCE instance = 0;
    HANDLE section = 0;
    SharedHookData* shared = nullptr;
    HHOOK ownLogin = 0;  // the hooks this process installed
    HHOOK ownApp = 0;
    bool inSizeMove = false;
    POINT remembered{-1, -1};  // x = -1: none
    WNDPROC savedProc = nullptr;  // the one window subclassed for its maximised size
    bool maximizePending = false;
};
ProcessState& Process();

// The driver's display: its name and driver key into the shared data; 0 when
// no display of this driver exists.
int FindOurDisplay();
// The shared monitor rectangle from the display of that name (zero when gone).
void RefreshMonitorRect();
// Whether the window's nearest monitor is the driver's display; takes its work area.
int IsOnOurDisplay(HWND window);
// Whether that display is one desktop over two screens (placement.h).
int IsSpanningDesktop();

// The half a maximised window fills, for `point` or, without one, for the
// window's maximised position moved into the window.
bool MaximizedRect(HWND window, const POINT* point, RECT* out);

// One DWORD value of `key`, found by enumeration (values longer than 4 bytes
// are passed over); ERROR_SUCCESS with `target` set, else the failure.
LONG ReadHookSetting(HKEY root, const char* key, const char* name, DWORD* target);
// Reads the four settings into the shared data; answers the last read's success.
int ReadPlacementSettings();

// Both hook procedures: the message table, then the next hook of that kind.
LRESULT HookProcedure(HookKind kind, int code, WPARAM wParam, LPARAM lParam);

}  // namespace dualscreen
