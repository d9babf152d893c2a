/*
 * Gives a context's drawable back and depth storage in host memory and puts the software clear,
 * transform and array-draw procedures into that context's own tables. The tiled variant runs the
 * plain set-up first, then marks surfaces, then sets GL state through the current context.
 */
#include "opengl/tests/host_buffers.h"

#include <GL/gl.h>

#include "opengl/core/errors.h"
#include "opengl/core/viewport.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/array_draw.h"
#include "opengl/swpipe/swpipe.h"
#include "platform/opengl32/gl_exports.h"

namespace hlxtest {

bool UseHostBuffers(GLContext* c, int bits, int width, int height) {
    DrawablePrivate* d = c->drawable;
    icdInitHostBuffer(d->back, bits);
    icdInitHostBuffer(d->depth, 32);
    d->depth->depthBits = c->formatRecord.depthBits;
    // A failed allocation returns here, before any table entry is replaced, though both buffers
    // have already been initialised again.
    if (!icdAllocHostBuffer(d->back, width, height, d) || !icdAllocHostBuffer(d->depth, width, height, d))
        return false;
    c->immediateTable.cells[kSlot_Clear] = dispCell(&swClear);
    for (uint32_t i = 0; i < 5; ++i) c->sw.transformProcs[i] = &swClipTransformRange;
    for (uint32_t m = 0; m < kSwModeCount; ++m) {
        // Both columns of a mode get the same procedure, so the second index makes no difference
        // to a draw.
        c->sw.renderArrayProcs[m][0] = c->sw.renderArrayProcs[m][1] = swRenderArrayProcs[m];
        c->sw.renderIndexedProcs[m][0] = c->sw.renderIndexedProcs[m][1] = swRenderIndexedProcs[m];
    }
    // As the drawable's owner marks a context whose buffers changed: the
    // back end picks the colour records' stores again for the new storage.
    gcMarkGroup(c, VALIDATE_DRAW_SURFACE);
    gcMarkGroup(c, VALIDATE_BUFFERS);
    return true;
}

bool UseTiledHostBuffers(GLContext* c, std::initializer_list<DrawableBuffer*> tiled, int32_t* width, int32_t* height) {
    gcDrawableSize(c, width, height);
    if (!UseHostBuffers(c, 32, *width, *height)) return false;
    for (DrawableBuffer* s : tiled) {
        s->tiling = 1;
        s->directAccess = 0;
    }
    // These calls act on the thread's current context, so c must be it. A vertex at (10, 20) then
    // lands at window position (10, 20).
    glViewport(0, 0, *width, *height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, *width, 0, *height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DITHER);
    return true;
}

}  // namespace hlxtest
