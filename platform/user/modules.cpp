// The "user32" and "gdi32" built-in modules: what GetProcAddress finds in them.
#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/kernel/module.h"
#include "platform/machine/machine.h"
#include "platform/user/dib.h"
#include "platform/user/display.h"
#include "platform/user/gdi_draw.h"
#include "platform/user/user.h"

namespace platform {
namespace {

// Builds one table row from a single token: #fn gives the export's name as text and ::fn its
// address, so HLX_EXPORT_ROW(IsWindow) becomes BuiltinExport{"IsWindow", address of ::IsWindow}.
// Because both come from the same token, a name cannot end up paired with another function's
// address. The leading :: is needed since the rows sit inside namespace platform while the
// functions are global. A function no included header declares stops the build here instead of
// giving an empty row.
#define HLX_EXPORT_ROW(fn) BuiltinExport{#fn, reinterpret_cast<void*>(&::fn)}

// To export another user32 function, declare it in one of the included headers and add a row here.
// The spelling in the row is the exact string stored for lookups, so the A suffix stays part of
// the name: "LoadStringA" is listed, a plain "LoadString" is not. The vector is built anew on each
// call and handed over by value, so no table outlives the registration on this side.
std::vector<BuiltinExport> user32Exports() {
    return {
        HLX_EXPORT_ROW(RegisterClassA),      HLX_EXPORT_ROW(RegisterClassExA),
        HLX_EXPORT_ROW(UnregisterClassA),    HLX_EXPORT_ROW(CreateWindowExA),
        HLX_EXPORT_ROW(DestroyWindow),       HLX_EXPORT_ROW(IsWindow),
        HLX_EXPORT_ROW(GetParent),           HLX_EXPORT_ROW(GetDesktopWindow),
        HLX_EXPORT_ROW(GetClassNameA),       HLX_EXPORT_ROW(GetWindowTextA),
        HLX_EXPORT_ROW(GetWindowTextLengthA), HLX_EXPORT_ROW(SetWindowTextA),
        HLX_EXPORT_ROW(GetWindowRect),       HLX_EXPORT_ROW(GetClientRect),
        HLX_EXPORT_ROW(ClientToScreen),      HLX_EXPORT_ROW(ScreenToClient),
        HLX_EXPORT_ROW(MoveWindow),          HLX_EXPORT_ROW(SetWindowPos),
        HLX_EXPORT_ROW(ShowWindow),          HLX_EXPORT_ROW(IsWindowVisible),
        HLX_EXPORT_ROW(GetWindowThreadProcessId), HLX_EXPORT_ROW(GetActiveWindow),
        HLX_EXPORT_ROW(SetActiveWindow),     HLX_EXPORT_ROW(GetWindowLongA),
        HLX_EXPORT_ROW(SetWindowLongA),      HLX_EXPORT_ROW(GetWindowLongPtrA),
        HLX_EXPORT_ROW(SetWindowLongPtrA),   HLX_EXPORT_ROW(GetDC),
        HLX_EXPORT_ROW(GetWindowDC),         HLX_EXPORT_ROW(ReleaseDC),
        HLX_EXPORT_ROW(WindowFromDC),        HLX_EXPORT_ROW(EnumDisplayDevicesA),
        HLX_EXPORT_ROW(EnumDisplaySettingsA), HLX_EXPORT_ROW(MonitorFromPoint),
        HLX_EXPORT_ROW(MonitorFromRect),     HLX_EXPORT_ROW(MonitorFromWindow),
        HLX_EXPORT_ROW(GetMonitorInfoA),     HLX_EXPORT_ROW(EnumDisplayMonitors),
        HLX_EXPORT_ROW(GetSystemMetrics),    HLX_EXPORT_ROW(ChangeDisplaySettingsExA),
        HLX_EXPORT_ROW(ChangeDisplaySettingsA),
        // Dialogs and resources.
        HLX_EXPORT_ROW(DialogBoxParamA),     HLX_EXPORT_ROW(DialogBoxIndirectParamA),
        HLX_EXPORT_ROW(CreateDialogParamA),  HLX_EXPORT_ROW(CreateDialogIndirectParamA),
        HLX_EXPORT_ROW(EndDialog),           HLX_EXPORT_ROW(DefDlgProcA),
        HLX_EXPORT_ROW(IsDialogMessageA),    HLX_EXPORT_ROW(GetDlgItem),
        HLX_EXPORT_ROW(GetDlgCtrlID),        HLX_EXPORT_ROW(SetDlgItemTextA),
        HLX_EXPORT_ROW(GetDlgItemTextA),     HLX_EXPORT_ROW(SetDlgItemInt),
        HLX_EXPORT_ROW(GetDlgItemInt),       HLX_EXPORT_ROW(CheckDlgButton),
        HLX_EXPORT_ROW(IsDlgButtonChecked),  HLX_EXPORT_ROW(CheckRadioButton),
        HLX_EXPORT_ROW(SendDlgItemMessageA), HLX_EXPORT_ROW(MapDialogRect),
        HLX_EXPORT_ROW(GetDialogBaseUnits),  HLX_EXPORT_ROW(GetNextDlgTabItem),
        HLX_EXPORT_ROW(GetNextDlgGroupItem), HLX_EXPORT_ROW(LoadStringA),
        HLX_EXPORT_ROW(LoadBitmapA),         HLX_EXPORT_ROW(LoadIconA),
        // Input, painting, colours, message boxes and help, clipboard formats.
        HLX_EXPORT_ROW(EnableWindow),        HLX_EXPORT_ROW(IsWindowEnabled),
        HLX_EXPORT_ROW(SetCapture),          HLX_EXPORT_ROW(ReleaseCapture),
        HLX_EXPORT_ROW(GetCapture),          HLX_EXPORT_ROW(WindowFromPoint),
        HLX_EXPORT_ROW(ChildWindowFromPoint), HLX_EXPORT_ROW(GetCursorPos),
        HLX_EXPORT_ROW(SetTimer),            HLX_EXPORT_ROW(KillTimer),
        HLX_EXPORT_ROW(InvalidateRect),      HLX_EXPORT_ROW(ValidateRect),
        HLX_EXPORT_ROW(InvalidateRgn),       HLX_EXPORT_ROW(ValidateRgn),
        HLX_EXPORT_ROW(GetUpdateRect),       HLX_EXPORT_ROW(GetUpdateRgn),
        HLX_EXPORT_ROW(BeginPaint),          HLX_EXPORT_ROW(EndPaint),
        HLX_EXPORT_ROW(SetWindowRgn),        HLX_EXPORT_ROW(GetWindowRgn),
        HLX_EXPORT_ROW(GetSysColor),         HLX_EXPORT_ROW(SetSysColors),
        HLX_EXPORT_ROW(GetSysColorBrush),    HLX_EXPORT_ROW(MessageBoxA),
        HLX_EXPORT_ROW(WinHelpA),            HLX_EXPORT_ROW(RegisterClipboardFormatA),
        HLX_EXPORT_ROW(GetClipboardFormatNameA),
    };
}

// Kept apart from the user32 rows because each list is registered under its own module name. The
// split follows Windows: GetDC and ReleaseDC belong to user32, while CreateDCA and DeleteDC belong
// here, so a new row has to go into the list of the DLL that programs ask for it.
std::vector<BuiltinExport> gdi32Exports() {
    return {
        HLX_EXPORT_ROW(CreateDCA),         HLX_EXPORT_ROW(DeleteDC),
        HLX_EXPORT_ROW(GetObjectType),     HLX_EXPORT_ROW(CreateCompatibleDC),
        HLX_EXPORT_ROW(CreateCompatibleBitmap), HLX_EXPORT_ROW(SelectObject),
        HLX_EXPORT_ROW(GetCurrentObject),  HLX_EXPORT_ROW(DeleteObject),
        HLX_EXPORT_ROW(GetObjectA),        HLX_EXPORT_ROW(GetDeviceCaps),
        HLX_EXPORT_ROW(ExtEscape),         HLX_EXPORT_ROW(GetDIBits),
        HLX_EXPORT_ROW(CreateSolidBrush),  HLX_EXPORT_ROW(PatBlt),
        HLX_EXPORT_ROW(BitBlt),            HLX_EXPORT_ROW(CreatePen),
        HLX_EXPORT_ROW(CreateHatchBrush),  HLX_EXPORT_ROW(CreatePatternBrush),
        HLX_EXPORT_ROW(GetStockObject),    HLX_EXPORT_ROW(MoveToEx),
        HLX_EXPORT_ROW(LineTo),            HLX_EXPORT_ROW(Polyline),
        HLX_EXPORT_ROW(Polygon),           HLX_EXPORT_ROW(SetPolyFillMode),
        HLX_EXPORT_ROW(GetPolyFillMode),   HLX_EXPORT_ROW(Ellipse),
        HLX_EXPORT_ROW(PaintRgn),          HLX_EXPORT_ROW(FillRgn),
        HLX_EXPORT_ROW(CombineRgn),
        HLX_EXPORT_ROW(CreatePalette),     HLX_EXPORT_ROW(SetPaletteEntries),
        HLX_EXPORT_ROW(GetPaletteEntries), HLX_EXPORT_ROW(SelectPalette),
        HLX_EXPORT_ROW(RealizePalette),
    };
}

#undef HLX_EXPORT_ROW

}  // namespace

// Registers both modules first and adjusts the visibility of single exports afterwards, since
// hiding addresses a row by module and function name and so needs the user32 table in place.
void RegisterUserModules() {
    // Each module is given a short name and a file name, the two spellings under which programs
    // commonly ask for a DLL. The hiding loop below uses the short one, so the two places must
    // agree.
    RegisterBuiltinModule("user32", "user32.dll", user32Exports());
    RegisterBuiltinModule("gdi32", "gdi32.dll", gdi32Exports());
    // Read from the machine description once, at this call. Early Windows versions had no
    // multi-monitor functions, and programs of that time probe for them with GetProcAddress and
    // fall back to a single screen when the answer is null.
    bool hide = !Machine().multiMonitorApi;
    // The flag is passed in both cases, not just when hiding: a machine with the API sets each
    // name to visible explicitly, so the result does not depend on an earlier setting.
    for (const char* name : kMultiMonitorExports) SetBuiltinExportHidden("user32", name, hide);
}

}  // namespace platform
