/*
 * Keeps a drawable's clip list in window coordinates, collects swap hint rectangles, reports
 * geometry and swaps the process's drawables. A refresh reads the window's visible region from GDI
 * and hands it to icdSetClipList, which clamps it to the bound stored by icdSetClipBound; an
 * offscreen drawable goes there without a region. Setting a bound does not rebuild the list, so a
 * new bound shows only after the next refresh or hook. Swap hints gather in one growing block on
 * the record until they are cleared.
 */
#include "opengl/shell/drawable_callbacks.h"

#include <cstring>

#include "opengl/shell/attach.h"
#include "opengl/shell/fast_swap.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/presentation.h"
#include "opengl/shell/sample_grid.h"
#include "opengl/shell/swap.h"
#include "platform/core/win32.h"

namespace {

// The block is laid out like RGNDATA: four header words, the bounding rectangle in words 4 to 7,
// then the rectangles from word 8, which is byte 32.
constexpr size_t kHintHeaderBytes = 32;
constexpr size_t kHintSpareBytes = 4;
enum HintWord { kHintSize = 0, kHintType = 1, kHintCount = 2, kHintBytes = 3, kHintBound = 4 };

RECT* HintRects(uint32_t* region) { return reinterpret_cast<RECT*>(region + kHintHeaderBytes / 4); }
RECT* HintBound(uint32_t* region) { return reinterpret_cast<RECT*>(region + kHintBound); }

// Needs low <= high. A rectangle wholly outside the range ends up with both edges on the same
// limit, so it has no area.
LONG Clamp(LONG v, LONG low, LONG high) { return v < low ? low : v > high ? high : v; }

// The list as one rectangle; with no memory for it the list stays empty.
void SetSingleRect(DrawablePrivate* d, const RECT& r) {
    d->free(d->clipRects);
    d->clipRects = static_cast<RECT*>(d->allocZeroed(sizeof(RECT)));
    d->clipCount = d->clipRects ? 1 : 0;
    if (d->clipRects) d->clipRects[0] = r;
}

}  // namespace

void icdSetClipList(DrawableRecord* record, const RGNDATAHEADER* region) {
    DrawablePrivate* d = &record->priv;
    // Until the GL core told a bound (no context drew yet) the client area bounds the list.
    const RECT bound = record->clipBoundSet ? record->clipBound
                                            : RECT{0, 0, static_cast<LONG>(record->width),
                                                   static_cast<LONG>(record->height)};
    if (!region) return SetSingleRect(d, bound);
    // A region without rectangles means nothing is visible, so the list becomes one empty
    // rectangle; falling back to the bound would let copies draw over other windows.
    if (region->nCount == 0) return SetSingleRect(d, RECT{0, 0, 0, 0});
    auto* rects = static_cast<RECT*>(d->allocZeroed(static_cast<size_t>(region->nCount) * sizeof(RECT)));
    // Without memory for the rectangles the bound alone keeps every copy inside the window.
    if (!rects) return SetSingleRect(d, bound);
    const auto* from = reinterpret_cast<const RECT*>(region + 1);
    // Windows 9x gives the visible region in window coordinates already.
    const LONG dx = icdProcess().isWin9x ? 0 : record->origin.x;
    const LONG dy = icdProcess().isWin9x ? 0 : record->origin.y;
    for (DWORD i = 0; i < region->nCount; ++i) {
        RECT r = from[i];
        // With origin.x 100 and a bound of 0 to 640, screen edges 50 and 300 become -50 and 200,
        // then 0 and 200. Rectangles clamped to nothing keep their slot, so the count still equals
        // nCount.
        rects[i].left = Clamp(r.left - dx, bound.left, bound.right);
        rects[i].right = Clamp(r.right - dx, bound.left, bound.right);
        rects[i].top = Clamp(r.top - dy, bound.top, bound.bottom);
        rects[i].bottom = Clamp(r.bottom - dy, bound.top, bound.bottom);
    }
    // The old list goes only once the new one is filled; the fallbacks above leave this to
    // SetSingleRect.
    d->free(d->clipRects);
    d->clipRects = rects;
    d->clipCount = static_cast<int32_t>(region->nCount);
}

