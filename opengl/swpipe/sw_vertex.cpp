#include "opengl/swpipe/sw_vertex.h"

#include "opengl/core/enables.h"
#include "opengl/core/no_op.h"
#include "opengl/core/primitive_state.h"
#include "opengl/core/selection.h"
#include "opengl/programs/vertex_executor.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/batch.h"
#include "opengl/swpipe/clip.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/feedback.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/line_clip.h"
#include "opengl/swpipe/point.h"
#include "opengl/swpipe/polygon_mode.h"
#include "opengl/swpipe/prim_procs.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/transform.h"

namespace {

void FreeSideStorage(GLContext* context, SwVertex* vertices, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (vertices[i].sideStorage) context->ws.free(vertices[i].sideStorage);
        vertices[i].sideStorage = nullptr;
    }
}

}  // namespace

bool swInitVertexBatch(GLContext* context) {
    SwPipeState& s = context->sw;
    s.batch = SwVertexBatch{};
    SwVertexBatch& b = s.batch;
    b.growthStep = kSwBatchStep;
    b.alignment = kSwBatchAlignment;
    b.transformIndex = 4;
    b.clipAnd = b.userClipAnd = ~0u;
    b.carryOverTable = swCarryOverTable;
    b.copier = swAttributeCopier(4);
    swPickPrimitiveTables(context);
    s.completionProcs[0] = &swCompleteNothing;
    s.completionProcs[1] = &swCompleteVertex2;
    s.completionProcs[2] = &swCompleteVertex3;
    s.completionProcs[3] = &swCompleteVertex4;
    // Every software primitive picker asks for window coordinates; until
    // derived-state validation computes the words, that is all they hold
    // (lighting starts off, so no vertex needs a lit colour).
    s.vertexNeeds = kSwValidWindow;
    s.lightingFaces = 0;
    s.clippedTriangleProc = &swClipTriangle;
    s.clippedLineProc = &swLineClipSmooth;
    s.clipInterpPolygon = s.clipInterpLine = swClipInterp(1);
    s.programPrepare = &swPrepareProgramVertices;
    s.programCapture = &progSwLoadVertexInputs;
    swPickBatchProcs(context);
    return swGrowVertexBuffer(context, &b, kSwBatchInitial);
}

void swFreeVertexBatch(GLContext* context) {
    SwVertexBatch& b = context->sw.batch;
    if (b.rawBlock) {
        FreeSideStorage(context, b.vertices, b.capacity);
        context->ws.free(b.rawBlock);
    }
    for (void*& block : b.auxBlocks) {
        if (block) context->ws.free(block);
        block = nullptr;
    }
    b.vertices = nullptr;
    b.rawBlock = nullptr;
    b.capacity = b.vertexCount = b.firstUnprocessed = b.unprocessedCount = b.firstVertex = b.drawCount = 0;
    b.finishedIndex = 0;
}

// The new block is had before the old one goes, so a failed growth leaves
// the batch (and the vertex entries' 72 slots) as it was.
bool swGrowVertexBuffer(GLContext* context, SwVertexBatch* batch, uint32_t n) {
    if (n <= batch->capacity) return true;
    if (!context->ws.alloc) return false;
    const uint32_t step = batch->growthStep ? batch->growthStep : kSwBatchStep;
    const uint32_t alignment = batch->alignment ? batch->alignment : kSwBatchAlignment;
    if (n > (0xFFFFFFFFu - step) / sizeof(SwVertex)) return false;
    const uint32_t capacity = (n + step - 1) / step * step;
    void* raw = context->ws.alloc(1, size_t{capacity} * sizeof(SwVertex) + alignment);
    if (!raw) return false;
    if (batch->rawBlock) {
        FreeSideStorage(context, batch->vertices, batch->capacity);
        context->ws.free(batch->rawBlock);
    }
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~uintptr_t{alignment - 1};
    batch->rawBlock = raw;
    batch->vertices = reinterpret_cast<SwVertex*>(at);
    batch->capacity = capacity;
    return true;
}

// Points draw in GL_RENDER through the point rasteriser the state picks;
// selection and feedback take every primitive. The entries start at the
// first-primitive wrappers.
void swPickPointProcs(GLContext* context) {
    swNeedWindowCoordinates(context);
    swPickPolygonModeProcs(context);
    SwPointProc p = &gcNoOp2;
    if (context->gl.renderMode == GL_SELECT) p = &gcSelectPoint;
    else if (context->gl.renderMode == GL_FEEDBACK) p = &swFeedbackPoint;
    else if (context->gl.renderMode == GL_RENDER) p = swPickRenderPointProc(context);
    swSetPickedPointProc(context, p);
    // Points drawn as quads are rasterised as smooth discs only when
    // rendering: feedback and selection see the quads.
    const bool quads = (context->gl.point.flags & kPointFlagPrivateMode) && (context->gl.enables & kEnablePointSmooth);
    context->sw.pointQuadProc = quads && context->gl.renderMode == GL_RENDER ? &swPointQuadSmooth : nullptr;
}
