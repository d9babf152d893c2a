/*
 * Moves a drawable's pixels on a swap, on presenting an offscreen front and on refreshing that
 * front from the screen. Installation points the record at the blit forms; selection later
 * switches to the CPU forms for buffers outside video memory. The swap, present and repaint blits
 * make one pass per monitor or visible part, describe both buffers and hand a request to one of
 * the drawable's copy operations, and several of them fall back to a CPU copy when that fails. The
 * CPU path copies row by row through a clip list that may change meanwhile. Locked procedures call
 * one another, so the driver lock has to allow nesting on one thread.
 */
#include "opengl/shell/presentation.h"

#include <cstring>
#include <vector>

#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/context_list.h"
#include "opengl/shell/device.h"
#include "opengl/shell/drawable_buffers.h"
#include "opengl/shell/geometry.h"
#include "opengl/shell/overlay.h"
#include "opengl/shell/errorlog.h"
#include "opengl/shell/swap.h"
#include "opengl/shell/window_hooks.h"
#include "platform/core/win32.h"

namespace {

constexpr uint32_t kCopyWaitsForRetrace = 2;
// The rectangle count is word 2 and the bounding rectangle is words 4 to 7, as in a Win32 region
// data header, so the rectangles themselves start at byte 32.
constexpr size_t kHintHeaderWords = 8;

// The monitor a copy to the screen goes to, and how its rectangles move.
struct Pass {
    bool secondary;
};

// The caller's array needs room for two passes. Mask 2 gives the secondary monitor alone, 3 gives
// the secondary and then the primary, and other values, 0 included, give the primary alone. A
// caller that keeps only the last pass's result therefore reports the primary's on a spanning
// window.
int PassesOf(const DrawableRecord* r, Pass passes[2]) {
    if (r->monitorMask == 2) {
        passes[0] = {true};
        return 1;
    }
    if (r->monitorMask == 3) {
        passes[0] = {true};
        passes[1] = {false};
        return 2;
    }
    passes[0] = {false};
    return 1;
}

// A pass on the secondary monitor sends every escape to the secondary display.
class PassDC {
public:
    // The device record is changed in place for the length of a pass, so anything reading
    // primaryDC meanwhile sees the secondary display. The driver lock must be held throughout.
    // Without a secondary DC the primary one stays in use.
    PassDC(DrawablePrivate* d, const Pass& p) : d_(d), saved_(d->device.primaryDC) {
        if (p.secondary && d->device.secondaryDC) d->device.primaryDC = d->device.secondaryDC;
    }
    ~PassDC() { d_->device.primaryDC = saved_; }
    // A copied object would restore the saved DC a second time, possibly in the middle of a later
    // pass.
    PassDC(const PassDC&) = delete;
    PassDC& operator=(const PassDC&) = delete;

private:
    DrawablePrivate* d_;
    HDC saved_;
};

RECT Offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// A window-relative rectangle in a buffer's own coordinates.
RECT InBuffer(const DrawablePrivate* d, const DrawableBuffer* b, RECT r) {
    // A buffer with its own storage starts at the window's corner. Any other is addressed from the
    // screen's corner: with bufferX 100 and bufferY 50, {0, 0, 640, 480} becomes {100, 50, 740,
    // 530}.
    return b->ownStorage ? r : Offset(r, d->bufferX, d->bufferY);
}

// On a spanning window the destination loses its monitor part's origin.
RECT OnMonitor(const DrawableRecord* r, const Pass& p, RECT rect) {
    // A window on one monitor keeps its coordinates. On a spanning window whose secondary part
    // starts at x 1920, a left edge of 2000 becomes 80 in the secondary pass.
    if (r->monitorMask != 3) return rect;
    const RECT& part = p.secondary ? r->secondaryPart : r->primaryPart;
    return Offset(rect, -part.left, -part.top);
}

DrawableBuffer* FrontOf(DrawablePrivate* d, const Pass& p) { return p.secondary ? d->frontSecondary : d->frontPrimary; }

bool Copy(CopyRectProc op, DrawablePrivate* d, SurfaceDesc* source, SurfaceDesc* destination, uint32_t flags,
          uint64_t* stampSlot) {
    if (!op) return false;  // a generation without the operation refuses every blit
    // The request lives on this stack frame, so it is valid only until the operation returns.
    CopyRequest request{source, destination, flags, stampSlot};
    return op(d, &request);
}

bool CopyBuffers(CopyRectProc op, DrawablePrivate* d, DrawableBuffer* from, RECT sourceRect, DrawableBuffer* to,
                 RECT destinationRect, uint32_t flags, uint64_t* stampSlot) {
    SurfaceDesc source{}, destination{};
    icdDescribeBuffer(d, from, &source);
    icdDescribeBuffer(d, to, &destination);
    // The rectangles go in after the describe calls, so they replace whatever rectangle a
    // description came with.
    source.rect = sourceRect;
    destination.rect = destinationRect;
    return Copy(op, d, &source, &destination, flags, stampSlot);
}

// The extent is taken from the colour buffer, not from the back.
void CopyBackIntoColor(DrawablePrivate* d) {
    const RECT whole{0, 0, d->color->width, d->color->height};
    icdCopyTiledRect(d, d->back, POINT{0, 0}, d->color, whole);
}

uint32_t SwapFlags(const DrawablePrivate* d) {
    // Only an interval of exactly 1 asks the copy itself to wait for the retrace; with an interval
    // of 2, for example, the flag stays clear.
    return icdSwapWaitsForVSync(d) && d->swapInterval == 1 && d->device.retraceSyncedCopy ? kCopyWaitsForRetrace : 0;
}

// Each edge is limited by itself: on a buffer 640 wide, a hint running from -10 to 700 becomes 0
// to 640.
RECT Clamp(RECT r, const DrawablePrivate* d) {
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > d->bufferWidth) r.right = d->bufferWidth;
    if (r.bottom > d->bufferHeight) r.bottom = d->bufferHeight;
    return r;
}

