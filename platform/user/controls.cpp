// The control classes: their registration as system classes, the handling
// they share, their notifications and the plain drawing they paint with.
#include "platform/user/controls.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/user/control_internal.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_text.h"
#include "platform/user/message_loop.h"
#include "platform/user/paint.h"
#include "platform/user/sys_color.h"
#include "platform/user/user_internal.h"

namespace platform {
namespace user {

namespace {

// Registers the control classes from one table and holds what their window procedures can share:
// default message answers, notifications to the parent, style and group lookups, plain GDI drawing
// and a list of text items. Window state is read through the handle on each call, and the window
// tree is read under the user lock just long enough to copy handles out. Boxes and edges are built
// from FillBox in system colours, and text placement rests on TextSize. ItemList keeps its
// selection index in step with its items as they are inserted and removed.
struct ClassRow {
    const char* name;
    WNDPROC proc;
};
constexpr ClassRow kClasses[] = {
    {WC_BUTTONA, ButtonProc},         {WC_STATICA, StaticProc},       {WC_EDITA, EditProc},
    {WC_LISTBOXA, ListBoxProc},       {WC_COMBOBOXA, ComboBoxProc},   {HLX_COMBO_LIST_CLASS, ComboListProc},
    {WC_TABCONTROLA, TabControlProc}, {TRACKBAR_CLASSA, TrackbarProc},
};

// tolower is defined only for EOF and values an unsigned char can hold, so a negative char has to
// be converted first.
char lowerOf(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Ignores case. With exact set the lengths must match too, so "Item" matches "item" but not
// "items"; without it an empty prefix matches any text.
bool startsWith(const std::string& text, const char* prefix, bool exact) {
    size_t n = std::strlen(prefix);
    if (exact ? text.size() != n : text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lowerOf(text[i]) != lowerOf(prefix[i])) return false;
    return true;
}

bool sortsBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowerOf(x) < lowerOf(y); });
}

}  // namespace

LRESULT ControlDefProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
        SetWindowTextA(window, reinterpret_cast<LPCSTR>(lParam));
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case WM_GETTEXT:
        return GetWindowTextA(window, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthA(window);
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        // Each control paints all of its client area itself.
        return TRUE;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// The send is synchronous: the parent has handled the notification, and may have destroyed the
// control, by the time this returns.
LRESULT NotifyCommand(HWND control, WORD code) {
    const HWND parent = GetParent(control);
    if (!parent) return 0;
    return SendMessageA(parent, WM_COMMAND, MAKEWPARAM(IdOf(control), code), static_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, UINT code) {
    const HWND parent = GetParent(control);
    if (!parent) return 0;
    // The header lives on this stack frame, so the parent may read it only while it handles the
    // message.
    NMHDR header{control, static_cast<UINT_PTR>(IdOf(control)), code};
    return SendMessageA(parent, WM_NOTIFY, static_cast<WPARAM>(IdOf(control)), reinterpret_cast<LPARAM>(&header));
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)); }
int IdOf(HWND window) { return static_cast<int>(GetWindowLongA(window, GWL_ID)); }
// A control counts as disabled when it or a window up its chain of WS_CHILD links is. The walk
// ends at the first window that is not a child, so a popup's owner has no say.
bool Disabled(HWND window) {
    for (HWND w = window; w; w = (StyleOf(w) & WS_CHILD) ? GetParent(w) : 0)
        if (StyleOf(w) & WS_DISABLED) return true;
    return false;
}

// The halves are signed: a point just left of the client area arrives as 0xFFFF and must read as
// -1, not 65535.
POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
}

// Returns handles copied under the lock, so callers can send messages while they walk them, though
// a handle may go stale meanwhile. An unknown window gives an empty list.
std::vector<HWND> ChildrenOf(HWND window) {
    std::vector<HWND> out;
    Guard g(Lock());
    auto w = WindowLocked(window);
    if (!w) return out;
    for (HWND c : w->children)
        if (auto child = WindowLocked(c); child && !child->destroying && (child->style & WS_CHILD)) out.push_back(c);
    return out;
}

