#include "opengl/swpipe/batch.h"

#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/programs/vertex_executor.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/copiers.h"

namespace {

// Moves a whole record into a slot that keeps its own side storage; the
// storage's contents follow by the destination's byte count, never more
// than the source holds.
void CopyVertex(GLContext* c, SwVertex* to, const SwVertex* from) {
    if (to == from) return;
    uint32_t* storage = to->sideStorage;
    const int32_t words = to->sideStorageWords, bytes = to->sideStorageBytes;
    const int32_t copied = bytes < from->sideStorageBytes ? bytes : from->sideStorageBytes;
    std::memcpy(static_cast<void*>(to), from, sizeof *to);
    to->sideStorage = storage;
    to->sideStorageWords = words;
    to->sideStorageBytes = bytes;
    to->faceColor = to->color;
    if (storage && from->sideStorage && copied > 0) {
        if (c->backend.blockCopy) c->backend.blockCopy(storage, from->sideStorage, static_cast<uint32_t>(copied));
        else std::memcpy(storage, from->sideStorage, static_cast<size_t>(copied));
    }
}

// The group continues with the k kept vertices in slots 0 .. k - 1.
void Keep(SwVertexBatch* b, uint32_t k) {
    uint32_t orFlags = 0, andFlags = ~0u;
    for (uint32_t i = 0; i < k; ++i) {
        orFlags |= b->vertices[i].flags;
        andFlags &= b->vertices[i].flags;
    }
    b->clipOr = b->userClipOr = orFlags;
    b->clipAnd = b->userClipAnd = andFlags;
    b->vertexCount = b->firstUnprocessed = b->finishedIndex = b->drawCount = k;
}

}  // namespace

void swResetGroup(SwVertexBatch* b) {
    b->vertexCount = b->firstUnprocessed = b->unprocessedCount = b->drawCount = b->finishedIndex = 0;
    b->clipOr = b->userClipOr = 0;
    b->clipAnd = b->userClipAnd = ~0u;
    b->batchFlags &= ~kSwBatchFinished;
}

void swCarryNone(GLContext*, SwVertexBatch* b) { swResetGroup(b); }

void swCarryLast(GLContext* c, SwVertexBatch* b) {
    CopyVertex(c, &b->vertices[0], &b->vertices[b->firstVertex + b->drawCount - 1]);
    Keep(b, 1);
}

// Slot 0, the primitive's first vertex, stays.
void swCarryFirstAndLast(GLContext* c, SwVertexBatch* b) {
    CopyVertex(c, &b->vertices[1], &b->vertices[b->firstVertex + b->drawCount - 1]);
    Keep(b, 2);
}

void swCarryLastTwo(GLContext* c, SwVertexBatch* b) {
    const uint32_t last = b->firstVertex + b->drawCount - 1;
    CopyVertex(c, &b->vertices[0], &b->vertices[last - 1]);
    CopyVertex(c, &b->vertices[1], &b->vertices[last]);
    Keep(b, 2);
}

const SwBatchProc swCarryOverTable[kSwModeCount] = {
    &swCarryNone,          // GL_POINTS
    &swCarryNone,          // GL_LINES
    &swCarryFirstAndLast,  // GL_LINE_LOOP
    &swCarryLast,          // GL_LINE_STRIP
    &swCarryNone,          // GL_TRIANGLES
    &swCarryLastTwo,       // GL_TRIANGLE_STRIP
    &swCarryFirstAndLast,  // GL_TRIANGLE_FAN
    &swCarryNone,          // GL_QUADS
    &swCarryLastTwo,       // GL_QUAD_STRIP
    &swCarryFirstAndLast,  // GL_POLYGON
};

namespace {

void DrawRun(GLContext* c, SwVertexBatch* b, uint32_t clipOr) {
    if (c->backend.arrayDrawHook) c->backend.arrayDrawHook(c, b);
    const bool clipped = (clipOr & kSwClipCodeMask) != 0;
    const SwBatchProc* table = b->sequentialTable[clipped];
    if (table && b->mode < kSwModeCount && table[b->mode]) table[b->mode](c, b);
}

}  // namespace

void swDrawGroup(GLContext* c, SwVertexBatch* b) {
    if (b->clipAnd & kSwClipCodeMask) return;
    uint32_t clipOr = b->clipOr;
    if (c->sw.vertexNeeds) {
        const uint32_t size = b->transformIndex & (kSwSizeMaskCount - 1);
        if (b->deferredStageTable && b->deferredStageTable[size]) b->deferredStageTable[size](c, b);
        if (b->userClipAnd & kSwClipCodeMask) return;
        clipOr |= b->userClipOr;
    }
    DrawRun(c, b, clipOr);
}

void swDrawProgramGroup(GLContext* c, SwVertexBatch* b) {
    if (b->clipAnd & kSwClipCodeMask) return;
    DrawRun(c, b, b->clipOr);
}

bool swVertexProgramOn(const GLContext* c) { return (c->gl.en.enableFlags2 & kEnable2VertexProgramAny) != 0; }

// On the programmable path the program runs over the group first; its glEnd
// draws the last group the same way, without the deferred stages (which
// would light, fog and texture over what the program wrote), and so does
// every flush of the same primitive.
void swFlushBatch(GLContext* c) {
    SwVertexBatch& b = c->sw.batch;
    b.drawCount = b.vertexCount;
    b.unprocessedCount = b.vertexCount - b.firstUnprocessed;
    b.batchFlags |= kSwBatchFlushing;
    if (swVertexProgramOn(c)) {
        swRunVertexProgramBatch(c, &b);
        swDrawProgramGroup(c, &b);
    } else {
        swDrawGroup(c, &b);
    }
    const SwBatchProc* carry = b.carryOverTable ? b.carryOverTable : swCarryOverTable;
    carry[b.mode < kSwModeCount ? b.mode : 0](c, &b);
    const uint32_t units = swTextureUnitCount(c);
    for (uint32_t u = 0; u < units; ++u) b.projective[u][1] = 0;
    b.batchFlags = (b.batchFlags & ~kSwBatchFlushing) | kSwBatchContinuing;
}
