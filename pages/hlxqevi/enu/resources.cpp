// hlxqevi.enu: the extended visuals page's English dialog, strings and icons.
#include "platform/core/win32.h"
#include "hlxqevi_enu_files.h"

namespace {

constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_VISIBLE;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kGroup = BS_GROUPBOX | WS_VISIBLE;
constexpr WORD kNoId = 0xFFFF;

// The two tabs share one set of controls; the page fills them from the
// settings of the tab shown. The slider is made over its placeholder 1064,
// and the page paints the resolution label 1066 itself.
constexpr HlxDialogItem kControls[] = {
    {1040, WC_TABCONTROLA, "", 4, 4, 244, 212, WS_VISIBLE, 0},
    {1055, WC_TABCONTROLA, "", 10, 12, 232, 150, WS_VISIBLE | WS_TABSTOP, 0},
    {kNoId, WC_BUTTONA, "Method", 18, 32, 100, 44, kGroup, 0},
    {1058, WC_BUTTONA, "Standard", 24, 44, 90, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {1059, WC_BUTTONA, "Fast", 24, 58, 90, 10, kRadio, 0},
    {kNoId, WC_BUTTONA, "Anti-aliasing", 126, 32, 108, 58, kGroup, 0},
    {1061, WC_BUTTONA, "Off", 132, 44, 98, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {1062, WC_BUTTONA, "Edges only", 132, 58, 98, 10, kRadio, 0},
    {1063, WC_BUTTONA, "Full scene", 132, 72, 98, 10, kRadio, 0},
    {1064, WC_STATICA, "", 18, 100, 176, 18, 0, 0},
    {1065, WC_STATICA, "2X", 200, 104, 34, 10, WS_VISIBLE | SS_LEFT, 0},
    {1066, WC_STATICA, "", 18, 128, 216, 10, SS_LEFT, 0},
    {1067, WC_BUTTONA, "Smoother lines", 14, 172, 220, 10, kCheck | WS_GROUP, 0},
    {1068, WC_BUTTONA, "Sharper distant textures", 14, 186, 220, 10, kCheck, 0},
    {1056, WC_BUTTONA, "Defaults", 184, 200, 56, 13, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE | WS_GROUP, 0},
};
constexpr HlxDialogTemplate kEviDialog = HLX_DIALOG_TEMPLATE(WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 252,
                                                             220, "Anti-aliasing", kControls);

constexpr HlxResource kResources[] = {
    HLX_DIALOG_RESOURCE(129, kEviDialog),
    HLX_STRING_RESOURCE(8, "hlxqevi.hlp"),
    HLX_STRING_RESOURCE(9, "OpenGL"),
    HLX_STRING_RESOURCE(10, "Direct3D"),
    HLX_STRING_RESOURCE(11, "Highest resolution: %s"),
    HLX_ICON_RESOURCE(130, hlx_file_icon130_bmp),
    HLX_ICON_RESOURCE(131, hlx_file_icon131_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);
