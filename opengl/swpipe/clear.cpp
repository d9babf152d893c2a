// glClear of the generic table: the checks every GL entry makes, then each
// requested buffer through the back end's clear or the clear proc of its
// software record.
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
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
    const bool hasBack = c->formatRecord.doubleBuffer && c->drawable && c->drawable->back;
    switch (c->drawBuffer) {
    case GL_FRONT: ClearColor(&r.front); break;
    case GL_BACK:
        if (hasBack) ClearColor(&r.back);
        break;
    case GL_FRONT_AND_BACK:
        if (hasBack) ClearBothBuffers(c);
        else ClearColor(&r.front);
        break;
    default: break;
    }
}

}  // namespace

void swClear(GLbitfield mask) {
    GLContext* c = gcCurrentContext();
    if (!c) return;
    if (c->beginState == kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
        c->beginState = kBeginOutsideValid;
        const auto again = reinterpret_cast<Gl11Proc_Clear>(c->immediateTable.cells[kSlot_Clear]);
        if (again) again(mask);
        return;
    }
    if (mask & ~kClearBits) return gcSetError(GL_INVALID_VALUE);
    if (c->gl.renderMode != GL_RENDER) return;
    if (c->options.clearOption) return;
    SwRasterState& r = c->swr;
    if (!r.ready) swAttachRasterBuffers(c);
    if (mask & GL_COLOR_BUFFER_BIT) ClearColorBuffers(c);
    // Accumulation clears nothing until the accumulation buffer exists.
    if (mask & GL_ACCUM_BUFFER_BIT) Flush(c);
    const bool stencil = (mask & GL_STENCIL_BUFFER_BIT) && swHasStencilBuffer(c) && c->gl.stencil[0].writeMask != 0;
    const bool depth = (mask & GL_DEPTH_BUFFER_BIT) && swHasDepthBuffer(c) && c->gl.depthMask;
    if (!c->options.fastPathsOff && c->backend.clear && (stencil || depth)) {
        c->backend.clear(c, mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT));
        return;
    }
    if (stencil && r.stencil.clear && HasStorage(r.stencil.head)) r.stencil.clear(&r.stencil);
    if (depth && r.depth.clear && HasStorage(r.depth.head)) r.depth.clear(&r.depth);
}
