// Text through GDI: per-DC text state and TextOutA / ExtTextOutA.
#include "platform/user/gdi_text.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/core/lasterror.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_control.h"
#include "platform/user/gdi_coordinates.h"
#include "platform/user/gdi_internal.h"

namespace platform::user {
namespace {

// A DC with no entry in the map reads as these defaults, and a setter's first use of a DC creates
// its entry with them, so the first SetTextColor answers black.
struct TextState {
    COLORREF text = 0x000000;
    COLORREF background = 0xFFFFFF;
    int mode = OPAQUE;
};

// The lock guards only the map. It is taken after validDC has returned, so no drawing target is
// opened while it is held.
struct Texts {
    std::mutex lock;
    std::map<HDC, TextState> dcs;
};
// Allocated once and never deleted, so the state stays usable while other statics are destroyed at
// exit.
Texts& X() {
    static Texts* t = new Texts();
    return *t;
}

// The engine font of the DC's selected font on the call's display.
FONTOBJ* fontOf(HDC dc, const TextCall& call) {
    // Of the call only `display` is read, so this also works after EndTextCall, as
    // GetTextExtentPoint32A relies on.
    HFONT font = 0;
    if (!FontOfDC(dc, &font)) return nullptr;
    return RealizeFont(font, call.display);
}

// Returns a copy, so callers draw without holding the lock. The lookup uses find rather than [] so
// that reading a DC adds no entry.
TextState stateOf(HDC dc) {
    std::lock_guard<std::mutex> g(X().lock);
    auto it = X().dcs.find(dc);
    return it == X().dcs.end() ? TextState{} : it->second;
}

// A DC that draws: checked through the drawing target.
bool validDC(HDC dc) {
    TextCall call;
    const bool ok = BeginTextCall(dc, &call);
    // EndTextCall is paired with BeginTextCall even when that failed; drawText does the same.
    EndTextCall(call);
    if (!ok) SetLastError(ERROR_INVALID_HANDLE);
    return ok;
}

BOOL drawText(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, int count) {
    if (!text || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TextCall call;
    if (!BeginTextCall(dc, &call)) {
        EndTextCall(call);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const TextState st = stateOf(dc);
    FONTOBJ* font = fontOf(dc, call);
    int32_t ascent = 0, descent = 0;
    BOOL ok = font && engine::FontMetrics(font, &ascent, &descent) ? TRUE : FALSE;
    // Glyphs whose start lies beyond the device space are not drawn; the
    // rectangle is cut to the surface, as it only fills and clips there.
    POINTL at{};
    // `y` is the top of the cell while the string is placed by its baseline: y = 10 with an ascent
    // of 12 places it at 22 below the origin. The sum is 64-bit because a `y` near the int limit
    // would overflow.
    const bool placed = PlacePoint(call.origin, x, int64_t(y) + ascent, &at);
    // An empty or unplaced string leaves `str` null with `ok` still TRUE, so an ETO_OPAQUE
    // rectangle is still filled.
    STROBJ* str = ok && count && placed ? engine::CreateString(font, std::string(text, size_t(count)), at) : nullptr;
    // Without either option the rectangle is ignored, even when one is passed.
    const bool useRect = rect && (options & (ETO_OPAQUE | ETO_CLIPPED));
    const RECTL surface{0, 0, call.so->sizlBitmap[0], call.so->sizlBitmap[1]};
    const RECTL box = useRect ? CutToSurface(PlaceRect(call.origin, rect->left, rect->top, rect->right, rect->bottom),
                                             surface)
                              : RECTL{};
    // ETO_OPAQUE fills the rectangle; otherwise an opaque mode fills the
    // cells, clipped with the glyphs when they are.
    RECTL opaque{};
    bool fill = false;
    if (useRect && (options & ETO_OPAQUE)) {
        opaque = box;
        fill = true;
    } else if (str && st.mode == OPAQUE) {
        opaque = str->rclBkGround;
        fill = true;
    }
    // What the call may touch: the DC's visible area, cut to the rectangle
    // when the glyphs are clipped to it.
    std::vector<RECTL> visible;
    for (const RECTL& v : call.visible) {
        const RECTL r = useRect && (options & ETO_CLIPPED) ? engine::IntersectRects(v, box) : v;
        if (!engine::EmptyRect(r)) visible.push_back(r);
    }
    // With nothing visible or nothing to draw, the call succeeds without touching the surface.
    if (ok && !visible.empty() && (str || fill)) {
        CLIPOBJ* clip = EngCreateClip();
        BRUSHOBJ* fore = engine::CreateSolidBrush(TextPixel(st.text, call.bits));
        BRUSHOBJ* back = engine::CreateSolidBrush(TextPixel(st.background, call.bits));
        if (!clip || !fore || !back) {
            ok = FALSE;
        } else {
            engine::SetClipRects(clip, visible);
            if (str) {
                // A null opaque rectangle draws the glyphs alone, over what is already there.
                ok = engine::TextOutSurface(call.so, str, font, clip, fill ? &opaque : nullptr, fore, back,
                                            R2_COPYPEN << 8 | R2_COPYPEN);
            } else {
                // No glyphs: only the rectangle.
                POINTL at{0, 0};
                // 0xF0F0 copies the pattern in both halves of the rop, so no source or mask is
                // needed and `back` supplies the colour.
                ok = engine::BitBltSurfaces(call.so, nullptr, nullptr, clip, nullptr, &opaque, nullptr, nullptr, back,
                                            &at, 0xF0F0);
            }
        }
        engine::DeleteBrush(fore);
        engine::DeleteBrush(back);
        if (clip) EngDeleteClip(clip);
    }
    if (str) engine::DeleteString(str);
    // Comes last, since the drawing above uses the call's surface.
    EndTextCall(call);
    return ok;
}

}  // namespace

void TextColoursOf(HDC dc, COLORREF* text, COLORREF* back) {
    const TextState st = stateOf(dc);
    *text = st.text;
    *back = st.background;
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

extern "C" {

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    // Checked before the map is indexed, because [] would add an entry for a bad DC.
    if (!validDC(dc)) return CLR_INVALID;
    std::lock_guard<std::mutex> g(X().lock);
    TextState& s = X().dcs[dc];
    const COLORREF previous = s.text;
    // Clearing the top byte keeps a stored colour from ever equalling CLR_INVALID, so a returned
    // previous colour can't be taken for a failure: 0xFFFFFFFF is stored as 0x00FFFFFF.
    s.text = colour & 0x00FFFFFF;
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    if (!validDC(dc)) return CLR_INVALID;
    std::lock_guard<std::mutex> g(X().lock);
    TextState& s = X().dcs[dc];
    const COLORREF previous = s.background;
    // Masked for the same reason as the text colour.
    s.background = colour & 0x00FFFFFF;
    return previous;
}

int SetBkMode(HDC dc, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // 0 is neither mode, so it can only mean failure.
        return 0;
    }
    if (!validDC(dc)) return 0;
    std::lock_guard<std::mutex> g(X().lock);
    TextState& s = X().dcs[dc];
    const int previous = s.mode;
    s.mode = mode;
    return previous;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) { return drawText(dc, x, y, 0, nullptr, text, count); }

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
    // The count is limited before its cast to int, where 0x80000000 would turn negative. Null text
    // passes only with a zero count.
    if (dx || count > 0x7FFFFFFF || (!text && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // drawText refuses null text, so an empty string stands in, which lets a caller fill just the
    // rectangle.
    return drawText(dc, x, y, options, rect, text ? text : "", int(count));
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
    if (!text || count < 0 || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TextCall call;
    const bool ok = BeginTextCall(dc, &call);
    EndTextCall(call);
    if (!ok) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FONTOBJ* font = fontOf(dc, call);
    int32_t ascent = 0, descent = 0;
    if (!font || !engine::FontMetrics(font, &ascent, &descent)) return FALSE;
    // The height comes from the font alone, so an empty string measures 0 wide but a full cell
    // high.
    size->cy = ascent + descent;
    size->cx = 0;
    if (STROBJ* str = count ? engine::CreateString(font, std::string(text, size_t(count)), {0, 0}) : nullptr) {
        // The width is that of the string's background rectangle, the same one drawText fills in
        // OPAQUE mode.
        size->cx = str->rclBkGround.right - str->rclBkGround.left;
        engine::DeleteString(str);
    }
    return TRUE;
}

}  // extern "C"
