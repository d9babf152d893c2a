// The first generation's drawing of what the host vertex pipeline
// transformed: whole groups of host vertices, and single points, lines and
// triangles, sent to the chip's rasteriser as inline-vertex draw packets in
// the layout of the context's emitter index.
#pragma once

#include <cstdint>

#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// Most vertices one packet carries (a fan's hub and a loop's closing vertex
// come on top).
constexpr uint32_t kGen1InlinePacketVertices = 576;

// Draw-control primitive codes of the inline packets.
namespace gen1prim {
constexpr uint32_t kPoints = 0x171;
constexpr uint32_t kLines = 0x172;
constexpr uint32_t kLineStrip = 0x173;
constexpr uint32_t kTriangles = 0x174;
constexpr uint32_t kTriangleFan = 0x175;
constexpr uint32_t kTriangleStrip = 0x176;
}  // namespace gen1prim

// One packet per primitive: the point, line and filled-triangle procedures
// of the host pipeline. A flat-shaded triangle takes the provoking vertex's
// colour at all three vertices.
void gen1DrawHostPoint(GLContext* context, const SwVertex* vertex);
void gen1DrawHostLine(GLContext* context, const SwVertex* a, const SwVertex* b);
void gen1DrawHostTriangle(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);

// The group procedures by GL mode: the run of the batch, or the vertices an
// index list names relative to the run start. A group with fewer vertices
// than its mode needs draws nothing.
void gen1SwDrawPoints(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawLines(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawLineLoop(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawLineStrip(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawTriangles(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawTriangleStrip(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawTriangleFan(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawQuads(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawQuadStrip(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawPolygon(GLContext* context, SwVertexBatch* batch);
void gen1SwDrawPointsIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
void gen1SwDrawLinesIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
void gen1SwDrawLineLoopIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
void gen1SwDrawLineStripIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
void gen1SwDrawTrianglesIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
void gen1SwDrawTriangleStripIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count,
                                    const uint32_t* indices);
void gen1SwDrawTriangleFanIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
void gen1SwDrawQuadsIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
void gen1SwDrawQuadStripIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);
void gen1SwDrawPolygonIndexed(GLContext* context, SwVertexBatch* batch, uint32_t count, const uint32_t* indices);

// The same procedures as rows by GL mode (GL_POINTS .. GL_POLYGON), as the
// host pipeline's tables hold them.
extern const SwBatchProc gen1SwDrawProcs[kSwModeCount];
extern const SwIndexedProc gen1SwDrawIndexedProcs[kSwModeCount];
