/*
 * Turns vertices transformed on the host into inline draw packets and draws triangles of the point
 * and line polygon modes through them. A table of emitters is built at compile time from the bits
 * of the layout index, and gen1InlineLayout picks an entry together with the word count and format
 * word that describe it. A packet is written in a fixed order: reserve room, write the three
 * header words, then emit each vertex at the context's cursor. The emitters check no bounds, so
 * the reservation has to cover the whole packet.
 */
#include "opengl/gen1/inline_emit.h"

#include <GL/gl.h>

#include <cstring>
#include <utility>

#include "opengl/core/enables.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/vertex_formats.h"
#include "opengl/gen3/vertex_emit.h"
#include "opengl/shell/glcontext.h"

namespace {

// Opcode 0x25 sits in bits 8 to 15; bits 16 to 29 are zero so that gen1InlineHeader can OR the
// body count in.
constexpr uint32_t kInlineOpcode = 0xC0002500;
// Draw-control primitive codes of the triangle procedures.
constexpr uint32_t kPointGroups = 0x179;
constexpr uint32_t kLineGroups = 0x17A;
constexpr uint32_t kLineList = 0x172;

// enableControl bits the line groups change for the length of a triangle.
constexpr uint32_t kEnPolygonStipple = 0x1;
constexpr uint32_t kEnSmoothLines = 0x1000000;
constexpr uint32_t kEnSmoothLinesOpen = 0x2000000;

void Copy(uint32_t*& out, const float* from, uint32_t words) {
    std::memcpy(out, from, words * sizeof(uint32_t));
    out += words;
}

// s, t and the coordinate the unit's selector names.
void Unit(uint32_t*& out, const SwVertex* v, uint32_t unit, uint8_t third) {
    const float* st = v->texCoord[unit];
    Copy(out, st, 2);
    Copy(out, st + (third == 2 ? 2 : 3), 1);
}

// One straight-line emitter per layout: the index's bits are settled when
// the table is built, not per vertex.
template <uint32_t Index, bool Alternative>
void Emit(GLContext* context, const SwVertex* v, const float* color) {
    // Writes straight at the cursor, and the number of words has to match the layout's count.
    // Index 5, for example, writes 4 + 4 + 3 + 3 = 14 words: position, colour, the extra colour
    // words and unit 0.
    uint32_t* out = context->cb.cursor;
    Copy(out, v->clip, 4);
    Copy(out, color, 4);
    // Taken from the same record as the first colour, eight floats on, so both follow one choice
    // of face or provoking vertex.
    if constexpr ((Index & 1) != 0) Copy(out, color + 8, 3);
    if constexpr ((Index & 2) != 0) Copy(out, &v->fog, 1);
    const uint8_t* third = gen1Backend(context)->texThirdCoord;
    if constexpr ((Index & 4) != 0) Unit(out, v, 0, third[0]);
    if constexpr ((Index & 8) != 0) Unit(out, v, 1, third[1]);
    if constexpr ((Index & 16) != 0) {
        if constexpr (Alternative) {
            Copy(out, &v->texCoord[0][2], 1);
            *out++ = 0;
            Copy(out, &v->texCoord[0][3], 1);
        } else {
            Unit(out, v, 2, third[2]);
        }
    }
    context->cb.cursor = out;
}

template <size_t Entry>
constexpr Gen1VertexEmitter TableEntry() {
    if constexpr (Entry == 0) {
        return &gen3EmitPositionColor;
    } else if constexpr (Entry < kGen1AlternativeHalf) {
        return &Emit<Entry, false>;
    } else {
        constexpr uint32_t index = Entry - kGen1AlternativeHalf;
        // The alternative sends r and q of unit 0 in the unit-2 slot, so the index needs both bit
        // 4 and bit 16: 0x15 has both and gets an emitter, 0x11 lacks bit 4 and stays null.
        if constexpr ((index & 0x14) == 0x14)
            return &Emit<index, true>;
        else
            return nullptr;
    }
}

template <size_t... Entry>
constexpr auto MakeTable(std::index_sequence<Entry...>) {
    // A function cannot return a bare array, so the entries travel inside a struct.
    struct Table {
        Gen1VertexEmitter entries[kGen1EmitterEntries];
    };
    return Table{{TableEntry<Entry>()...}};
}

constexpr auto kTable = MakeTable(std::make_index_sequence<kGen1EmitterEntries>{});

bool Flagged(const SwVertex* v) { return (v->flags & kSwFlagEdge) != 0; }

enum class EdgeForm { PointGroups, LineGroups, LinePairs };

// Writes the triangle's flagged vertices as groups (the flagged vertex
// first, then the rest in winding order) or as the edges that start at
// them.
void FlaggedEdges(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c, EdgeForm form) {
    const Gen1InlineLayout layout = gen1InlineLayout(context);
    const SwVertex* const tri[3] = {a, b, c};
    const uint32_t flagged = uint32_t{Flagged(a)} + uint32_t{Flagged(b)} + uint32_t{Flagged(c)};
    if (!flagged) return;
    const bool pairs = form == EdgeForm::LinePairs;
    // Two flagged vertices make 2 * 3 = 6 vertices as groups, or 2 * 2 = 4 as separate edges.
    const uint32_t k = (pairs ? 2 : 3) * flagged;
    const uint32_t words = layout.words * k + 3;
    gen1ReserveCommandSpace(context, words, 0);
    // Read after the reservation, which may flush and move the cursor. The room is tested again
    // because the reservation gives up after two flushes.
    uint32_t* out = context->cb.cursor;
    if (!out || context->cb.end - out < static_cast<ptrdiff_t>(words)) return;
    const uint32_t code = form == EdgeForm::PointGroups ? kPointGroups : pairs ? kLineList : kLineGroups;
    context->cb.cursor = gen1InlineHeader(out, layout, k, code);
    const bool smooth = context->gl.shadeModel == GL_SMOOTH;
    for (uint32_t i = 0; i < 3; ++i) {
        if (!Flagged(tri[i])) continue;
        for (uint32_t j = 0; j < (pairs ? 2u : 3u); ++j) {
            // Wraps round the triangle: with c flagged, a group is c, a, b and an edge is c, a.
            const SwVertex* v = tri[(i + j) % 3];
            layout.emit(context, v, smooth ? gen1VertexColor(v) : gen1FlatColor(context, v));
        }
    }
}

}  // namespace

