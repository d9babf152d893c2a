#include "opengl/textures/drawable_attach.h"

#include "opengl/shell/buffer_access.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"

// The buffers bound now may not be the ones whose accesses began: the next
// brackets run their begins again.
void swAttachDrawable(GLContext* context) {
    swAttachRasterBuffers(context);
    icdClearAccessMasks(context);
}

void swDetachDrawable(GLContext* context) {
    SwRasterState& r = context->swr;
    // The drawable may go away while the context is not current.
    for (SwBuffer* b : {&r.front.head, &r.back.head, &r.extra.head, &r.depth.head, &r.stencil.head, &r.accum})
        b->surface = nullptr;
}
