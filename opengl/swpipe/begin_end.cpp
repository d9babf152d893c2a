#include "opengl/swpipe/begin_end.h"

#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/primitive_state.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/programs/vertex_executor.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/batch.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/point_quad.h"

namespace {

constexpr uint32_t kDirtyRaster = 0x1;

bool LineMode(GLenum mode) { return mode == GL_LINES || mode == GL_LINE_LOOP || mode == GL_LINE_STRIP; }
bool PolygonMode(GLenum mode) { return mode >= GL_TRIANGLES && mode <= GL_POLYGON; }

bool SameFaceModes(const GLContext* c) { return c->gl.polygon.frontMode == c->gl.polygon.backMode; }
bool CullOff(const GLContext* c) { return !(c->gl.enables & kEnableCullFace); }
bool Smooth(const GLContext* c) { return c->gl.shadeModel == GL_SMOOTH; }
bool ProgramOn(const GLContext* c) { return (c->gl.en.enableFlags2 & kEnable2VertexProgramAny) != 0; }
bool TwoSidedLighting(const GLContext* c) { return (c->gl.enables & kEnableLighting) && c->gl.lightModelTwoSide; }

bool Gen2MayGoBack(const GLContext* c, GLenum mode) {
    if (mode == GL_POINTS || LineMode(mode)) return true;
    if (!SameFaceModes(c)) return false;
    return c->gl.polygon.frontMode == GL_FILL ||
           (Smooth(c) && CullOff(c) && !ProgramOn(c) && !TwoSidedLighting(c));
}

// A wide or attenuated point stays on the host path, and so does a sprite
// that replaces the coordinates of some unit (the chip cannot generate them).
bool Gen1PointMayGoBack(const GLContext* c) {
    const GcPointState& p = c->gl.point;
    const bool wide = std::lround(p.size) > 1;
    const bool attenuated = (p.flags & kPointFlagAttenuated) != 0;
    const bool sprites = (c->gl.enables & kEnablePointSprite) != 0 && c->textures.coordReplaceMask != 0;
    return !wide && !attenuated && !sprites;
}

bool Gen1MayGoBack(const GLContext* c, GLenum mode) {
    if (LineMode(mode)) return true;
    if (mode == GL_POINTS) return Gen1PointMayGoBack(c);
    return PolygonMode(mode) && SameFaceModes(c) && (c->gl.polygon.frontMode == GL_FILL || (Smooth(c) && CullOff(c)));
}

}  // namespace

bool swPrimitiveMayGoBack(const GLContext* c, GLenum mode) {
    switch (swGeneration(c)) {
    case 1: return Gen1MayGoBack(c, mode);
    case 2: return Gen2MayGoBack(c, mode);
    default: return false;
    }
}

namespace {

// The checks both glBegin forms make before a primitive opens: the switch
// back to the chip's own path, pending validation (which re-enters glBegin
// through the context's own table), and the refusals. True when the
// primitive may open here.
bool BeginMayOpen(GLContext* c, GLenum mode) {
    SwPipeState& s = c->sw;
    if (s.primitiveFallback && c->beginState != kBeginInside && swPrimitiveMayGoBack(c, mode) && !s.beginReentry) {
        s.primitiveFallback = 0;
        c->beginState = kBeginNeedsValidation;
        c->validation.dirtyGroups |= kDirtyRaster;
        c->validation.stateChanged = 1;
    }
    s.beginReentry = 0;
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
        s.beginReentry = 1;
        c->beginState = kBeginOutsideValid;
        reinterpret_cast<Gl11Proc_Begin>(c->immediateTable.cells[kSlot_Begin])(mode);
        return false;
    }
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return false;
    }
    if (mode > GL_POLYGON) {
        gcSetError(GL_INVALID_ENUM);
        return false;
    }
    return true;
}

// The primitive's vertices go into the slots a locked array range was
// fetched and transformed into: the next draw from the locked range must
// fetch it again.
void ClaimLockedSlots(GLContext* c) {
    uint32_t& flags = c->arrays.arrayFlags;
    if (flags & ARRAY_FLAG_LOCKED) flags |= ARRAY_FLAG_LOCK_STALE;
}

// An empty group in `mode`. An array draw leaves its run in the batch; the
// primitive starts empty.
void OpenGroup(SwVertexBatch& b, GLenum mode) {
    b.advance = 1;
    b.clipOr = b.userClipOr = 0;
    b.clipAnd = b.userClipAnd = ~0u;
    b.mode = mode;
    b.vertexCount = 0;
    b.transformIndex = 0;
    b.firstUnprocessed = 0;
    b.firstVertex = 0;
}

void CloseGroup(GLContext* c, SwVertexBatch& b) {
    b.vertexCount = b.finishedIndex = b.firstUnprocessed = b.firstVertex = b.advance = 0;
    b.batchFlags &= ~(kSwBatchFinished | kSwBatchContinuing);
    c->beginState = kBeginOutsideValid;
}

}  // namespace

// In the point state's quad mode a GL_POINTS primitive opens as GL_QUADS
// with the point-quad glVertex entries.
void swBegin(GLenum mode) {
    GLContext* c = gcCurrentContext();
    if (!BeginMayOpen(c, mode)) return;
    c->beginState = kBeginInside;
    ClaimLockedSlots(c);
    SwVertexBatch& b = c->sw.batch;
    OpenGroup(b, mode);
    const uint32_t units = swTextureUnitCount(c);
    for (uint32_t u = 0; u < units; ++u) b.projective[u][0] = b.projective[u][1] = 0;
    swEnterPointQuadMode(c);
}

namespace {

// glEnd on either path: the group still held is drawn by `drawLast`, then
// the primitive closes.
void EndPrimitive(void (*drawLast)(GLContext*, SwVertexBatch*)) {
    GLContext* c = gcCurrentContext();
    if (c->beginState != kBeginInside) return gcSetError(GL_INVALID_OPERATION);
    SwVertexBatch& b = c->sw.batch;
    if (b.vertexCount > 0) {
        b.drawCount = b.vertexCount;
        b.unprocessedCount = b.vertexCount - b.firstUnprocessed;
        drawLast(c, &b);
    }
    CloseGroup(c, b);
}

void RunProgramAndDraw(GLContext* c, SwVertexBatch* b) {
    swRunVertexProgramBatch(c, b);
    swDrawProgramGroup(c, b);
}

}  // namespace

void swEnd() {
    EndPrimitive(&swDrawGroup);
    swLeavePointQuadMode(gcCurrentContext());
}

void swFillBeginEndDispatch(DispatchTable& table) {
    table.cells[kSlot_Begin] = table.cells[kSlot_InternalBegin] = dispCell(&swBegin);
    table.cells[kSlot_End] = dispCell(&swEnd);
}

// The program's outputs go into each slot's side storage, sized before the
// primitive opens. A refused glBegin inside a primitive changes nothing, so
// the open primitive's storage is not sized again under it.
void swBeginProgram(GLenum mode) {
    GLContext* c = gcCurrentContext();
    if (c->beginState != kBeginInside && c->sw.programPrepare) c->sw.programPrepare(c);
    if (!BeginMayOpen(c, mode)) return;
    c->beginState = kBeginInside;
    ClaimLockedSlots(c);
    OpenGroup(c->sw.batch, mode);
}

void swEndProgram() { EndPrimitive(&RunProgramAndDraw); }