// A missing region counts as no hints. The two readers below do not test the pointer, so call them
// only when this count is above zero.
uint32_t HintCount(const DrawableRecord* r) { return r->swapHintRegion ? r->swapHintRegion[2] : 0; }
const RECT* HintRects(const DrawableRecord* r) { return reinterpret_cast<const RECT*>(r->swapHintRegion + kHintHeaderWords); }
RECT HintBound(const DrawableRecord* r) { return *reinterpret_cast<const RECT*>(r->swapHintRegion + 4); }

// A window-relative extent of a buffer: its own storage, or its place on the screen.
RECT WindowExtent(const DrawablePrivate* d, const DrawableBuffer* b) {
    if (b->ownStorage) return RECT{0, 0, b->width, b->height};
    const RECT& w = d->owner->windowRect;
    // For a window at (100, 50) on a 1920 by 1080 screen buffer this gives {-100, -50, 1820,
    // 1030}: the window-relative positions that still fall inside the buffer. Left and top may be
    // negative.
    return RECT{-w.left, -w.top, b->width - w.left, b->height - w.top};
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not meet give an inverted result, not a zero one: 0 to 10 against 20 to 30
// yields left 20 and right 10. Test the result with Empty before using its width or height.
RECT Intersect(RECT a, const RECT& b) {
    if (b.left > a.left) a.left = b.left;
    if (b.top > a.top) a.top = b.top;
    if (b.right < a.right) a.right = b.right;
    if (b.bottom < a.bottom) a.bottom = b.bottom;
    return a;
}

// The counts are compared first, so the byte comparison stays inside both lists. The order matters
// too: the same rectangles in another order count as a change.
bool SameList(const DrawablePrivate* d, const std::vector<RECT>& copy) {
    if (static_cast<size_t>(d->clipCount) != copy.size()) return false;
    return copy.empty() || std::memcmp(copy.data(), d->clipRects, copy.size() * sizeof(RECT)) == 0;
}

// A private copy is needed because a refresh may rewrite the drawable's own array in place, which
// would leave nothing to compare with. A null array gives an empty list.
std::vector<RECT> TakeList(const DrawablePrivate* d) {
    return std::vector<RECT>(d->clipRects, d->clipRects + (d->clipRects ? d->clipCount : 0));
}

// Begin and end both build their request here, so they name the same block.
rqm::RqmAccessRequest BlockAccess(const DrawableBuffer* b) {
    rqm::RqmAccessRequest request{};
    request.flags = 1;
    request.block = static_cast<uint32_t>(b->memoryHandle);
    return request;
}

// Begins CPU access of a tiled block; true when it must be ended again.
bool BeginBlockAccess(DrawablePrivate* d, const DrawableBuffer* b) {
    rqm::RqmAccessRequest request = BlockAccess(b);
    // Zero is the success value. On any other result the caller must not call EndBlockAccess for
    // this buffer.
    return icdMemServiceBeginAccess(&d->device, &request) == 0;
}

void EndBlockAccess(DrawablePrivate* d, const DrawableBuffer* b) {
    rqm::RqmAccessRequest request = BlockAccess(b);
    icdMemServiceEndAccess(&d->device, &request);
}

// Copies the rows of one clip rectangle; false when the clip list changed under it.
bool CopyClipRect(DrawablePrivate* d, const DrawableBuffer* from, DrawableBuffer* to, RECT r,
                  const std::vector<RECT>& list, BlockCopyProc copy) {
    // Clipping to both buffers keeps the row pointers below inside their storage. An empty
    // remainder returns true, because there is nothing to copy and the list has not changed.
    r = Intersect(Intersect(r, WindowExtent(d, from)), WindowExtent(d, to));
    if (Empty(r)) return true;
    // The destination's pixel size serves for both sides, as icdCopyBufferToBuffer has already
    // turned away buffers whose sizes differ.
    const size_t rowBytes = static_cast<size_t>(r.right - r.left) * to->bytesPerPixel;
    // The offsets are signed because top and left can be negative when the buffer is the screen
    // and its address is the window's corner.
    const uint8_t* s = from->address + static_cast<intptr_t>(r.top) * from->pitchBytes +
                       static_cast<intptr_t>(r.left) * from->bytesPerPixel;
    uint8_t* t = to->address + static_cast<intptr_t>(r.top) * to->pitchBytes + static_cast<intptr_t>(r.left) * to->bytesPerPixel;
    for (LONG y = r.top; y < r.bottom; ++y) {
        // The list is refreshed before each row, so a window moved or covered during the copy is
        // noticed before the next row is written over someone else's pixels. Rows already written
        // stay.
        icdRefreshClipList(d);
        if (!SameList(d, list)) return false;
        copy(t, s, rowBytes);
        s += from->pitchBytes;
        t += to->pitchBytes;
    }
    return true;
}

void CopyThroughClipList(DrawablePrivate* d, const DrawableBuffer* from, DrawableBuffer* to) {
    icdRefreshClipList(d);
    std::vector<RECT> list = TakeList(d);
    // Each row is one block copy: whole words first, then the last bytes.
    const BlockCopyProc copy = icdDrawableBlockCopy(d);
    for (size_t i = 0; i < list.size();) {
        QsCaps caps{};
        caps.size = sizeof caps;
        // The device is asked again before each rectangle and on each restart. If it has become
        // unavailable, the rest of the copy is dropped without an error.
        if (icdQueryCaps(&d->device, &caps) == kQsUnavailable) return;
        if (!CopyClipRect(d, from, to, list[i], list, copy)) {
            // The old rectangles no longer describe the window, so the copy starts over from the
            // first rectangle of the new list. Parts visible in both lists are simply written
            // again.
            list = TakeList(d);
            i = 0;
            continue;
        }
        ++i;
    }
}

// A drawable whose monitors were never worked out (its window was not seen
// moving yet) has no pass: the split is worked out before the first copy.
void EnsureMonitorSplit(DrawableRecord* record) {
    if (record->monitorMask == 0) icdUpdateMonitorSplit(record);
}

// Buffers whose video memory lost its contents (a mode switch, a full-screen
// application) get storage again before anything is copied from them.
void RestoreIfLost(DrawablePrivate* d) {
    if (icdCheckLostBuffers(d, true)) icdRestoreLostBuffers(d);
}

// A window whose size changed since the buffers were sized is not copied:
// the bound contexts see the change, and the next swap copies the resized buffers.
bool WindowResized(DrawableRecord* record) {
    icdQueryWindowGeometry(record);
    if (!record->sizeChanged && !record->moved) return false;
    // A move without a size change still goes through icdResizeDrawable, but returns false so that
    // the swap goes on. A failed resize also lets the copy go ahead with the buffers as they are.
    if (!icdResizeDrawable(record) || !record->sizeChanged) return false;
    // The bit is added with OR, so events already waiting in a context are kept.
    for (RenderingContextRecord* r = record->boundContexts; r; r = r->nextBound)
        r->pendingDrawableEvents |= kDrawableGeometryChanged;
    return true;
}

// The two strips of a buffer split in a 4096-wide surface, each copied only
// where it lands on the pass's monitor; the result of the last strip copied.
bool CopyStrips(DrawableRecord* record, DrawableBuffer* source, uint64_t* stampSlot) {
    DrawablePrivate* d = &record->priv;
    const LONG w = d->bufferWidth, h = d->bufferHeight, x = d->bufferX, y = d->bufferY;
    const LONG split = kSplitWidth;
    struct Strip {
        RECT source, destination;
        LONG width;
    };
    // The first strip fills the left w - split columns of the window and the second the remaining
    // split columns. With a window 500 wider than the split, the strips are 500 and split pixels
    // wide. The first strip's source rows start at 1, so window row 0 comes from surface row 1.
    const Strip strips[2] = {
        {{6752 - w, 1, kSplitSurfaceWidth, h + 1}, {x, y, x + w - split, y + h}, w - split},
        {{0, 0, split, h}, {x + w - split, y, x + w, y + h}, split},
    };
    Pass passes[2];
    const int count = PassesOf(record, passes);
    // Stays false when neither strip touches a monitor.
    bool result = false;
    for (int n = 0; n < count; ++n) {
        PassDC dc(d, passes[n]);
        RECT part = passes[n].secondary ? record->secondaryPart : record->primaryPart;
        if (record->monitorMask != 3) part = RECT{0, 0, part.right - part.left, part.bottom};
        // With one monitor the split is never set: the whole screen is the part.
        if (record->monitorMask != 3 && part.right <= 0)
            part = RECT{0, 0, static_cast<LONG>(record->screenWidth), static_cast<LONG>(record->screenHeight)};
        for (const Strip& s : strips) {
            // The intersection only decides whether the strip is sent at all. The rectangles
            // passed on stay whole, which keeps source and destination the same size.
            const RECT hit = Intersect(s.destination, part);
            if (Empty(hit)) continue;
            SurfaceDesc from{}, to{};
            icdDescribeBuffer(d, source, &from);
            icdDescribeBuffer(d, FrontOf(d, passes[n]), &to);
            // Both descriptions take the strip's size in place of the buffers' own, because the
            // two strips lie at different places in one surface.
            from.width = to.width = s.width;
            from.height = to.height = h;
            from.rect = s.source;
            to.rect = OnMonitor(record, passes[n], s.destination);
            result = Copy(d->copyRect, d, &from, &to, 0, stampSlot);
        }
    }
    return result;
}

}  // namespace

