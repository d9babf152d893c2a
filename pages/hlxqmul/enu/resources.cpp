// hlxqmul.enu: the multi-screen page's English dialog, strings and icons.
#include "platform/core/win32.h"
#include "hlxqmul_enu_files.h"

namespace {

// The page draws its two monitor pictures below the check box, inside the
// tab control; the note under them says which is which.
constexpr HlxDialogItem kControls[] = {
    {1029, WC_TABCONTROLA, "", 4, 4, 244, 212, WS_VISIBLE, 0},
    {1064, WC_BUTTONA, "Large desktop: one desktop across both monitors", 12, 22, 228, 10,
     WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    {1065, WC_STATICA, "Left: the first monitor. Right: what the second monitor shows.", 12, 190, 228, 16,
     WS_VISIBLE | SS_LEFT, 0},
};
constexpr HlxDialogTemplate kMultiScreenDialog = HLX_DIALOG_TEMPLATE(WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0,
                                                                     252, 220, "Multiple Monitors", kControls);

constexpr HlxResource kResources[] = {
    HLX_DIALOG_RESOURCE(168, kMultiScreenDialog),
    HLX_STRING_RESOURCE(8, "hlxqmul.hlp"),
    HLX_ICON_RESOURCE(130, hlx_file_icon130_bmp),
    HLX_ICON_RESOURCE(131, hlx_file_icon131_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);
