#include "opengl/swpipe/sw_vertex.h"

#include <algorithm>

#include "opengl/core/selection.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/swpipe.h"

namespace {

bool Selecting(const GLContext* context) { return context->gl.renderMode == GL_SELECT; }

}  // namespace

void swInitVertexBatch(GLContext* context) {
    SwPipeState& s = context->sw;
    s.batch = SwVertexBatch{};
    s.batch.transformIndex = 4;
    swPickBatchProcs(context);
}

void swFreeVertexBatch(GLContext* context) {
    SwVertexBatch& b = context->sw.batch;
    if (b.vertices && context->ws.free) context->ws.free(b.vertices);
    b.vertices = nullptr;
    b.capacity = 0;
}

bool swGrowVertexBuffer(GLContext* context, SwVertexBatch* batch, uint32_t n) {
    if (n <= batch->capacity) return true;
    if (batch->growLimit && n > batch->growLimit) return false;
    if (!context->ws.alloc) return false;
    // Round up so a run of slowly growing draws does not reallocate each time.
    const uint32_t capacity = std::max<uint32_t>(n, std::min<uint32_t>(batch->capacity * 2, 0x100000));
    auto* vertices = static_cast<SwVertex*>(context->ws.alloc(capacity, sizeof(SwVertex)));
    if (!vertices) return false;
    if (batch->vertices) context->ws.free(batch->vertices);
    batch->vertices = vertices;
    batch->capacity = capacity;
    return true;
}

void swPickPointProcs(GLContext* context) {
    if (Selecting(context)) context->sw.pointProc = &gcSelectPoint;
}

void swPickLineProcs(GLContext* context) {
    if (Selecting(context)) context->sw.lineProc = &gcSelectLine;
}
