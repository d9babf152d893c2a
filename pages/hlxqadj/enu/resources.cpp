// hlxqadj.enu: the adjustment and gamma pages' English dialogs, strings and
// icons.
#include "platform/core/win32.h"
#include "hlxqadj_enu_files.h"

namespace {

// Used for the mode label alone, the one static text that Windows itself draws here; the page
// fills it at run time.
constexpr DWORD kText = WS_VISIBLE | SS_LEFT;
// Labels the page paints itself over its picture, and areas that only
// locate context help: present, never shown.
constexpr DWORD kPainted = SS_LEFT;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// The automatic style makes Windows toggle the mark on a click, so the handlers only have to read
// the new state.
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// Owner-drawn, so the page receives WM_DRAWITEM and supplies the picture. Without WS_TABSTOP the
// Tab key passes over the arrows.
constexpr DWORD kArrow = WS_VISIBLE | BS_OWNERDRAW;

// The gamma rows: name, swatch, slider, value, reset; one row per channel.
#define GAMMA_ROWS(top)                                                      \
    {1069, WC_STATICA, "Gamma correction", 12, (top), 120, 8, kPainted, 0},  \
    {1056, WC_STATICA, "Red", 12, (top) + 16, 26, 8, kPainted, 0},           \
    {1044, WC_STATICA, "", 40, (top) + 16, 8, 8, kPainted, 0},               \
    {1047, WC_STATICA, "", 52, (top) + 12, 120, 16, kPainted, 0},            \
    {1050, WC_STATICA, "1.00", 176, (top) + 16, 24, 8, kPainted, 0},         \
    {1053, WC_BUTTONA, "Reset", 204, (top) + 14, 36, 12, kButton, 0},        \
    {1077, WC_STATICA, "Green", 12, (top) + 34, 26, 8, kPainted, 0},         \
    {1045, WC_STATICA, "", 40, (top) + 34, 8, 8, kPainted, 0},               \
    {1048, WC_STATICA, "", 52, (top) + 30, 120, 16, kPainted, 0},            \
    {1051, WC_STATICA, "1.00", 176, (top) + 34, 24, 8, kPainted, 0},         \
    {1054, WC_BUTTONA, "Reset", 204, (top) + 32, 36, 12, kButton, 0},        \
    {1078, WC_STATICA, "Blue", 12, (top) + 52, 26, 8, kPainted, 0},          \
    {1046, WC_STATICA, "", 40, (top) + 52, 8, 8, kPainted, 0},               \
    {1049, WC_STATICA, "", 52, (top) + 48, 120, 16, kPainted, 0},            \
    {1052, WC_STATICA, "1.00", 176, (top) + 52, 24, 8, kPainted, 0},         \
    {1055, WC_BUTTONA, "Reset", 204, (top) + 50, 36, 12, kButton, 0},        \
    {1057, WC_BUTTONA, "Move the three colours together", 12, (top) + 68, 150, 10, kCheck, 0}

// The ids are the link to the page code and must match its constants and tables. With a top of 20
// the gamma rows end with the link box at 88 to 98, exactly where area 1043 ends (16 + 82). The
// arrows form two crosses matching their directions in kArrows: 1060 above and 1061 below move the
// position by -1 and +1, while in the size cross 1065 above enlarges and 1066 below reduces.
// Moving a group means moving its invisible help area too.
constexpr HlxDialogItem kAdjustControls[] = {
    {1040, WC_TABCONTROLA, "", 4, 4, 244, 212, WS_VISIBLE, 0},
    {1043, WC_STATICA, "", 8, 16, 236, 82, kPainted, 0},
    GAMMA_ROWS(20),
    {1070, WC_STATICA, "Picture", 12, 104, 120, 8, kPainted, 0},
    {1042, WC_STATICA, "", 12, 116, 228, 8, kText, 0},
    {1075, WC_STATICA, "Position", 20, 130, 60, 8, kPainted, 0},
    {1062, WC_STATICA, "", 12, 128, 80, 56, kPainted, 0},
    {1060, WC_BUTTONA, "", 42, 140, 14, 12, kArrow, 0},
    {1058, WC_BUTTONA, "", 26, 152, 14, 12, kArrow, 0},
    {1059, WC_BUTTONA, "", 58, 152, 14, 12, kArrow, 0},
    {1061, WC_BUTTONA, "", 42, 164, 14, 12, kArrow, 0},
    {1076, WC_STATICA, "Size", 104, 130, 60, 8, kPainted, 0},
    {1067, WC_STATICA, "", 96, 128, 80, 56, kPainted, 0},
    {1065, WC_BUTTONA, "", 126, 140, 14, 12, kArrow, 0},
    {1064, WC_BUTTONA, "", 110, 152, 14, 12, kArrow, 0},
    {1063, WC_BUTTONA, "", 142, 152, 14, 12, kArrow, 0},
    {1066, WC_BUTTONA, "", 126, 164, 14, 12, kArrow, 0},
    {1068, WC_BUTTONA, "Defaults", 190, 136, 50, 14, kButton, 0},
    {1074, WC_BUTTONA, "Restore", 190, 156, 50, 14, kButton, 0},
    {1071, WC_STATICA, "", 12, 186, 232, 26, kPainted, 0},
    {1072, WC_BUTTONA, "Standard sync polarity", 16, 188, 200, 10, kCheck, 0},
    {1073, WC_BUTTONA, "Standard signal levels", 16, 200, 200, 10, kCheck, 0},
};
// A child dialog, as it is shown inside a property sheet. Its 252 by 220 units leave a margin of 4
// around the tab control.
constexpr HlxDialogTemplate kAdjustDialog = HLX_DIALOG_TEMPLATE(WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 252,
                                                                220, "Adjustment", kAdjustControls);

// The same rows at the same place and with the same ids as in the adjustment dialog, which lets
// the shared gamma code serve both. Button 1068 appears in both dialogs too, there as "Defaults"
// and here as "Reset all".
constexpr HlxDialogItem kGammaControls[] = {
    {1040, WC_TABCONTROLA, "", 4, 4, 244, 212, WS_VISIBLE, 0},
    GAMMA_ROWS(20),
    {1068, WC_BUTTONA, "Reset all", 190, 104, 50, 14, kButton, 0},
};
constexpr HlxDialogTemplate kGammaDialog = HLX_DIALOG_TEMPLATE(WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 252,
                                                               220, "Gamma", kGammaControls);

#undef GAMMA_ROWS

// Code finds these entries by number: 129 and 130 are the two page templates, 10 and 11 the
// strings of the mode label, 1 and 8 those of the help. Dialog 130 and icon 130 do not clash, as
// each resource type has its own numbers. In string 11 the %s marks where the mode goes; a
// translation may move it within the sentence.
constexpr HlxResource kResources[] = {
    HLX_DIALOG_RESOURCE(129, kAdjustDialog),
    HLX_DIALOG_RESOURCE(130, kGammaDialog),
    HLX_STRING_RESOURCE(1, "2000"),
    HLX_STRING_RESOURCE(8, "hlxqadj.hlp"),
    HLX_STRING_RESOURCE(10, "(not adjustable on this display)"),
    HLX_STRING_RESOURCE(11, "Current mode: %s"),
    HLX_ICON_RESOURCE(130, hlx_file_icon130_bmp),
    HLX_ICON_RESOURCE(131, hlx_file_icon131_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);
