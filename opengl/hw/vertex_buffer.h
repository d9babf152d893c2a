// The immediate-mode vertex buffer: the vertices of the open batch, held as
// one array per attribute (structure of arrays) inside the GLContext, with
// the attribute records the batch-format and array paths walk. glVertex
// stores the position at the current index and the gather procedure copies
// the attributes in use to the same index of their arrays; at the batch
// limit, or at glEnd after the trim, the back end's format and render rows
// take the batch.
#pragma once

#include <cstddef>
#include <cstdint>

struct FenceRecord;
struct GLContext;
struct GcState;

// 72 is divisible by 2, 3 and 4: a full batch ends on whole lines,
// triangles, quads and quad-strip steps, and on an even number of strip
// triangles, so a continued strip keeps its winding.
constexpr uint32_t kHwBatchLimit = 72;
// Entry 72 is spare: it keeps the first vertex of a line loop that was split.
constexpr uint32_t kHwSpareEntry = 72;
constexpr uint32_t kHwBatchEntries = 73;
constexpr uint32_t kHwIdentityIndices = 192;
constexpr uint32_t kHwAttribSlots = 28;
constexpr uint32_t kHwAttribSets = 4;
constexpr uint32_t kHwPrimitiveModes = 10;  // GL_POINTS .. GL_POLYGON

// The attribute arrays, in block order: 23 of four words an entry, then 3 of one.
enum HwAttribArray : uint32_t {
    kHwArrayPosition = 0,
    kHwArrayColor = 1,
    kHwArraySecondaryColor = 2,
    kHwArrayNormal = 3,        // x, y, z; the fourth word is never written
    kHwArrayTexture0 = 4,      // units 0-7: arrays 4-11
    kHwArrayWeights = 12,
    kHwArrayStreamPosition = 13,
    kHwArrayStreamNormal = 14,
    kHwArrayFrontMaterial4 = 15,
    kHwArrayFrontMaterial1 = 16,  // colours 1-3: arrays 16-18
    kHwArrayBackMaterial4 = 19,
    kHwArrayBackMaterial1 = 20,   // colours 1-3: arrays 20-22
    kHwArrayFrontShininess = 23,
    kHwArrayBackShininess = 24,
    kHwArrayExtraWord = 25,
    kHwAttribArrays = 26,
};
constexpr uint32_t kHwVec4Arrays = 23;
constexpr uint32_t kHwWordArrays = 3;

// Attribute slots: one AttribArrayRecord per slot in each of the four sets.
// Slots 2, 3, 4, 6 and 7 are one-word attributes whose writers lie elsewhere.
enum HwAttribSlot : uint32_t {
    kHwSlotPosition = 0,
    kHwSlotWeights = 1,
    kHwSlotNormal = 5,
    kHwSlotFrontShininess = 8,
    kHwSlotBackShininess = 9,
    kHwSlotColor = 10,
    kHwSlotSecondaryColor = 11,
    kHwSlotFrontMaterial2 = 12,
    kHwSlotFrontMaterial3 = 13,
    kHwSlotBackMaterial4 = 14,
    kHwSlotBackMaterial1 = 15,  // back colours 1-3: slots 15-17
    kHwSlotTexture0 = 18,       // units 0-7: slots 18-25
    kHwSlotStreamPosition = 26,
    kHwSlotStreamNormal = 27,
};

// The four record sets.
enum HwAttribSet : uint32_t {
    kHwSetClientArrays = 0,  // the client vertex arrays, linked by the array-source binding
    kHwSetArrayPaths = 1,    // laid out like the first; the array paths' own
    kHwSetBatch = 2,         // the batch's per-vertex list, linked by render-path selection
    kHwSetCurrent = 3,       // current values, constant over a batch
};

// Position-size bits of the position record's component code.
constexpr uint32_t kHwPositionHasZ = 0x1;
constexpr uint32_t kHwPositionHasW = 0x2;

// One attribute source. The field order is the record's word order; the
// words without a name belong to the batch-format and array paths.
struct AttribArrayRecord {
    uint32_t slot;            // 0
    uint32_t sourceStride;    // 1: bytes between entries (16, or 4 for one-word attributes)
    uint32_t hwStride;        // 2: words per vertex of the uploaded stream; 0: one element for all
    uint32_t componentCode;   // 3: which call forms the batch has seen; cleared at glBegin
    uint32_t elementSize;     // 4: components, 1-4
    uint32_t elementCount;    // 5
    uint32_t formatWord6;     // 6
    uint32_t singleElement;   // 7
    uint32_t currentValue;    // 8: 1 in the current-value set
    const uint32_t* strideByCode;  // 9: hardware stride in words, by component code
    const uint32_t* sizeByCode;    // 10: element size in words, by component code
    uint32_t formatWord11;    // 11
    void* data;               // 12: the attribute array, or the current value
    const void* copyTable;    // 13
    uint32_t formatWords14[4];     // 14-17
    AttribArrayRecord* next;  // 18: next record of the active list; null ends it
    // The fence of the buffer object the array lies in (null: client
    // memory): a draw that reads the array queues it for the next submission.
    FenceRecord* bufferFence;
};

