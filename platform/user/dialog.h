// The dialog manager: dialogs made from templates held as rows (a module's
// RT_DIALOG resources, or a caller's own record), modal ones with their own
// message loop, modeless ones for the caller's loop, and the calls that work
// on a dialog's controls.
//
// Dialog units: a horizontal unit is a quarter of the dialog font's average
// character width, a vertical one an eighth of its height. The platform has
// one font (the system font); a template's font name and size are kept but
// every dialog measures and draws with that font.
//
// Order of a creation: the dialog window (class WC_DIALOG, the template's
// style and rectangle), its controls in row order (WS_CHILD added), then
// WM_SETFONT to each control, WM_INITDIALOG to the dialog procedure (a TRUE
// answer puts the focus on the first WS_TABSTOP control), then the dialog is
// shown when the template has WS_VISIBLE (modal dialogs always are).
//
// Default handling (DefDlgProcA, the class procedure of every dialog): the
// dialog procedure sees each message first; a FALSE answer lets the default
// handling run, a TRUE answer returns DWLP_MSGRESULT's value for notification
// messages. Enter gives WM_COMMAND with the default push button's id (IDOK
// when there is none), Escape WM_COMMAND IDCANCEL; WM_CLOSE gives IDCANCEL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"
#include "platform/kernel/resource.h"
#include "platform/user/control_messages.h"
#include "platform/user/input.h"
#include "platform/user/notify.h"
#include "platform/user/message.h"
#include "platform/user/message_box.h"
#include "platform/user/window.h"

using INT_PTR = intptr_t;

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// One control of a dialog template. `text` for a static with SS_BITMAP or
// SS_ICON may be "#<id>": the picture resource of the dialog's module.
struct HlxDialogItem {
    WORD id;
    const char* className;  // "Button", "Static", "Edit", "ListBox", "ComboBox", WC_TABCONTROLA, TRACKBAR_CLASSA, or any registered class
    const char* text;
    short x, y, cx, cy;  // dialog units
    DWORD style;         // WS_CHILD is added
    DWORD exStyle;
};

// A dialog template: the dialog's own row, then its controls.
struct HlxDialogTemplate {
    uint32_t signature;  // kHlxDialogSignature
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
    const char* caption;
    const char* fontName;  // with DS_SETFONT; kept, not used (see above)
    WORD pointSize;
    WORD itemCount;
    const HlxDialogItem* items;
};
constexpr uint32_t kHlxDialogSignature = 0x474C4448;  // "HDLG"

// Declares a template from a constexpr array of controls.
#define HLX_DIALOG_TEMPLATE(style, exStyle, x, y, cx, cy, caption, itemArray)                                  \
    HlxDialogTemplate {                                                                                        \
        kHlxDialogSignature, (style), (exStyle), (x), (y), (cx), (cy), (caption), "MS Shell Dlg", 8,         \
            static_cast<WORD>(sizeof(itemArray) / sizeof((itemArray)[0])), (itemArray)                        \
    }

using DLGTEMPLATE = HlxDialogTemplate;
using LPCDLGTEMPLATEA = const HlxDialogTemplate*;

// Dialog styles.
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_LOCALEDIT = 0x0020;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_NOIDLEMSG = 0x0100;
constexpr DWORD DS_SETFOREGROUND = 0x0200;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;
constexpr DWORD DS_CONTEXTHELP = 0x2000;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// Window styles the dialog manager looks at.
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;

// The dialog class (an atom's text form, as Windows names it).
#define WC_DIALOG "#32770"

// Command ids (IDOK, IDCANCEL, ...) are in message_box.h.

// Dialog window words: the dialog procedure's answer to a notification, the
// procedure itself and the caller's word.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;
constexpr int DLGWINDOWEXTRA = 30;

// Messages of the dialog manager (WM_INITDIALOG and the rest in notify.h).
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr UINT DM_REPOSITION = WM_USER + 2;
constexpr LRESULT DC_HASDEFID = 0x534B;

// WM_GETDLGCODE answers.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;


extern "C" {
// Runs a modal dialog from the RT_DIALOG resource `templateName` of
// `instance`: the owner is disabled meanwhile, and the call returns the value
// given to EndDialog once the dialog procedure has ended it; -1 when the
// template is missing or the dialog could not be made. A WM_QUIT met by the
// loop ends the dialog with 0 and is posted again for the caller's loop.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND owner, DLGPROC proc,
                                  LPARAM param);
// A modeless dialog; 0 when the template is missing or the dialog could not
// be made. A WS_CHILD template makes a child of `parent`.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
// Ends a modal dialog with `result` (the loop returns once the current
// message is handled) or hides a modeless one (its owner destroys it).
BOOL EndDialog(HWND dialog, INT_PTR result);
// The default handling of a dialog's messages (see above).
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Handles the dialog keys of a message meant for `dialog` or one of its
// controls (Enter, Escape, Tab, arrows between radio buttons); TRUE when the
// message was taken (then it must not be dispatched again).
BOOL IsDialogMessageA(HWND dialog, MSG* msg);

// The child of `dialog` with control id `id`, 0 with
// ERROR_CONTROL_ID_NOT_FOUND when none.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
// The number as decimal text (signed when `isSigned`).
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The control's text as a number: leading and trailing blanks allowed, a
// minus sign only when `isSigned`; *translated FALSE (and 0 returned) for
// anything else or a value out of range.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
// BM_SETCHECK / BM_GETCHECK on the control `id`.
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears every other button with an id in [first, last].
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Converts a rectangle from dialog units to pixels with `dialog`'s font.
BOOL MapDialogRect(HWND dialog, RECT* rect);
// The system font's base units: width in the low word, height in the high.
LONG GetDialogBaseUnits();
// The next (or previous) control with WS_TABSTOP / of the same group.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
}

constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

namespace platform {

// The dialog's base units in pixels (average character width, height).
SIZE DialogBaseUnits(HWND dialog);

}  // namespace platform
