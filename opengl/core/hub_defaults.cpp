/*
 * Ties the life of a context's geometry state to its matrix stacks and clip planes, and fills the
 * backend's procedure table with generic routines. Some entries depend on the CPU feature word, so
 * that word must be set before gcInstallHubDefaults runs.
 */
#include "opengl/core/hub_defaults.h"

#include "opengl/core/draw_arrays.h"
#include "opengl/core/index_rebase.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/raster_pos.h"
#include "opengl/core/viewport.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/evaluators.h"
#include "opengl/swpipe/raster_clip.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/stipple.h"

bool gcCreateGeometryState(GLContext* context) {
    // Both allocations run before either result is tested, so a failed first one does not skip the
    // second.
    const bool stacks = gcAllocMatrixStacks(context);
    const bool planes = gcAllocClipPlanes(context);
    return stacks && planes;
}

void gcInitGeometryState(GLContext* context) {
    gcInitMatrixStacks(context);
    gcInitRasterState(context);
}

void gcFreeGeometryState(GLContext* context) {
    gcFreeMatrixStacks(context);
    gcFreeClipPlanes(context);
}

void gcInstallHubDefaults(GLContext* context) {
    BackendProcs& b = context->backend;
    // The normaliser is chosen once here, while the pick words hold procedures that choose again
    // when called.
    b.normalizeVector = gcSelectNormalize(context->cpuFeatures);
    b.pickMatrixProcs = gcSelectMatrixPicker(context->cpuFeatures);
    b.pickInverseProcs = &gcPickInverseProcs;
    b.pickVertexTransformProcs = &swPickTransformProcs;
    b.computeScissorBox = &gcComputeScissorBox;
    b.rasterPosProc2 = &gcRasterPosProc2;
    b.rasterPosProc3 = &gcRasterPosProc3;
    b.rasterPosProc4 = &gcRasterPosProc4;
    b.pickArrayProcs = &gcComputeNeededAttributes;
    b.packPolygonStipple = &gcPackPolygonStipple;
    gcSelectRebaseProcs(b, context->cpuFeatures);
    swInstallRasterStages(context);
    swInstallEvalProcs(context);
}