// Sets each current procedure together with its blit form, and stores the copy forms beside them,
// so that selecting and resetting only have to move pointers.
void icdInstallPresentation(DrawableRecord* record, const PixelFormatRecord* format) {
    record->swapProc = record->swapBlitProc = &icdSwapBlit;
    record->swapCopyProc = &icdSwapCopy;
    record->presentFrontProc = record->presentFrontBlitProc = &icdPresentFrontBlit;
    record->presentFrontCopyProc = &icdPresentFrontCopy;
    record->repaintFrontProc = record->repaintFrontBlitProc = &icdRepaintFrontBlit;
    record->repaintFrontCopyProc = &icdRepaintFrontCopy;
    DrawablePrivate* d = &record->priv;
    d->drawableHook = d->offscreenFront ? &icdOffscreenClipHook : &icdRefreshClipList;
    d->flipY = d->renderTexture ? 0 : 1;
    if (!d->cubeMap) {
        icdSetUpDrawableBuffers(record, format);
        return;
    }
    // Each face of a cube map gets buffers of the same kinds.
    for (int32_t f = 0; f <= 6; ++f) {
        const int32_t face = f < 6 ? f : d->currentFace;
        d->color = d->colorFaces + face;
        d->back = d->backFaces + face;
        d->accum = d->accumFaces + face;
        d->depth = d->depthFaces + face;
        d->stencil = d->stencilFaces + face;
        if (f < 6) icdSetUpDrawableBuffers(record, format);
    }
}

