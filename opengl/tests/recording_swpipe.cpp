#include "opengl/tests/recording_swpipe.h"

#include <algorithm>

#include "opengl/core/matrix_stack.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/tests/neighbour_calls.h"

namespace {

TransformPickLog g_pickLog;
SwRenderLog g_renderLog;

void RecordLighting(SwLightingCall call) {
    SwLightingLog& log = swLightingLog();
    if (log.count < sizeof log.calls / sizeof log.calls[0]) log.calls[log.count] = call;
    ++log.count;
}

// The frustum codes of the recording transform: the batch is taken as inside.
void Transform(GLContext*, SwVertexBatch* batch) {
    ++g_renderLog.transforms;
    batch->clipOr = batch->clipAnd = 0;
}

void UserClip(GLContext*, SwVertexBatch* batch) { batch->userClipOr = batch->userClipAnd = 0; }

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

}  // namespace

SwLightingLog& swLightingLog() {
    thread_local SwLightingLog log{};
    return log;
}

TransformPickLog& swTransformPickLog() { return g_pickLog; }
SwRenderLog& swRenderLog() { return g_renderLog; }

// The lighting picker, the material-product recompute and the evaluator
// maps' set-up and release are the driver's own; the test link wraps them
// (opengl/CMakeLists.txt) so calls from other objects are recorded before
// they run.
extern "C" {
void __real__Z14swInitEvalMapsP9GLContext(GLContext* context);
void __real__Z14swFreeEvalMapsP9GLContext(GLContext* context);

void __wrap__Z14swInitEvalMapsP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "swInitEvalMaps");
    __real__Z14swInitEvalMapsP9GLContext(context);
}

void __wrap__Z14swFreeEvalMapsP9GLContext(GLContext* context) {
    neighbourCalls().add(context, "swFreeEvalMaps");
    __real__Z14swFreeEvalMapsP9GLContext(context);
}

void __real__Z19swPickLightingProcsP9GLContext(GLContext* context);
void __real__Z24swUpdateMaterialProductsP9GLContextjj(GLContext* context, uint32_t face, uint32_t changed);

void __wrap__Z19swPickLightingProcsP9GLContext(GLContext* context) {
    RecordLighting({SwLightingCall::kPickLighting, 0, 0});
    __real__Z19swPickLightingProcsP9GLContext(context);
}

void __wrap__Z24swUpdateMaterialProductsP9GLContextjj(GLContext* context, uint32_t face, uint32_t changed) {
    RecordLighting({SwLightingCall::kUpdateProducts, face, changed});
    __real__Z24swUpdateMaterialProductsP9GLContextjj(context, face, changed);
}
}

void swRecordTransformPick(GLContext* context) {
    const TransformState& x = context->transform;
    ++g_pickLog.calls;
    g_pickLog.context = context;
    g_pickLog.vertexUnit = x.currentVertexUnit;
    const MatrixStackEntry* top = x.currentVertexUnit < kMatrixVertexUnits ? x.modelviewStacks[x.currentVertexUnit].top : nullptr;
    g_pickLog.combinedType = top ? top->combined.type : -1;
    swPickTransformProcs(context);
}

void swPickBatchProcs(GLContext* context) {
    SwPipeState& s = context->sw;
    for (uint32_t i : {1u, 2u, 4u}) {
        s.transformProcs[i] = &Transform;
        s.userClipProcs[i] = &UserClip;
    }
    for (uint32_t m = 0; m < kSwModeCount; ++m) {
        for (int clip = 0; clip < 2; ++clip) {
            s.renderArrayProcs[m][clip] = Renderers::kArrays[m][clip];
            s.renderIndexedProcs[m][clip] = Renderers::kIndexed[m][clip];
        }
    }
}

void swFillPipelineDispatch(DispatchTable&) {}
