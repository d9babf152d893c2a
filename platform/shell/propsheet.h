// Property sheets: a top-level window holding a tab control over its pages,
// with OK, Cancel and Apply. Each page is a modeless child dialog built from
// its module's dialog template when it is first shown; the sheet talks to it
// through WM_NOTIFY (PSHNOTIFY) and the page answers through its dialog
// result word (DWLP_MSGRESULT) and the PSM_* messages.
//
// Order of the notifications: a page that is left gets PSN_KILLACTIVE (a
// non-zero answer keeps it), the page that is shown gets PSN_SETACTIVE.
// Apply and OK first send PSN_KILLACTIVE to the current page, then PSN_APPLY
// to every page that has a window (lParam TRUE for OK); PSNRET_INVALID from
// a page stops there and shows it. Cancel sends PSN_RESET to every page that
// has a window.
#pragma once

#include "platform/core/types.h"
#include "platform/shell/com.h"
#include "platform/user/control_messages.h"
#include "platform/user/dialog.h"
#include "platform/user/user.h"

struct PROPSHEETPAGEA;
using LPFNPSPCALLBACKA = UINT (*)(HWND window, UINT message, PROPSHEETPAGEA* page);
using PFNPROPSHEETCALLBACK = int (*)(HWND sheet, UINT message, LPARAM lParam);

// PROPSHEETPAGEA dwFlags.
constexpr DWORD PSP_DEFAULT = 0x0000;
constexpr DWORD PSP_DLGINDIRECT = 0x0001;
constexpr DWORD PSP_USEHICON = 0x0002;
constexpr DWORD PSP_USEICONID = 0x0004;
constexpr DWORD PSP_USETITLE = 0x0008;
constexpr DWORD PSP_USEREFPARENT = 0x0040;
constexpr DWORD PSP_USECALLBACK = 0x0080;
// The page callback's messages.
constexpr UINT PSPCB_RELEASE = 1;
constexpr UINT PSPCB_CREATE = 2;

struct PROPSHEETPAGEA {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;  // the module whose resources hold the template and icon
    union {
        LPCSTR pszTemplate;         // a name, or an id as MAKEINTRESOURCEA
        LPCDLGTEMPLATEA pResource;  // PSP_DLGINDIRECT
    };
    union {
        HICON hIcon;
        LPCSTR pszIcon;
    };
    LPCSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKA pfnCallback;
    UINT* pcRefParent;
};

// PROPSHEETHEADERA dwFlags.
constexpr DWORD PSH_DEFAULT = 0x0000;
constexpr DWORD PSH_PROPTITLE = 0x0001;
constexpr DWORD PSH_USEHICON = 0x0002;
constexpr DWORD PSH_USEICONID = 0x0004;
constexpr DWORD PSH_PROPSHEETPAGE = 0x0008;
constexpr DWORD PSH_NOAPPLYNOW = 0x0080;
constexpr DWORD PSH_USECALLBACK = 0x0100;
constexpr DWORD PSH_MODELESS = 0x0400;
// The sheet callback's messages.
constexpr UINT PSCB_INITIALIZED = 1;

struct PROPSHEETHEADERA {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    HICON hIcon;
    LPCSTR pszCaption;
    UINT nPages;
    UINT nStartPage;
    union {
        const PROPSHEETPAGEA* ppsp;  // PSH_PROPSHEETPAGE
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
};

// What WM_NOTIFY from the sheet to a page carries.
struct PSHNOTIFY {
    NMHDR hdr;     // hwndFrom: the sheet; idFrom 0
    LPARAM lParam;  // PSN_APPLY: TRUE for OK, FALSE for Apply
};
static_assert(offsetof(PSHNOTIFY, lParam) == 24);

// The sheet's notifications to its pages.
constexpr UINT PSN_FIRST = 0u - 200u;
constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
constexpr UINT PSN_APPLY = PSN_FIRST - 2;
constexpr UINT PSN_RESET = PSN_FIRST - 3;
constexpr UINT PSN_HELP = PSN_FIRST - 5;
constexpr UINT PSN_QUERYCANCEL = PSN_FIRST - 9;
// PSN_APPLY's answers.
constexpr LRESULT PSNRET_NOERROR = 0;
constexpr LRESULT PSNRET_INVALID = 1;
constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;

// The pages' messages to the sheet.
constexpr UINT PSM_SETCURSEL = 0x0465;
constexpr UINT PSM_REMOVEPAGE = 0x0466;
constexpr UINT PSM_ADDPAGE = 0x0467;
constexpr UINT PSM_CHANGED = 0x0468;  // wParam: the page's window
constexpr UINT PSM_RESTARTWINDOWS = 0x0469;
constexpr UINT PSM_REBOOTSYSTEM = 0x046A;
constexpr UINT PSM_CANCELTOCLOSE = 0x046B;
constexpr UINT PSM_UNCHANGED = 0x046D;
constexpr UINT PSM_APPLY = 0x046E;
constexpr UINT PSM_PRESSBUTTON = 0x0471;  // wParam: PSBTN_*
constexpr UINT PSM_GETTABCONTROL = 0x0474;
constexpr UINT PSM_GETCURRENTPAGEHWND = 0x0476;

constexpr WPARAM PSBTN_OK = 3;
constexpr WPARAM PSBTN_APPLYNOW = 4;
constexpr WPARAM PSBTN_CANCEL = 5;

// The sheet's buttons and tab control.
constexpr int IDC_SHEET_OK = 1;
constexpr int IDC_SHEET_CANCEL = 2;
constexpr int IDC_SHEET_APPLY = 0x3021;
constexpr int IDC_SHEET_TAB = 0x3020;

// PropertySheetA's answers (modal): what a page asked for, else whether any
// Apply or OK went through.
constexpr intptr_t ID_PSRESTARTWINDOWS = 2;
constexpr intptr_t ID_PSREBOOTSYSTEM = 3;

extern "C" {
// A page from its description (copied); 0 with ERROR_INVALID_PARAMETER for
// a missing or short description. Its owner destroys it unless a sheet took
// it; PSPCB_CREATE reaches the callback when the page's window is made.
HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page);
// Destroys a page no sheet holds (PSPCB_RELEASE reaches its callback).
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Modal: runs the sheet until OK or Cancel closes it and answers as above
// (-1 when it cannot be built). PSH_MODELESS: answers the sheet's window at
// once; the sheet is closed when PSM_GETCURRENTPAGEHWND answers 0, and its
// owner then destroys the window.
intptr_t PropertySheetA(const PROPSHEETHEADERA* header);
}