void icdSelectPresentation(DrawableRecord* record) {
    const DrawablePrivate* d = &record->priv;
    // A drawable without a back buffer gets the copy form as well.
    record->swapProc = d->back && d->back->videoBacked ? record->swapBlitProc : record->swapCopyProc;
    // Without offscreen colour storage, the present and repaint procedures keep their present
    // values.
    if (!d->offscreenColorAllocated) return;
    const bool video = d->color && d->color->videoBacked;
    record->presentFrontProc = video ? record->presentFrontBlitProc : record->presentFrontCopyProc;
    record->repaintFrontProc = video ? record->repaintFrontBlitProc : record->repaintFrontCopyProc;
}

void icdResetPresentation(DrawableRecord* record) {
    record->swapProc = record->swapBlitProc;
    record->presentFrontProc = record->presentFrontBlitProc;
    record->repaintFrontProc = record->repaintFrontBlitProc;
}

bool icdSwapBlit(DrawableRecord* record, uint64_t* stampSlot) {
    EnsureMonitorSplit(record);
    // Windows wider than the split keep their pixels in two strips, so they take a separate path.
    // This is decided before the geometry is queried again below.
    if (record->width > static_cast<uint32_t>(kSplitWidth)) return icdSwapBlitWide(record, stampSlot);
    DrawablePrivate* d = &record->priv;
    IcdDriverLock lock;
    // Returning false here means nothing was copied. The check comes before lost buffers are
    // restored, so a resized window leaves early.
    if (WindowResized(record)) return false;
    RestoreIfLost(d);
    bool result = false;
    Pass passes[2];
    const int count = PassesOf(record, passes);
    const bool offscreenWindow = d->offscreenFront && record->dcKind == kDcWindow;
    const bool overlay = record->overlaySwap && record->hasOverlay && d->overlayBuffers;
    for (int n = 0; n < count; ++n) {
        PassDC dc(d, passes[n]);
        DrawableBuffer* source = overlay ? &d->overlayBuffers[1] : icdSwapSource(d);
        DrawableBuffer* destination = overlay    ? &icdOverlayPlaneBuffers()->buffers[kOverlaySurface]
                                      : offscreenWindow ? FrontOf(d, passes[n])
                                                        : d->color;
        // The offscreen front has to match what the swap shows, since later presents read from it.
        // The blit is tried only for a colour buffer in video memory; if it is ruled out or fails,
        // CopyBackIntoColor does the work.
        if (offscreenWindow && d->offscreenColorAllocated) {
            const RECT whole{0, 0, d->bufferWidth, d->bufferHeight};
            if (!d->color->videoBacked || !CopyBuffers(d->copyRect, d, d->back, whole, d->color, whole, 0, nullptr))
                CopyBackIntoColor(d);
        }
        SurfaceDesc from{}, to{};
        icdDescribeBuffer(d, source, &from);
        icdDescribeBuffer(d, destination, &to);
        const uint32_t flags = SwapFlags(d);
        // copyRect is used only between surfaces of the same kind; otherwise blitRect is chosen.
        // If the chosen operation is null, Copy returns false and the CPU form below takes over.
        const CopyRectProc op = d->copyRect && from.surfaceKind == to.surfaceKind ? d->copyRect : d->blitRect;
        // The overlay plane's back goes to the surface the scaler shows, and
        // then into the plane's front, which the application reads back.
        auto copyOne = [&] {
            if (!overlay) return Copy(op, d, &from, &to, flags, stampSlot);
            // If the copy to the shown surface fails, the plane's front is left as it was.
            if (!Copy(d->blitRectAlt, d, &from, &to, 0, stampSlot)) return false;
            SurfaceDesc front{};
            icdDescribeBuffer(d, &d->overlayBuffers[0], &front);
            front.rect = from.rect;
            return Copy(d->copyRect, d, &from, &front, 0, stampSlot);
        };
        const uint32_t hints = HintCount(record);
        // Hint rectangles are copied one by one only on a single monitor. A spanning window copies
        // their bounding rectangle instead, once in each pass, or the whole buffer when there are
        // no hints.
        if (record->monitorMask != 3 && hints > 0) {
            for (uint32_t i = 0; i < hints; ++i) {
                const RECT r = Clamp(HintRects(record)[i], d);
                from.rect = InBuffer(d, source, r);
                to.rect = InBuffer(d, destination, r);
                result = copyOne();
            }
        } else {
            const RECT r = hints > 0 ? Clamp(HintBound(record), d) : RECT{0, 0, d->bufferWidth, d->bufferHeight};
            from.rect = InBuffer(d, source, r);
            to.rect = OnMonitor(record, passes[n], InBuffer(d, destination, r));
            result = copyOne();
        }
        // The CPU form takes the driver lock again while it is held here. It also sets the stamp
        // to 0, as its pixels did not go through the GPU.
        if (!result) result = record->swapCopyProc(record, stampSlot);
    }
    return result;
}

