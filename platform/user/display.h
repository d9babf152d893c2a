// Display devices, their modes, and the monitors of the desktop, all taken
// from the machine's display list (platform::Machine().displays). Each attached
// display is one monitor; HMONITORs are rebuilt whenever MachineInit runs, so a
// monitor handle from an earlier machine is refused.
#pragma once

#include "platform/core/types.h"

struct DISPLAY_DEVICEA {
    DWORD cb;  // the caller's record size (see EnumDisplayDevicesA)
    CHAR DeviceName[32];
    CHAR DeviceString[128];
    DWORD StateFlags;
    CHAR DeviceID[128];
    CHAR DeviceKey[128];
};
static_assert(sizeof(DISPLAY_DEVICEA) == 424);
static_assert(offsetof(DISPLAY_DEVICEA, StateFlags) == 164);
static_assert(offsetof(DISPLAY_DEVICEA, DeviceID) == 168);
static_assert(offsetof(DISPLAY_DEVICEA, DeviceKey) == 296);

constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_MULTI_DRIVER = 0x00000002;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
constexpr DWORD DISPLAY_DEVICE_MIRRORING_DRIVER = 0x00000008;
constexpr DWORD DISPLAY_DEVICE_VGA_COMPATIBLE = 0x00000010;
// Monitor-level records (EnumDisplayDevicesA with an adapter's name).
constexpr DWORD DISPLAY_DEVICE_ACTIVE = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_ATTACHED = 0x00000002;

// The display part of a device mode. The bytes between dmFields and
// dmBitsPerPel that only printers use are kept as their raw fields.
struct DEVMODEA {
    BYTE dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;  // the caller's record size, at least the 124 bytes up to dmICMMethod
    WORD dmDriverExtra;
    DWORD dmFields;
    POINT dmPosition;
    DWORD dmDisplayOrientation;
    DWORD dmDisplayFixedOutput;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    BYTE dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEA) == 156);
static_assert(offsetof(DEVMODEA, dmSize) == 36);
static_assert(offsetof(DEVMODEA, dmFields) == 40);
static_assert(offsetof(DEVMODEA, dmPosition) == 44);
static_assert(offsetof(DEVMODEA, dmFormName) == 70);
static_assert(offsetof(DEVMODEA, dmLogPixels) == 102);
static_assert(offsetof(DEVMODEA, dmBitsPerPel) == 104);
static_assert(offsetof(DEVMODEA, dmPelsWidth) == 108);
static_assert(offsetof(DEVMODEA, dmPelsHeight) == 112);
static_assert(offsetof(DEVMODEA, dmDisplayFrequency) == 120);
static_assert(offsetof(DEVMODEA, dmICMMethod) == 124);

constexpr WORD DM_SPECVERSION = 0x0401;
constexpr DWORD DM_POSITION = 0x00000020;
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;
// ChangeDisplaySettingsExA answers and flags.
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;
constexpr LONG DISP_CHANGE_BADFLAGS = -4;
constexpr LONG DISP_CHANGE_BADPARAM = -5;
constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001;
constexpr DWORD CDS_TEST = 0x00000002;
constexpr DWORD CDS_FULLSCREEN = 0x00000004;
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;   // (DWORD)-1
constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;  // (DWORD)-2

struct MONITORINFO {
    DWORD cbSize;  // 40, or 72 for MONITORINFOEXA
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
static_assert(sizeof(MONITORINFO) == 40);
static_assert(offsetof(MONITORINFO, rcWork) == 20);
static_assert(offsetof(MONITORINFO, dwFlags) == 36);

struct MONITORINFOEXA {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
    CHAR szDevice[32];
};
static_assert(sizeof(MONITORINFOEXA) == 72);
static_assert(offsetof(MONITORINFOEXA, szDevice) == 40);

constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
constexpr int SM_SAMEDISPLAYFORMAT = 81;

extern "C" {
// Display adapters (device NULL), or the one monitor of an adapter (device =
// its name, index 0). The caller's cb must cover at least DeviceString and
// StateFlags (168 bytes); DeviceID and DeviceKey are filled when cb covers them.
BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA* info, DWORD flags);
// Modes of a display device (NULL: the primary): ENUM_CURRENT_SETTINGS and
// ENUM_REGISTRY_SETTINGS give its current mode with its position, 0, 1, ... its
// mode list. Writes dmSize bytes at most.
BOOL EnumDisplaySettingsA(LPCSTR device, DWORD modeNumber, DEVMODEA* mode);
// Puts a display device (NULL: the primary) in a mode of its driver's list:
// the fields dmFields names replace the current mode's. The engine asks the
// display driver for the change (DrvAssertMode FALSE on the old PDEV, the
// new PDEV and surface, DrvResetPDEV, the old ones go; on failure the old
// PDEV is asserted again). A null mode goes back to the display's registry
// settings (at first the mode it booted in). CDS_TEST only checks the mode.
// Places, attaching, the primary display, CDS_UPDATEREGISTRY and
// CDS_NORESET: display_changes.h.
// DISP_CHANGE_BADPARAM for an unknown device or a short record,
// DISP_CHANGE_BADMODE for a mode the driver does not list,
// DISP_CHANGE_BADFLAGS for flags outside display_changes.h's,
// DISP_CHANGE_FAILED when the display is down or the driver refuses.
LONG ChangeDisplaySettingsExA(LPCSTR device, DEVMODEA* mode, HWND window, DWORD flags, LPVOID parameter);
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
// cbSize 40 (MONITORINFO) or 72 (MONITORINFOEXA); else FALSE, ERROR_INVALID_PARAMETER.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
// Calls `proc` for each monitor that meets the DC's area (the whole desktop
// when dc is 0) and the clip rectangle, with the intersection in DC coordinates.
// Stops early when `proc` returns FALSE.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
int GetSystemMetrics(int index);
}

namespace platform {

// The functions that a system without the multi-monitor API lacks; the
// "user32" module hides them when MachineConfig::multiMonitorApi is false.
extern const char* const kMultiMonitorExports[6];

// Registers the "user32" and "gdi32" built-in modules with their exports and
// applies the machine's multiMonitorApi setting. Runs at library load and at
// every MachineInit; calling it again is harmless.
void RegisterUserModules();

}  // namespace platform
