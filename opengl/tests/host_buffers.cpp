#include "opengl/tests/host_buffers.h"

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/array_draw.h"
#include "opengl/swpipe/swpipe.h"

namespace hlxtest {

bool UseHostBuffers(GLContext* c, int bits, int width, int height) {
    DrawablePrivate* d = c->drawable;
    icdInitHostBuffer(d->back, bits);
    icdInitHostBuffer(d->depth, 32);
    d->depth->depthBits = c->formatRecord.depthBits;
    if (!icdAllocHostBuffer(d->back, width, height, d) || !icdAllocHostBuffer(d->depth, width, height, d))
        return false;
    c->immediateTable.cells[kSlot_Clear] = dispCell(&swClear);
    for (uint32_t i = 0; i < 5; ++i) c->sw.transformProcs[i] = &swClipTransformRange;
    for (uint32_t m = 0; m < kSwModeCount; ++m) {
        c->sw.renderArrayProcs[m][0] = c->sw.renderArrayProcs[m][1] = swRenderArrayProcs[m];
        c->sw.renderIndexedProcs[m][0] = c->sw.renderIndexedProcs[m][1] = swRenderIndexedProcs[m];
    }
    // As the drawable's owner marks a context whose buffers changed: the
    // back end picks the colour records' stores again for the new storage.
    gcMarkGroup(c, VALIDATE_DRAW_SURFACE);
    gcMarkGroup(c, VALIDATE_BUFFERS);
    return true;
}

}  // namespace hlxtest
