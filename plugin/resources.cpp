// The module's resources: the "Configure OpenGL" dialogs, the logo and the
// two strings. Both builds carry all of them.
#include "plugin/resources.h"

#include "platform/core/win32.h"
#include "plugin_files.h"

// Builds the "Configure OpenGL" dialogs as constant tables and gathers them with the logo and the
// strings into one resource list. Two macros hold the rows that both dialogs share, so the layouts
// differ only in the two match boxes placed between them. The control ids tie these rows to
// ConfigureDialogProc, which fills and reads the controls by id. The instance below starts at zero
// and has to be set before GfxWindow::Configure runs, because the dialog and the logo are loaded
// through it.
HINSTANCE gModuleInstance = 0;

namespace {

// WS_GROUP opens a radio group that runs until the next control with WS_GROUP, and an automatic
// radio button clears only the others in its group. The first button of each set therefore uses
// this style and the rest use kRadio.
constexpr DWORD kGroupRadio = WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON;
constexpr DWORD kRadio = WS_VISIBLE | BS_AUTORADIOBUTTON;
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// A drop-down list takes no typed text, and without CBS_SORT the items keep the order they were
// added in. The dialog code relies on that, since it stores item indexes.
constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
constexpr DWORD kFrame = WS_VISIBLE | BS_GROUPBOX;

// The presets and the logo on top, the wireframe and fog choices, the
// bitmap sizes, the texture storage and lookups, then OK and Cancel.
#define CONFIGURE_COMMON_TOP                                                                                \
    {0xFFFF, WC_BUTTONA, "Profile", 6, 4, 130, 46, kFrame, 0},                                             \
        {kCtlQuality, WC_BUTTONA, "Quality", 12, 14, 60, 10, kGroupRadio, 0},                              \
        {kCtlSpeed, WC_BUTTONA, "Speed", 12, 25, 60, 10, kRadio, 0},                                       \
        {kCtlCustom, WC_BUTTONA, "Custom", 12, 36, 60, 10, kRadio, 0},                                     \
        {kCtlLogo, WC_STATICA, "", 142, 8, 90, 40, WS_VISIBLE | SS_BITMAP, 0},                             \
        {kCtlAaLines, WC_BUTTONA, "Enable Anti-aliased Lines in Wireframe Views", 6, 54, 226, 10,          \
         kCheck | WS_GROUP, 0},                                                                            \
        {kCtlFog, WC_BUTTONA, "Enable Fog", 6, 65, 226, 10, kCheck, 0},                                    \
        {kCtlWireStrips, WC_BUTTONA, "Display Wireframe Objects Using Triangle Strips", 6, 76, 226, 10,   \
         kCheck, 0},                                                                                       \
        {kCtlSwapModel, WC_BUTTONA, "Redraw Scene On Window Expose", 6, 87, 226, 10, kCheck, 0},           \
        {0xFFFF, WC_STATICA, "Background size:", 6, 104, 70, 8, kLabel, 0},                              \
        {kCtlBkgSize, WC_COMBOBOXA, "", 80, 102, 50, 60, kList, 0}

// WS_GROUP on the dithering list closes the High/Low Quality group, as it does on the
// anti-aliasing box for the profile buttons. Combo box heights include the opened list, which is
// why they are 40 to 70 units.
#define CONFIGURE_COMMON_BOTTOM                                                                             \
    {0xFFFF, WC_STATICA, "Texture size:", 6, 122, 70, 8, kLabel, 0},                                      \
        {kCtlTexSize, WC_COMBOBOXA, "", 80, 120, 50, 70, kList, 0},                                        \
        {kCtlHighQuality, WC_BUTTONA, "High Quality", 6, 138, 70, 10, kGroupRadio, 0},                     \
        {kCtlLowQuality, WC_BUTTONA, "Low Quality", 80, 138, 70, 10, kRadio, 0},                           \
        {0xFFFF, WC_STATICA, "Dithering:", 6, 154, 70, 8, kLabel, 0},                                     \
        {kCtlDither, WC_COMBOBOXA, "", 80, 152, 80, 50, kList | WS_GROUP, 0},                              \
        {0xFFFF, WC_STATICA, "Texel lookup:", 6, 170, 70, 8, kLabel, 0},                                  \
        {kCtlTexLookup, WC_COMBOBOXA, "", 80, 168, 80, 40, kList, 0},                                      \
        {0xFFFF, WC_STATICA, "Mipmap lookup:", 6, 186, 70, 8, kLabel, 0},                                 \
        {kCtlMmLookup, WC_COMBOBOXA, "", 80, 184, 80, 50, kList, 0},                                       \
        {IDOK, WC_BUTTONA, "OK", 126, 204, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},         \
        {IDCANCEL, WC_BUTTONA, "Cancel", 182, 204, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0}

// Row order is also the Tab order, so both match boxes come after the background list and before
// the texture size list.
constexpr HlxDialogItem kConfigureControls[] = {
    CONFIGURE_COMMON_TOP,
    {kCtlBkgMatch, WC_BUTTONA, "Match Bitmap as Close as Possible", 136, 104, 100, 10, kCheck, 0},
    {kCtlTexMatch, WC_BUTTONA, "Match Bitmap as Close as Possible", 136, 122, 100, 10, kCheck, 0},
    CONFIGURE_COMMON_BOTTOM,
};
constexpr HlxDialogItem kConfigureShortControls[] = {
    CONFIGURE_COMMON_TOP,
    CONFIGURE_COMMON_BOTTOM,
};

// There is no WS_VISIBLE here because a modal dialog is shown by DialogBoxParamA itself. The close
// box that WS_SYSMENU adds arrives as IDCANCEL, the same path as the Cancel button.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// Sizes are in dialog units: Cancel ends at 182 + 50 = 232 of 240 across and 204 + 14 = 218 of 224
// down.
constexpr HlxDialogTemplate kConfigureDialogTemplate =
    HLX_DIALOG_TEMPLATE(kDialogStyle, 0, 20, 20, 240, 224, "Configure OpenGL", kConfigureControls);
constexpr HlxDialogTemplate kConfigureShortTemplate =
    HLX_DIALOG_TEMPLATE(kDialogStyle, 0, 20, 20, 240, 224, "Configure OpenGL", kConfigureShortControls);

constexpr HlxResource kResources[] = {
    HLX_DIALOG_RESOURCE(kConfigureDialog, kConfigureDialogTemplate),
    HLX_DIALOG_RESOURCE(kConfigureDialogShort, kConfigureShortTemplate),
    HLX_BITMAP_RESOURCE(kLogoBitmap, hlx_file_logo_bmp),
    HLX_STRING_RESOURCE(kProductNameString, "Helix series 3D Studio MAX OpenGL Driver"),
    HLX_STRING_RESOURCE(kVersionMismatchString,
                        "Helix series 3D Studio MAX OpenGL driver version is not matching OpenGL driver version"),
};

}  // namespace

HLX_RESOURCES(kResources);
