// The page classes: a property page whose dialog procedure dispatches through
// a message-map table, dialog data exchange between controls and the page's
// values, and controls bound to the page whose own procedure filters
// messages first.
#pragma once

#include <cstddef>

#include "platform/core/win32.h"
#include "platform/shell/propsheet.h"

namespace pages {

struct PropertyPage;
struct PageBackground;

// One pass of data exchange: `save` moves control contents into the page's
// values (failing on text that is no value), else values into the controls.
struct DataExchange {
    PropertyPage* page;
    bool save;
    bool failed;
    int failedControl;  // the first control whose text was refused
};

// One row of a page's message map; the first row that matches handles the
// message. WM_COMMAND rows match the notification code (HIWORD of wParam)
// and the control id (LOWORD) in [idFirst, idLast]; WM_NOTIFY rows the
// header's code and idFrom; other rows the message alone. The handler's
// answer is the dialog procedure's.
struct MessageMapEntry {
    UINT message;
    UINT code;
    UINT idFirst, idLast;
    intptr_t (*handler)(PropertyPage* page, WPARAM wParam, LPARAM lParam);
};

// A kind of page: its template, its map and its overrides (null entries take
// the default behaviour).
struct PageClass {
    WORD templateId;  // in the language library
    const MessageMapEntry* messageMap;
    size_t messageCount;
    void (*doDataExchange)(PropertyPage* page, DataExchange* dx);
    // Default: TRUE (focus to the first control).
    BOOL (*onInitDialog)(PropertyPage* page);
    // Default: TRUE (the page may be shown).
    BOOL (*onSetActive)(PropertyPage* page);
    // Default: the page's values from its controls; FALSE keeps the page.
    BOOL (*onKillActive)(PropertyPage* page);
    // Default: TRUE (accepted). The page's changes are written here only.
    BOOL (*onApply)(PropertyPage* page);
    // Default: nothing.
    void (*onReset)(PropertyPage* page);
};

// A page object. Page kinds embed it as their first member.
struct PropertyPage {
    PROPSHEETPAGEA psp;  // what AddPages hands to the sheet
    const PageClass* kind;
    HWND window;         // the page dialog while it exists
    bool modified;
    // The picture under the page (PageUseBackground), or null. The dialog
    // procedure then erases with it, tints it anew at dialog start and when
    // the system colours change, and realises its palette when another
    // window's palette changed; a map row for one of those messages
    // takes precedence.
    PageBackground* background;
};

// Prepares a page of `kind` whose template lives in `resources`.
void PropertyPageInit(PropertyPage* page, const PageClass* kind, HINSTANCE resources);
// The dialog procedure every page runs (psp.pfnDlgProc).
intptr_t PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The page of a page dialog, or null.
PropertyPage* PageOfWindow(HWND window);
// One data-exchange pass; false when a control's text was refused.
bool UpdateData(PropertyPage* page, bool save);
// Tells the sheet the page has (or no longer has) changes to apply.
void SetModified(PropertyPage* page, bool changed);
// The answer of a WM_NOTIFY handled by a page (the dialog's result word).
void SetMessageResult(PropertyPage* page, LRESULT result);
HWND PageItem(const PropertyPage* page, int id);

// ---- handlers many pages' maps name ----
// A notification handled with the answer 0.
intptr_t PageAnswerZero(PropertyPage* page, WPARAM wParam, LPARAM lParam);
// WM_PAINT of a page that draws nothing over its background.
intptr_t PageOnPaintNothing(PropertyPage* page, WPARAM wParam, LPARAM lParam);
// WM_PAINT: `contents` (when given and a paint DC was had) draws into the
// paint DC; the update region is validated either way.
intptr_t PaintPage(PropertyPage* page, void (*contents)(PropertyPage* page, HDC dc));

// ---- data exchange ----
// A check box: 0 clear, 1 checked, 2 indeterminate.
void DdxCheck(DataExchange* dx, int id, int* value);
// A run of `count` radio buttons with consecutive ids from firstId: the index
// of the checked one, -1 when none is.
void DdxRadio(DataExchange* dx, int firstId, int count, int* value);
// A number as text with `decimals` places; text that is not a number fails
// the pass and leaves the value.
void DdxFloatText(DataExchange* dx, int id, float* value, int decimals);

// ---- bound controls ----
// A control window whose messages reach `filter` before its own procedure.
struct BoundControl {
    HWND window;
    WNDPROC previous;
    // Answers a message and sets *handled, or leaves it false to pass it on.
    LRESULT (*filter)(BoundControl* control, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
};
// Binds the control `id` of the page (once; later passes keep the binding).
void DdxControl(DataExchange* dx, int id, BoundControl* control);
// Binds a window; false for a missing window or one already bound.
bool SubclassControl(BoundControl* control, HWND window);
// Gives the window its own procedure back.
void UnsubclassControl(BoundControl* control);
// The control's own procedure.
LRESULT CallControlProc(BoundControl* control, UINT message, WPARAM wParam, LPARAM lParam);

// The tab control every page binds its tab controls to: it paints no
// background, so the page's picture shows through.
struct PageTabCtrl {
    BoundControl control;
};
void PageTabCtrlInit(PageTabCtrl* tab);

}  // namespace pages
