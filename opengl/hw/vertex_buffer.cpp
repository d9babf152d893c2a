/*
 * Lays out the immediate-mode vertex buffer and cuts a finished batch down to whole primitives.
 * hwInitVertexBuffer points the array table at the storage inside the context, then fills the four
 * record sets from the constant tables here. At the end of a primitive, the trim for its mode
 * edits count in place and reports whether anything is left to draw. hwCloseLineLoop has the same
 * signature, so it can stand in for a loop's trim, but it adds a vertex instead of dropping some.
 * Everything works on the one buffer in the context, and init must come first because the copies
 * go through its pointers.
 */
#include "opengl/hw/vertex_buffer.h"

#include <cstring>

#include "opengl/shell/glcontext.h"

namespace {

// Lookup tables of the batch records by component code (stride in words,
// element size in words), read by the batch-format procedures.
constexpr uint32_t kPositionTable[] = {2, 3, 4, 4};
constexpr uint32_t kWeightTable[] = {0, 1, 2, 3, 4};
// Code 0 pairs stride 0 with a nonzero size: one element of four words serves every vertex. Code 1
// gives three words per vertex, codes 2 and 3 give four.
constexpr uint32_t kColorStride[] = {0, 3, 4, 4};
constexpr uint32_t kColorSize[] = {4, 3, 4, 4};
// The last two codes again have stride 0 but size 3, so they too mean a single element for the
// whole batch.
constexpr uint32_t kTextureStride[] = {0, 2, 3, 3, 3, 3, 0, 0};
constexpr uint32_t kTextureSize[] = {3, 2, 3, 3, 3, 3, 3, 3};
constexpr uint32_t kNormalStride[] = {0, 3};
constexpr uint32_t kNormalSize[] = {3, 3};
constexpr uint32_t kOneWordStride[] = {0, 1};
constexpr uint32_t kOneWordSize[] = {1, 1};
constexpr uint32_t kZeroTable[] = {0, 0, 0, 0, 0, 0, 0, 0};

struct LookupRow {
    uint32_t slot;
    const uint32_t* stride;
    const uint32_t* size;
};
// Rows are applied by their slot field, so their order is free. A slot without a row keeps null
// table pointers from the clearing of the records.
constexpr LookupRow kBatchLookups[] = {
    {kHwSlotPosition, kPositionTable, kPositionTable},
    {kHwSlotWeights, kWeightTable, kWeightTable},
    {2, kZeroTable, kZeroTable},
    {3, kZeroTable, kZeroTable},
    {4, kZeroTable, kZeroTable},
    {kHwSlotNormal, kNormalStride, kNormalSize},
    {6, kZeroTable, kZeroTable},
    {7, kOneWordStride, kOneWordSize},
    {kHwSlotFrontShininess, kOneWordStride, kOneWordSize},
    {kHwSlotBackShininess, kOneWordStride, kOneWordSize},
    {kHwSlotColor, kColorStride, kColorSize},
    {kHwSlotSecondaryColor, kColorStride, kColorSize},
    {12, kColorStride, kColorSize},
    {13, kColorStride, kColorSize},
    {14, kColorStride, kColorSize},
    {15, kColorStride, kColorSize},
    {16, kColorStride, kColorSize},
    {17, kColorStride, kColorSize},
    {18, kTextureStride, kTextureSize},
    {19, kTextureStride, kTextureSize},
    {20, kTextureStride, kTextureSize},
    {21, kTextureStride, kTextureSize},
    {22, kTextureStride, kTextureSize},
    {23, kTextureStride, kTextureSize},
    // Texture units 6 and 7 have no tables.
    {kHwSlotStreamPosition, kPositionTable, kPositionTable},
    {kHwSlotStreamNormal, kNormalStride, kNormalSize},
};

// Component counts of the array sets (client and array-path); slots not
// listed start at 0.
struct CountRow {
    uint32_t slot;
    uint32_t components;
};
// Position, weights, colour and texture slots are left out and so start with a count of 0 in both
// sets.
constexpr CountRow kArraySetCounts[] = {
    {2, 1}, {3, 1}, {4, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1},
    {kHwSlotNormal, 3}, {kHwSlotSecondaryColor, 3}, {kHwSlotStreamNormal, 3},
    {12, 4}, {13, 4}, {14, 4}, {15, 4}, {16, 4}, {17, 4},
};

// The current-value set: where each slot's current value lives, its
// component count and its entry width.
struct CurrentRow {
    uint32_t slot;
    uint32_t components;
    uint32_t stride;
    // A function rather than an address, because the value lies inside a context that is known
    // only when init runs.
    void* (*value)(GLContext* context);
};
constexpr CurrentRow kCurrentValues[] = {
    // Stream 0 is the position.
    {kHwSlotPosition, 4, 16, [](GLContext* c) -> void* { return c->gl.streamPositions[0]; }},
    {kHwSlotNormal, 3, 16, [](GLContext* c) -> void* { return c->gl.cur.normal; }},
    {kHwSlotFrontShininess, 1, 4, [](GLContext* c) -> void* { return &c->gl.frontMaterial.shininess; }},
    {kHwSlotBackShininess, 1, 4, [](GLContext* c) -> void* { return &c->gl.backMaterial.shininess; }},
    {kHwSlotColor, 4, 16, [](GLContext* c) -> void* { return c->gl.currentColor; }},
    {kHwSlotSecondaryColor, 3, 16, [](GLContext* c) -> void* { return c->gl.currentSecondaryColor; }},
    // Material colours 1-4 are ambient, diffuse, specular and emission.
    {kHwSlotFrontMaterial2, 4, 16, [](GLContext* c) -> void* { return c->gl.frontMaterial.diffuse; }},
    {kHwSlotFrontMaterial3, 4, 16, [](GLContext* c) -> void* { return c->gl.frontMaterial.specular; }},
    {kHwSlotBackMaterial4, 4, 16, [](GLContext* c) -> void* { return c->gl.backMaterial.emission; }},
    {kHwSlotBackMaterial1, 4, 16, [](GLContext* c) -> void* { return c->gl.backMaterial.ambient; }},
    {kHwSlotBackMaterial1 + 1, 4, 16, [](GLContext* c) -> void* { return c->gl.backMaterial.diffuse; }},
    {kHwSlotBackMaterial1 + 2, 4, 16, [](GLContext* c) -> void* { return c->gl.backMaterial.specular; }},
    {kHwSlotTexture0 + 0, 3, 16, [](GLContext* c) -> void* { return c->gl.currentTexCoord[0]; }},
    {kHwSlotTexture0 + 1, 3, 16, [](GLContext* c) -> void* { return c->gl.currentTexCoord[1]; }},
    {kHwSlotTexture0 + 2, 3, 16, [](GLContext* c) -> void* { return c->gl.currentTexCoord[2]; }},
    {kHwSlotTexture0 + 3, 3, 16, [](GLContext* c) -> void* { return c->gl.currentTexCoord[3]; }},
    {kHwSlotTexture0 + 4, 3, 16, [](GLContext* c) -> void* { return c->gl.currentTexCoord[4]; }},
    {kHwSlotTexture0 + 5, 3, 16, [](GLContext* c) -> void* { return c->gl.currentTexCoord[5]; }},
    {kHwSlotStreamPosition, 4, 16, [](GLContext* c) -> void* { return c->gl.streamPositions[1]; }},
    {kHwSlotStreamNormal, 3, 16, [](GLContext* c) -> void* { return c->gl.streamNormals[1]; }},
};

// Until render-path selection links attributes, a vertex is its position.
void GatherNothing(GLContext*, const GcState*) {}

// The step of four floats fits only the four-word arrays, 0-22. The one-word arrays are packed one
// float per entry and must not be addressed this way.
float* Entry(HwVertexBuffer* b, uint32_t array, uint32_t i) { return b->arrays[array] + 4 * i; }

// With words = 3 the fourth word of the target entry keeps its old content. The two entries must
// differ, as memcpy does not allow overlap.
void CopyWords(HwVertexBuffer* b, uint32_t array, uint32_t to, uint32_t from, uint32_t words) {
    std::memcpy(Entry(b, array, to), Entry(b, array, from), words * sizeof(float));
}

}  // namespace

