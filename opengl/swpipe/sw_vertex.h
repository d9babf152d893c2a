// The software vertex pipeline's vertex record and host vertex batch, the
// procedure words the array draws call (transform, user clip codes, render
// procs by mode; swPickBatchProcs fills them) and the point, line and
// triangle procedures that the pickers switch to the selection forms while
// the render mode is GL_SELECT.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// One vertex as the pipeline carries it. Never leaves the process; the
// array fetch addresses its members by offset. 32-byte aligned: the SSE
// forms read and write the clip and window groups as aligned four-float
// groups.
struct alignas(32) SwVertex {
    float object[4];
    float blendObject[4];      // stream 1
    float normal[4];           // x, y, z, plane constant; eye space once 0x8 is set
    float blendNormal[4];      // stream 1, and one spare word
    float clip[4];
    uint32_t flags;            // data-valid bits, 0x1000 edge flag, bits 14-15 SizeCode, clip codes
    float* faceColor;          // the colour drawn for the current face; every store points it at `color`
    float fog;                 // fog factor 0..1
    float fogCoord;
    alignas(16) float window[4];  // x, y, z, then 1 / clip w
    float eye[4];
    float texCoord[8][4];
    // The four colour blocks stay in this order, back to back: the lighting
    // procs address the back face's block from the front one.
    float color[4];            // front colour, or the index in color[0]
    float backColor[4];
    float secondaryColor[4];   // front secondary colour, alpha word unused
    float backSecondaryColor[4];
    float weights[8];          // one per vertex unit
    uint32_t* sideStorage;     // vertex-program outputs beyond the fixed fields
    int32_t sideStorageWords;
    int32_t sideStorageBytes;  // 4 per word
    float eyeDistance;         // the raster position's distance from the eye
};
static_assert(alignof(SwVertex) == 32);
static_assert(offsetof(SwVertex, clip) % 16 == 0 && offsetof(SwVertex, window) % 16 == 0);
static_assert(offsetof(SwVertex, backColor) == offsetof(SwVertex, color) + 16);
static_assert(offsetof(SwVertex, secondaryColor) == offsetof(SwVertex, color) + 32);
static_assert(offsetof(SwVertex, backSecondaryColor) == offsetof(SwVertex, color) + 48);

// Data-valid bits of the flags word (the same bits as the VertexNeeds word).
constexpr uint32_t kSwValidFrontColor = 0x1;
constexpr uint32_t kSwValidBackColor = 0x2;
constexpr uint32_t kSwValidTexCoords = 0x4;
constexpr uint32_t kSwValidEyeNormal = 0x8;
constexpr uint32_t kSwValidEye = 0x10;
constexpr uint32_t kSwValidClip = 0x20;
constexpr uint32_t kSwValidFog = 0x40;
constexpr uint32_t kSwValidWindow = 0x80;
// Vertex flags.
constexpr uint32_t kSwFlagRaster = kSwValidClip;
constexpr uint32_t kSwFlagEdge = 0x1000;
constexpr uint32_t kSwFlagReject = 0x2000;    // drawn as if outside a clip plane
constexpr uint32_t kSwSizeCodeShift = 14;     // 1, 2, 3: two-, three-, four-component entry; 0 made by the line clipper
constexpr uint32_t kSwSizeCodeMask = 0xC000;
// Clip-code bits of a vertex and of a batch's OR and AND words.
constexpr uint32_t kSwClipCodeMask = 0x0FFF0000;
constexpr uint32_t kSwFrustumCodeMask = 0x003F0000;
constexpr uint32_t kSwUserClipCodeMask = 0x0FC00000;
// What makes a per-primitive proc drop or clip a primitive.
constexpr uint32_t kSwRejectMask = kSwClipCodeMask | kSwFlagReject;

inline uint32_t swSizeCode(const SwVertex* v) { return (v->flags & kSwSizeCodeMask) >> kSwSizeCodeShift; }

