// A library shaped like a language library for the resource tests: two
// bitmaps, an icon, strings and a dialog holding one control of each class.
#include "platform/core/win32.h"
#include "testres_files.h"

namespace {

// Positions and sizes are in dialog units. WS_GROUP opens a group that runs to the next control
// carrying it, so 102 and 103 form one radio pair, where checking one clears the other, and 104
// closes it. The text "#2" of static 111 names bitmap 2 by number. The combo box's height of 60
// includes its dropped list.
constexpr HlxDialogItem kControls[] = {
    {IDOK, WC_BUTTONA, "OK", 150, 5, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE | WS_GROUP, 0},
    {IDCANCEL, WC_BUTTONA, "Cancel", 150, 22, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {100, WC_BUTTONA, "Options", 5, 5, 140, 60, BS_GROUPBOX | WS_VISIBLE, 0},
    {101, WC_BUTTONA, "Check", 10, 15, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE | WS_GROUP, 0},
    {102, WC_BUTTONA, "First", 10, 28, 60, 10, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE | WS_GROUP, 0},
    {103, WC_BUTTONA, "Second", 10, 40, 60, 10, BS_AUTORADIOBUTTON | WS_VISIBLE, 0},
    {104, WC_BUTTONA, "", 80, 15, 20, 20, BS_OWNERDRAW | WS_TABSTOP | WS_VISIBLE | WS_GROUP, 0},
    {110, WC_STATICA, "Label", 5, 70, 40, 8, SS_LEFT | WS_VISIBLE, 0},
    {111, WC_STATICA, "#2", 50, 70, 20, 20, SS_BITMAP | WS_VISIBLE, 0},
    {120, WC_EDITA, "abc", 5, 95, 80, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0},
    {130, WC_LISTBOXA, "", 90, 70, 55, 40, LBS_NOTIFY | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0},
    {140, WC_COMBOBOXA, "", 5, 112, 80, 60, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0},
    {150, WC_TABCONTROLA, "", 150, 40, 60, 40, WS_TABSTOP | WS_VISIBLE, 0},
    {160, TRACKBAR_CLASSA, "", 90, 115, 110, 15, TBS_AUTOTICKS | WS_TABSTOP | WS_VISIBLE, 0},
};
// The style lacks WS_VISIBLE, so a modeless dialog made from this stays hidden until shown. The
// 215 by 135 area holds the tab control's right edge at 210 and the trackbar's bottom at 130.
constexpr HlxDialogTemplate kEveryControl = HLX_DIALOG_TEMPLATE(
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 10, 10, 215, 135, "Every control", kControls);

// Bitmap 2 must keep its number, since static 111 asks for it.
constexpr HlxResource kResources[] = {
    HLX_BITMAP_RESOURCE(1, hlx_file_four_bit_bmp),
    HLX_BITMAP_RESOURCE(2, hlx_file_true_colour_bmp),
    HLX_ICON_RESOURCE(130, hlx_file_true_colour_bmp),
    HLX_STRING_RESOURCE(10, "Gamma"),
    HLX_STRING_RESOURCE(11, "%dx%d %dHz"),
    HLX_STRING_RESOURCE(12, ""),
    HLX_DIALOG_RESOURCE(129, kEveryControl),
};

}  // namespace

HLX_RESOURCES(kResources);
