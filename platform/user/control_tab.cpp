// The tab control class: one row of tabs over a display area. The user's
// choice (a click, or the arrows) asks the parent with TCN_SELCHANGING (a
// TRUE answer keeps the old tab), then tells it TCN_SELCHANGE; TCM_SETCURSEL
// tells nothing.
#include <algorithm>
#include <cstring>

#include "platform/user/control_internal.h"
#include "platform/user/gdi.h"
#include "platform/user/gdi_text.h"
#include "platform/user/message_loop.h"

namespace platform::user {
namespace {

// The tab row's geometry: tabs start this far in, each as wide as its text
// plus the padding; the display area lies inside the body frame below them.
constexpr int kRowInset = 2;
// Shared by both sides of the text: a text 28 pixels wide makes a tab of 40.
constexpr int kTabPadding = 12;
constexpr int kBodyInset = 4;

struct Tab {
    std::string text;
    LPARAM param = 0;
    // Stored and handed back by the item messages, but not used in painting.
    int image = -1;
};

struct TabControl {
    std::vector<Tab> tabs;
    // An index into tabs, or -1 while no tab is selected. Inserting and deleting tabs shifts it so
    // that it stays on the same tab.
    int selected = -1;
    int focusTab = -1;
    // Whether the window has the keyboard focus, kept by the focus messages so that painting knows
    // when to draw the focus frame.
    bool focus = false;
};
// Never destroyed: windows may still go while the program exits.
ControlStates<TabControl>& gTabs = *new ControlStates<TabControl>();

int rowHeight() { return FontHeight() + 6; }

// Needs no window or paint DC: a temporary memory DC does the measuring, so hit tests and
// TCM_GETITEMRECT get the same widths as painting.
int tabWidth(const Tab& t) {
    const HDC dc = CreateCompatibleDC(0);
    const int w = TextSize(dc, t.text).cx + kTabPadding;
    DeleteDC(dc);
    return w;
}

// Adds up the widths of the tabs before this one, as no positions are stored. With widths 40 and
// 50, tab 1 runs from x = 42 to 92. The index must be valid, since it is used unchecked.
RECT tabRect(const TabControl& t, int index) {
    int x = kRowInset;
    for (int i = 0; i < index; ++i) x += tabWidth(t.tabs[static_cast<size_t>(i)]);
    return RECT{x, 0, x + tabWidth(t.tabs[static_cast<size_t>(index)]), rowHeight()};
}

bool valid(const TabControl& t, int index) { return index >= 0 && index < static_cast<int>(t.tabs.size()); }

// Fills only the fields the caller's mask asks for and leaves the others as they were. Text goes
// into the caller's own buffer, limited by cchTextMax, and is skipped when there is no buffer.
void copyItem(const Tab& from, TCITEMA* to) {
    if (to->mask & TCIF_TEXT) {
        if (to->pszText && to->cchTextMax > 0) CopyOut(from.text, to->pszText, to->cchTextMax);
    }
    if (to->mask & TCIF_PARAM) to->lParam = from.param;
    if (to->mask & TCIF_IMAGE) to->iImage = from.image;
}

// Fields missing from the mask keep their value, so TCM_SETITEMA can change the text alone, and a
// newly inserted tab keeps its defaults.
void setItem(Tab& tab, const TCITEMA& item) {
    if ((item.mask & TCIF_TEXT) && item.pszText) tab.text = item.pszText;
    if (item.mask & TCIF_PARAM) tab.param = item.lParam;
    if (item.mask & TCIF_IMAGE) tab.image = item.iImage;
}

// A change the user asked for.
void userSelect(HWND window, TabControl& t, int index) {
    // Picking the selected tab again stops here, so the parent hears nothing when an arrow key is
    // pressed at either end of the row.
    if (!valid(t, index) || index == t.selected) return;
    // The parent is asked before anything changes, so while it handles TCN_SELCHANGING the current
    // selection is still the old tab.
    if (NotifyParent(window, TCN_SELCHANGING)) return;
    t.selected = t.focusTab = index;
    InvalidateRect(window, nullptr, TRUE);
    // Sent after the new index is stored, so a parent that answers with TCM_GETCURSEL reads the
    // new tab.
    NotifyParent(window, TCN_SELCHANGE);
}

LRESULT onInsert(HWND window, TabControl& t, WPARAM index, LPARAM item) {
    const auto* it = reinterpret_cast<const TCITEMA*>(item);
    const int count = static_cast<int>(t.tabs.size());
    const auto at = static_cast<intptr_t>(index);
    if (!it || at < 0) return -1;
    // An index past the end appends. The comparison is made at full width before narrowing, so a
    // huge index cannot wrap into a small one.
    const int i = static_cast<int>(std::min<intptr_t>(at, count));
    Tab tab;
    setItem(tab, *it);
    // The tab is inserted before the selection is corrected. With tab 1 selected, inserting at 0
    // or 1 moves the selection to 2, while inserting at 2 leaves it at 1.
    t.tabs.insert(t.tabs.begin() + i, tab);
    // The first tab becomes the selection; later ones keep the selected tab selected.
    if (t.selected < 0)
        t.selected = 0;
    else if (i <= t.selected)
        ++t.selected;
    InvalidateRect(window, nullptr, TRUE);
    return i;
}

LRESULT onGetItem(HWND, TabControl& t, WPARAM index, LPARAM item) {
    auto* it = reinterpret_cast<TCITEMA*>(item);
    if (!it || !valid(t, static_cast<int>(index))) return FALSE;
    copyItem(t.tabs[index], it);
    return TRUE;
}
LRESULT onSetItem(HWND window, TabControl& t, WPARAM index, LPARAM item) {
    const auto* it = reinterpret_cast<const TCITEMA*>(item);
    if (!it || !valid(t, static_cast<int>(index))) return FALSE;
    setItem(t.tabs[index], *it);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}
// Deleting the selected tab leaves nothing selected and picks no neighbour. Deleting one before it
// shifts the index down: with tab 2 selected, deleting tab 0 makes it 1. The parent is not
// notified.
LRESULT onDelete(HWND window, TabControl& t, WPARAM index, LPARAM) {
    const int i = static_cast<int>(index);
    if (!valid(t, i)) return FALSE;
    t.tabs.erase(t.tabs.begin() + i);
    if (t.selected == i)
        t.selected = -1;
    else if (t.selected > i)
        --t.selected;
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}
LRESULT onDeleteAll(HWND window, TabControl& t, WPARAM, LPARAM) {
    t.tabs.clear();
    t.selected = t.focusTab = -1;
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}
LRESULT onCount(HWND, TabControl& t, WPARAM, LPARAM) { return static_cast<LRESULT>(t.tabs.size()); }
LRESULT onGetCurSel(HWND, TabControl& t, WPARAM, LPARAM) { return t.selected; }
// Returns the index selected before, which is also -1 when there was none. The parent is not
// asked, so it cannot refuse this change.
LRESULT onSetCurSel(HWND window, TabControl& t, WPARAM index, LPARAM) {
    const int i = static_cast<int>(static_cast<intptr_t>(index));
    if (!valid(t, i)) return -1;
    const int previous = t.selected;
    t.selected = t.focusTab = i;
    InvalidateRect(window, nullptr, TRUE);
    return previous;
}
// Falls back to the selected tab as long as no focus tab has been recorded.
LRESULT onGetCurFocus(HWND, TabControl& t, WPARAM, LPARAM) { return t.focusTab >= 0 ? t.focusTab : t.selected; }
// Unlike TCM_SETCURSEL, this takes the same path as a click, so the parent is notified and may
// refuse.
LRESULT onSetCurFocus(HWND window, TabControl& t, WPARAM index, LPARAM) {
    userSelect(window, t, static_cast<int>(index));
    return 0;
}
LRESULT onItemRect(HWND, TabControl& t, WPARAM index, LPARAM out) {
    if (!out || !valid(t, static_cast<int>(index))) return FALSE;
    *reinterpret_cast<RECT*>(out) = tabRect(t, static_cast<int>(index));
    return TRUE;
}

// FALSE: a window rectangle to its display area; TRUE: the reverse.
LRESULT onAdjustRect(HWND, TabControl&, WPARAM larger, LPARAM rect) {
    auto* r = reinterpret_cast<RECT*>(rect);
    if (!r) return 0;
    // The same four lines serve both directions. With a row height of 19, the window rectangle 0,
    // 0, 200, 100 becomes the display area 4, 23, 196, 96, and the negative sign turns that back.
    const int sign = larger ? -1 : 1;
    r->left += sign * kBodyInset;
    r->top += sign * (rowHeight() + kBodyInset);
    r->right -= sign * kBodyInset;
    r->bottom -= sign * kBodyInset;
    return 0;
}

LRESULT onButtonDown(HWND window, TabControl& t, WPARAM, LPARAM lParam) {
    if (Disabled(window)) return 0;
    const POINT p = PointOf(lParam);
    for (int i = 0; valid(t, i); ++i) {
        const RECT r = tabRect(t, i);
        // The right and bottom edges are excluded, so a click on the border between two tabs
        // belongs to the right one only.
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
            // The focus is taken even when the clicked tab is already selected, and before the
            // parent is asked about the change.
            if (!(StyleOf(window) & TCS_FOCUSNEVER)) SetFocus(window);
            userSelect(window, t, i);
            return 0;
        }
    }
    return 0;
}

LRESULT onKeyDown(HWND window, TabControl& t, WPARAM key, LPARAM) {
    if (Disabled(window) || t.tabs.empty()) return 0;
    const int last = static_cast<int>(t.tabs.size()) - 1;
    switch (key) {
    // Stops at the ends instead of wrapping round. With nothing selected (-1), both left and right
    // arrive at tab 0.
    case VK_LEFT: userSelect(window, t, std::max(0, t.selected - 1)); break;
    case VK_RIGHT: userSelect(window, t, std::min(last, t.selected + 1)); break;
    case VK_HOME: userSelect(window, t, 0); break;
    case VK_END: userSelect(window, t, last); break;
    default: break;
    }
    return 0;
}

LRESULT onFocus(HWND window, TabControl& t, WPARAM, LPARAM) {
    t.focus = true;
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}
LRESULT onKillFocus(HWND window, TabControl& t, WPARAM, LPARAM) {
    t.focus = false;
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}
// Asks the dialog code to pass the arrow keys here instead of using them to move between controls.
LRESULT onDlgCode(HWND, TabControl&, WPARAM, LPARAM) { return DLGC_WANTARROWS; }

// The body is filled when the control is erased, not when it paints: a
// parent that answers the control's WM_ERASEBKGND itself (a subclass) keeps
// its own picture showing through, with the tabs and the frame drawn over it.
LRESULT onErase(HWND window, TabControl&, WPARAM wParam, LPARAM) {
    RECT client{};
    GetClientRect(window, &client);
    FillBox(static_cast<HDC>(wParam), client, FaceColour());
    return TRUE;
}

LRESULT onPaint(HWND window, TabControl& t, WPARAM, LPARAM) {
    Paint(window, [&](HDC dc, const RECT& client) {
        const int row = rowHeight();
        // The frame comes first because the tabs are painted over its top edge.
        Edge3D(dc, RECT{client.left, client.top + row - 1, client.right, client.bottom}, true);
        const COLORREF ink = Disabled(window) ? DisabledTextColour() : TextColour();
        for (int i = 0; valid(t, i); ++i) {
            RECT r = tabRect(t, i);
            const bool picked = i == t.selected;
            // The selected tab stands out two pixels and opens onto the body.
            if (!picked) r.top += 2;
            // The selected tab's fill reaches one row lower than the others, wiping out more of
            // the frame's edge beneath it, so it looks joined to the body.
            FillBox(dc, RECT{r.left, r.top, r.right, r.bottom + (picked ? 1 : 0)}, FaceColour());
            FillBox(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, HighlightColour());
            FillBox(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, HighlightColour());
            FillBox(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, ShadowColour());
            TextIn(dc, RECT{r.left, r.top, r.right, r.bottom}, t.tabs[static_cast<size_t>(i)].text, ink, 1);
            if (picked && t.focus) FocusFrame(dc, RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 1});
        }
    });
    return 0;
}

constexpr ControlMessage<TabControl> kTabMessages[] = {
    {TCM_INSERTITEMA, onInsert},     {TCM_GETITEMA, onGetItem},         {TCM_SETITEMA, onSetItem},
    {TCM_DELETEITEM, onDelete},      {TCM_DELETEALLITEMS, onDeleteAll}, {TCM_GETITEMCOUNT, onCount},
    {TCM_GETCURSEL, onGetCurSel},    {TCM_SETCURSEL, onSetCurSel},      {TCM_GETCURFOCUS, onGetCurFocus},
    {TCM_SETCURFOCUS, onSetCurFocus}, {TCM_GETITEMRECT, onItemRect},    {TCM_ADJUSTRECT, onAdjustRect},
    {WM_LBUTTONDOWN, onButtonDown},  {WM_KEYDOWN, onKeyDown},           {WM_SETFOCUS, onFocus},
    {WM_KILLFOCUS, onKillFocus},     {WM_GETDLGCODE, onDlgCode},        {WM_PAINT, onPaint},
    {WM_ERASEBKGND, onErase},
};

}  // namespace

LRESULT TabControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunMessageTable(kTabMessages, gTabs, window, message, wParam, lParam);
}

}  // namespace platform::user
