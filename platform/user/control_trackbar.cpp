// The trackbar class: a thumb over a range. What the user does moves the
// position and tells the parent with WM_HSCROLL (WM_VSCROLL for TBS_VERT):
// the keys and clicks in the channel their TB_* code when the position
// changed, TB_ENDTRACK when the key or button comes up; dragging the thumb
// TB_THUMBTRACK at each new position, then TB_THUMBPOSITION and TB_ENDTRACK.
// TBM_SETPOS and the range messages tell nothing.
#include <algorithm>

#include "platform/user/control_internal.h"
#include "platform/user/gdi.h"
#include "platform/user/input.h"
#include "platform/user/gdi_text.h"
#include "platform/user/message_loop.h"

namespace platform::user {
namespace {

// Geometry in pixels: the thumb, and how far in from the ends the positions run.
constexpr int kThumbWidth = 11;
constexpr int kThumbLength = 21;
// Larger than half the thumb's width, so the thumb stays inside the bar at both ends: at pixel 8
// it covers 3 to 13.
constexpr int kEndInset = 8;
constexpr int kDefaultMax = 100;
constexpr int kDefaultPage = 20;

struct Trackbar {
    int min = 0;
    int max = kDefaultMax;
    int pos = 0;
    int line = 1;
    int page = kDefaultPage;
    // Kept at 1 or more by onSetTicFreq, because ticsOf steps by it and would not finish with 0.
    int ticFreq = 1;
    std::vector<int> tics;  // set one by one with TBM_SETTIC
    // Set while the button holds the thumb; mouse moves count only then.
    bool dragging = false;
    // Set by a click beside the thumb, so that the button coming up still sends TB_ENDTRACK.
    bool paging = false;
    bool focus = false;
};
// Never destroyed: windows may still go while the program exits.
ControlStates<Trackbar>& gTrackbars = *new ControlStates<Trackbar>();

bool vertical(HWND window) { return (StyleOf(window) & TBS_VERT) != 0; }

// What each key does: its code and how it moves the position.
enum class Step { Line, Page, Top, Bottom };
// One row per key. The sign is the direction for Line and Page steps and is unused for Top and
// Bottom, which go straight to an end of the range.
struct KeyRow {
    WPARAM key;
    WORD code;
    Step step;
    int sign;
};
constexpr KeyRow kKeys[] = {
    {VK_LEFT, TB_LINEUP, Step::Line, -1},    {VK_UP, TB_LINEUP, Step::Line, -1},
    {VK_RIGHT, TB_LINEDOWN, Step::Line, 1},  {VK_DOWN, TB_LINEDOWN, Step::Line, 1},
    {VK_PRIOR, TB_PAGEUP, Step::Page, -1},   {VK_NEXT, TB_PAGEDOWN, Step::Page, 1},
    {VK_HOME, TB_TOP, Step::Top, 0},         {VK_END, TB_BOTTOM, Step::Bottom, 0},
};

// The upper limit is raised to min when the range is reversed, since std::clamp needs ordered
// limits. A range of 10 to 5 therefore pins the position at 10.
int clampPos(const Trackbar& t, int pos) { return std::clamp(pos, t.min, std::max(t.min, t.max)); }

void notify(HWND window, WORD code, int pos) {
    const HWND parent = GetParent(window);
    if (!parent) return;
    // The position shares wParam with the code, so only its low 16 bits travel. The window handle
    // in lParam tells the parent which bar is speaking.
    SendMessageA(parent, vertical(window) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                 static_cast<LPARAM>(window));
}

// The pixel span the positions run over, along the bar.
void span(HWND window, int* first, int* last) {
    RECT client{};
    GetClientRect(window, &client);
    const int length = vertical(window) ? client.bottom : client.right;
    *first = kEndInset;
    *last = std::max(kEndInset, static_cast<int>(length) - kEndInset - 1);
}

// Maps a position to the centre of the thumb. On a bar 217 pixels long the span is 8 to 208, so
// with the range 0 to 100 position 26 lies at 8 + 26 * 200 / 100 = 60. The product is taken in 64
// bits, as a wide range would overflow an int.
int pixelOf(HWND window, const Trackbar& t, int pos) {
    int first = 0, last = 0;
    span(window, &first, &last);
    // An empty or reversed range has nothing to divide by, so each position sits at the start.
    if (t.max <= t.min) return first;
    return first + static_cast<int>(int64_t(pos - t.min) * (last - first) / (t.max - t.min));
}

// The reverse of pixelOf, rounded to the nearest position by adding half the span before dividing.
// With the span 8 to 208 and the range 0 to 100, pixel 59 is 51 along: (51 * 100 + 100) / 200 =
// 26, where plain division would give 25. Pixels beyond the span count as its ends, so a drag may
// leave the bar.
int posAt(HWND window, const Trackbar& t, int pixel) {
    int first = 0, last = 0;
    span(window, &first, &last);
    if (last <= first || t.max <= t.min) return t.min;
    const int64_t range = t.max - t.min;
    const int64_t along = std::clamp(pixel, first, last) - first;
    return clampPos(t, t.min + static_cast<int>((along * range + (last - first) / 2) / (last - first)));
}

// The thumb is centred on the position's pixel along the bar and in the middle across it. At pixel
// 60 it runs from 55 to 66, the far edge excluded. On a bar thinner than the thumb it starts at 0
// and overhangs the far side.
RECT thumbRect(HWND window, const Trackbar& t) {
    RECT client{};
    GetClientRect(window, &client);
    const int at = pixelOf(window, t, t.pos);
    if (vertical(window)) {
        const int left = std::max(0, static_cast<int>(client.right - kThumbLength) / 2);
        return RECT{left, at - kThumbWidth / 2, left + kThumbLength, at - kThumbWidth / 2 + kThumbWidth};
    }
    const int top = std::max(0, static_cast<int>(client.bottom - kThumbLength) / 2);
    return RECT{at - kThumbWidth / 2, top, at - kThumbWidth / 2 + kThumbWidth, top + kThumbLength};
}

// Moves to `pos` as the user asked; true when it moved.
bool move(HWND window, Trackbar& t, int pos) {
    pos = clampPos(t, pos);
    // Callers notify the parent only on true, so a key pressed at the end of the range, or a drag
    // within one position, sends nothing.
    if (pos == t.pos) return false;
    t.pos = pos;
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

void redrawIf(HWND window, WPARAM redraw) {
    if (redraw) InvalidateRect(window, nullptr, TRUE);
}

LRESULT onGetPos(HWND, Trackbar& t, WPARAM, LPARAM) { return t.pos; }
LRESULT onSetPos(HWND window, Trackbar& t, WPARAM redraw, LPARAM pos) {
    t.pos = clampPos(t, static_cast<int>(pos));
    redrawIf(window, redraw);
    return 0;
}
LRESULT onSetRange(HWND window, Trackbar& t, WPARAM redraw, LPARAM range) {
    // Both halves are signed 16-bit values. Without the cast a minimum of -100, packed as 0xFF9C,
    // would be read as 65436. Limits outside that range need TBM_SETRANGEMIN and TBM_SETRANGEMAX.
    t.min = static_cast<int16_t>(LOWORD(range));
    t.max = static_cast<int16_t>(HIWORD(range));
    // Clamped again after the limits change, so the position never stays outside the new range.
    t.pos = clampPos(t, t.pos);
    redrawIf(window, redraw);
    return 0;
}
LRESULT onSetRangeMin(HWND window, Trackbar& t, WPARAM redraw, LPARAM min) {
    t.min = static_cast<int>(min);
    t.pos = clampPos(t, t.pos);
    redrawIf(window, redraw);
    return 0;
}
LRESULT onSetRangeMax(HWND window, Trackbar& t, WPARAM redraw, LPARAM max) {
    t.max = static_cast<int>(max);
    t.pos = clampPos(t, t.pos);
    redrawIf(window, redraw);
    return 0;
}
LRESULT onGetMin(HWND, Trackbar& t, WPARAM, LPARAM) { return t.min; }
LRESULT onGetMax(HWND, Trackbar& t, WPARAM, LPARAM) { return t.max; }
LRESULT onSetTicFreq(HWND window, Trackbar& t, WPARAM freq, LPARAM) {
    t.ticFreq = std::max(1, static_cast<int>(freq));
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}
// Marks outside the current range are refused. Duplicates may be stored, as ticsOf drops them when
// it builds the list.
LRESULT onSetTic(HWND window, Trackbar& t, WPARAM, LPARAM pos) {
    const int p = static_cast<int>(pos);
    if (p < t.min || p > t.max) return FALSE;
    t.tics.push_back(p);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}
LRESULT onClearTics(HWND window, Trackbar& t, WPARAM redraw, LPARAM) {
    t.tics.clear();
    redrawIf(window, redraw);
    return 0;
}

// The marks drawn: both ends, then every ticFreq with TBS_AUTOTICKS, then the ones set.
std::vector<int> ticsOf(HWND window, const Trackbar& t) {
    // Built anew for each paint and count, so changes to range, frequency or style need no
    // bookkeeping. For 0 to 100 with automatic marks every 30 it gives 0, 100, 30, 60, 90; a set
    // mark at 30 adds nothing, one at 45 makes six.
    std::vector<int> out;
    if (StyleOf(window) & TBS_NOTICKS) return out;
    out.push_back(t.min);
    if (t.max != t.min) out.push_back(t.max);
    if (StyleOf(window) & TBS_AUTOTICKS)
        for (int64_t p = int64_t(t.min) + t.ticFreq; p < t.max; p += t.ticFreq) out.push_back(static_cast<int>(p));
    for (int p : t.tics)
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    return out;
}
LRESULT onNumTics(HWND window, Trackbar& t, WPARAM, LPARAM) { return static_cast<LRESULT>(ticsOf(window, t).size()); }

LRESULT onSetLine(HWND, Trackbar& t, WPARAM, LPARAM size) {
    const int previous = t.line;
    t.line = static_cast<int>(size);
    return previous;
}
LRESULT onGetLine(HWND, Trackbar& t, WPARAM, LPARAM) { return t.line; }
LRESULT onSetPage(HWND, Trackbar& t, WPARAM, LPARAM size) {
    const int previous = t.page;
    t.page = static_cast<int>(size);
    return previous;
}
LRESULT onGetPage(HWND, Trackbar& t, WPARAM, LPARAM) { return t.page; }
LRESULT onThumbRect(HWND window, Trackbar& t, WPARAM, LPARAM out) {
    if (out) *reinterpret_cast<RECT*>(out) = thumbRect(window, t);
    return 0;
}
LRESULT onChannelRect(HWND window, Trackbar& t, WPARAM, LPARAM out) {
    if (!out) return 0;
    int first = 0, last = 0;
    span(window, &first, &last);
    const RECT thumb = thumbRect(window, t);
    // The channel is four pixels thick and centred on the thumb, so its place across the bar
    // follows from thumbRect, while its length is the span the positions run over.
    const int middle = vertical(window) ? (thumb.left + thumb.right) / 2 : (thumb.top + thumb.bottom) / 2;
    *reinterpret_cast<RECT*>(out) =
        vertical(window) ? RECT{middle - 2, first, middle + 2, last + 1} : RECT{first, middle - 2, last + 1, middle + 2};
    return 0;
}

LRESULT onKeyDown(HWND window, Trackbar& t, WPARAM key, LPARAM) {
    if (Disabled(window)) return 0;
    for (const KeyRow& k : kKeys) {
        if (k.key != key) continue;
        int to = t.pos;
        switch (k.step) {
        case Step::Line: to = t.pos + k.sign * t.line; break;
        case Step::Page: to = t.pos + k.sign * t.page; break;
        case Step::Top: to = t.min; break;
        case Step::Bottom: to = t.max; break;
        }
        // The step may overshoot the range, as move clamps it: a page of 20 from 90 ends at 100
        // and still sends TB_PAGEDOWN. The position is not sent with key codes; the parent can ask
        // with TBM_GETPOS.
        if (move(window, t, to)) notify(window, k.code, 0);
        return 0;
    }
    return 0;
}

// Ends tracking for the keys in kKeys only, whether or not the key press moved the thumb.
LRESULT onKeyUp(HWND window, Trackbar&, WPARAM key, LPARAM) {
    for (const KeyRow& k : kKeys)
        if (k.key == key) {
            notify(window, TB_ENDTRACK, 0);
            break;
        }
    return 0;
}

int along(HWND window, POINT p) { return vertical(window) ? p.y : p.x; }

LRESULT onButtonDown(HWND window, Trackbar& t, WPARAM, LPARAM lParam) {
    if (Disabled(window)) return 0;
    SetFocus(window);
    const POINT p = PointOf(lParam);
    const RECT thumb = thumbRect(window, t);
    if (p.x >= thumb.left && p.x < thumb.right && p.y >= thumb.top && p.y < thumb.bottom) {
        t.dragging = true;
        // The capture keeps mouse moves and the button release coming here when the pointer leaves
        // the window during the drag.
        SetCapture(window);
        return 0;
    }
    // A click beside the thumb pages towards the click.
    t.paging = true;
    // Compared with the thumb's centre before the move. On a vertical bar "before" means above, so
    // a click there lowers the position.
    const bool before = along(window, p) < pixelOf(window, t, t.pos);
    if (move(window, t, t.pos + (before ? -t.page : t.page))) notify(window, before ? TB_PAGEUP : TB_PAGEDOWN, 0);
    return 0;
}

LRESULT onMouseMove(HWND window, Trackbar& t, WPARAM, LPARAM lParam) {
    if (!t.dragging) return 0;
    if (move(window, t, posAt(window, t, along(window, PointOf(lParam))))) notify(window, TB_THUMBTRACK, t.pos);
    return 0;
}

LRESULT onButtonUp(HWND window, Trackbar& t, WPARAM wParam, LPARAM lParam) {
    if (t.dragging) {
        // Takes in the release point as a last move, which may send one more TB_THUMBTRACK. It has
        // to run while dragging is still set, or onMouseMove would ignore it.
        onMouseMove(window, t, wParam, lParam);
        // Cleared before the capture is released and the parent is told, so any message arriving
        // during those calls finds the drag over.
        t.dragging = false;
        if (GetCapture() == window) ReleaseCapture();
        notify(window, TB_THUMBPOSITION, t.pos);
        notify(window, TB_ENDTRACK, 0);
    } else if (t.paging) {
        t.paging = false;
        notify(window, TB_ENDTRACK, 0);
    }
    return 0;
}

LRESULT onFocus(HWND window, Trackbar& t, WPARAM, LPARAM) {
    t.focus = true;
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}
LRESULT onKillFocus(HWND window, Trackbar& t, WPARAM, LPARAM) {
    t.focus = false;
    // Losing the focus ends a drag or a paging click where it stands, so later mouse moves no
    // longer shift the thumb.
    t.dragging = t.paging = false;
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}
LRESULT onDlgCode(HWND, Trackbar&, WPARAM, LPARAM) { return DLGC_WANTARROWS; }

LRESULT onPaint(HWND window, Trackbar& t, WPARAM, LPARAM) {
    Paint(window, [&](HDC dc, const RECT& client) {
        FillBox(dc, client, FaceColour());
        RECT channel{};
        // Calls the message handler directly, so the channel painted is the very rectangle
        // TBM_GETCHANNELRECT reports.
        onChannelRect(window, t, 0, reinterpret_cast<LPARAM>(&channel));
        FillBox(dc, channel, WindowColour());
        Edge3D(dc, channel, false);
        // Worked out even with TBS_NOTHUMB, because the marks are placed from its edge: three
        // pixels long, two pixels clear of the thumb.
        const RECT thumb = thumbRect(window, t);
        for (int p : ticsOf(window, t)) {
            const int at = pixelOf(window, t, p);
            const RECT mark = vertical(window) ? RECT{thumb.right + 2, at, thumb.right + 5, at + 1}
                                               : RECT{at, thumb.bottom + 2, at + 1, thumb.bottom + 5};
            FillBox(dc, mark, TextColour());
        }
        if (!(StyleOf(window) & TBS_NOTHUMB)) {
            FillBox(dc, thumb, FaceColour());
            Edge3D(dc, thumb, true);
        }
        // Drawn last, so that neither the background fill nor the thumb covers it.
        if (t.focus) FocusFrame(dc, client);
    });
    return 0;
}

constexpr ControlMessage<Trackbar> kTrackbarMessages[] = {
    {TBM_GETPOS, onGetPos},           {TBM_SETPOS, onSetPos},           {TBM_SETRANGE, onSetRange},
    {TBM_SETRANGEMIN, onSetRangeMin}, {TBM_SETRANGEMAX, onSetRangeMax}, {TBM_GETRANGEMIN, onGetMin},
    {TBM_GETRANGEMAX, onGetMax},      {TBM_SETTICFREQ, onSetTicFreq},   {TBM_SETTIC, onSetTic},
    {TBM_CLEARTICS, onClearTics},     {TBM_GETNUMTICS, onNumTics},      {TBM_SETLINESIZE, onSetLine},
    {TBM_GETLINESIZE, onGetLine},     {TBM_SETPAGESIZE, onSetPage},     {TBM_GETPAGESIZE, onGetPage},
    {TBM_GETTHUMBRECT, onThumbRect},  {TBM_GETCHANNELRECT, onChannelRect}, {WM_KEYDOWN, onKeyDown},
    {WM_KEYUP, onKeyUp},              {WM_LBUTTONDOWN, onButtonDown},   {WM_MOUSEMOVE, onMouseMove},
    {WM_LBUTTONUP, onButtonUp},       {WM_SETFOCUS, onFocus},           {WM_KILLFOCUS, onKillFocus},
    {WM_GETDLGCODE, onDlgCode},       {WM_PAINT, onPaint},
};

}  // namespace

LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return RunMessageTable(kTrackbarMessages, gTrackbars, window, message, wParam, lParam);
}

}  // namespace platform::user
