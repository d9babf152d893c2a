// The item messages a list box and a combo box answer alike, as rows for
// their message tables: any control state with an ItemList `list` serves.
// A bad index answers -1 (LB_ERR and CB_ERR alike); a done change 0
// (LB_OKAY, CB_OKAY).
#pragma once

#include <cstdint>

#include "platform/user/control_internal.h"

namespace platform::user {

// The height of one item's row.
int ItemHeight();
// Copies item `index`'s text, NUL included, into `buffer`; answers its length.
LRESULT ItemText(const ItemList& l, WPARAM index, LPARAM buffer);
LRESULT ItemTextLength(const ItemList& l, WPARAM index);
LRESULT ItemData(const ItemList& l, WPARAM index);
LRESULT SetItemData(ItemList& l, WPARAM index, LPARAM data);
// The rows from item `first` down the client area, the selected one marked
// (and framed when the control has the focus).
void PaintItemRows(HDC dc, const RECT& client, const ItemList& l, int first, bool disabled, bool focus);

template <typename S>
LRESULT OnItemText(HWND, S& s, WPARAM index, LPARAM buffer) {
    return ItemText(s.list, index, buffer);
}
template <typename S>
LRESULT OnItemTextLength(HWND, S& s, WPARAM index, LPARAM) {
    return ItemTextLength(s.list, index);
}
template <typename S>
LRESULT OnItemData(HWND, S& s, WPARAM index, LPARAM) {
    return ItemData(s.list, index);
}
template <typename S>
LRESULT OnSetItemData(HWND, S& s, WPARAM index, LPARAM data) {
    return SetItemData(s.list, index, data);
}
template <typename S>
LRESULT OnItemCount(HWND, S& s, WPARAM, LPARAM) {
    return static_cast<LRESULT>(s.list.items.size());
}
template <typename S>
LRESULT OnSelectedItem(HWND, S& s, WPARAM, LPARAM) {
    return s.list.selected;
}
template <typename S, bool Exact>
LRESULT OnFindItem(HWND, S& s, WPARAM start, LPARAM text) {
    return s.list.Find(static_cast<int>(static_cast<intptr_t>(start)), reinterpret_cast<const char*>(text), Exact);
}
template <typename S>
LRESULT OnInsertItem(HWND window, S& s, WPARAM index, LPARAM text) {
    const int at = s.list.Insert(static_cast<int>(static_cast<intptr_t>(index)), reinterpret_cast<const char*>(text), false);
    InvalidateRect(window, nullptr, TRUE);
    return at < 0 ? -1 : at;
}
template <typename S>
LRESULT OnDeleteItem(HWND window, S& s, WPARAM index, LPARAM) {
    const int left = s.list.Remove(static_cast<int>(index));
    InvalidateRect(window, nullptr, TRUE);
    return left < 0 ? -1 : left;
}
template <typename S>
LRESULT OnResetItems(HWND window, S& s, WPARAM, LPARAM) {
    s.list = ItemList{};
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

}  // namespace platform::user
