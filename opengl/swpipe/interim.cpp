// The software pipeline until its stages exist: nothing to pick, no
// coverage computed, no buffer to clear into. Draws run through the batch
// as they will and draw nothing; glClear and glFlush keep the rules every
// GL entry keeps and then have nothing to do.
#include "opengl/swpipe/swpipe.h"

#include <algorithm>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/sw_vertex.h"

namespace {

// The mask bits glClear accepts: depth, accumulation, stencil and colour.
constexpr GLbitfield kClearBits =
    GL_DEPTH_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_COLOR_BUFFER_BIT;

// Without transform stages every vertex counts as inside the view volume,
// so a draw reaches its render procedure.
void TransformInside(GLContext*, SwVertexBatch* batch) { batch->clipOr = batch->clipAnd = 0; }
void NoUserClip(GLContext*, SwVertexBatch* batch) { batch->userClipOr = batch->userClipAnd = 0; }
void DrawNothing(GLContext*, SwVertexBatch*) {}
void DrawNothingIndexed(GLContext*, SwVertexBatch*, uint32_t, const uint32_t*) {}

void Clear(GLbitfield mask) {
    GLContext* c = gcStateContext();
    if (c && (mask & ~kClearBits)) gcSetError(GL_INVALID_VALUE);
}

// The context's flush procedure, which would send what is queued, is not
// built yet.
void Flush() { gcStateContext(); }

}  // namespace

// No evaluator exists yet: there are no maps to fill or free.
void swInitEvalMaps(GLContext*) {}
void swFreeEvalMaps(GLContext*) {}
void swPickTransformProcs(GLContext*) {}

void swPickBatchProcs(GLContext* context) {
    SwPipeState& s = context->sw;
    for (uint32_t i : {1u, 2u, 4u}) {
        s.transformProcs[i] = &TransformInside;
        s.userClipProcs[i] = &NoUserClip;
    }
    std::fill_n(&s.renderArrayProcs[0][0], kSwModeCount * 2, &DrawNothing);
    std::fill_n(&s.renderIndexedProcs[0][0], kSwModeCount * 2, &DrawNothingIndexed);
}

void swFillPipelineDispatch(DispatchTable& table) {
    table.cells[kSlot_Clear] = dispCell(&Clear);
    table.cells[kSlot_Flush] = dispCell(&Flush);
}
