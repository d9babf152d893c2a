#include "opengl/textures/drawable_attach.h"

#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/hw/validate.h"
#include "opengl/shell/buffer_access.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"
#include "opengl/textures/textures.h"

namespace {

// The state that depends on the drawable's rectangle: the viewport and
// culling words, the scissor box, the masks, the read and draw buffers and
// the sample pattern.
constexpr uint32_t kDrawableGroups[] = {VALIDATE_SCISSOR, VALIDATE_MASKS,    VALIDATE_BUFFERS, VALIDATE_DRAW_SURFACE,
                                        VALIDATE_MULTISAMPLE, VALIDATE_VIEWPORT, VALIDATE_CULL};

// A flipped drawable counts rows from its top: the raster position keeps
// its place in GL's coordinates only by moving with the height.
void FollowDrawableSize(GLContext* c, int32_t width, int32_t height) {
    if (width == c->drawableWidth && height == c->drawableHeight) return;
    if (gcDrawableFlipped(c) && height != c->drawableHeight) {
        const float dy = static_cast<float>(height - c->drawableHeight);
        c->gl.raster.window[1] += dy;
        c->rasterState.vertex.window[1] += dy;
    }
    c->drawableWidth = width;
    c->drawableHeight = height;
}

// The records the context's format has, in the order they are bound and let
// go; `surface` is the drawable buffer each binds to.
struct BoundRecord {
    SwBuffer* record;
    DrawableBuffer* surface;
};

int BoundRecords(GLContext* c, BoundRecord (&out)[5]) {
    SwRasterState& r = c->swr;
    const PixelFormatRecord& f = c->formatRecord;
    const DrawablePrivate* d = c->drawable;
    // The colour, depth and stencil layouts were worked out with the
    // surfaces (an offscreen front, a stencil that shares the depth words):
    // those records bind to what their layout chose.
    const BoundRecord all[] = {
        {&r.front.head, r.front.head.surface},
        {f.doubleBuffer ? &r.back.head : nullptr, r.back.head.surface},
        {f.haveAccum ? &r.accum.head : nullptr, d ? d->accum : nullptr},
        {f.haveDepth ? &r.depth.head : nullptr, r.depth.head.surface},
        {f.haveStencil ? &r.stencil.head : nullptr, r.stencil.head.surface},
    };
    int n = 0;
    for (const BoundRecord& e : all)
        if (e.record) out[n++] = e;
    return n;
}

void LockDrawable(GLContext* c) {
    if (c->drawable && c->drawable->lock) c->drawable->lock(c);
}
void UnlockDrawable(GLContext* c) {
    if (c->drawable && c->drawable->unlock) c->drawable->unlock(c);
}

}  // namespace

// The buffers bound now may not be the ones whose accesses began: the next
// brackets run their begins again.
void swAttachDrawable(GLContext* context) {
    LockDrawable(context);
    int32_t width = 0, height = 0;
    gcDrawableSize(context, &width, &height);
    FollowDrawableSize(context, width, height);
    swAttachRasterBuffers(context);
    // Each record binds through its own op: a kind may hang storage of its
    // own on the buffer, or keep more than the context and the surface.
    BoundRecord records[5];
    const int n = BoundRecords(context, records);
    for (int i = 0; i < n; ++i)
        if (records[i].record->attach) records[i].record->attach(records[i].record, records[i].surface, context);
    // Another drawable may be upright where the last was flipped, or have
    // another size: what was derived from the last one is worked out again
    // before anything is drawn.
    if (context->beginState != kBeginInside)
        for (uint32_t group : kDrawableGroups) gcMarkGroup(context, group);
    hwDescribeDrawableSurfaces(context);
    icdClearAccessMasks(context);
    UnlockDrawable(context);
}

void swDetachDrawable(GLContext* context) {
    LockDrawable(context);
    BoundRecord records[5];
    const int n = BoundRecords(context, records);
    for (int i = 0; i < n; ++i)
        if (records[i].record->detach) records[i].record->detach(records[i].record);
    // The drawable may go away while the context is not current: no record,
    // in the format or not, keeps pointing into it.
    SwRasterState& r = context->swr;
    for (SwBuffer* b : {&r.front.head, &r.back.head, &r.extra.head, &r.depth.head, &r.stencil.head, &r.accum.head})
        b->surface = nullptr;
    UnlockDrawable(context);
}

bool pixValidateDrawableBuffers(GLContext* context) {
    DrawablePrivate* d = context->drawable;
    if (!d) return true;
    if (d->lock) d->lock(context);
    int32_t width = 0, height = 0;
    gcDrawableSize(context, &width, &height);
    const int32_t x = d->bufferX, y = d->bufferY;
    SwRasterState& r = context->swr;
    const PixelFormatRecord& f = context->formatRecord;
    const struct {
        uint32_t bit;
        SwBuffer* record;
        bool present;
    } records[] = {
        {kSwBufferFront, &r.front.head, true},
        {kSwBufferBack, &r.back.head, f.doubleBuffer != 0},
        {kSwBufferAccum, &r.accum.head, f.haveAccum != 0},
        {kSwBufferDepth, &r.depth.head, f.haveDepth != 0},
        {kSwBufferStencil, &r.stencil.head, f.haveStencil != 0},
    };
    // One record that cannot follow does not keep the others from it.
    bool resized = true;
    for (const auto& e : records)
        if (e.present && e.record->resize && !e.record->resize(e.record, x, y, width, height, e.bit)) resized = false;
    FollowDrawableSize(context, width, height);
    // The float copies of the window bias follow the integer words, which a
    // generation may have raised since the copies were made; then whoever
    // keeps state of its own by the drawable's size hears it.
    context->windowBiasXf = static_cast<float>(context->limits.windowBiasX);
    context->windowBiasYf = static_cast<float>(context->limits.windowBiasY);
    if (context->drawableSizeProc) context->drawableSizeProc(context, width, height);
    // Inside glBegin/glEnd the primitive finishes with the state it began with.
    if (context->beginState != kBeginInside)
        for (uint32_t group : kDrawableGroups) gcMarkGroup(context, group);
    if (d->unlock) d->unlock(context);
    return resized;
}
