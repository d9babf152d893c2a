// hlxqd3d.enu: the Direct3D page's English dialog, strings and icons.
#include "platform/core/win32.h"
#include "hlxqd3d_enu_files.h"

namespace {

// The style already holds WS_TABSTOP, so the Tab key stops at each check box by itself.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
// WS_TABSTOP is left out here because the first button of a radio group adds it together with
// WS_GROUP; the arrow keys then move inside the group. The next WS_GROUP ends a group: 1051 ends
// that of 1045 to 1047, and 1054 that of 1051 to 1053.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_VISIBLE;
constexpr DWORD kGroup = BS_GROUPBOX | WS_VISIBLE;
// For a frame that needs no id; frames 31 and 1050 have real ones because they are help areas.
constexpr WORD kNoId = 0xFFFF;

// Each option group sits in a frame; the frames of the rendering options and
// of the depth formats are help areas of their own.
constexpr HlxDialogItem kControls[] = {
    {1040, WC_TABCONTROLA, "", 4, 4, 244, 212, WS_VISIBLE, 0},
    {31, WC_BUTTONA, "Rendering", 12, 16, 228, 72, kGroup, 0},
    {1041, WC_BUTTONA, "Wait for the vertical retrace", 20, 28, 212, 10, kCheck | WS_GROUP, 0},
    {1042, WC_BUTTONA, "Offer compressed texture formats", 20, 42, 212, 10, kCheck, 0},
    {1043, WC_BUTTONA, "Offer a w-buffer", 20, 56, 212, 10, kCheck, 0},
    {1044, WC_BUTTONA, "Pixel centres on whole coordinates", 20, 70, 212, 10, kCheck, 0},
    {1050, WC_BUTTONA, "Depth buffer formats", 12, 94, 228, 50, kGroup, 0},
    {1045, WC_BUTTONA, "16-bit depth", 20, 106, 212, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {1046, WC_BUTTONA, "16-bit and 24-bit depth", 20, 118, 212, 10, kRadio, 0},
    {1047, WC_BUTTONA, "16-bit and 24-bit depth, 8-bit stencil", 20, 130, 212, 10, kRadio, 0},
    {kNoId, WC_BUTTONA, "Alpha dithering", 12, 150, 228, 48, kGroup, 0},
    {1051, WC_BUTTONA, "Off", 20, 162, 100, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {1052, WC_BUTTONA, "Ordered", 20, 174, 100, 10, kRadio, 0},
    {1053, WC_BUTTONA, "Error diffusion", 20, 186, 100, 10, kRadio, 0},
    {1054, WC_BUTTONA, "Defaults", 184, 200, 56, 13, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE | WS_GROUP, 0},
};
// DS_CONTROL lets the Tab key pass from the property sheet into this child dialog. The size leaves
// four units around control 1040: 4 + 244 + 4 = 252 and 4 + 212 + 4 = 220.
constexpr HlxDialogTemplate kD3DDialog = HLX_DIALOG_TEMPLATE(WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 252,
                                                             220, "Direct3D", kControls);

// The numbers are a contract with the page library: 129 is kD3DTemplate, 8 is kStringHelpFile, and
// 130 is the icon that tabIcon returns.
constexpr HlxResource kResources[] = {
    HLX_DIALOG_RESOURCE(129, kD3DDialog),
    HLX_STRING_RESOURCE(8, "hlxq3d.hlp"),
    HLX_ICON_RESOURCE(130, hlx_file_icon130_bmp),
    HLX_ICON_RESOURCE(131, hlx_file_icon131_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);
