// The first generation's inline vertices: the emitters that write one
// host-pipeline vertex whole into a draw packet (opcode 0x25) in the layout
// of the context's emitter index, and the triangle procedures of polygon
// modes GL_POINT and GL_LINE that send a triangle's edge-flagged vertices
// that way.
#pragma once

#include <cstdint>

#include "opengl/gen1/gen1_state.h"
#include "opengl/swpipe/sw_vertex.h"

struct GLContext;

// 64 entries: 0-31 the layout of each emitter index (0 is the position and
// colour emitter the later generations share); 32-63 the alternative half,
// where only 0x14-0x17 and 0x1C-0x1F are filled: they send unit 0's r, 0
// and unit 0's q in the unit-2 slot, so a three-coordinate texture on unit
// 0 reaches the chip.
constexpr uint32_t kGen1EmitterEntries = 64;
constexpr uint32_t kGen1AlternativeHalf = 32;
extern const Gen1VertexEmitter (&gen1VertexEmitterTable)[kGen1EmitterEntries];

// What every inline packet of the context takes from its emitter index.
struct Gen1InlineLayout {
    uint32_t words;   // per vertex
    uint32_t format;  // the packet's vertex-format word
    Gen1VertexEmitter emit;
};
Gen1InlineLayout gen1InlineLayout(GLContext* context);

// The first words of an inline packet of `vertices` vertices; answers the
// cursor past them.
uint32_t* gen1InlineHeader(uint32_t* out, const Gen1InlineLayout& layout, uint32_t vertices, uint32_t primitive);

// Writes the shadow's enableControl (register 0x70E), making room first.
void gen1WriteEnableControl(GLContext* context);

// The colour record a vertex is sent with: its own face colour, or under
// flat shading the provoking vertex's.
const float* gen1VertexColor(const SwVertex* vertex);
const float* gen1FlatColor(GLContext* context, const SwVertex* vertex);

// A triangle after clipping, a, b, c in winding order, drawn through its
// edge-flagged vertices: as point groups (polygon mode GL_POINT), as line
// groups (GL_LINE, no stipple or the all-ones pattern) or as separate edges
// (GL_LINE with another stipple pattern). A triangle without a flagged
// vertex writes nothing.
void gen1TrianglePoints(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);
void gen1TriangleEdgesGrouped(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);
void gen1TriangleEdgePairs(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c);
