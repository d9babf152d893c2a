// Curved-surface (PN-triangle) tessellation: the records the GLContext
// holds. The state and its entries are pn_state.h, the set-up that builds
// the tables pn_tables.h, the evaluation rows pn_eval.h.
//
// A patch of level L has n = L + 1 segments per edge; its samples sit on a
// barycentric grid numbered row by row (row j holds n - j + 1 samples), and
// its n² sub-triangles are index triples into that grid. The index tables
// depend only on the level, the sample tables on the level and the two
// modes; both are built on first use and kept until the context goes.
#pragma once

#include <cstdint>

#include "opengl/hw/vertex_buffer.h"

struct GLContext;
struct SwVertex;

// The deepest level any generation accepts, and what follows from it.
constexpr uint32_t kPnLevelCount = 8;
constexpr uint32_t kPnSlotCount = 4 * kPnLevelCount;  // 4L + normal selector + point selector
constexpr uint32_t kPnMaxSamples = 45;                // (8 + 1)(8 + 2) / 2

// PnDirtyBits: what changed since the last set-up.
constexpr uint32_t kPnDirtyLevel = 0x1;
constexpr uint32_t kPnDirtyPointMode = 0x2;
constexpr uint32_t kPnDirtyNormalMode = 0x4;
constexpr uint32_t kPnDirtyAll = 0x7;

// One sub-triangle: three sample numbers in the input triangle's winding.
// An index table is n² of them, 12n² bytes.
struct PnIndexTable {
    uint32_t v[3];
};
static_assert(sizeof(PnIndexTable) == 12);

// Sample records are 4, 8 or 12 floats (16, 32, 48 bytes) by mode; a
// sample table is the records of one slot in sample order.
constexpr uint32_t kPnRecordFloatsLinear = 4;       // W0, W1, W2, 0
constexpr uint32_t kPnRecordFloatsQuadNormal = 8;   // + mid-edge normal weights
constexpr uint32_t kPnRecordFloatsCubic = 12;       // three groups ending W0, W1, W2

struct PnTessState {
    int32_t level;           // L: the tessellation level truncated toward zero
    int32_t segments;        // n = L + 1
    int32_t pointSelector;   // 1 cubic, 0 linear
    int32_t normalSelector;  // 2 quadratic, 0 linear
    int32_t sampleCount;
    int32_t triangleCount;
    int32_t indexCount;
    int32_t sampleSlot;      // 4L + normal selector + point selector
    PnIndexTable* indexTables[kPnLevelCount];
    PnIndexTable* indexTable;
    float* sampleTables[kPnSlotCount];
    float* sampleTable;
    // Bits of a set-up that could not have its table: asked again at the
    // next set-up, whoever cleared PnDirtyBits since (pn_tables.h).
    uint32_t retryBits;
};

// What the evaluation rows (pn_eval.h) keep in the context: the regular
// Begin/End row they stand in front of, and the scratch copy of the
// VertexBuffer's attribute arrays a patch is evaluated into (position up to
// the vertex-stream-1 normal, four floats an entry, and the fog coordinate).
constexpr uint32_t kPnScratchEntries = 48;
constexpr uint32_t kPnScratchArrays = kHwArrayStreamNormal + 1;
struct PnEvalState {
    const HwBatchProc* regularRow;
    alignas(16) float arrays[kPnScratchArrays][kPnScratchEntries][4];
    float fog[kPnScratchEntries];
};

// The host tessellator's scratch (pn_tess.h): room for the samples and
// sub-triangles of the deepest level, allocated with the context so that
// tessellating allocates nothing. Null when it could not be had: PN
// triangles are then drawn untessellated.
struct PnTessScratch {
    void* vertexBlock;
    SwVertex* vertices;       // 32-byte aligned inside vertexBlock
    uint32_t vertexCapacity;  // (limit + 2)(limit + 3) / 2
    PnIndexTable* triples;
    uint32_t tripleCapacity;  // (limit + 2)²
};