// The array pointers, lists and identity pointer all refer to storage within this same context, so
// a context copied or moved in memory would need this run again. Vertex data already in the arrays
// is not cleared.
void hwInitVertexBuffer(GLContext* context) {
    HwVertexBuffer& b = context->vertexBuffer;
    for (uint32_t a = 0; a < kHwVec4Arrays; ++a) b.arrays[a] = &b.vec4Arrays[a][0][0];
    // The one-word arrays follow the 23 four-word ones: a = 2 fills arrays[25], the extra word.
    for (uint32_t a = 0; a < kHwWordArrays; ++a) b.arrays[kHwVec4Arrays + a] = b.wordArrays[a];
    b.pathFlags[0] = b.pathFlags[1] = 0;
    b.batchLimit = kHwBatchLimit;
    b.count = 0;
    b.mode = 0;
    b.loopStartSaved = 0;
    b.positionColorOnly = 0;
    b.renderOption = 0;
    // A second call starts over: the rows are render-path selection's to set again.
    b.formatRow = nullptr;
    b.renderRow = nullptr;
    // A callable default, so gather is never null after init.
    b.gather = &GatherNothing;
    b.emitWords[0] = 2;
    b.emitWords[1] = 0xFFFFFFFFu;
    b.emitWords[2] = 0;
    for (uint32_t i = 0; i < kHwIdentityIndices; ++i) b.identityIndices[i] = i;
    b.identity = b.identityIndices;
    for (uint32_t k = 0; k < kHwPrimitiveModes; ++k) b.trims[k] = hwTrimTable[k];

    // Must precede the three table loops, which write into these records. It also nulls every next
    // link and buffer fence.
    std::memset(b.records, 0, sizeof b.records);
    for (uint32_t set = 0; set < kHwAttribSets; ++set) {
        for (uint32_t slot = 0; slot < kHwAttribSlots; ++slot) {
            AttribArrayRecord& r = b.records[set][slot];
            r.slot = slot;
            r.currentValue = set == kHwSetCurrent ? 1 : 0;
        }
    }
    for (const LookupRow& row : kBatchLookups) {
        b.records[kHwSetBatch][row.slot].strideByCode = row.stride;
        b.records[kHwSetBatch][row.slot].sizeByCode = row.size;
    }
    for (const CountRow& row : kArraySetCounts) {
        b.records[kHwSetClientArrays][row.slot].elementSize = row.components;
        b.records[kHwSetArrayPaths][row.slot].elementSize = row.components;
    }
    // data points at the live value, so a later change of the current colour or normal shows
    // through without touching the record. Slots without a row keep null data and an element count
    // of 0.
    for (const CurrentRow& row : kCurrentValues) {
        AttribArrayRecord& r = b.records[kHwSetCurrent][row.slot];
        r.elementSize = row.components;
        r.sourceStride = row.stride;
        r.elementCount = 1;
        r.data = row.value(context);
    }
    // Its next link is null here, so the batch list starts out as the position record alone.
    b.activeList = &b.records[kHwSetBatch][0];
    b.clientList = &b.records[kHwSetClientArrays][0];
}

