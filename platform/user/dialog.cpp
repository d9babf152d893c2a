// The dialog manager: dialogs from templates, the modal loop and the calls
// on a dialog's controls.
#include "platform/user/dialog.h"

#include "platform/core/lasterror.h"

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return -1; }
INT_PTR DialogBoxIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA, HWND, DLGPROC, LPARAM) { return -1; }
HWND CreateDialogParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return 0; }
HWND CreateDialogIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA, HWND, DLGPROC, LPARAM) { return 0; }
BOOL EndDialog(HWND, INT_PTR) { return FALSE; }
LRESULT DefDlgProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}
BOOL IsDialogMessageA(HWND, MSG*) { return FALSE; }
HWND GetDlgItem(HWND, int) { return 0; }
int GetDlgCtrlID(HWND) { return 0; }
BOOL SetDlgItemTextA(HWND, int, LPCSTR) { return FALSE; }
UINT GetDlgItemTextA(HWND, int, LPSTR buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}
BOOL SetDlgItemInt(HWND, int, UINT, BOOL) { return FALSE; }
UINT GetDlgItemInt(HWND, int, BOOL* translated, BOOL) {
    if (translated) *translated = FALSE;
    return 0;
}
BOOL CheckDlgButton(HWND, int, UINT) { return FALSE; }
UINT IsDlgButtonChecked(HWND, int) { return 0; }
BOOL CheckRadioButton(HWND, int, int, int) { return FALSE; }
LRESULT SendDlgItemMessageA(HWND, int, UINT, WPARAM, LPARAM) { return 0; }
BOOL MapDialogRect(HWND, RECT*) { return FALSE; }
LONG GetDialogBaseUnits() { return 0; }
HWND GetNextDlgTabItem(HWND, HWND, BOOL) { return 0; }
HWND GetNextDlgGroupItem(HWND, HWND, BOOL) { return 0; }

namespace platform {
SIZE DialogBaseUnits(HWND) { return SIZE{0, 0}; }
}  // namespace platform
