// glClear of the generic table: the checks every GL entry makes, then each
// requested buffer through the back end's clear or the clear proc of its
// software record.
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/display_lists.h"
#include "opengl/shell/capture.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/swpipe.h"

namespace {

// The mask bits glClear accepts: depth, accumulation, stencil and colour.
constexpr GLbitfield kClearBits =
    GL_DEPTH_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_COLOR_BUFFER_BIT;

bool HasStorage(const SwBuffer& b) { return b.surface && b.surface->address; }

// A record the validation pass never picked (a context the chip draws for)
// has no store to clear with; the chip's own clear is not built yet.
void ClearColor(SwColorBuffer* r) {
    if (r->clear && r->storePixel && HasStorage(r->head)) r->clear(r);
}

void Flush(GLContext* c) {
    if (c->backend.flushToFront) c->backend.flushToFront(c);
}

// GL_FRONT_AND_BACK on a double-buffered drawable: the front, then the
// back, each as the only draw buffer, the back without the visible-rectangle
// test when no other window overlaps it.
void ClearBothBuffers(GLContext* c) {
    SwRasterState& r = c->swr;
    const uint32_t saved = r.rasterFlags[0];
    Flush(c);
    r.bothBuffers = 0;
    c->drawBuffer = GL_FRONT;
    r.draw = &r.front;
    ClearColor(&r.front);
    Flush(c);
    r.draw = &r.back;
    c->drawBuffer = GL_BACK;
    if (r.back.head.surface && r.back.head.surface->unclipped) r.rasterFlags[0] &= ~kSwRfClipRects;
    ClearColor(&r.back);
    r.rasterFlags[0] = saved;
    Flush(c);
    c->drawBuffer = GL_FRONT_AND_BACK;
    r.bothBuffers = 1;
    Flush(c);
}

void ClearColorBuffers(GLContext* c) {
    SwRasterState& r = c->swr;
    const DrawablePrivate* d = c->drawable;
    const bool hasBack = c->formatRecord.doubleBuffer && d && d->back;
    const bool backIsFront = d && d->backIsFront;
    switch (c->drawBuffer) {
    case GL_FRONT: ClearColor(&r.front); break;
    case GL_BACK:
        if (hasBack) ClearColor(backIsFront ? &r.front : &r.back);
        break;
    case GL_FRONT_AND_BACK:
        if (hasBack && !backIsFront) ClearBothBuffers(c);
        else ClearColor(&r.front);
        break;
    default: break;
    }
}

// Right after a state change, a drawable whose swap mode takes over the
// colour clear (3 or 4, with its companion byte) leaves it to the back
// end's swap hook, when the draw-buffer state changed and the chip's paths
// are on.
bool SwapTakesColourClear(const GLContext* c) {
    const DrawablePrivate* d = c->drawable;
    return d && (d->swapMode == 3 || d->swapMode == 4) && d->swapModeCompanion &&
           (c->validation.dirtyGroups2 & 0x800) && c->backend.swapHook && !c->options.fastPathsOff;
}

// The back end's clear of colour with depth or stencil in one operation.
// It ignores the write masks, so it runs only when every buffer it would
// clear is written in full; the masked cases go buffer by buffer. Answers
// the mask that is left.
GLbitfield CombinedClear(GLContext* c, GLbitfield mask) {
    constexpr GLbitfield kTaken = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    const DrawablePrivate* d = c->drawable;
    if (!(mask & GL_COLOR_BUFFER_BIT) || !(mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))) return mask;
    if (!d || (d->depth && d->depth->unclipped) || d->clearMarkA != 0 || d->clearMarkB == 0) return mask;
    if (!c->backend.combinedClear) return mask;
    if (c->drawBuffer != GL_FRONT && !(c->drawBuffer == GL_BACK && !c->options.fastPathsOff)) return mask;
    const PixelFormatRecord& f = c->formatRecord;
    const uint32_t components[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    for (int k = 0; k < 4; ++k)
        if (components[k] && !c->gl.colorMask[k]) return mask;
    if ((mask & GL_DEPTH_BUFFER_BIT) && swHasDepthBuffer(c) && !c->gl.depthMask) return mask;
    if ((mask & GL_STENCIL_BUFFER_BIT) && swHasStencilBuffer(c)) {
        const uint32_t all = f.stencilBits >= 32 ? ~0u : (1u << f.stencilBits) - 1;
        if ((c->gl.stencil[0].writeMask & all) != all) return mask;
    }
    c->backend.combinedClear(c, mask);
    return mask & ~kTaken;
}

}  // namespace

void swClear(GLbitfield mask) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    if (c->beginState == kBeginNeedsValidation) {
        if (SwapTakesColourClear(c)) mask &= ~GL_COLOR_BUFFER_BIT;
        if (c->backend.validateState) c->backend.validateState(c);
        c->beginState = kBeginOutsideValid;
        const auto again = reinterpret_cast<Gl11Proc_Clear>(c->immediateTable.cells[kSlot_Clear]);
        if (again) again(mask);
        return;
    }
    if (mask & ~kClearBits) return gcSetError(GL_INVALID_VALUE);
    if (c->gl.renderMode != GL_RENDER) return;
    icdQuillUpdateAtClear(c);
    dlAdvanceCallCacheAtClear(c);
    if (c->options.clearOption) return;
    SwRasterState& r = c->swr;
    if (!r.ready) swAttachRasterBuffers(c);
    mask = CombinedClear(c, mask);
    if (mask & GL_COLOR_BUFFER_BIT) ClearColorBuffers(c);
    if ((mask & GL_ACCUM_BUFFER_BIT) && c->formatRecord.haveAccum) {
        Flush(c);
        if (r.accum.clearOp) r.accum.clearOp(&r.accum);
    }
    const bool stencil = (mask & GL_STENCIL_BUFFER_BIT) && swHasStencilBuffer(c) && c->gl.stencil[0].writeMask != 0;
    const bool depth = (mask & GL_DEPTH_BUFFER_BIT) && swHasDepthBuffer(c) && c->gl.depthMask;
    const uint32_t byBackend = c->drawable ? c->drawable->clearFlags : 0;
    if (!c->options.fastPathsOff && c->backend.clear &&
        ((stencil && (byBackend & kDrawableBackendClearsStencil)) || (depth && (byBackend & kDrawableBackendClearsDepth)))) {
        c->backend.clear(c, mask);  // everything still to clear, colour included
        return;
    }
    if (stencil && r.stencil.clear && HasStorage(r.stencil.head)) r.stencil.clear(&r.stencil);
    if (depth && r.depth.clear && HasStorage(r.depth.head)) r.depth.clear(&r.depth);
}
