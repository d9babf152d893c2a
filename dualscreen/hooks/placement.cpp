/*
 * Works out, from the monitor and work rectangles in the shared data, which half of a two-screen
 * desktop a window belongs to and which rectangle it should get. Nothing here moves a window:
 * callers receive a rectangle and a yes or no, and do the moving themselves. SpansTwoScreens turns
 * the monitor's size into the layout word, and InSecondHalf and the three rectangle functions then
 * split the monitor by that word. The monitor rectangle therefore has to be filled in first, then
 * the layout, before a rectangle is asked for.
 */
#include "dualscreen/hooks/placement.h"

#include <cstring>
#include <iterator>

namespace dualscreen {
namespace {

// Two-screen desktop sizes. A row with height 0 takes any height.
struct SpannedSize {
    LONG width, height;
    uint32_t layout;
};
// Width alone does not settle the layout: 1280 x 480 is side by side, while 1280 x 1920 is
// stacked. From 2304 up the width is enough, so those rows leave the height open.
constexpr SpannedSize kSpannedSizes[] = {
    {640, 960, kLayoutStacked},      {800, 1200, kLayoutStacked},     {1024, 1536, kLayoutStacked},
    {1152, 1728, kLayoutStacked},    {1280, 480, kLayoutSideBySide},  {1280, 1920, kLayoutStacked},
    {1280, 2048, kLayoutStacked},    {1600, 600, kLayoutSideBySide},  {1600, 2000, kLayoutStacked},
    {1600, 2048, kLayoutStacked},    {1600, 2400, kLayoutStacked},    {1792, 2688, kLayoutStacked},
    {1920, 2160, kLayoutStacked},    {1920, 2400, kLayoutStacked},    {2048, 768, kLayoutSideBySide},
    {2304, 0, kLayoutSideBySide},    {2560, 0, kLayoutSideBySide},    {3200, 0, kLayoutSideBySide},
    {3584, 0, kLayoutSideBySide},    {3840, 0, kLayoutSideBySide},
};

// The largest single screen; anything bigger either way is two screens.
constexpr LONG kLargestScreen = 2048;

// Widened before the subtraction, so edges far apart in 32 bits cannot overflow.
int64_t widthOf(const RECT& r) { return int64_t{r.right} - r.left; }
int64_t heightOf(const RECT& r) { return int64_t{r.bottom} - r.top; }
bool sideBySide(const SharedHookData& s) { return s.layout == kLayoutSideBySide; }

}  // namespace

void InitSharedHookData(SharedHookData* s) {
    std::memset(s, 0, sizeof *s);
    // The unread mark is not zero, so until the registry is read each setting tests as on. As a
    // layout it equals neither constant, and sideBySide then treats the desktop as stacked.
    s->reports = s->fullScreen = s->windows = s->swapScreens = s->layout = kSettingUnread;
}

bool LookUpSpannedSize(LONG width, LONG height, uint32_t* layout) {
    for (const SpannedSize& row : kSpannedSizes)
        if (row.width == width && (row.height == 0 || row.height == height)) {
            *layout = row.layout;
            return true;
        }
    return false;
}

bool SpansTwoScreens(SharedHookData& s, bool otherHooksLoaded) {
    const RECT& m = s.monitorRect;
    // A monitor rectangle of zeros means the display is gone.
    if (m.left == 0 && m.right == 0) return false;
    const int64_t w = widthOf(m), h = heightOf(m);
    const bool oneScreenSize = w <= kLargestScreen && h <= kLargestScreen;
    // With all four settings at 0, a 1280 x 1920 desktop stops here, while 2560 x 1024 goes on to
    // the table because it exceeds 2048.
    if (!s.reports && !s.fullScreen && !s.windows && !s.swapScreens && oneScreenSize) return false;
    if (otherHooksLoaded) {
        if (oneScreenSize) return false;
        // These are the shared fields, so the hooks in other processes see the zeros too. The
        // layout word is left as it was.
        s.reports = s.fullScreen = s.windows = s.swapScreens = 0;
        return true;
    }
    uint32_t layout = 0;
    // The range check comes first so that the casts to LONG cannot cut a size down to a listed
    // one. An unlisted size leaves the previous layout in place.
    if (w > INT32_MAX || h > INT32_MAX || !LookUpSpannedSize(LONG(w), LONG(h), &layout)) return false;
    s.layout = layout;
    return true;
}

bool InSecondHalf(const SharedHookData& s, POINT p) {
    const RECT& m = s.monitorRect;
    // Only the coordinate across the seam counts, and the seam itself belongs to the second half:
    // on a monitor from 0 to 2048, x = 1023 is in the first half and x = 1024 in the second.
    // Points off the monitor still fall to one side.
    return sideBySide(s) ? p.x >= m.left + widthOf(m) / 2 : p.y >= m.top + heightOf(m) / 2;
}

bool MaximizedRectAt(const SharedHookData& s, POINT point, RECT* out) {
    if (!s.fullScreen) return false;
    const RECT& m = s.monitorRect;
    const LONG w = LONG(widthOf(m)), h = LONG(heightOf(m));
    const bool second = InSecondHalf(s, point);
    RECT r;
    if (sideBySide(s))
        r = second ? RECT{m.left + w / 2, m.top, m.right, m.bottom} : RECT{m.left, m.top, m.right - w / 2, m.bottom};
    else
        r = second ? RECT{m.left, m.top + h / 2, m.right, m.bottom} : RECT{m.left, m.top, m.right, m.bottom - h / 2};
    // Where the half meets the monitor's edge, the task bar's side keeps its room.
    const RECT& work = s.workRect;
    // With a 2048 x 768 monitor whose work area ends at 738, the first half becomes (0, 0, 1024,
    // 738). Its right edge is the seam, not the monitor's edge, so it stays.
    if (r.left == m.left) r.left = work.left;
    if (r.top == m.top) r.top = work.top;
    if (r.right == m.right) r.right = work.right;
    if (r.bottom == m.bottom) r.bottom = work.bottom;
    *out = r;
    return true;
}

bool FitRect(const SharedHookData& s, const RECT& r, RECT* out) {
    *out = r;
    // A window whose right or bottom edge is negative is left where it is.
    if (r.right < 0 || r.bottom < 0 || !s.windows) return false;
    // Wide arithmetic: window rectangles may lie anywhere in 32 bits.
    const RECT& m = s.monitorRect;
    const int64_t W = widthOf(m), H = heightOf(m);
    int64_t left = r.left, top = r.top, w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    // The corner is brought onto the monitor before the half is chosen, so the half and the later
    // tests use the corrected position.
    if (left < m.left) left = m.left;
    if (top < m.top) top = m.top;
    const int64_t half = InSecondHalf(s, POINT{LONG(left), LONG(top)}) ? 1 : 0;
    if (sideBySide(s)) {
        const int64_t hw = W / 2;
        // Size is cut before position is tested. A window cut here starts at its half's edge and
        // exactly fills it, so the overrun test below does not move it again.
        if (w > hw) {
            left = m.left + half * hw;
            w = hw;
        }
        if (h > H) {
            top = m.top;
            h = H;
        }
        // On 2048 x 768, a window (900, 100, 1300, 400) starts in the first half and crosses 1024.
        // It is set against the right edge at 1648, then brought back by 1024 to 624, giving (624,
        // 100, 1024, 400).
        if (left + w > m.left + (half + 1) * hw) {
            left = m.right - w;
            if (!half) left -= W / 2;
        }
        if (top + h > m.bottom) top = m.bottom - h;
    } else {
        // The same steps with the axes exchanged: on 1024 x 1536, (100, 700, 500, 900) becomes
        // (100, 568, 500, 768).
        const int64_t hh = H / 2;
        if (w > W) {
            left = m.left;
            w = W;
        }
        if (h > hh) {
            top = m.top + half * hh;
            h = hh;
        }
        if (top + h > m.top + (half + 1) * hh) {
            top = m.bottom - h;
            if (!half) top -= H / 2;
        }
        if (left + w > m.right) left = m.right - w;
    }
    *out = RECT{LONG(left), LONG(top), LONG(left + w), LONG(top + h)};
    // fitWindow moves the window only on true. A move brings another WM_MOVE, and the false for a
    // rectangle that already fits ends that round.
    return out->left != r.left || out->top != r.top || out->right != r.right || out->bottom != r.bottom;
}

bool CenterRect(const SharedHookData& s, const RECT& r, RECT* out) {
    if (InSecondHalf(s, POINT{r.left, r.top}) == InSecondHalf(s, POINT{r.right, r.bottom})) return false;
    // Wide arithmetic: "Reports" may hold any number; the push back below
    // brings a half off the monitor onto it.
    const RECT& m = s.monitorRect;
    const int64_t W = widthOf(m), H = heightOf(m);
    const int64_t n = s.reports;
    int64_t ox, oy, hw, hh;
    if (sideBySide(s)) {
        // Halves count from 1, and the caller has already turned away 0. With 2 on a 2048 x 768
        // monitor the half starts at 1024, and a pop-up (900, 300, 1200, 500) lands at (1386, 284,
        // 1686, 484).
        ox = m.left + (n - 1) * (W / 2);
        oy = m.top;
        hw = W / 2;
        hh = H;
    } else {
        ox = m.left;
        oy = m.top + (n - 1) * (H / 2);
        hw = W;
        hh = H / 2;
    }
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    int64_t left = ox + (hw - w) / 2, top = oy + (hh - h) / 2;
    // Right and bottom are corrected before left and top, so a pop-up larger than the monitor
    // keeps its top-left corner on it.
    if (left + w > m.right) left = m.right - w;
    if (top + h > m.bottom) top = m.bottom - h;
    if (left < m.left) left = m.left;
    if (top < m.top) top = m.top;
    *out = RECT{LONG(left), LONG(top), LONG(left + w), LONG(top + h)};
    return true;
}

}  // namespace dualscreen
