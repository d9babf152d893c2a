// Which display device shows a window, where its monitor begins, and DCs for
// display devices. The USER32 multi-monitor functions are bound at run time;
// without them every window is on one primary monitor named "DISPLAY".
#pragma once

#include <cstdint>

#include "platform/core/types.h"
#include "platform/user/display.h"

struct MonitorInfoEx;  // the 72-byte MONITORINFOEX of platform/user

// Binds the USER32 functions once per process, all or none.
void icdBindMonitorFunctions();
// Forgets the binding (process detach; tests switch the machine's API on and off).
void icdUnbindMonitorFunctions();

int icdGetSystemMetrics(int index);
HMONITOR icdMonitorFromPoint(POINT point, DWORD flags);
HMONITOR icdMonitorFromWindow(HWND window, DWORD flags);
BOOL icdGetMonitorInfo(HMONITOR monitor, void* info);  // MONITORINFO or MONITORINFOEX
BOOL icdEnumDisplayDevices(const char* device, DWORD index, void* displayDevice, DWORD flags);
// Runs `proc` for each monitor that the DC's area (the screen without a DC)
// within `clip` reaches, with that part in the DC's coordinates.
BOOL icdEnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);

// Device name (as in MONITORINFOEX, 32 bytes with the zero) of the monitor
// that shows the DC's window.
bool icdDisplayDeviceOfDC(HDC dc, char name[32]);
bool icdCreateDisplayDC(const char* deviceName, HDC* dc);
// A DC on "\\.\display1", else "\\.\display2"; 0 when neither opens. DeleteDC it.
HDC icdOpenFirstDisplayDC();
bool icdCreateDCForWindow(HWND window, HDC* dc);
bool icdCreateDCForDC(HDC dc, HDC* out);
bool icdMonitorOrigin(HWND window, LONG* x, LONG* y);
