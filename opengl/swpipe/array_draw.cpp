/*
 * Draws fetched array vertices on the host path, with one SwVertexBatch carrying the state between
 * steps. The range transform must run first, because the render procs read the clip codes it
 * leaves in the batch. FinishRun then either rejects the run or reports whether the clipped or the
 * unclipped table draws it.
 */
#include "opengl/swpipe/array_draw.h"

#include "opengl/core/matrix_stack.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/transform.h"
#include "opengl/swpipe/vertex_entries.h"

namespace {

uint32_t PositionSize(const GLContext* c) {
    switch (c->arrays.vertexSizeFormat) {
    case 0x4000: return 2;
    case 0x8000: return 3;
    default: return 4;
    }
}

// The run is the whole batch, none of it through the deferred stages yet.
// False when every vertex lies outside one plane; `clipped` when some
// vertex lies outside one.
bool FinishRun(GLContext* c, SwVertexBatch* b, uint32_t mode, bool* clipped) {
    b->mode = mode;
    b->firstUnprocessed = b->finishedIndex = 0;
    b->unprocessedCount = b->vertexCount;
    if (b->clipAnd & kSwClipCodeMask) return false;
    uint32_t clipOr = b->clipOr;
    if (c->sw.vertexNeeds) {
        const uint32_t size = b->transformIndex & (kSwSizeMaskCount - 1);
        if (b->deferredStageTable && b->deferredStageTable[size]) b->deferredStageTable[size](c, b);
        // These codes are valid only once the deferred stages have run; the zeros from
        // swUserClipRangeLater neither reject the run nor mark it clipped.
        if (b->userClipAnd & kSwClipCodeMask) return false;
        clipOr |= b->userClipOr;
    }
    if (c->backend.arrayDrawHook) c->backend.arrayDrawHook(c, b);
    *clipped = (clipOr & kSwClipCodeMask) != 0;
    return true;
}

template <uint32_t Mode>
void RenderRun(GLContext* c, SwVertexBatch* b) {
    bool clipped = false;
    if (!FinishRun(c, b, Mode, &clipped)) return;
    const SwBatchProc* table = b->sequentialTable[clipped];
    if (table && table[Mode]) table[Mode](c, b);
}

template <uint32_t Mode>
void RenderIndexed(GLContext* c, SwVertexBatch* b, uint32_t count, const uint32_t* indices) {
    bool clipped = false;
    if (!FinishRun(c, b, Mode, &clipped)) return;
    // The choice covers the whole batch, so one outside vertex that the list never names still
    // selects the clipped table.
    const SwIndexedProc* table = b->indexedTable[clipped];
    if (table && table[Mode]) table[Mode](c, b, count, indices);
}

}  // namespace

void swClipTransformRange(GLContext* c, SwVertexBatch* b) {
    const uint32_t n = PositionSize(c);
    // Sizes 2, 3 and 4 become 1, 2 and 4, so a three-component array runs table[2], not table[3].
    const uint32_t index = n == 2 ? 1u : n == 3 ? 2u : 4u;
    const SwBatchProc* table = b->rangeTransformTable ? b->rangeTransformTable : swRangeTransformsX87;
    table[index](c, b);
}

void swUserClipRangeLater(GLContext*, SwVertexBatch* b) {
    b->userClipOr = 0;
    // Zero, not the all-ones of an empty group, which FinishRun would take as a rejection if no
    // stage replaced it.
    b->userClipAnd = 0;
}

// Entry i must be instantiated for mode i, since Mode indexes the per-primitive tables without a
// range check.
const SwBatchProc swRenderArrayProcs[kSwModeCount] = {
    &RenderRun<0>, &RenderRun<1>, &RenderRun<2>, &RenderRun<3>, &RenderRun<4>,
    &RenderRun<5>, &RenderRun<6>, &RenderRun<7>, &RenderRun<8>, &RenderRun<9>,
};
const SwIndexedProc swRenderIndexedProcs[kSwModeCount] = {
    &RenderIndexed<0>, &RenderIndexed<1>, &RenderIndexed<2>, &RenderIndexed<3>, &RenderIndexed<4>,
    &RenderIndexed<5>, &RenderIndexed<6>, &RenderIndexed<7>, &RenderIndexed<8>, &RenderIndexed<9>,
};
