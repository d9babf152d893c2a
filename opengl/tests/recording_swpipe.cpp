/*
 * Holds two kinds of hook: wrappers that log a call and then run the pipeline's own function, and
 * batch procedures that only log. swPickBatchProcs puts the second kind into the context's tables,
 * so a batch passes through Transform, UserClip and a render procedure without a vertex being
 * transformed or drawn. Tests read the results through the log accessors; the logs are
 * process-wide except the lighting log, which is per thread.
 */
#include "opengl/tests/recording_swpipe.h"

#include <algorithm>

#include "opengl/core/matrix_stack.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster_state.h"
#include "opengl/swpipe/sw_vertex.h"
#include "opengl/tests/neighbour_calls.h"

namespace {

TransformPickLog g_pickLog;
SwRenderLog g_renderLog;

void RecordLighting(SwLightingCall call) {
    SwLightingLog& log = swLightingLog();
    // Later calls are counted but not stored, so a count of 20 means 16 valid rows.
    if (log.count < sizeof log.calls / sizeof log.calls[0]) log.calls[log.count] = call;
    ++log.count;
}

// The frustum codes of the recording transform: the batch is taken as inside.
void Transform(GLContext*, SwVertexBatch* batch) {
    ++g_renderLog.transforms;
    batch->clipOr = batch->clipAnd = 0;
}

// Not counted: SwRenderLog::transforms covers Transform alone.
void UserClip(GLContext*, SwVertexBatch* batch) { batch->userClipOr = batch->userClipAnd = 0; }

// Mode and Clipped are template arguments because the procedure's signature carries neither; the
// logged row thus tells which table cell was called. The whole row is replaced, so no indices of
// an earlier indexed draw remain.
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
    // At most 16 indices are copied, while indexCount keeps the full number: a draw of 20 logs 20
    // and the first 16.
    std::copy_n(indices, std::min<uint32_t>(count, 16), c.indices);
    ++g_renderLog.calls;
}

// The pack expands to one row per mode, unclipped first and clipped second. Rows are looked up by
// mode value, so the list in Renderers must run from 0 without gaps: kArrays[4][1] is the clipped
// GL_TRIANGLES recorder.
template <GLenum... Modes>
struct RenderTables {
    static constexpr SwBatchProc kArrays[kSwModeCount][2] = {{&RenderArrays<Modes, false>, &RenderArrays<Modes, true>}...};
    static constexpr SwIndexedProc kIndexed[kSwModeCount][2] = {
        {&RenderIndexed<Modes, false>, &RenderIndexed<Modes, true>}...};
};
using Renderers = RenderTables<0, 1, 2, 3, 4, 5, 6, 7, 8, 9>;

}  // namespace

SwLightingLog& swLightingLog() {
    // One log per thread, zeroed at first use; a test has to read it on the thread that made the
    // calls.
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
    // Logged first, so whatever the real set-up records itself comes after this entry.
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

namespace {
SwPointServiceLog g_pointServiceLog{};
void RecordPointService(const SwPointServiceCall& call) {
    // The bound must match the size of SwPointServiceLog::calls.
    if (g_pointServiceLog.count < 64) g_pointServiceLog.calls[g_pointServiceLog.count] = call;
    ++g_pointServiceLog.count;
}
}  // namespace

SwPointServiceLog& swPointServiceLog() { return g_pointServiceLog; }

// The point services (opengl/swpipe/point_services.h), wrapped like the
// calls above.
extern "C" {
void __real__Z17swPointSampleUnitP9GLContextjPfffff(GLContext* context, uint32_t unit, float* color, float s, float t,
                                                     float r, float rho2);
void __real__Z18swPointFogFragmentP9GLContextP10SwFragmentf(GLContext* context, SwFragment* fragment, float coordinate);
void __real__Z15swPointFogColorP9GLContextPfPKff(GLContext* context, float* out, const float* in, float f);

void __wrap__Z17swPointSampleUnitP9GLContextjPfffff(GLContext* context, uint32_t unit, float* color, float s, float t,
                                                     float r, float rho2) {
    // The colour is copied before the real call, which gets a writable pointer to it, so the log
    // shows the colour handed in.
    RecordPointService({SwPointServiceCall::kSample, unit, s, t, r, rho2, 0.0f, {color[0], color[1], color[2], color[3]}});
    __real__Z17swPointSampleUnitP9GLContextjPfffff(context, unit, color, s, t, r, rho2);
}

void __wrap__Z18swPointFogFragmentP9GLContextP10SwFragmentf(GLContext* context, SwFragment* fragment, float coordinate) {
    const float* c = fragment->color;
    // `value` holds the coordinate here and the factor for kFogColor; the kind tells them apart.
    RecordPointService({SwPointServiceCall::kFogFragment, 0, 0, 0, 0, 0, coordinate, {c[0], c[1], c[2], c[3]}});
    __real__Z18swPointFogFragmentP9GLContextP10SwFragmentf(context, fragment, coordinate);
}

void __wrap__Z15swPointFogColorP9GLContextPfPKff(GLContext* context, float* out, const float* in, float f) {
    RecordPointService({SwPointServiceCall::kFogColor, 0, 0, 0, 0, 0, f, {in[0], in[1], in[2], in[3]}});
    __real__Z15swPointFogColorP9GLContextPfPKff(context, out, in, f);
}
}

void swRecordTransformPick(GLContext* context) {
    const TransformState& x = context->transform;
    ++g_pickLog.calls;
    g_pickLog.context = context;
    g_pickLog.vertexUnit = x.currentVertexUnit;
    // The unit is checked before it indexes the stacks. A unit out of range or a stack without a
    // top logs type -1.
    const MatrixStackEntry* top = x.currentVertexUnit < kMatrixVertexUnits ? x.modelviewStacks[x.currentVertexUnit].top : nullptr;
    g_pickLog.combinedType = top ? top->combined.type : -1;
    // Runs last, so the log shows the state the pick started from.
    swPickTransformProcs(context);
}

void swPickBatchProcs(GLContext* context) {
    SwPipeState& s = context->sw;
    // Only slots 1, 2 and 4 are written; the others keep what they held.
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
