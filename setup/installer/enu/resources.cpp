// kvrimxgl.enu: the plug-in installer's English dialog and texts. The
// folder of this library also holds the plug-in builds the installer copies.
#include "platform/core/win32.h"

namespace {

constexpr DWORD kText = WS_VISIBLE | SS_LEFT;

// WS_GROUP on 1000 opens the radio group and the one on 1002 closes it, so choosing 1000 or 1001
// clears just the other of the pair. The statics 1003 and 1004 have no text here because the
// dialog procedure fills them in WM_INITDIALOG.
constexpr HlxDialogItem kControls[] = {
    {1003, WC_STATICA, "", 8, 8, 244, 32, kText, 0},
    {1004, WC_STATICA, "", 8, 42, 244, 16, kText, 0},
    {1000, WC_BUTTONA, "&Install the plug-in now", 16, 62, 200, 10,
     WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0},
    {1001, WC_BUTTONA, "&Keep the current graphics driver", 16, 76, 200, 10, WS_VISIBLE | BS_AUTORADIOBUTTON, 0},
    {1002, WC_BUTTONA, "&Do not ask again for this program", 28, 90, 200, 10,
     WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 0},
    {IDOK, WC_BUTTONA, "OK", 102, 108, 56, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0},
};
constexpr HlxDialogTemplate kNotify = HLX_DIALOG_TEMPLATE(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                                          0, 0, 0, 260, 130, "", kControls);

// The installer uses each text as a printf format with the adapter name as its one argument, so a
// translation must keep a single %s and no other conversion. Texts 3 and 5 belong to MAX, 4 and 6
// to VIZ, and 11 serves both.
constexpr HlxResource kResources[] = {
    HLX_DIALOG_RESOURCE(101, kNotify),
    HLX_STRING_RESOURCE(3, "3D Studio MAX and the %s"),
    HLX_STRING_RESOURCE(4, "3D Studio VIZ and the %s"),
    HLX_STRING_RESOURCE(5, "3D Studio MAX uses another graphics driver. The %s brings a driver made for it, which "
                           "draws the viewports through the board's own OpenGL."),
    HLX_STRING_RESOURCE(6, "3D Studio VIZ uses another graphics driver. The %s brings a driver made for it, which "
                           "draws the viewports through the board's own OpenGL."),
    HLX_STRING_RESOURCE(11, "Install the driver for the %s?"),
};

}  // namespace

HLX_RESOURCES(kResources);
