// What a list box and a combo box do alike over their items.
#include "platform/user/control_items.h"

#include <cstring>

#include "platform/user/gdi.h"

namespace platform::user {

// Answers item queries and draws item rows for both list classes, working on a bare ItemList so
// that neither class's state is needed. Indexes arrive as message words, are narrowed to int and
// checked with Valid, and a bad one gives -1.
int ItemHeight() { return FontHeight() + 2; }

// No buffer size is passed, so the caller must provide ItemTextLength plus one bytes.
LRESULT ItemText(const ItemList& l, WPARAM index, LPARAM buffer) {
    const int i = static_cast<int>(index);
    if (!l.Valid(i) || !buffer) return -1;
    const std::string& t = l.items[static_cast<size_t>(i)].text;
    std::memcpy(reinterpret_cast<char*>(buffer), t.c_str(), t.size() + 1);
    return static_cast<LRESULT>(t.size());
}

LRESULT ItemTextLength(const ItemList& l, WPARAM index) {
    const int i = static_cast<int>(index);
    return l.Valid(i) ? static_cast<LRESULT>(l.items[static_cast<size_t>(i)].text.size()) : -1;
}

LRESULT ItemData(const ItemList& l, WPARAM index) {
    const int i = static_cast<int>(index);
    return l.Valid(i) ? l.items[static_cast<size_t>(i)].data : -1;
}

LRESULT SetItemData(ItemList& l, WPARAM index, LPARAM data) {
    const int i = static_cast<int>(index);
    if (!l.Valid(i)) return -1;
    l.items[static_cast<size_t>(i)].data = data;
    return 0;
}

void PaintItemRows(HDC dc, const RECT& client, const ItemList& l, int first, bool disabled, bool focus) {
    const int h = ItemHeight();
    // Ends at the last item or below the client area. With rows of 18 in a height of 56, rows
    // start at 0, 18, 36 and 54, the fourth being cut off.
    for (int i = first, y = client.top; l.Valid(i) && y < client.bottom; ++i, y += h) {
        const RECT row{client.left, y, client.right, y + h};
        const bool picked = i == l.selected;
        if (picked) FillBox(dc, row, SelectionColour());
        const COLORREF ink = disabled ? DisabledTextColour() : picked ? SelectionTextColour() : TextColour();
        Text(dc, row.left + 2, row.top + 1, l.items[static_cast<size_t>(i)].text, ink, row);
        if (picked && focus) FocusFrame(dc, row);
    }
}

}  // namespace platform::user