bool hwTrimPoints(HwVertexBuffer* b) { return b->count != 0; }

// Clearing the low bit drops an unpaired vertex: 5 becomes 4. When the result is false, count
// stays as it was.
bool hwTrimLines(HwVertexBuffer* b) {
    if (b->count < 2) return false;
    b->count &= ~1u;
    return true;
}

// Each vertex after the first completes a segment, so nothing has to be dropped.
bool hwTrimLineStrip(HwVertexBuffer* b) { return b->count > 1; }

// A count of 8 loses its remainder of 2 and leaves 6, two triangles.
bool hwTrimTriangles(HwVertexBuffer* b) {
    if (b->count < 3) return false;
    b->count -= b->count % 3;
    return true;
}

bool hwTrimStripOrFan(HwVertexBuffer* b) { return b->count > 2; }

bool hwTrimQuads(HwVertexBuffer* b) {
    if (b->count < 4) return false;
    b->count &= ~3u;
    return true;
}

// After the first four vertices each further pair adds a quad, so 7 becomes 6, which is two quads.
bool hwTrimQuadStrip(HwVertexBuffer* b) {
    if (b->count < 4) return false;
    b->count &= ~1u;
    return true;
}

// Indexed by GL mode, so the order is fixed: entry 2 is the line loop, entry 9 the polygon.
const HwTrimProc hwTrimTable[kHwPrimitiveModes] = {
    &hwTrimPoints,    &hwTrimLines,      &hwTrimLineStrip, &hwTrimLineStrip, &hwTrimTriangles,
    &hwTrimStripOrFan, &hwTrimStripOrFan, &hwTrimQuads,     &hwTrimQuadStrip, &hwTrimStripOrFan,
};

// With 5 vertices and no split, entry 0 is copied to entry 5 and count becomes 6, giving five
// segments as a strip. count may be at most 72 on entry, since the arrays hold 73 entries.
bool hwCloseLineLoop(HwVertexBuffer* b) {
    const bool split = b->loopStartSaved != 0;
    // Cleared before the early return, so a loop too short to draw cannot leave the flag set for
    // the next one.
    b->loopStartSaved = 0;
    if (b->count < 2) return false;
    // After a split, entry 0 no longer holds the loop's first vertex; the spare entry does.
    const uint32_t first = split ? kHwSpareEntry : 0;
    const uint32_t to = b->count;
    CopyWords(b, kHwArrayPosition, to, first, 4);
    CopyWords(b, kHwArrayColor, to, first, 4);
    if (!b->positionColorOnly) {
        CopyWords(b, kHwArrayNormal, to, first, 3);
        // Only texture units 0-2 are carried over; higher units, material and one-word arrays are
        // not copied.
        for (uint32_t u = 0; u < 3; ++u) CopyWords(b, kHwArrayTexture0 + u, to, first, 4);
        CopyWords(b, kHwArraySecondaryColor, to, first, 3);
        CopyWords(b, kHwArrayWeights, to, first, 4);
        CopyWords(b, kHwArrayStreamPosition, to, first, 4);
        CopyWords(b, kHwArrayStreamNormal, to, first, 3);
    }
    b->count = to + 1;
    return true;
}
