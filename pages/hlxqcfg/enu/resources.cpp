// hlxqcfg.enu: the configuration page's English dialogs, strings and icons.
#include "platform/core/win32.h"
#include "hlxqcfg_enu_files.h"

namespace {

// The label style leaves out WS_TABSTOP, which the button and check box styles carry, so the Tab
// key passes the static texts by.
constexpr DWORD kText = WS_VISIBLE | SS_LEFT;
constexpr DWORD kPush = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// BS_AUTOCHECKBOX makes the box flip its own mark on a click, before the dialog hears of it, so a
// handler reads the new state and does not toggle it again.
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

// The profile list on the left, its buttons below it; the profile's options
// on the right under their title, the global option at the bottom.
constexpr HlxDialogItem kControls[] = {
    {1040, WC_TABCONTROLA, "", 4, 4, 244, 212, WS_VISIBLE, 0},
    {28, WC_STATICA, "Profiles:", 12, 22, 100, 8, kText, 0},
    {27, WC_LISTBOXA, "", 12, 34, 100, 120, WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0},
    {29, WC_BUTTONA, "&New...", 12, 160, 48, 14, kPush, 0},
    {30, WC_BUTTONA, "&Delete", 64, 160, 48, 14, kPush, 0},
    {31, WC_STATICA, "Profile options", 122, 22, 120, 104, kText, 0},
    {33, WC_STATICA, "", 128, 36, 110, 10, kText, 0},
    {1037, WC_BUTTONA, "Full-scene swap", 130, 56, 108, 10, kCheck | WS_DISABLED, 0},
    {1033, WC_BUTTONA, "Large texture pool", 130, 74, 108, 10, kCheck | WS_DISABLED, 0},
    {32, WC_BUTTONA, "&Edit", 190, 104, 48, 14, kPush, 0},
    {1034, WC_BUTTONA, "Acceleration on every display", 122, 182, 120, 10, kCheck, 0},
};
// WS_CHILD with DS_CONTROL lets the dialog sit as a page inside a property sheet and take part in
// its Tab order. The tab control ends at 248 by 216 units, which leaves the same margin of 4 as at
// the top left.
constexpr HlxDialogTemplate kConfigDialog = HLX_DIALOG_TEMPLATE(WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 252,
                                                                220, "Configuration", kControls);

// Ids 1 and 2 are IDOK and IDCANCEL, so the dialog manager's handling of Enter and Escape reaches
// the same commands as the two buttons. Id 34 is kNameEdit in config_page.h.
constexpr HlxDialogItem kNewControls[] = {
    {35, WC_STATICA, "Name of the new profile:", 7, 7, 150, 8, kText, 0},
    {34, WC_EDITA, "", 7, 18, 150, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0},
    {1, WC_BUTTONA, "OK", 54, 38, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {2, WC_BUTTONA, "Cancel", 107, 38, 50, 14, kPush, 0},
};
constexpr HlxDialogTemplate kNewDialog = HLX_DIALOG_TEMPLATE(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 0, 0,
                                                             0, 164, 58, "New Profile", kNewControls);

// The ids must equal the template, string and icon constants in config_page.h, such as 129 for
// kConfigTemplate, because the two lists are kept by hand. Strings 2 and 4 hold a %1 placeholder
// that a translation has to keep.
constexpr HlxResource kResources[] = {
    HLX_DIALOG_RESOURCE(129, kConfigDialog),
    HLX_DIALOG_RESOURCE(101, kNewDialog),
    HLX_STRING_RESOURCE(1, "100"),
    HLX_STRING_RESOURCE(2, "Current profile: %1"),
    HLX_STRING_RESOURCE(3, "Delete Profile"),
    HLX_STRING_RESOURCE(4, "Delete the profile \"%1\"?"),
    HLX_STRING_RESOURCE(5, "New Profile"),
    HLX_STRING_RESOURCE(6, "A profile of that name exists already. Please choose another name."),
    HLX_STRING_RESOURCE(7, "Standard"),
    HLX_STRING_RESOURCE(8, "hlxqcfg.hlp"),
    HLX_ICON_RESOURCE(130, hlx_file_icon130_bmp),
    HLX_ICON_RESOURCE(131, hlx_file_icon131_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);