// Takes the batch of the buffer (vertices 0 .. count - 1) in the batch's mode.
using HwBatchProc = void (*)(GLContext* context);
// Copies the current values of the attributes in use into entry `count` of
// their arrays.
using HwGatherProc = void (*)(GLContext* context, const GcState* current);
struct HwVertexBuffer;
// Drops an incomplete last primitive; true when something is left to draw.
using HwTrimProc = bool (*)(HwVertexBuffer* buffer);

struct HwVertexBuffer {
    // The attribute-array block: one contiguous region, arrays in
    // HwAttribArray order (the texture units 1,168 bytes apart).
    float vec4Arrays[kHwVec4Arrays][kHwBatchEntries][4];
    float wordArrays[kHwWordArrays][kHwBatchEntries];
    // Every reader goes through these, never through fixed offsets.
    float* arrays[kHwAttribArrays];
    uint32_t count;       // vertices stored so far: the index of the next one
    uint32_t batchLimit;  // kHwBatchLimit
    uint32_t mode;        // GL mode of the open primitive
    uint8_t loopStartSaved;     // a split line loop's first vertex waits in the spare entry
    uint8_t positionColorOnly;  // only position and colour are buffered
    uint8_t pathFlags[2];       // render-path selection's
    uint8_t renderOption;       // set by the format selectors, read by the render row; cleared at glEnd
    HwGatherProc gather;
    // The per-mode rows render-path selection chose (format first, then render).
    const HwBatchProc* formatRow;
    const HwBatchProc* renderRow;
    // This buffer's trims, copied from hwTrimTable; a generation may replace
    // the line-loop entry with hwCloseLineLoop.
    HwTrimProc trims[kHwPrimitiveModes];
    uint32_t emitWords[3];  // the emit paths' words: 2, -1, 0 at start
    uint32_t identityIndices[kHwIdentityIndices];
    const uint32_t* identity;  // the element list of an in-order indexed draw
    AttribArrayRecord records[kHwAttribSets][kHwAttribSlots];
    AttribArrayRecord* activeList;  // head of the batch's list: the first batch-set record at start
    AttribArrayRecord* clientList;  // the first client-array record
};
static_assert(offsetof(HwVertexBuffer, wordArrays) == kHwVec4Arrays * kHwBatchEntries * 16);
static_assert(sizeof(HwVertexBuffer::vec4Arrays[0]) == 1168);
static_assert(sizeof(HwVertexBuffer::wordArrays[0]) == 292);

// The Begin/End words a chip generation's immediate path shares with the
// buffered glBegin and glEnd.
struct HwImmediateWords {
    uint32_t setupControl;   // shadow of the chip's setup-control register (bits 6-7: flat polygon)
    uint32_t enableControl;  // shadow of the chip's enable-control register (bit 0: polygon stipple)
    uint8_t stippleSuspended;  // a line primitive runs with polygon stipple switched off
    uint8_t ringRestart;       // the array emitters start a new vertex-ring sequence
    // The generation sends these to the host pipeline.
    uint8_t pointsToHost;
    uint8_t trianglesToHost;
    uint8_t edgesToHost;  // unfilled polygons with edge flags
};

// Lays the buffer out; calling it again resets it.
void hwInitVertexBuffer(GLContext* context);

// The trims by GL mode, as built: the line loop trims as a line strip.
extern const HwTrimProc hwTrimTable[kHwPrimitiveModes];
bool hwTrimPoints(HwVertexBuffer* buffer);
bool hwTrimLines(HwVertexBuffer* buffer);
bool hwTrimLineStrip(HwVertexBuffer* buffer);
bool hwTrimTriangles(HwVertexBuffer* buffer);
bool hwTrimStripOrFan(HwVertexBuffer* buffer);
bool hwTrimQuads(HwVertexBuffer* buffer);
bool hwTrimQuadStrip(HwVertexBuffer* buffer);
// Closes a buffered line loop: appends its first vertex (from the spare
// entry when the loop was split) and draws the rest as a line strip.
bool hwCloseLineLoop(HwVertexBuffer* buffer);
