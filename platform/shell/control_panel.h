// The Display control panel: for one display device it loads every page
// handler registered under the panel's key, lets each one decide whether
// it serves the display, and shows the pages they add in one property sheet.
//
// Handlers: HKLM "Software\Microsoft\Windows\CurrentVersion\Controls
// Folder\Display\shellex\PropertySheetHandlers" holds one subkey per
// handler, named by its CLSID or holding it as the default value; HKCR
// "CLSID\{...}\InprocServer32" names its module. Each module is asked, in
// that order: DllGetClassObject for IClassFactory, CreateInstance for
// IShellExtInit, Initialize with a data object offering the device name as
// "Display Device" (UTF-16 in global memory), then IShellPropSheetExt's
// AddPages. A handler that fails a step adds nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/core/types.h"
#include "platform/shell/com.h"

namespace platform::shell {

constexpr char kDisplayHandlersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
constexpr char kDisplayDeviceFormat[] = "Display Device";

// How far one handler got.
enum class HandlerStage : uint8_t {
    NoClass,      // the CLSID or its module is not registered
    NoModule,     // the module did not load or has no DllGetClassObject
    NoFactory,    // DllGetClassObject failed
    NoInstance,   // CreateInstance failed
    Declined,     // Initialize failed: not this handler's display
    NoSheetFace,  // no IShellPropSheetExt
    Added,        // AddPages ran
};

struct HandlerReport {
    std::string clsid;   // "{...}"
    std::string module;  // InprocServer32
    HandlerStage stage;
    HRESULT result;      // of the step that ended it (AddPages' when Added)
    int pagesAdded;
};

// The handlers of one open panel.
struct DisplayPanel;

// Opens the panel's sheet modeless on `deviceName` ("\\.\DISPLAY1"); null
// when no sheet could be made. `sheet` receives its window.
DisplayPanel* OpenDisplayPanel(const char* deviceName, HWND parent, HWND* sheet);
// What each handler did.
const std::vector<HandlerReport>& DisplayPanelHandlers(const DisplayPanel* panel);
// True while the sheet is open (OK or Cancel has not closed it).
bool DisplayPanelOpen(const DisplayPanel* panel);
// Destroys the sheet, releases the handlers and unloads the modules that
// allow it.
void CloseDisplayPanel(DisplayPanel* panel);

// Runs the panel's sheet modal; PropertySheetA's answer (-1 when no sheet
// could be made). `report` (optional) receives what each handler did.
intptr_t RunDisplayPanel(const char* deviceName, HWND parent, std::vector<HandlerReport>* report);

// A data object offering `deviceName` as "Display Device"; the caller
// releases it.
IDataObject* CreateDisplayDataObject(const char* deviceName);

}  // namespace platform::shell
