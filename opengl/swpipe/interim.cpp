// The software pipeline's procedures whose stages do not exist yet:
// nothing to pick and no evaluator maps.
#include "opengl/swpipe/swpipe.h"

#include <algorithm>

#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/sw_vertex.h"

namespace {

// Without transform stages every vertex counts as inside the view volume,
// so a draw reaches its render procedure.
void TransformInside(GLContext*, SwVertexBatch* batch) { batch->clipOr = batch->clipAnd = 0; }
void NoUserClip(GLContext*, SwVertexBatch* batch) { batch->userClipOr = batch->userClipAnd = 0; }
void DrawNothing(GLContext*, SwVertexBatch*) {}
void DrawNothingIndexed(GLContext*, SwVertexBatch*, uint32_t, const uint32_t*) {}

}  // namespace

// No evaluator exists yet: there are no maps to fill or free.
void swInitEvalMaps(GLContext*) {}
void swFreeEvalMaps(GLContext*) {}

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
    table.cells[kSlot_Clear] = dispCell(&swClear);
}
