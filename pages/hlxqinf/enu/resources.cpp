// hlxqinf.enu: the information page's English dialog, strings and icons.
#include "platform/core/win32.h"
#include "hlxqinf_enu_files.h"

namespace {

// The page paints the captions and values itself over its background, so
// their controls stay hidden and only hold texts and places.
constexpr DWORD kText = SS_LEFT;

// Captions in the left column, values in the right one; the rows the page
// hides move up into the rows above them.
constexpr HlxDialogItem kControls[] = {
    {1031, WC_TABCONTROLA, "", 4, 4, 244, 212, WS_VISIBLE, 0},
    {1013, WC_STATICA, "Adapter", 12, 22, 100, 8, kText, 0},
    {1010, WC_STATICA, "Graphics board:", 12, 36, 80, 8, kText, 0},
    {1019, WC_STATICA, "", 96, 36, 148, 8, kText, 0},
    {1011, WC_STATICA, "Chip type:", 12, 48, 80, 8, kText, 0},
    {1020, WC_STATICA, "", 96, 48, 148, 8, kText, 0},
    {1012, WC_STATICA, "Revision:", 12, 60, 80, 8, kText, 0},
    {1021, WC_STATICA, "", 96, 60, 148, 8, kText, 0},
    {1036, WC_STATICA, "Chip clock:", 12, 72, 80, 8, kText, 0},
    {1037, WC_STATICA, "", 96, 72, 148, 8, kText, 0},
    {1026, WC_STATICA, "DAC speed:", 12, 84, 80, 8, kText, 0},
    {1027, WC_STATICA, "", 96, 84, 148, 8, kText, 0},
    {1028, WC_STATICA, "Memory type:", 12, 96, 80, 8, kText, 0},
    {1029, WC_STATICA, "", 96, 96, 148, 8, kText, 0},
    {1015, WC_STATICA, "Memory size:", 12, 108, 80, 8, kText, 0},
    {1022, WC_STATICA, "", 96, 108, 148, 8, kText, 0},
    {1016, WC_STATICA, "Memory clock:", 12, 120, 80, 8, kText, 0},
    {1023, WC_STATICA, "", 96, 120, 148, 8, kText, 0},
    {1034, WC_STATICA, "Bus:", 12, 132, 80, 8, kText, 0},
    {1035, WC_STATICA, "", 96, 132, 148, 8, kText, 0},
    {1014, WC_STATICA, "Software", 12, 150, 100, 8, kText, 0},
    {1017, WC_STATICA, "Video BIOS:", 12, 164, 80, 8, kText, 0},
    {1024, WC_STATICA, "", 96, 164, 148, 8, kText, 0},
    {1018, WC_STATICA, "Display driver:", 12, 176, 80, 8, kText, 0},
    {1025, WC_STATICA, "", 96, 176, 148, 8, kText, 0},
    {1007, WC_STATICA, "", 12, 190, 60, 1, 0, 0},
};
constexpr HlxDialogTemplate kInfoDialog = HLX_DIALOG_TEMPLATE(WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 252,
                                                              220, "Information", kControls);

constexpr HlxResource kResources[] = {
    HLX_DIALOG_RESOURCE(129, kInfoDialog),
    HLX_STRING_RESOURCE(2, "Not available"),
    HLX_STRING_RESOURCE(1171, "(3D acceleration off)"),
    HLX_ICON_RESOURCE(130, hlx_file_icon130_bmp),
    HLX_ICON_RESOURCE(131, hlx_file_icon131_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);