// Expects the monitor split to be known already, which icdSwapBlit sees to before calling. There
// is no CPU fallback here: a failed strip copy goes back to the caller.
bool icdSwapBlitWide(DrawableRecord* record, uint64_t* stampSlot) {
    IcdDriverLock lock;
    if (WindowResized(record)) return false;
    RestoreIfLost(&record->priv);
    return CopyStrips(record, record->priv.back, stampSlot);
}

bool icdSwapCopy(DrawableRecord* record, uint64_t* stampSlot) {
    DrawablePrivate* d = &record->priv;
    {
        IcdDriverLock lock;
        const bool offscreenWindow = d->offscreenFront && record->dcKind == kDcWindow;
        DrawableBuffer* destination = offscreenWindow ? d->frontPrimary : d->color;
        if (offscreenWindow && d->offscreenColorAllocated) CopyBackIntoColor(d);
        icdCopyBufferToBuffer(record, d->back, destination);
    }
    // Nothing went to the GPU, so the throttle has nothing to wait for.
    if (stampSlot) *stampSlot = 0;
    return true;
}

void icdCopyBufferToBuffer(DrawableRecord* record, DrawableBuffer* from, DrawableBuffer* to) {
    DrawablePrivate* d = &record->priv;
    IcdDriverLock lock;
    if (from->width == 0 || from->height == 0) return;
    // Rows are moved as plain bytes with no conversion, so unequal pixel sizes cannot be copied.
    // The static flag limits the message to once per process, not once per drawable.
    if (from->bytesPerPixel != to->bytesPerPixel) {
        static bool logged = false;
        if (!logged) icdLogError("Present: buffers of different pixel sizes are not copied");
        logged = true;
        return;
    }
    // Access is opened on both buffers before their addresses are tested and used, and closed only
    // after the last row.
    if (to->beginAccess) to->beginAccess(to, d);
    if (from->beginAccess) from->beginAccess(from, d);
    // The flag records that access was really begun, so the end call below is made only for a
    // block whose begin succeeded.
    const bool destinationBlock = to != d->front && to->tiling && to->memoryHandle && BeginBlockAccess(d, to);
    const bool sourceBlock = from->videoBacked && from->tiling && from->memoryHandle && BeginBlockAccess(d, from);
    if (from->address && to->address) CopyThroughClipList(d, from, to);
    if (destinationBlock) EndBlockAccess(d, to);
    if (sourceBlock) EndBlockAccess(d, from);
    if (from->endAccess) from->endAccess(from, d);
    if (to->endAccess) to->endAccess(to, d);
}

