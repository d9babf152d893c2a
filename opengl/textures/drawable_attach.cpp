#include "opengl/textures/drawable_attach.h"

#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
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

}  // namespace

// The buffers bound now may not be the ones whose accesses began: the next
// brackets run their begins again.
void swAttachDrawable(GLContext* context) {
    int32_t width = 0, height = 0;
    gcDrawableSize(context, &width, &height);
    FollowDrawableSize(context, width, height);
    swAttachRasterBuffers(context);
    // The accumulation record is its owner's: it binds through its own attach.
    SwBuffer& accum = context->swr.accum.head;
    if (context->formatRecord.haveAccum && accum.attach)
        accum.attach(&accum, context->drawable ? context->drawable->accum : nullptr, context);
    icdClearAccessMasks(context);
}

void swDetachDrawable(GLContext* context) {
    SwRasterState& r = context->swr;
    // The drawable may go away while the context is not current.
    for (SwBuffer* b : {&r.front.head, &r.back.head, &r.extra.head, &r.depth.head, &r.stencil.head})
        b->surface = nullptr;
    if (r.accum.head.detach) r.accum.head.detach(&r.accum.head);
    r.accum.head.surface = nullptr;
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
    // Inside glBegin/glEnd the primitive finishes with the state it began with.
    if (context->beginState != kBeginInside)
        for (uint32_t group : kDrawableGroups) gcMarkGroup(context, group);
    if (d->unlock) d->unlock(context);
    return resized;
}
