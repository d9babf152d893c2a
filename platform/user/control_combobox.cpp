// The combo box class as a drop-down list: a selection field and a list
// that drops below it in a pop-up window of its own.
//
// Notifications, in order: opening gives CBN_DROPDOWN; a pick in the
// dropped list (click, or Enter after the arrows) CBN_SELENDOK then
// CBN_CLOSEUP then CBN_SELCHANGE when the selection changed; Escape or
// losing the focus CBN_SELENDCANCEL then CBN_CLOSEUP; the arrows on the
// closed field CBN_SELCHANGE at each change.
#include <algorithm>

#include "platform/user/control_internal.h"
#include "platform/user/control_items.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_text.h"
#include "platform/user/message_loop.h"

namespace platform::user {
namespace {

// Keeps a drop-down list's items and selection in one Combo per box window and shows them in a
// pop-up created at each drop and destroyed at each close. ComboBoxProc routes the box's messages
// through kComboMessages to handlers that share that state. The pop-up holds no items of its own:
// it finds its box through its user data, paints the box's list and sends kPickMessage with a row
// number on a click. Keys go to the box in both states, since the pop-up is shown without being
// activated.
constexpr WPARAM VK_F4_KEY = 0x73;
// The dropped list tells its combo box which item was clicked.
constexpr UINT kPickMessage = WM_USER + 0x100;
// The fewest rows a dropped list shows room for.
constexpr int kMinimumRows = 3;

// A non-zero dropped is what tells the handlers that the list is open. listHeight is set once in
// onCreate, selectedAtDrop anew at each drop.
struct Combo {
    ItemList list;
    bool focus = false;
    HWND dropped = 0;  // the list window while dropped
    int listHeight = 0;
    int selectedAtDrop = -1;
};
// Never destroyed: windows may still go while the program exits.
ControlStates<Combo>& gCombos = *new ControlStates<Combo>();

int fieldHeight() { return FontHeight() + 8; }

// Null when the list is not linked to a box yet or the box is gone. The IsWindow test matters
// because Of makes a fresh state for a handle it does not know.
std::shared_ptr<Combo> comboOfList(HWND list) {
    const auto combo = static_cast<HWND>(GetWindowLongPtrA(list, GWLP_USERDATA));
    return combo && IsWindow(combo) ? gCombos.Of(combo) : nullptr;
}

void closeUp(HWND window, Combo& c, WORD ending) {
    if (!c.dropped) return;
    const HWND list = c.dropped;
    // Cleared before the window goes and the parent is told, so a nested closeUp returns at once
    // and CB_GETDROPPEDSTATE already answers 0 inside the notifications.
    c.dropped = 0;
    DestroyWindow(list);
    NotifyCommand(window, ending);
    NotifyCommand(window, CBN_CLOSEUP);
    InvalidateRect(window, nullptr, TRUE);
}

void dropDown(HWND window, Combo& c) {
    if (c.dropped || Disabled(window)) return;
    // Sent before the items are counted, so a parent that fills the list in its handler gets a
    // window of the right height.
    NotifyCommand(window, CBN_DROPDOWN);
    RECT field{};
    GetWindowRect(window, &field);
    const int rows = std::max<int>(1, static_cast<int>(c.list.items.size()));
    // With rows of 18 pixels and a listHeight of 56, two items give min(56, 38) = 38 and ten give
    // min(56, 182) = 56. An empty list still counts as one row.
    const int height = std::max(ItemHeight(), std::min(c.listHeight, rows * ItemHeight() + 2));
    c.selectedAtDrop = c.list.selected;
    c.dropped = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, HLX_COMBO_LIST_CLASS, "", WS_POPUP | WS_BORDER,
                                field.left, field.bottom, field.right - field.left, height, window, 0, 0, nullptr);
    if (!c.dropped) return;
    // The link must be in place before the list is shown, since its painting and its clicks both
    // find the box through it.
    SetWindowLongPtrA(c.dropped, GWLP_USERDATA, static_cast<LONG_PTR>(window));
    // Shown without activation: if the box lost the focus here, onKillFocus would close the list
    // again.
    ShowWindow(c.dropped, SW_SHOWNA);
    InvalidateRect(window, nullptr, TRUE);
}

// A selection the user made on the closed field or in the dropped list.
void userSelect(HWND window, Combo& c, int index) {
    // Choosing the selected item again tells the parent nothing, and the -1 or 0 that the keys
    // pass for an empty list is stopped here.
    if (!c.list.Valid(index) || index == c.list.selected) return;
    c.list.selected = index;
    InvalidateRect(window, nullptr, TRUE);
    if (c.dropped) InvalidateRect(c.dropped, nullptr, TRUE);
    NotifyCommand(window, CBN_SELCHANGE);
}

LRESULT onCreate(HWND window, Combo& c, WPARAM, LPARAM lParam) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    const int asked = create ? create->cy : 0;
    // What the field does not use of the asked height is left to the list. With a field of 24 and
    // rows of 18, asking 100 gives 76, while asking 24 gives the minimum of 3 * 18 + 2 = 56.
    c.listHeight = std::max(asked - fieldHeight(), kMinimumRows * ItemHeight() + 2);
    RECT r{};
    GetClientRect(window, &r);
    // The template's height counts the dropped list; the field keeps its own.
    SetWindowPos(window, 0, 0, 0, create ? create->cx : r.right, fieldHeight(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

// Takes the pop-up down with its box but without closeUp, so the parent hears no CBN_SELENDCANCEL
// or CBN_CLOSEUP from a box that is being destroyed.
LRESULT onDestroy(HWND, Combo& c, WPARAM, LPARAM) {
    if (c.dropped) {
        const HWND list = c.dropped;
        c.dropped = 0;
        DestroyWindow(list);
    }
    return 0;
}

LRESULT onAdd(HWND window, Combo& c, WPARAM, LPARAM text) {
    // The index -1 means the end, or the sorted place under CBS_SORT. CB_INSERTSTRING goes to
    // OnInsertItem instead, which does not sort.
    const int at = c.list.Insert(-1, reinterpret_cast<const char*>(text), (StyleOf(window) & CBS_SORT) != 0);
    if (c.dropped) InvalidateRect(c.dropped, nullptr, TRUE);
    return at;
}
// A selection set by the program, so no CBN_SELCHANGE follows. The index -1 clears the selection
// and still answers CB_ERR.
LRESULT onSetCurSel(HWND window, Combo& c, WPARAM index, LPARAM) {
    // Going through the signed type keeps a passed -1 as -1.
    const int i = static_cast<int>(static_cast<intptr_t>(index));
    c.list.selected = c.list.Valid(i) ? i : -1;
    InvalidateRect(window, nullptr, TRUE);
    return c.list.Valid(i) ? i : CB_ERR;
}
LRESULT onSelectString(HWND window, Combo& c, WPARAM start, LPARAM text) {
    const LRESULT at = OnFindItem<Combo, false>(window, c, start, text);
    // When nothing matches, the old selection stays as it was.
    return at < 0 ? CB_ERR : onSetCurSel(window, c, static_cast<WPARAM>(at), 0);
}
// Closing by message counts as a cancel, as a second click on the field does.
LRESULT onShowDropDown(HWND window, Combo& c, WPARAM show, LPARAM) {
    if (show)
        dropDown(window, c);
    else
        closeUp(window, c, CBN_SELENDCANCEL);
    return TRUE;
}
LRESULT onDroppedState(HWND, Combo& c, WPARAM, LPARAM) { return c.dropped != 0; }

// A drop-down list's text is its selected item's.
LRESULT onWindowText(HWND, Combo& c, WPARAM size, LPARAM buffer) {
    const std::string text = c.list.Valid(c.list.selected) ? c.list.items[static_cast<size_t>(c.list.selected)].text : "";
    return CopyOut(text, reinterpret_cast<char*>(buffer), static_cast<int>(size));
}
LRESULT onWindowTextLength(HWND, Combo& c, WPARAM, LPARAM) {
    return c.list.Valid(c.list.selected) ? static_cast<LRESULT>(c.list.items[static_cast<size_t>(c.list.selected)].text.size())
                                         : 0;
}

LRESULT onPick(HWND window, Combo& c, WPARAM index, LPARAM) {
    const int i = static_cast<int>(index);
    if (!c.list.Valid(i)) return 0;
    // Measured against the selection at the drop and worked out before closeUp, whose
    // notifications run parent code. Dropped at item 2, a click on 4 ends with CBN_SELCHANGE,
    // while a click on 2 sends just CBN_SELENDOK and CBN_CLOSEUP.
    const bool changed = i != c.selectedAtDrop;
    // Stored before closeUp so that the parent reads the new selection while it handles
    // CBN_SELENDOK.
    c.list.selected = i;
    closeUp(window, c, CBN_SELENDOK);
    if (changed) NotifyCommand(window, CBN_SELCHANGE);
    return 0;
}

// Toggles the list. F4 comes through here too, with zero parameters because neither is used.
LRESULT onButtonDown(HWND window, Combo& c, WPARAM, LPARAM) {
    if (Disabled(window)) return 0;
    SetFocus(window);
    if (c.dropped)
        closeUp(window, c, CBN_SELENDCANCEL);
    else
        dropDown(window, c);
    return 0;
}

LRESULT onKeyDown(HWND window, Combo& c, WPARAM key, LPARAM) {
    if (Disabled(window)) return 0;
    const int count = static_cast<int>(c.list.items.size());
    // With nothing selected this is -1, and both Up and Down then choose item 0: max(0, -2) and
    // min(count - 1, 0).
    const int at = c.list.selected;
    switch (key) {
    case VK_F4_KEY: return onButtonDown(window, c, 0, 0);
    case VK_RETURN: closeUp(window, c, CBN_SELENDOK); return 0;  // the arrows told each change already
    case VK_ESCAPE: closeUp(window, c, CBN_SELENDCANCEL); return 0;
    case VK_UP:
    case VK_LEFT: userSelect(window, c, std::max(0, at - 1)); return 0;
    case VK_DOWN:
    case VK_RIGHT: userSelect(window, c, std::min(count - 1, at + 1)); return 0;
    case VK_HOME: userSelect(window, c, 0); return 0;
    case VK_END: userSelect(window, c, count - 1); return 0;
    default: return 0;
    }
}

LRESULT onFocus(HWND window, Combo& c, WPARAM, LPARAM) {
    c.focus = true;
    InvalidateRect(window, nullptr, TRUE);
    NotifyCommand(window, CBN_SETFOCUS);
    return 0;
}
LRESULT onKillFocus(HWND window, Combo& c, WPARAM, LPARAM) {
    c.focus = false;
    // Closing comes before CBN_KILLFOCUS, so the parent hears the list end first and the focus
    // leave last.
    closeUp(window, c, CBN_SELENDCANCEL);
    InvalidateRect(window, nullptr, TRUE);
    NotifyCommand(window, CBN_KILLFOCUS);
    return 0;
}

// Dropped, the box takes Enter and Escape from the dialog.
LRESULT onDlgCode(HWND, Combo& c, WPARAM, LPARAM) {
    return DLGC_WANTARROWS | DLGC_WANTCHARS | (c.dropped ? DLGC_WANTMESSAGE : 0);
}

void paintArrow(HDC dc, const RECT& box) {
    FillBox(dc, box, FaceColour());
    Edge3D(dc, box, true);
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2 - 1;
    // Four rows, each a pixel shorter at both ends, 7, 5, 3 and 1 wide, make a triangle pointing
    // down.
    for (int i = 0; i < 4; ++i) FillBox(dc, RECT{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, TextColour());
}

LRESULT onPaint(HWND window, Combo& c, WPARAM, LPARAM) {
    Paint(window, [&](HDC dc, const RECT& client) {
        const bool disabled = Disabled(window);
        FillBox(dc, client, disabled ? FaceColour() : WindowColour());
        Edge3D(dc, client, false);
        // The button is as wide as it is high: a field 24 high gives a 22 by 22 box inside the
        // one-pixel edge.
        const int arrow = client.bottom - client.top - 2;
        const RECT box{client.right - 1 - arrow, client.top + 1, client.right - 1, client.bottom - 1};
        paintArrow(dc, box);
        const RECT text{client.left + 2, client.top + 2, box.left - 1, client.bottom - 2};
        const std::string label = c.list.Valid(c.list.selected) ? c.list.items[static_cast<size_t>(c.list.selected)].text : "";
        // While dropped, the field loses its highlight and the list shows the selected row
        // instead.
        const bool marked = c.focus && !c.dropped && !disabled;
        if (marked) FillBox(dc, text, SelectionColour());
        TextIn(dc, RECT{text.left + 2, text.top, text.right, text.bottom}, label,
               disabled ? DisabledTextColour() : marked ? SelectionTextColour() : TextColour(), 0);
        if (marked) FocusFrame(dc, text);
    });
    return 0;
}

// The OnItem rows come from control_items.h and work on Combo through its list member. Messages
// without a row go to ControlDefProc.
constexpr ControlMessage<Combo> kComboMessages[] = {
    {WM_CREATE, onCreate},
    {WM_DESTROY, onDestroy},
    {CB_ADDSTRING, onAdd},
    {CB_INSERTSTRING, OnInsertItem<Combo>},
    {CB_DELETESTRING, OnDeleteItem<Combo>},
    {CB_RESETCONTENT, OnResetItems<Combo>},
    {CB_GETCOUNT, OnItemCount<Combo>},
    {CB_GETCURSEL, OnSelectedItem<Combo>},
    {CB_SETCURSEL, onSetCurSel},
    {CB_GETLBTEXT, OnItemText<Combo>},
    {CB_GETLBTEXTLEN, OnItemTextLength<Combo>},
    {CB_FINDSTRING, OnFindItem<Combo, false>},
    {CB_FINDSTRINGEXACT, OnFindItem<Combo, true>},
    {CB_SELECTSTRING, onSelectString},
    {CB_GETITEMDATA, OnItemData<Combo>},
    {CB_SETITEMDATA, OnSetItemData<Combo>},
    {CB_SHOWDROPDOWN, onShowDropDown},
    {CB_GETDROPPEDSTATE, onDroppedState},
    {WM_GETTEXT, onWindowText},
    {WM_GETTEXTLENGTH, onWindowTextLength},
    {kPickMessage, onPick},
    {WM_LBUTTONDOWN, onButtonDown},
    {WM_KEYDOWN, onKeyDown},
    {WM_SETFOCUS, onFocus},
    {WM_KILLFOCUS, onKillFocus},
    {WM_GETDLGCODE, onDlgCode},
    {WM_PAINT, onPaint},
};

}  // namespace

// RunMessageTable holds a shared pointer to the state during the handler, so the Combo outlives a
// parent that destroys the box inside a notification.
LRESULT ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunMessageTable(kComboMessages, gCombos, window, message, wParam, lParam);
}

// The dropped list: paints its combo box's items and hands a click back.
LRESULT ComboListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        const std::shared_ptr<Combo> c = comboOfList(window);
        Paint(window, [&](HDC dc, const RECT& client) {
            FillBox(dc, client, WindowColour());
            // Without a box just the background is drawn.
            if (c) PaintItemRows(dc, client, c->list, 0, false, false);
        });
        return 0;
    }
    case WM_LBUTTONUP: {
        const auto combo = static_cast<HWND>(GetWindowLongPtrA(window, GWLP_USERDATA));
        const POINT p = PointOf(lParam);
        // Row 2 is hit at y = 40 with rows of 18. Negative y is refused first because -5 / 18 is 0
        // and would pick the first item; a row past the last item is refused by onPick. A valid
        // pick destroys this window during the send, so nothing may use it afterwards.
        if (combo && p.y >= 0) SendMessageA(combo, kPickMessage, static_cast<WPARAM>(p.y / ItemHeight()), 0);
        return 0;
    }
    // WM_PAINT fills the whole client area, so a separate erase would just flicker.
    case WM_ERASEBKGND: return TRUE;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace platform::user
