// The list box class: one selection, strings with a caller's word each.
#include <algorithm>

#include "platform/user/control_internal.h"
#include "platform/user/control_items.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_text.h"
#include "platform/user/message_loop.h"

namespace platform::user {
namespace {

// Shows a scrolling column of items with at most one selected, and lets the mouse, the keys and
// the program move that selection. ListBoxProc sends each message through kListBoxMessages to a
// handler with the window's own ListBox. Clicks and keys meet in userSelect, which stores the
// choice, scrolls it into view and tells the parent, while onSetCurSel does the same without
// telling. The first visible row is list.top, which painting, hit testing and item rectangles all
// count from.
struct ListBox {
    ItemList list;
    bool focus = false;
};
// Never destroyed: windows may still go while the program exits.
ControlStates<ListBox>& gListBoxes = *new ControlStates<ListBox>();

// Counts whole rows: 50 pixels with rows of 18 give 2. At least 1 is returned, so paging still
// moves in a very low window.
int visibleRows(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return std::max(1, static_cast<int>(client.bottom - client.top) / ItemHeight());
}

// Without LBS_NOTIFY the parent hears nothing from this class, focus changes included.
bool notifies(HWND window) { return (StyleOf(window) & LBS_NOTIFY) != 0; }

// Keeps the selected item in view.
void scrollToSelection(HWND window, ItemList& l) {
    if (l.selected < 0) return;
    const int rows = visibleRows(window);
    if (l.selected < l.top) l.top = l.selected;
    // Puts the selected item on the last whole row: with 5 rows and item 7 selected, top becomes 3
    // and rows 3 to 7 show.
    if (l.selected >= l.top + rows) l.top = l.selected - rows + 1;
}

// A selection the user made: the parent hears LBN_SELCHANGE when it changed.
void userSelect(HWND window, ListBox& b, int index) {
    // Also takes the -1 that itemAt gives for a click on blank space, which leaves the selection
    // alone.
    if (!b.list.Valid(index) || index == b.list.selected) return;
    b.list.selected = index;
    scrollToSelection(window, b.list);
    InvalidateRect(window, nullptr, TRUE);
    if (notifies(window)) NotifyCommand(window, LBN_SELCHANGE);
}

LRESULT onAdd(HWND window, ListBox& b, WPARAM, LPARAM text) {
    const int at = b.list.Insert(-1, reinterpret_cast<const char*>(text), (StyleOf(window) & LBS_SORT) != 0);
    InvalidateRect(window, nullptr, TRUE);
    return at;
}
// The program's own change, so no LBN_SELCHANGE. The index -1 clears the selection and answers
// LB_ERR, the same as a bad index.
LRESULT onSetCurSel(HWND window, ListBox& b, WPARAM index, LPARAM) {
    const int i = static_cast<int>(static_cast<intptr_t>(index));
    b.list.selected = b.list.Valid(i) ? i : -1;
    scrollToSelection(window, b.list);
    InvalidateRect(window, nullptr, TRUE);
    return b.list.Valid(i) ? i : LB_ERR;
}
LRESULT onGetSel(HWND, ListBox& b, WPARAM index, LPARAM) {
    const int i = static_cast<int>(index);
    return b.list.Valid(i) ? (i == b.list.selected) : LB_ERR;
}
LRESULT onSelectString(HWND window, ListBox& b, WPARAM start, LPARAM text) {
    const LRESULT at = OnFindItem<ListBox, false>(window, b, start, text);
    // A failed search leaves both the selection and the scroll position untouched.
    return at < 0 ? LB_ERR : onSetCurSel(window, b, static_cast<WPARAM>(at), 0);
}
LRESULT onGetTop(HWND, ListBox& b, WPARAM, LPARAM) { return b.list.top; }
LRESULT onSetTop(HWND window, ListBox& b, WPARAM index, LPARAM) {
    const int i = static_cast<int>(index);
    if (!b.list.Valid(i)) return LB_ERR;
    // Any valid item may come first, even the last one, with blank space below it.
    b.list.top = i;
    InvalidateRect(window, nullptr, TRUE);
    return LB_OKAY;
}
LRESULT onItemHeight(HWND, ListBox&, WPARAM, LPARAM) { return ItemHeight(); }
LRESULT onItemRect(HWND window, ListBox& b, WPARAM index, LPARAM out) {
    const int i = static_cast<int>(index);
    if (!b.list.Valid(i) || !out) return LB_ERR;
    RECT client{};
    GetClientRect(window, &client);
    // Measured from the first visible row, so an item scrolled off above has a negative top: with
    // top 3 and rows of 18, item 1 starts at -36.
    const int top = (i - b.list.top) * ItemHeight();
    *reinterpret_cast<RECT*>(out) = RECT{client.left, top, client.right, top + ItemHeight()};
    return LB_OKAY;
}

int itemAt(const ListBox& b, POINT p) {
    // Needed because division rounds toward zero: y = -5 would otherwise give the first visible
    // row.
    if (p.y < 0) return -1;
    const int i = b.list.top + p.y / ItemHeight();
    return b.list.Valid(i) ? i : -1;
}

LRESULT onButtonDown(HWND window, ListBox& b, WPARAM, LPARAM lParam) {
    if (Disabled(window)) return 0;
    SetFocus(window);
    userSelect(window, b, itemAt(b, PointOf(lParam)));
    return 0;
}
LRESULT onDoubleClick(HWND window, ListBox& b, WPARAM wParam, LPARAM lParam) {
    // The second press of a double click is handled as a press too, so a selection change is
    // reported before LBN_DBLCLK.
    onButtonDown(window, b, wParam, lParam);
    if (!Disabled(window) && notifies(window) && itemAt(b, PointOf(lParam)) >= 0) NotifyCommand(window, LBN_DBLCLK);
    return 0;
}

LRESULT onKeyDown(HWND window, ListBox& b, WPARAM key, LPARAM) {
    const int count = static_cast<int>(b.list.items.size());
    // An empty list must stop here, since the clamp below would get an upper bound of -1 under its
    // lower bound of 0, which is undefined.
    if (Disabled(window) || count == 0) return 0;
    const int rows = visibleRows(window);
    const int at = b.list.selected;
    int to = at;
    switch (key) {
    // With nothing selected, Up and Down both reach item 0; the clamp below covers steps past
    // either end.
    case VK_UP: to = at < 0 ? 0 : at - 1; break;
    case VK_DOWN: to = at + 1; break;
    case VK_PRIOR: to = at - rows; break;
    case VK_NEXT: to = at + rows; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = count - 1; break;
    default: return 0;
    }
    // At the first item, Up gives -1, clamped back to 0, and userSelect then sees no change and
    // sends nothing.
    userSelect(window, b, std::clamp(to, 0, count - 1));
    return 0;
}

LRESULT onFocus(HWND window, ListBox& b, WPARAM, LPARAM) {
    // Read by onPaint, which frames the selected row while the box has the focus.
    b.focus = true;
    InvalidateRect(window, nullptr, TRUE);
    if (notifies(window)) NotifyCommand(window, LBN_SETFOCUS);
    return 0;
}
LRESULT onKillFocus(HWND window, ListBox& b, WPARAM, LPARAM) {
    b.focus = false;
    InvalidateRect(window, nullptr, TRUE);
    if (notifies(window)) NotifyCommand(window, LBN_KILLFOCUS);
    return 0;
}
LRESULT onDlgCode(HWND, ListBox&, WPARAM, LPARAM) { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

LRESULT onPaint(HWND window, ListBox& b, WPARAM, LPARAM) {
    Paint(window, [&](HDC dc, const RECT& client) {
        FillBox(dc, client, WindowColour());
        PaintItemRows(dc, client, b.list, b.list.top, Disabled(window), b.focus);
    });
    return 0;
}

// LB_ADDSTRING has its own handler to honour LBS_SORT, while LB_INSERTSTRING places the item just
// where it is asked to.
constexpr ControlMessage<ListBox> kListBoxMessages[] = {
    {LB_ADDSTRING, onAdd},
    {LB_INSERTSTRING, OnInsertItem<ListBox>},
    {LB_DELETESTRING, OnDeleteItem<ListBox>},
    {LB_RESETCONTENT, OnResetItems<ListBox>},
    {LB_SETCURSEL, onSetCurSel},
    {LB_GETCURSEL, OnSelectedItem<ListBox>},
    {LB_GETSEL, onGetSel},
    {LB_GETTEXT, OnItemText<ListBox>},
    {LB_GETTEXTLEN, OnItemTextLength<ListBox>},
    {LB_GETCOUNT, OnItemCount<ListBox>},
    {LB_FINDSTRING, OnFindItem<ListBox, false>},
    {LB_FINDSTRINGEXACT, OnFindItem<ListBox, true>},
    {LB_SELECTSTRING, onSelectString},
    {LB_GETITEMDATA, OnItemData<ListBox>},
    {LB_SETITEMDATA, OnSetItemData<ListBox>},
    {LB_GETTOPINDEX, onGetTop},
    {LB_SETTOPINDEX, onSetTop},
    {LB_GETITEMHEIGHT, onItemHeight},
    {LB_GETITEMRECT, onItemRect},
    {WM_LBUTTONDOWN, onButtonDown},
    {WM_LBUTTONDBLCLK, onDoubleClick},
    {WM_KEYDOWN, onKeyDown},
    {WM_SETFOCUS, onFocus},
    {WM_KILLFOCUS, onKillFocus},
    {WM_GETDLGCODE, onDlgCode},
    {WM_PAINT, onPaint},
};

}  // namespace

LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunMessageTable(kListBoxMessages, gListBoxes, window, message, wParam, lParam);
}

}  // namespace platform::user
