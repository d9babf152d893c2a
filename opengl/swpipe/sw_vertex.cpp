#include "opengl/swpipe/sw_vertex.h"

#include <algorithm>

#include "opengl/core/selection.h"
#include "opengl/shell/glcontext.h"

namespace {

SwRenderLog g_renderLog;

// The frustum codes of the stand-in transform: the batch is taken as inside.
void TransformStandIn(GLContext*, SwVertexBatch* batch) {
    ++g_renderLog.transforms;
    batch->clipOr = batch->clipAnd = 0;
}

void UserClipStandIn(GLContext*, SwVertexBatch* batch) { batch->userClipOr = batch->userClipAnd = 0; }

template <GLenum Mode, bool Clipped>
void RenderArrays(GLContext*, SwVertexBatch* batch) {
    SwRenderCall& c = g_renderLog.last;
    c = SwRenderCall{Mode, Clipped, batch->firstVertex, batch->drawCount, 0, {}};
    ++g_renderLog.calls;
}

template <GLenum Mode, bool Clipped>
void RenderIndexed(GLContext*, SwVertexBatch* batch, uint32_t count, const uint32_t* indices) {
    SwRenderCall& c = g_renderLog.last;
    c = SwRenderCall{Mode, Clipped, batch->firstVertex, batch->drawCount, count, {}};
    std::copy_n(indices, std::min<uint32_t>(count, 16), c.indices);
    ++g_renderLog.calls;
}

template <GLenum... Modes>
struct RenderTables {
    static constexpr SwBatchProc kArrays[kSwModeCount][2] = {{&RenderArrays<Modes, false>, &RenderArrays<Modes, true>}...};
    static constexpr SwIndexedProc kIndexed[kSwModeCount][2] = {
        {&RenderIndexed<Modes, false>, &RenderIndexed<Modes, true>}...};
};
using Renderers = RenderTables<0, 1, 2, 3, 4, 5, 6, 7, 8, 9>;

bool Selecting(const GLContext* context) { return context->gl.renderMode == GL_SELECT; }

}  // namespace

SwRenderLog& swRenderLog() { return g_renderLog; }

void swInitVertexBatch(GLContext* context) {
    SwPipeState& s = context->sw;
    s.batch = SwVertexBatch{};
    s.batch.transformIndex = 4;
    for (uint32_t i : {1u, 2u, 4u}) {
        s.transformProcs[i] = &TransformStandIn;
        s.userClipProcs[i] = &UserClipStandIn;
    }
    for (uint32_t m = 0; m < kSwModeCount; ++m) {
        for (int clip = 0; clip < 2; ++clip) {
            s.renderArrayProcs[m][clip] = Renderers::kArrays[m][clip];
            s.renderIndexedProcs[m][clip] = Renderers::kIndexed[m][clip];
        }
    }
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

void swPickTriangleProcs(GLContext* context) {
    if (Selecting(context)) context->sw.triangleProc = &gcSelectTriangle;
}