const Gen1VertexEmitter (&gen1VertexEmitterTable)[kGen1EmitterEntries] = kTable.entries;

Gen1InlineLayout gen1InlineLayout(GLContext* context) {
    const Gen1Backend* b = gen1Backend(context);
    const uint32_t index = b->emitterIndex % kInlineEmitterIndices;
    Gen1VertexEmitter emit = b->emitterHalf ? b->emitterHalf[index] : nullptr;
    // An empty member of the alternative half is never picked; should it be,
    // the main half's member of the index writes the same number of words.
    if (!emit) emit = gen1VertexEmitterTable[index];
    return {hwInlineVertexWords[index], hwInlineVertexFormat[index], emit};
}

uint32_t* gen1InlineHeader(uint32_t* out, const Gen1InlineLayout& layout, uint32_t vertices, uint32_t primitive) {
    // The count field holds the words after the first one, less one. Three vertices of 8 words
    // have a body of 2 + 24 = 26 words, so the field is 25 and the word is 0xC0192500.
    out[0] = kInlineOpcode | ((layout.words * vertices + 1) << 16);
    out[1] = layout.format;
    out[2] = (vertices << 16) | primitive;
    return out + 3;
}

void gen1WriteEnableControl(GLContext* context) {
    gen1ReserveCommandSpace(context, 2, 0);
    uint32_t* out = context->cb.cursor;
    if (!out || context->cb.end - out < 2) return;
    out[0] = gen1reg::kEnableControl;
    out[1] = gen1Backend(context)->shadow.enableControl;
    context->cb.cursor = out + 2;
}

const float* gen1VertexColor(const SwVertex* vertex) { return vertex->faceColor ? vertex->faceColor : vertex->color; }

const float* gen1FlatColor(GLContext* context, const SwVertex* vertex) {
    // Without a provoking vertex the vertex's own colour stands in.
    const SwVertex* p = context->sw.provoking;
    return gen1VertexColor(p ? p : vertex);
}

void gen1TrianglePoints(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    FlaggedEdges(context, a, b, c, EdgeForm::PointGroups);
}

void gen1TriangleEdgePairs(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    FlaggedEdges(context, a, b, c, EdgeForm::LinePairs);
}

void gen1TriangleEdgesGrouped(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    // Leaves before the enables are touched, so a triangle with no flagged vertex costs no
    // register writes either.
    if (!Flagged(a) && !Flagged(b) && !Flagged(c)) return;
    uint32_t& en = gen1Backend(context)->shadow.enableControl;
    const uint32_t enables = context->gl.enables;
    // Smooth lines without smooth polygons: the chip smooths the edges of
    // the groups as it does lines. Polygon stipple must not cut them.
    const bool smoothEdges = (enables & kEnableLineSmooth) && !(enables & kEnablePolygonSmooth);
    const bool unstippled = (enables & kEnablePolygonStipple) != 0;
    if (smoothEdges) en |= kEnSmoothLines | kEnSmoothLinesOpen;
    if (unstippled) en &= ~kEnPolygonStipple;
    // The changed register has to reach the chip before the packet that depends on it; the second
    // write below puts the enables back after it.
    if (smoothEdges || unstippled) gen1WriteEnableControl(context);
    FlaggedEdges(context, a, b, c, EdgeForm::LineGroups);
    // Clears the open bit but keeps the smooth-lines bit set.
    if (smoothEdges) en = (en & ~kEnSmoothLinesOpen) | kEnSmoothLines;
    if (unstippled) en |= kEnPolygonStipple;
    if (smoothEdges || unstippled) gen1WriteEnableControl(context);
}
