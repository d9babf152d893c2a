// Until the clip-list and fast-swap layer is in: the clip list is the
// window's client area, bounded by `clipBound` once that was set, and the
// window has fast-swap state 0. That layer's own definitions replace these
// at link time.
#include "opengl/shell/adapter.h"
#include "opengl/shell/presentation.h"

namespace {

void SetSingleRect(DrawablePrivate* d, RECT r) {
    if (!d->clipRects) d->clipRects = static_cast<RECT*>(d->allocZeroed(sizeof(RECT)));
    if (!d->clipRects) {
        d->clipCount = 0;
        return;
    }
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    d->clipRects[0] = r;
    d->clipCount = 1;
}

}  // namespace

__attribute__((weak)) void icdRefreshClipList(DrawablePrivate* d) {
    const DrawableRecord* record = d->owner;
    RECT r{0, 0, static_cast<LONG>(record->width), static_cast<LONG>(record->height)};
    if (record->clipBoundSet) {
        const RECT& b = record->clipBound;
        if (b.left > r.left) r.left = b.left;
        if (b.top > r.top) r.top = b.top;
        if (b.right < r.right) r.right = b.right;
        if (b.bottom < r.bottom) r.bottom = b.bottom;
    }
    SetSingleRect(d, r);
}

__attribute__((weak)) void icdOffscreenClipHook(DrawablePrivate* d) {
    if (d->owner) SetSingleRect(d, d->owner->clipBound);
}

__attribute__((weak)) void icdSetFastSwapSurface(DrawablePrivate*) {}

__attribute__((weak)) uint32_t icdWindowFastSwapState(const DrawablePrivate*) {
    return static_cast<uint32_t>(icdFastSwapStateWord);
}