bool icdPresentFrontBlit(DrawableRecord* record) {
    EnsureMonitorSplit(record);
    if (record->width > static_cast<uint32_t>(kSplitWidth)) return icdPresentFrontBlitWide(record);
    DrawablePrivate* d = &record->priv;
    IcdDriverLock lock;
    // The same area is needed in two coordinate systems: the colour buffer's own for reading, and
    // the window's place on the screen for writing.
    const RECT own{0, 0, d->color->width, d->color->height};
    const RECT source = InBuffer(d, d->color, own);
    const RECT atWindow = Offset(own, d->bufferX, d->bufferY);
    Pass passes[2];
    const int count = PassesOf(record, passes);
    bool result = false;
    for (int n = 0; n < count; ++n) {
        PassDC dc(d, passes[n]);
        result = CopyBuffers(d->copyRect, d, d->color, source, FrontOf(d, passes[n]),
                             OnMonitor(record, passes[n], atWindow), 0, nullptr);
        if (!result) {
            icdCopyBufferToBuffer(record, d->color, d->frontPrimary);
            // The CPU copy returns no status, so a pass that fell back to it counts as presented.
            result = true;
        }
    }
    return result;
}

// Relies on icdPresentFrontBlit having worked out the monitor split. It passes no stamp slot.
bool icdPresentFrontBlitWide(DrawableRecord* record) {
    IcdDriverLock lock;
    return CopyStrips(record, record->priv.color, nullptr);
}

