// The list box class: one selection, strings with a caller's word each.
#include <algorithm>
#include <cstring>

#include "platform/user/control_internal.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_text.h"
#include "platform/user/message_loop.h"

namespace platform::user {
namespace {

struct ListBox {
    ItemList list;
    bool focus = false;
};
// Never destroyed: windows may still go while the program exits.
ControlStates<ListBox>& gListBoxes = *new ControlStates<ListBox>();

int itemHeight() { return FontHeight() + 2; }

int visibleRows(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return std::max(1, static_cast<int>(client.bottom - client.top) / itemHeight());
}

bool notifies(HWND window) { return (StyleOf(window) & LBS_NOTIFY) != 0; }

// Keeps the selected item in view.
void scrollToSelection(HWND window, ItemList& l) {
    if (l.selected < 0) return;
    const int rows = visibleRows(window);
    if (l.selected < l.top) l.top = l.selected;
    if (l.selected >= l.top + rows) l.top = l.selected - rows + 1;
}

// A selection the user made: the parent hears LBN_SELCHANGE when it changed.
void userSelect(HWND window, ListBox& b, int index) {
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
LRESULT onInsert(HWND window, ListBox& b, WPARAM index, LPARAM text) {
    const int at = b.list.Insert(static_cast<int>(static_cast<intptr_t>(index)), reinterpret_cast<const char*>(text), false);
    InvalidateRect(window, nullptr, TRUE);
    return at < 0 ? LB_ERR : at;
}
LRESULT onDelete(HWND window, ListBox& b, WPARAM index, LPARAM) {
    const int left = b.list.Remove(static_cast<int>(index));
    InvalidateRect(window, nullptr, TRUE);
    return left < 0 ? LB_ERR : left;
}
LRESULT onReset(HWND window, ListBox& b, WPARAM, LPARAM) {
    b.list = ItemList{};
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}
LRESULT onSetCurSel(HWND window, ListBox& b, WPARAM index, LPARAM) {
    const int i = static_cast<int>(static_cast<intptr_t>(index));
    b.list.selected = b.list.Valid(i) ? i : -1;
    scrollToSelection(window, b.list);
    InvalidateRect(window, nullptr, TRUE);
    return b.list.Valid(i) ? i : LB_ERR;
}
LRESULT onGetCurSel(HWND, ListBox& b, WPARAM, LPARAM) { return b.list.selected; }
LRESULT onGetSel(HWND, ListBox& b, WPARAM index, LPARAM) {
    const int i = static_cast<int>(index);
    return b.list.Valid(i) ? (i == b.list.selected) : LB_ERR;
}
LRESULT onGetText(HWND, ListBox& b, WPARAM index, LPARAM buffer) {
    const int i = static_cast<int>(index);
    if (!b.list.Valid(i) || !buffer) return LB_ERR;
    const std::string& t = b.list.items[static_cast<size_t>(i)].text;
    std::memcpy(reinterpret_cast<char*>(buffer), t.c_str(), t.size() + 1);
    return static_cast<LRESULT>(t.size());
}
LRESULT onGetTextLen(HWND, ListBox& b, WPARAM index, LPARAM) {
    const int i = static_cast<int>(index);
    return b.list.Valid(i) ? static_cast<LRESULT>(b.list.items[static_cast<size_t>(i)].text.size()) : LB_ERR;
}
LRESULT onGetCount(HWND, ListBox& b, WPARAM, LPARAM) { return static_cast<LRESULT>(b.list.items.size()); }
LRESULT onFind(HWND, ListBox& b, WPARAM start, LPARAM text) {
    return b.list.Find(static_cast<int>(static_cast<intptr_t>(start)), reinterpret_cast<const char*>(text), false);
}
LRESULT onFindExact(HWND, ListBox& b, WPARAM start, LPARAM text) {
    return b.list.Find(static_cast<int>(static_cast<intptr_t>(start)), reinterpret_cast<const char*>(text), true);
}
LRESULT onSelectString(HWND window, ListBox& b, WPARAM start, LPARAM text) {
    const int at = b.list.Find(static_cast<int>(static_cast<intptr_t>(start)), reinterpret_cast<const char*>(text), false);
    if (at < 0) return LB_ERR;
    return onSetCurSel(window, b, static_cast<WPARAM>(at), 0);
}
LRESULT onGetData(HWND, ListBox& b, WPARAM index, LPARAM) {
    const int i = static_cast<int>(index);
    return b.list.Valid(i) ? b.list.items[static_cast<size_t>(i)].data : LB_ERR;
}
LRESULT onSetData(HWND, ListBox& b, WPARAM index, LPARAM data) {
    const int i = static_cast<int>(index);
    if (!b.list.Valid(i)) return LB_ERR;
    b.list.items[static_cast<size_t>(i)].data = data;
    return LB_OKAY;
}
LRESULT onGetTop(HWND, ListBox& b, WPARAM, LPARAM) { return b.list.top; }
LRESULT onSetTop(HWND window, ListBox& b, WPARAM index, LPARAM) {
    const int i = static_cast<int>(index);
    if (!b.list.Valid(i)) return LB_ERR;
    b.list.top = i;
    InvalidateRect(window, nullptr, TRUE);
    return LB_OKAY;
}
LRESULT onItemHeight(HWND, ListBox&, WPARAM, LPARAM) { return itemHeight(); }
LRESULT onItemRect(HWND window, ListBox& b, WPARAM index, LPARAM out) {
    const int i = static_cast<int>(index);
    if (!b.list.Valid(i) || !out) return LB_ERR;
    RECT client{};
    GetClientRect(window, &client);
    const int top = (i - b.list.top) * itemHeight();
    *reinterpret_cast<RECT*>(out) = RECT{client.left, top, client.right, top + itemHeight()};
    return LB_OKAY;
}

int itemAt(const ListBox& b, POINT p) {
    if (p.y < 0) return -1;
    const int i = b.list.top + p.y / itemHeight();
    return b.list.Valid(i) ? i : -1;
}

LRESULT onButtonDown(HWND window, ListBox& b, WPARAM, LPARAM lParam) {
    if (Disabled(window)) return 0;
    SetFocus(window);
    userSelect(window, b, itemAt(b, PointOf(lParam)));
    return 0;
}
LRESULT onDoubleClick(HWND window, ListBox& b, WPARAM wParam, LPARAM lParam) {
    onButtonDown(window, b, wParam, lParam);
    if (!Disabled(window) && notifies(window) && itemAt(b, PointOf(lParam)) >= 0) NotifyCommand(window, LBN_DBLCLK);
    return 0;
}

LRESULT onKeyDown(HWND window, ListBox& b, WPARAM key, LPARAM) {
    const int count = static_cast<int>(b.list.items.size());
    if (Disabled(window) || count == 0) return 0;
    const int rows = visibleRows(window);
    const int at = b.list.selected;
    int to = at;
    switch (key) {
    case VK_UP: to = at < 0 ? 0 : at - 1; break;
    case VK_DOWN: to = at + 1; break;
    case VK_PRIOR: to = at - rows; break;
    case VK_NEXT: to = at + rows; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = count - 1; break;
    default: return 0;
    }
    userSelect(window, b, std::clamp(to, 0, count - 1));
    return 0;
}

LRESULT onFocus(HWND window, ListBox& b, WPARAM, LPARAM) {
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
        const int h = itemHeight();
        const bool disabled = Disabled(window);
        for (int i = b.list.top, y = client.top; b.list.Valid(i) && y < client.bottom; ++i, y += h) {
            const RECT row{client.left, y, client.right, y + h};
            const bool picked = i == b.list.selected;
            if (picked) FillBox(dc, row, SelectionColour());
            const COLORREF ink = disabled ? DisabledTextColour() : picked ? SelectionTextColour() : TextColour();
            Text(dc, row.left + 2, row.top + 1, b.list.items[static_cast<size_t>(i)].text, ink, row);
            if (picked && b.focus) FocusFrame(dc, row);
        }
    });
    return 0;
}

constexpr ControlMessage<ListBox> kListBoxMessages[] = {
    {LB_ADDSTRING, onAdd},           {LB_INSERTSTRING, onInsert},     {LB_DELETESTRING, onDelete},
    {LB_RESETCONTENT, onReset},      {LB_SETCURSEL, onSetCurSel},     {LB_GETCURSEL, onGetCurSel},
    {LB_GETSEL, onGetSel},           {LB_GETTEXT, onGetText},         {LB_GETTEXTLEN, onGetTextLen},
    {LB_GETCOUNT, onGetCount},       {LB_FINDSTRING, onFind},         {LB_FINDSTRINGEXACT, onFindExact},
    {LB_SELECTSTRING, onSelectString}, {LB_GETITEMDATA, onGetData},   {LB_SETITEMDATA, onSetData},
    {LB_GETTOPINDEX, onGetTop},      {LB_SETTOPINDEX, onSetTop},      {LB_GETITEMHEIGHT, onItemHeight},
    {LB_GETITEMRECT, onItemRect},    {WM_LBUTTONDOWN, onButtonDown},  {WM_LBUTTONDBLCLK, onDoubleClick},
    {WM_KEYDOWN, onKeyDown},         {WM_SETFOCUS, onFocus},          {WM_KILLFOCUS, onKillFocus},
    {WM_GETDLGCODE, onDlgCode},      {WM_PAINT, onPaint},
};

}  // namespace

LRESULT ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunMessageTable(kListBoxMessages, gListBoxes, window, message, wParam, lParam);
}

}  // namespace platform::user