struct SwVertexBatch;
using SwBatchProc = void (*)(GLContext* context, SwVertexBatch* batch);
using SwIndexedProc = void (*)(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
using SwCopierProc = void (*)(GLContext* context, SwVertex* vertex);

constexpr uint32_t kSwModeCount = 10;     // GL_POINTS .. GL_POLYGON
constexpr uint32_t kSwSizeMaskCount = 8;  // size-mask tables: 1 two-, 2-3 three-, 4-7 four-component
constexpr uint32_t kSwBatchInitial = 72;  // vertices of the first allocation
constexpr uint32_t kSwBatchGroup = 48;    // most vertices a group holds before a flush
constexpr uint32_t kSwBatchStep = 12;     // growth step in vertices
constexpr uint32_t kSwBatchAlignment = 32;

// Batch flags.
constexpr uint32_t kSwBatchFinished = 0x8;       // the pending vertices were finished
constexpr uint32_t kSwBatchFlushing = 0x10;      // a flush inside an open primitive is running
constexpr uint32_t kSwBatchContinuing = 0x20;    // the group continues a primitive of an earlier group

// The context's batch of vertices between glBegin and glEnd (and of an
// array draw on the host path), drawn a group at a time.
struct SwVertexBatch {
    SwVertex* vertices;      // 32-byte aligned inside rawBlock
    uint32_t capacity;       // vertices allocated, a whole number of growth steps
    void* rawBlock;
    uint32_t alignment;      // 32
    uint32_t growthStep;     // 12
    uint32_t vertexCount;    // vertices stored in the current group
    uint32_t advance;        // 1 while a primitive is open: added to vertexCount after each store
    uint32_t firstUnprocessed;
    uint32_t unprocessedCount;
    uint32_t firstVertex;    // run start: first vertex handed to the per-primitive procs
    uint32_t drawCount;      // run count
    uint32_t clipOr, clipAnd;
    uint32_t userClipOr, userClipAnd;
    uint32_t batchFlags;
    uint32_t mode;           // GL_POINTS .. GL_POLYGON
    uint32_t finishedIndex;  // first vertex the pending-vertex finisher has not reached
    uint32_t transformIndex; // size mask: OR of 1, 2, 4 by the stored vertices' component counts
    SwCopierProc copier;
    const void* generationTable;
    uint32_t copierIndex;
    uint32_t copiedUnitCount;
    uint32_t copiedUnits[8];
    uint8_t projective[8][2];  // by unit: [0] a q other than 1 was stored, [1] kept for the chip generation
    void* auxBlocks[3];        // unused by the host path
    uint32_t auxWords[4];
    SwBatchProc eyeTransform[3];  // 2-, 3-, 4-component
    SwBatchProc windowProc;
    SwBatchProc userClipProc;
    SwBatchProc normalProc;
    SwBatchProc fogProc;
    const SwBatchProc* rangeTransformTable;  // kSwSizeMaskCount entries
    const SwBatchProc* deferredStageTable;   // kSwSizeMaskCount entries
    const SwBatchProc* sequentialTable[2];   // [clipped], kSwModeCount procs by mode
    const SwIndexedProc* indexedTable[2];    // [clipped]
    const SwBatchProc* carryOverTable;       // kSwModeCount procs by mode
    uint32_t destStart;      // first slot an array fetch writes
};

using SwPointProc = void (*)(GLContext* context, const SwVertex* a);
using SwLineProc = void (*)(GLContext* context, const SwVertex* a, const SwVertex* b);
using SwTriangleProc = void (*)(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);
// A triangle with a vertex outside a clip plane; `orFlags` is the OR of the three flags words.
using SwClippedTriangleProc = void (*)(GLContext* context, SwVertex* a, SwVertex* b, SwVertex* c, uint32_t orFlags);
using SwClippedLineProc = void (*)(GLContext* context, SwVertex* a, SwVertex* b);
// Makes every result named in `request` valid on the vertex.
using SwCompletionProc = void (*)(GLContext* context, SwVertex* vertex, uint32_t request);
using SwClipCodeProc = uint32_t (*)(GLContext* context, SwVertex* vertex);
using SwContextProc = void (*)(GLContext* context);

struct SwPipeState {
    SwVertexBatch batch;
    SwBatchProc transformProcs[5];           // by transform index 1, 2, 4
    SwBatchProc userClipProcs[5];
    SwBatchProc renderArrayProcs[kSwModeCount][2];    // [mode][clipping]
    SwIndexedProc renderIndexedProcs[kSwModeCount][2];
    // The procs the per-primitive procs draw through, and the first-use
    // forms they put back into them when a group ends.
    SwPointProc pointProc;
    SwLineProc lineProc;
    SwTriangleProc triangleProc;
    SwPointProc firstPointProc;
    SwLineProc firstLineProc;
    SwTriangleProc firstTriangleProc;
    SwClippedLineProc clippedLineProc;
    SwClippedTriangleProc clippedTriangleProc;
    // What a face drawn as points or outlines hands its triangle to, and
    // the aliased point proc the fog wrapper draws through.
    SwTriangleProc trianglePointsProc;
    SwTriangleProc triangleLinesProc;
    SwPointProc pointFogInner;
    const SwVertex* provoking;     // whose colour a flat-shaded primitive takes
    uint8_t lineStippleRestart;    // 0: the next segment starts the stipple pattern afresh
    SwContextProc beginLock;       // bracket every host access to the framebuffer
    SwContextProc endLock;
    uint32_t firstFace;            // ORed into the completion request of points and lines (0 or 0x1)
    uint32_t vertexNeeds;          // what the deferred stages compute (the data-valid bits)
    uint32_t lightingFaces;        // lit colours and their inputs a vertex needs: 0 unlit, 0x1 or 0x3 (two-sided) with the eye bits
    SwCompletionProc completionProcs[4];  // by SizeCode
    SwContextProc pendingFinisher;         // finishes the stored vertices before a material change
    DispatchProc savedVertexEntries[3];    // glVertex2fv, 3fv, 4fv after the last vertex-proc pick
    uint8_t primitiveFallback;     // a chip's own glBegin fell back for this primitive type
    uint8_t beginReentry;          // swBegin re-enters glBegin after validation
    // The per-vertex results the completion procs ask the lighting and fog
    // pickers' procs for; an empty word computes nothing.
    void (*lightingProc)(GLContext* context, uint32_t face, SwVertex* vertex);
    float (*fogProc)(GLContext* context, const SwVertex* vertex);
    // The clipper's interpolation procs for polygons and for lines.
    void (*clipInterpPolygon)(SwVertex* out, const SwVertex* outside, const SwVertex* inside, float t);
    void (*clipInterpLine)(SwVertex* out, const SwVertex* outside, const SwVertex* inside, float t);
    // The program front ends' hooks of the programmable vertex path: the
    // sizing of every slot's side storage at glBegin, and the copy of the
    // program's further inputs into each stored vertex.
    SwContextProc programPrepare;
    SwCopierProc programCapture;
    // Points drawn as quads: the smooth quad proc the point picker provides
    // (null when the state draws the quads as quads), and, while it stands
    // in for GL_QUADS in an open primitive, the tables it replaced and the
    // copies the batch draws through.
    SwBatchProc pointQuadProc;
    const SwBatchProc* savedSequentialTable[2];
    SwBatchProc pointQuadTables[2][kSwModeCount];
};

// Creation (with the batch procedures) and release of the batch, with the
// context's generic state. False when the first 72 vertices could not be had.
bool swInitVertexBatch(GLContext* context);
void swFreeVertexBatch(GLContext* context);
// Makes the batch hold at least n vertices; false when it cannot (a failed
// allocation), leaving the batch as it was.
// Growing does not keep the vertices: the caller fills the batch after it.
bool swGrowVertexBuffer(GLContext* context, SwVertexBatch* batch, uint32_t n);

// The primitive pickers: the selection and feedback forms in GL_SELECT and
// GL_FEEDBACK; in GL_RENDER the triangle and line rasterisers (the line
// picker builds the line chain too), and the empty proc (gcNoOp2) for
// points and for triangles with both faces culled.
void swPickPointProcs(GLContext* context);
void swPickLineProcs(GLContext* context);
void swPickTriangleProcs(GLContext* context);
// Every primitive picker of the host path: the vertices need window coordinates.
void swNeedWindowCoordinates(GLContext* context);