bool icdPresentFrontCopy(DrawableRecord* record) {
    IcdDriverLock lock;
    icdCopyBufferToBuffer(record, record->priv.color, record->priv.frontPrimary);
    return true;
}

// Works in the opposite direction to presenting: the window's pixels are read from the screen into
// the offscreen colour buffer.
void icdRepaintFrontBlit(DrawableRecord* record) {
    DrawablePrivate* d = &record->priv;
    IcdDriverLock lock;
    EnsureMonitorSplit(record);
    if (!d->color->address) return;  // no storage to refresh
    if (record->monitorMask == 3) {
        icdRepaintFrontBothMonitors(record);
        return;
    }
    DrawableBuffer* front = record->monitorMask == 2 ? d->frontSecondary : d->frontPrimary;
    const RECT own{0, 0, d->color->width, d->color->height};
    const RECT atWindow = Offset(own, d->bufferX, d->bufferY);
    if (!CopyBuffers(d->copyRect, d, front, atWindow, d->color, InBuffer(d, d->color, own), 0, nullptr))
        icdRepaintFrontCopy(record);
}

bool icdRepaintFrontBothMonitors(DrawableRecord* record) {
    DrawablePrivate* d = &record->priv;
    // The window in screen coordinates. With monitors at 0 to 1920 and 1920 to 3840 and a window
    // 400 wide at x 1800, the primary supplies 1800 to 1920 for colour columns 0 to 120, and the
    // secondary supplies its own 0 to 280 for columns 120 to 400.
    const RECT r{d->bufferX, d->bufferY, d->bufferX + d->color->width, d->bufferY + d->color->height};
    struct Part {
        const RECT& rect;
        DrawableBuffer* front;
    };
    const Part parts[2] = {{record->primaryPart, d->frontPrimary}, {record->secondaryPart, d->frontSecondary}};
    bool result = false;
    for (const Part& p : parts) {
        const RECT hit = Intersect(r, p.rect);
        if (Empty(hit)) continue;
        result = CopyBuffers(d->copyRect, d, p.front, Offset(hit, -p.rect.left, -p.rect.top), d->color,
                             Offset(hit, -d->bufferX, -d->bufferY), 0, nullptr);
    }
    return result;
}

void icdRepaintFrontCopy(DrawableRecord* record) {
    DrawablePrivate* d = &record->priv;
    IcdDriverLock lock;
    if (!d->color->address || !d->frontPrimary->address) return;
    POINT origin{};
    uint32_t width = 0, height = 0;
    d->queryGeometry(d, &origin, &width, &height);
    icdRefreshClipList(d);
    // The clip list serves here only to tell whether the window shows anything, judged by its
    // first rectangle. The copy below is bounded by the buffers, not by the list.
    if (d->clipCount < 1 || !d->clipRects) return;
    const RECT& first = d->clipRects[0];
    if (Empty(first)) return;
    // The front's address is the window's place on the screen already.
    const RECT own = Intersect(RECT{0, 0, d->color->width, d->color->height}, WindowExtent(d, d->frontPrimary));
    if (Empty(own)) return;
    icdCopyTiledRect(d, d->frontPrimary, POINT{own.left, own.top}, d->color, own);
}

bool icdPresentOffscreenFront(DrawablePrivate* d) {
    if (!d || !d->color || !d->color->ownStorage) return true;
    DrawableRecord* record = d->owner;
    // False means that an own-storage front could not be presented: the drawable is not a window,
    // is already destroyed, or has no procedure installed.
    if (record->dcKind != kDcWindow || record->destroyed || !record->presentFrontProc) return false;
    if (!d->offscreenColorAllocated) return true;
    return record->presentFrontProc(record);
}