void icdRefreshClipList(DrawablePrivate* d) {
    DrawableRecord* record = d ? d->owner : nullptr;
    if (!record) return;
    IcdDriverLock lock;
    // GetRandomRgn needs an existing region to write into; the initial size is overwritten.
    HRGN region = CreateRectRgn(0, 0, static_cast<int>(record->width), static_cast<int>(record->height));
    HDC dc = record->window ? GetDC(record->window) : 0;
    bool set = false;
    // Only a positive result delivers a region: 0 means there is none and -1 is an error, and both
    // end at the bound alone.
    if (region && dc && GetRandomRgn(dc, region, SYSRGN) > 0) {
        const DWORD size = GetRegionData(region, 0, nullptr);
        if (size >= sizeof(RGNDATAHEADER)) {
            auto* data = static_cast<RGNDATAHEADER*>(icdAllocZeroed(size));
            if (data) {
                // The region may change between the two calls: a second size is a stale read.
                icdSetClipList(record, GetRegionData(region, size, data) == size ? data : nullptr);
                // Also set after a stale read, because the null passed above has already installed
                // the bound.
                set = true;
                icdFree(data);
            }
        }
    }
    if (!set) icdSetClipList(record, nullptr);
    if (region) DeleteObject(region);
    if (dc) ReleaseDC(record->window, dc);
}

void icdOffscreenClipHook(DrawablePrivate* d) {
    if (d && d->owner) icdSetClipList(d->owner, nullptr);
}

void icdResolveDrawable(DrawablePrivate* d) {
    if (d && d->owner && d->owner->clipBoundSet == 1 && d->drawableHook) d->drawableHook(d);
}

void icdSetClipBound(DrawablePrivate* d, int32_t x, int32_t y, int32_t width, int32_t height) {
    DrawableRecord* record = d->owner;
    record->clipBound = RECT{x, y, x + width, y + height};
    record->clipBoundSet = 1;
}

bool icdAddSwapHintRect(DrawablePrivate* d, int32_t x, int32_t y, int32_t width, int32_t height) {
    DrawableRecord* record = d->owner;
    IcdDriverLock lock;
    uint32_t* region = record->swapHintRegion;
    if (!region) return false;
    // Grows by doubling before the write: from 16 rectangles to 32, the block becomes 32 * 16 + 32
    // + 4 = 548 bytes.
    if (static_cast<int32_t>(region[kHintCount]) >= record->swapHintCapacity) {
        const int32_t capacity = record->swapHintCapacity * 2;
        auto* grown = static_cast<uint32_t*>(
            d->realloc(region, static_cast<size_t>(capacity) * sizeof(RECT) + kHintHeaderBytes + kHintSpareBytes));
        // The record's pointer, capacity and count are still the old ones here, so only this hint
        // is dropped.
        if (!grown) return false;
        record->swapHintRegion = region = grown;
        record->swapHintCapacity = capacity;
    }
    // Flips from GL's lower left origin to a top-down one: in a 480 high window, y 10 and height
    // 20 give bottom 470 and top 450.
    const LONG bottom = static_cast<LONG>(record->height) - y;
    const RECT r{x, bottom - height, x + width, bottom};
    const uint32_t count = region[kHintCount];
    HintRects(region)[count] = r;
    RECT* bound = HintBound(region);
    // The first rectangle restarts the byte count and the bound, so clearing needs to reset only
    // the rectangle count.
    if (count == 0) {
        region[kHintBytes] = sizeof(RECT);
        *bound = r;
    } else {
        region[kHintBytes] += sizeof(RECT);
        if (r.left < bound->left) bound->left = r.left;
        if (r.top < bound->top) bound->top = r.top;
        if (r.right > bound->right) bound->right = r.right;
        if (r.bottom > bound->bottom) bound->bottom = r.bottom;
    }
    region[kHintCount] = count + 1;
    return true;
}

void icdClearSwapHints(DrawablePrivate* d) {
    IcdDriverLock lock;
    if (d->owner->swapHintRegion) d->owner->swapHintRegion[kHintCount] = 0;
}

void icdQueryGeometry(DrawablePrivate* d, POINT* origin, uint32_t* width, uint32_t* height) {
    const DrawableRecord* record = d ? d->owner : nullptr;
    if (!record) {
        *origin = POINT{0, 0};
        *width = *height = 0;
        return;
    }
    *origin = record->origin;
    *width = record->width;
    *height = record->height;
    // A supersampled drawable reports its size in samples, while the origin stays in unscaled
    // screen pixels.
    if ((d->fsaaMode == 1 || d->fsaaMode == 2) && d->supersampled && d->scale) {
        int32_t w = 0, h = 0;
        icdScaleToSampleGrid(d, static_cast<int32_t>(record->width), static_cast<int32_t>(record->height), &w, &h, 1,
                             d->scale);
        *width = static_cast<uint32_t>(w);
        *height = static_cast<uint32_t>(h);
    }
}

void icdQueryDrawableOffsets(DrawablePrivate* d, uint32_t* width, uint32_t* height) {
    const DrawableRecord* record = d ? d->owner : nullptr;
    *width = record ? record->screenWidth : 0;
    *height = record ? record->screenHeight : 0;
}

void icdSwapAllDrawables() {
    // The link is read after the swap returns, so a swap must not free the record it was given.
    for (DrawableRecord* r = icdNewestDrawable(); r; r = r->olderLink) icdSwapBuffersImpl(&r->priv);
}
