// The first generation's stream draws: every attribute stream of a draw is
// copied into the vertex ring, then a stream-pointer packet (opcode 0x2F)
// tells the chip where each stream lies and a draw packet (opcode 0x28)
// names the vertex format, the primitive, how vertices are walked and how
// many there are. One reservation covers both packets and all stream data,
// so no flush can fall between them.
//
// The batch render procedures take a full immediate-mode batch (and the
// batch at glEnd) right after its batch-format procedure; they are picked
// per GL mode from a render row. The array emitter serves glDrawArrays and
// glDrawElements.
#pragma once

#include <cstdint>

#include "opengl/hw/vertex_buffer.h"

struct GLContext;

// Chip primitive types of the draw control word.
constexpr uint32_t kGen1PrimPoints = 1;
constexpr uint32_t kGen1PrimLines = 2;
constexpr uint32_t kGen1PrimLineStrip = 3;
constexpr uint32_t kGen1PrimTriangles = 4;
constexpr uint32_t kGen1PrimFan = 5;
constexpr uint32_t kGen1PrimStrip = 6;

// How the chip walks a draw's vertices (draw control bits 4-5).
constexpr uint32_t kGen1WalkIndexed = 1;  // 16-bit indices follow in the packet
constexpr uint32_t kGen1WalkInOrder = 2;  // vertices 0 .. count - 1 of the streams

constexpr uint32_t kGen1StreamsHeader = 0xC0002F00;
constexpr uint32_t kGen1DrawHeader = 0xC0002800;
// Bits 6-9 of every draw control word.
constexpr uint32_t kGen1DrawControlFixed = 0x3C0;
// drawControlShadow at set-up: walk 2 and the fixed bits.
constexpr uint32_t kGen1DrawControlInitial = 0x3E0;

// The chip's primitive type by GL mode; GL_QUADS (0) is never drawn as such
// and a line loop arrives closed, as a line strip.
extern const uint32_t gen1PrimTypeTable[kHwPrimitiveModes];

// Words of the stream-pointer packet's body after the stream count, for k streams.
constexpr uint32_t gen1StreamPacketWords(uint32_t k) { return 3 * (k / 2) + 2 * (k % 2); }
// A draw control word.
constexpr uint32_t gen1DrawControl(uint32_t primitive, uint32_t walk, uint32_t count) {
    return primitive | (walk << 4) | kGen1DrawControlFixed | (count << 16);
}

// Rows of gen1BatchRenderTable, picked by render-path selection from the
// front polygon mode and, for GL_FILL, the shading, lighting and two-sided flag.
enum Gen1RenderRow : uint32_t {
    kGen1RenderFill = 0,
    kGen1RenderFillFlatLit = 1,
    kGen1RenderFillTwoSided = 2,
    kGen1RenderLine = 3,
    kGen1RenderLineMasked = 4,  // line stipple on, or the masked-edge enable
    kGen1RenderPoint = 5,
    kGen1RenderRows = 6,
};
extern const HwBatchProc (&gen1BatchRenderTable)[kGen1RenderRows][kHwPrimitiveModes];

// The batch render procedures (context). A batch whose ring space is
// refused, or whose ring lies in host memory the chip cannot read, is
// dropped: nothing is written.
void gen1DrawBatch(GLContext* context);              // the batch as built
void gen1DrawBatchQuads(GLContext* context);         // GL_QUADS, one 4-vertex strip per quad
void gen1DrawBatchExpanded(GLContext* context);      // strips, fans, quad strips, polygons as triangles
void gen1DrawBatchQuadTriangles(GLContext* context); // GL_QUADS, one 6-vertex triangle list per quad
void gen1DrawBatchPoints(GLContext* context);        // polygon mode GL_POINT
// Polygon mode GL_LINE, one per mode GL_TRIANGLES .. GL_POLYGON (index
// mode - GL_TRIANGLES); the masked form runs with the polygon and line
// stipple enables cleared.
extern const HwBatchProc gen1DrawBatchEdges[6];
extern const HwBatchProc gen1DrawBatchEdgesMasked[6];

// Uploads the vertex-array streams of the draw's element range (the first
// element and count are the arrays' range words, lockFirst and lockCount)
// and writes the stream-pointer packet and the head of the draw packet.
// With walk kGen1WalkIndexed the caller writes (count + 1) / 2 index words
// right behind the head. False when no ring space is granted (or only host
// memory): then nothing has been written.
bool gen1EmitArrayStreams(GLContext* context, uint32_t mode, uint32_t count, uint32_t walk);

// The stream words' values at context set-up.
void gen1InitStreamWords(GLContext* context);