// For siblings A to E with WS_GROUP on A and D, the group of C is A, B, C and that of E is D, E. A
// control missing from the list, such as one being destroyed, is a group of its own.
std::vector<HWND> GroupOf(HWND control) {
    const std::vector<HWND> siblings = ChildrenOf(GetParent(control));
    auto at = std::find(siblings.begin(), siblings.end(), control);
    if (at == siblings.end()) return {control};
    // Back to the control that starts the group, then on to the next start.
    auto first = at;
    while (first != siblings.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
    // Starts one past the control, since its own WS_GROUP flag would otherwise end the group at
    // once.
    auto last = at + 1;
    while (last != siblings.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
    return std::vector<HWND>(first, last);
}

// The system colours the controls paint with.
COLORREF FaceColour() { return GetSysColor(COLOR_BTNFACE); }
COLORREF ShadowColour() { return GetSysColor(COLOR_BTNSHADOW); }
COLORREF HighlightColour() { return GetSysColor(COLOR_BTNHIGHLIGHT); }
COLORREF TextColour() { return GetSysColor(COLOR_BTNTEXT); }
COLORREF WindowColour() { return GetSysColor(COLOR_WINDOW); }
COLORREF SelectionColour() { return GetSysColor(COLOR_HIGHLIGHT); }
COLORREF SelectionTextColour() { return GetSysColor(COLOR_HIGHLIGHTTEXT); }
COLORREF DisabledTextColour() { return GetSysColor(COLOR_GRAYTEXT); }

void FillBox(HDC dc, const RECT& r, COLORREF colour) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    const HBRUSH brush = CreateSolidBrush(colour);
    const HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
    // The brush has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(brush);
}

void FrameBox(HDC dc, const RECT& r, COLORREF colour) {
    FillBox(dc, RECT{r.left, r.top, r.right, r.top + 1}, colour);
    FillBox(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
    FillBox(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
    FillBox(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
}

// Swapping the two colours turns a raised edge into a sunken one. The bottom and right sides are
// drawn last, so they own the top right and bottom left corner pixels.
void Edge3D(HDC dc, const RECT& r, bool raised) {
    const COLORREF light = raised ? HighlightColour() : ShadowColour();
    const COLORREF dark = raised ? ShadowColour() : HighlightColour();
    FillBox(dc, RECT{r.left, r.top, r.right, r.top + 1}, light);
    FillBox(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, light);
    FillBox(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    FillBox(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
}

void FocusFrame(HDC dc, const RECT& r) {
    // Every other pixel of the frame, as a dotted pen draws it.
    const HBRUSH brush = CreateSolidBrush(TextColour());
    const HGDIOBJ old = SelectObject(dc, brush);
    // With left 0 and right 5 the dots fall at 0, 2 and 4. PATCOPY sets the colour instead of
    // inverting it, so a corner drawn by both loops stays visible.
    for (int x = r.left; x < r.right; x += 2) {
        PatBlt(dc, x, r.top, 1, 1, PATCOPY);
        PatBlt(dc, x, r.bottom - 1, 1, 1, PATCOPY);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        PatBlt(dc, r.left, y, 1, 1, PATCOPY);
        PatBlt(dc, r.right - 1, y, 1, 1, PATCOPY);
    }
    SelectObject(dc, old);
    DeleteObject(brush);
}

void Text(HDC dc, int x, int y, const std::string& text, COLORREF colour, const RECT& clip) {
    if (text.empty()) return;
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutA(dc, x, y, ETO_CLIPPED, &clip, text.c_str(), static_cast<UINT>(text.size()), nullptr);
}

SIZE TextSize(HDC dc, const std::string& text) {
    SIZE s{0, 0};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &s);
    // Text that measures no height, as empty text may, gets the font's height, so centring still
    // works.
    if (s.cy == 0) s.cy = FontHeight();
    return s;
}

// Align 1 centres, 2 sets flush right and other values flush left. In a box 100 wide, centred text
// 40 wide starts 30 in; text wider than the box is clipped to it.
void TextIn(HDC dc, const RECT& r, const std::string& text, COLORREF colour, int align) {
    const SIZE s = TextSize(dc, text);
    int x = r.left;
    if (align == 1) x = r.left + (r.right - r.left - s.cx) / 2;
    if (align == 2) x = r.right - s.cx;
    Text(dc, x, r.top + (r.bottom - r.top - s.cy) / 2, text, colour, r);
}

int FontHeight() {
    // Measured on first use and then kept, in a memory DC with its default font; 16 is used when
    // measuring gives no height.
    static const int height = [] {
        const HDC dc = CreateCompatibleDC(0);
        SIZE s{0, 0};
        GetTextExtentPoint32A(dc, "Ag", 2, &s);
        DeleteDC(dc);
        return s.cy > 0 ? static_cast<int>(s.cy) : 16;
    }();
    return height;
}

// Index -1 appends, or finds the sorted place when sorted is set; an index from 0 to count is used
// as given, even in a sorted list. Returns the item's place, or -1 when out of range.
int ItemList::Insert(int index, const char* text, bool sorted) {
    const int count = static_cast<int>(items.size());
    if (index < -1 || index > count) return -1;
    Item item{text ? text : "", 0};
    if (index == -1) {
        index = count;
        // The binary search needs the items already in order. It lands after equal texts: "b" put
        // into a, B, c goes to index 2.
        if (sorted)
            index = static_cast<int>(std::upper_bound(items.begin(), items.end(), item,
                                                      [](const Item& a, const Item& b) {
                                                          return sortsBefore(a.text, b.text);
                                                      }) -
                                     items.begin());
    }
    items.insert(items.begin() + index, std::move(item));
    // The selection follows its item. With nothing selected, -1 is below any index and stays as it
    // is.
    if (selected >= index) ++selected;
    return index;
}

// Returns the number of items left, not an index.
int ItemList::Remove(int index) {
    if (!Valid(index)) return -1;
    items.erase(items.begin() + index);
    if (selected == index)
        selected = -1;
    else if (selected > index)
        --selected;
    // Keeps top on an existing item, or at 0 once the list is empty.
    top = std::min(top, std::max(0, static_cast<int>(items.size()) - 1));
    return static_cast<int>(items.size());
}

int ItemList::Find(int start, const char* text, bool exact) const {
    const int count = static_cast<int>(items.size());
    if (!text || count == 0) return -1;
    // The search begins after start and wraps, so start itself is tried last: with 5 items and
    // start 3 the order is 4, 0, 1, 2, 3. An invalid start such as -1 searches from the first
    // item.
    const int from = Valid(start) ? start + 1 : 0;
    for (int i = 0; i < count; ++i) {
        const int at = (from + i) % count;
        if (startsWith(items[at].text, text, exact)) return at;
    }
    return -1;
}

}  // namespace user

void RegisterControlClasses() {
    static std::once_flag once;
    // Concurrent callers wait here until the first has finished, so each returns with the classes
    // registered.
    std::call_once(once, [] {
        for (const user::ClassRow& c : user::kClasses)
            user::RegisterSystemClass(c.name, CS_HREDRAW | CS_VREDRAW, c.proc, 0);
    });
}

}  // namespace platform
