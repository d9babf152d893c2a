/*
 * Logs each request to re-pick vertex transform procedures in one record shared by all contexts,
 * and chooses none itself.
 */
#include "opengl/hw/vertex_transform_pick.h"

#include "opengl/core/matrix_stack.h"
#include "opengl/shell/glcontext.h"

namespace {
TransformPickLog g_log;
}  // namespace

TransformPickLog& swTransformPickLog() { return g_log; }

void swPickTransformProcs(GLContext* context) {
    const TransformState& x = context->transform;
    ++g_log.calls;
    g_log.context = context;
    g_log.vertexUnit = x.currentVertexUnit;
    // The range test guards the index; a null top logs type -1.
    const MatrixStackEntry* top = x.currentVertexUnit < kMatrixVertexUnits ? x.modelviewStacks[x.currentVertexUnit].top : nullptr;
    g_log.combinedType = top ? top->combined.type : -1;
}
