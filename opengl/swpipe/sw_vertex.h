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
// array fetch addresses its members by offset.
struct SwVertex {
    float object[4];
    float blendObject[4];  // stream 1
    float normal[4];
    float blendNormal[4];
    float clip[4];
    uint32_t flags;        // bits 14-15 component class, 0x20 raster vertex, 0x1000 edge flag, clip codes
    float fogCoord;
    float eyeDistance;
    float window[4];       // x, y, z, w
    float eye[3];
    float texCoord[8][4];
    float color[4];        // or the index in color[0]
    float secondaryColor[4];
    float weights[4];
};

// Vertex flags.
constexpr uint32_t kSwFlagRaster = 0x20;
constexpr uint32_t kSwFlagEdge = 0x1000;
// Clip-code bits of a vertex and of a batch's OR and AND words.
constexpr uint32_t kSwClipCodeMask = 0x0FFF0000;

struct SwVertexBatch {
    SwVertex* vertices;
    uint32_t capacity;       // vertices allocated
    uint32_t growLimit;      // refuse to grow past this many (0: no limit); lets a caller force the fallback
    uint32_t destStart;
    uint32_t vertexCount;
    uint32_t firstVertex;    // first to draw
    uint32_t drawCount;      // number to draw
    uint32_t clipOr, clipAnd;
    uint32_t userClipOr, userClipAnd;
    uint32_t transformIndex; // 1, 2 or 4 by the position's size
    uint8_t projective[8][2];
};

using SwBatchProc = void (*)(GLContext* context, SwVertexBatch* batch);
using SwIndexedProc = void (*)(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
using SwPointProc = void (*)(GLContext* context, const SwVertex* a);
using SwLineProc = void (*)(GLContext* context, const SwVertex* a, const SwVertex* b);
using SwTriangleProc = void (*)(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);

constexpr uint32_t kSwModeCount = 10;  // GL_POINTS .. GL_POLYGON

struct SwPipeState {
    SwVertexBatch batch;
    SwBatchProc transformProcs[5];           // by transform index 1, 2, 4
    SwBatchProc userClipProcs[5];
    SwBatchProc renderArrayProcs[kSwModeCount][2];    // [mode][clipping]
    SwIndexedProc renderIndexedProcs[kSwModeCount][2];
    SwPointProc pointProc;
    SwLineProc lineProc;
    SwTriangleProc triangleProc;
};

// Creation (with the batch procedures) and release of the batch, with the
// context's generic state.
void swInitVertexBatch(GLContext* context);
void swFreeVertexBatch(GLContext* context);
// Makes the batch hold at least n vertices; false when it cannot (a limit
// set on the batch or a failed allocation), leaving the batch as it was.
// Growing does not keep the vertices: the caller fills the batch after it.
bool swGrowVertexBuffer(GLContext* context, SwVertexBatch* batch, uint32_t n);

// The selection pickers: while renderMode is GL_SELECT they install
// gcSelectPoint, gcSelectLine and gcSelectTriangle; otherwise they leave the
// drawing procedure (none yet) in place.
void swPickPointProcs(GLContext* context);
void swPickLineProcs(GLContext* context);
void swPickTriangleProcs(GLContext* context);
