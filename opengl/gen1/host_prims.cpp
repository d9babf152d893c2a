#include "opengl/gen1/host_prims.h"

#include <GL/gl.h>

#include <algorithm>

#include "opengl/core/enables.h"
#include "opengl/gen1/inline_emit.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/hw/line_stipple.h"
#include "opengl/shell/glcontext.h"

namespace {

// The polygon-stipple bit of enableControl, which must not cut lines.
constexpr uint32_t kEnPolygonStipple = 0x1;

// The vertices of a group: the run in order, or as an index list names them.
struct Run {
    const SwVertex* base;
    const uint32_t* indices;  // null: in order
    uint32_t count;
    const SwVertex* operator[](uint32_t i) const { return base + (indices ? indices[i] : i); }
};

// Whose colour each vertex of a group is sent with.
enum class Tint : uint8_t {
    Own,
    QuadFourth,      // flat quads: the quad's fourth vertex
    NextPairSecond,  // flat quad strips: the second vertex of the following pair
    First,           // flat polygons: the polygon's first vertex
};

struct GroupWriter {
    GLContext* context;
    Gen1InlineLayout layout;
    Run run;
    Tint tint;

    const float* ColorOf(uint32_t i) const {
        uint32_t from = i;
        switch (tint) {
        case Tint::Own: break;
        case Tint::QuadFourth: from = (i & ~3u) + 3; break;
        // The last pair starts no quad: its colour is never the one drawn.
        case Tint::NextPairSecond: from = (i & ~1u) + 3 < run.count ? (i & ~1u) + 3 : i; break;
        case Tint::First: from = 0; break;
        }
        return gen1VertexColor(run[from]);
    }

    bool Room(uint32_t words) const {
        gen1ReserveCommandSpace(context, words, 0);
        const CommandBuffer& cb = context->cb;
        return cb.cursor && cb.end - cb.cursor >= static_cast<ptrdiff_t>(words);
    }

    void Vertex(uint32_t i) const { layout.emit(context, run[i], ColorOf(i)); }

    // One packet: the hub vertex when asked for, the positions [first,
    // first + n), then the closing vertex when asked for. False when the
    // buffer had no room, which ends the group.
    bool Packet(uint32_t code, uint32_t first, uint32_t n, bool hub = false, bool close = false) const {
        const uint32_t k = n + uint32_t{hub} + uint32_t{close};
        if (!Room(layout.words * k + 3)) return false;
        context->cb.cursor = gen1InlineHeader(context->cb.cursor, layout, k, code);
        if (hub) Vertex(0);
        for (uint32_t i = first; i < first + n; ++i) Vertex(i);
        if (close) Vertex(0);
        return true;
    }

    // Packets of up to the packet limit over [from, end); each after the
    // first starts `overlap` positions before the previous one ended.
    template <typename Write>
    void Chunks(uint32_t from, uint32_t end, uint32_t overlap, Write write) const {
        uint32_t start = from;
        for (;;) {
            const uint32_t n = std::min(kGen1InlinePacketVertices, end - start);
            const bool last = start + n >= end;
            if (!write(start, n, last) || last) return;
            start += n - overlap;
        }
    }

    void Sequence(uint32_t code, uint32_t from, uint32_t overlap) const {
        Chunks(from, run.count, overlap, [&](uint32_t s, uint32_t n, bool) { return Packet(code, s, n); });
    }

    // Every quad its own four-vertex fan; room is made for as many quads as
    // one packet would hold vertices.
    void Quads() const {
        const uint32_t quadWords = layout.words * 4 + 3;
        for (uint32_t q = 0; q < run.count / 4;) {
            const uint32_t quads = std::min(kGen1InlinePacketVertices / 4, run.count / 4 - q);
            if (!Room(quadWords * quads)) return;
            for (uint32_t end = q + quads; q < end; ++q) {
                context->cb.cursor = gen1InlineHeader(context->cb.cursor, layout, 4, gen1prim::kTriangleFan);
                for (uint32_t i = 4 * q; i < 4 * q + 4; ++i) Vertex(i);
            }
        }
    }
};

bool Flat(const GLContext* context) { return context->gl.shadeModel == GL_FLAT; }

enum Mode : uint32_t { kPoints, kLines, kLineLoop, kLineStrip, kTriangles, kTriStrip, kTriFan, kQuads, kQuadStrip, kPolygon };

void DrawGroup(GLContext* c, SwVertexBatch* batch, uint32_t mode, Run run) {
    const uint32_t flags = batch->batchFlags;
    const bool continuing = (flags & kSwBatchContinuing) != 0;
    // Modes of pairs, triples and quads draw only whole ones.
    if (mode == kLines || mode == kQuadStrip) run.count &= ~1u;
    if (mode == kTriangles) run.count -= run.count % 3;
    if (mode == kQuads) run.count &= ~3u;
    constexpr uint32_t kLeast[kSwModeCount] = {1, 2, 2, 2, 3, 3, 3, 4, 4, 3};
    const uint32_t least = mode == kLineLoop && continuing ? 3 : kLeast[mode];
    if (run.count < least) return;

    if (mode == kLines) hwSetLineStippleMode(c, GL_LINES);
    if ((mode == kLineStrip || mode == kLineLoop) && !continuing) hwSetLineStippleMode(c, mode);
    if (c->beginAccessProc) c->beginAccessProc(c);
    const bool flat = Flat(c);
    GroupWriter w{c, gen1InlineLayout(c), run, Tint::Own};
    switch (mode) {
    case kPoints: w.Sequence(gen1prim::kPoints, 0, 0); break;
    case kLines: w.Sequence(gen1prim::kLines, 0, 0); break;
    case kLineStrip: w.Sequence(gen1prim::kLineStrip, 0, 1); break;
    case kLineLoop: {
        // A continuing group holds the loop's first vertex in slot 0 ahead
        // of the strip; the group that ends the primitive closes on it.
        const bool close = !(flags & kSwBatchFlushing);
        w.Chunks(continuing ? 1 : 0, run.count, 1, [&](uint32_t s, uint32_t n, bool last) {
            return w.Packet(gen1prim::kLineStrip, s, n, false, last && close);
        });
        break;
    }
    case kTriangles: w.Sequence(gen1prim::kTriangles, 0, 0); break;
    case kQuadStrip:
        if (flat) w.tint = Tint::NextPairSecond;
        [[fallthrough]];
    case kTriStrip: w.Sequence(gen1prim::kTriangleStrip, 0, 2); break;
    case kPolygon:
        if (flat) w.tint = Tint::First;
        [[fallthrough]];
    case kTriFan:
        // Each packet repeats the hub ahead of the next run of the rim.
        w.Chunks(1, run.count, 1, [&](uint32_t s, uint32_t n, bool) {
            return w.Packet(gen1prim::kTriangleFan, s, n, true);
        });
        break;
    case kQuads:
        if (flat) w.tint = Tint::QuadFourth;
        w.Quads();
        break;
    default: break;
    }
    if (c->endAccessProc) c->endAccessProc(c);
}

template <uint32_t M>
void Sequential(GLContext* c, SwVertexBatch* b) {
    DrawGroup(c, b, M, Run{b->vertices + b->firstVertex, nullptr, b->drawCount});
}

template <uint32_t M>
void Indexed(GLContext* c, SwVertexBatch* b, uint32_t count, const uint32_t* indices) {
    DrawGroup(c, b, M, Run{b->vertices + b->firstVertex, indices, count});
}

// One primitive in one packet; false when there was no room.
bool Single(GLContext* c, uint32_t code, const SwVertex* const* v, uint32_t k, bool flat) {
    const Gen1InlineLayout layout = gen1InlineLayout(c);
    const uint32_t words = layout.words * k + 3;
    gen1ReserveCommandSpace(c, words, 0);
    if (!c->cb.cursor || c->cb.end - c->cb.cursor < static_cast<ptrdiff_t>(words)) return false;
    c->cb.cursor = gen1InlineHeader(c->cb.cursor, layout, k, code);
    for (uint32_t i = 0; i < k; ++i) layout.emit(c, v[i], flat ? gen1FlatColor(c, v[i]) : gen1VertexColor(v[i]));
    return true;
}

}  // namespace

void gen1DrawHostPoint(GLContext* context, const SwVertex* vertex) {
    const SwVertex* const v[1] = {vertex};
    Single(context, gen1prim::kPoints, v, 1, false);
}

void gen1DrawHostLine(GLContext* context, const SwVertex* a, const SwVertex* b) {
    const SwVertex* const v[2] = {a, b};
    if (!(context->gl.enables & kEnableLineStipple)) {
        Single(context, gen1prim::kLines, v, 2, false);
        return;
    }
    // The stipple continues along the group's segments: its pattern starts
    // afresh only where the host pipeline says a new group begins.
    uint32_t& en = gen1Backend(context)->shadow.enableControl;
    const uint32_t stippleBit = en & kEnPolygonStipple;
    en &= ~kEnPolygonStipple;
    gen1WriteEnableControl(context);
    if (!context->sw.lineStippleRestart) {
        hwSetLineStippleMode(context, GL_LINE_STRIP);
        context->sw.lineStippleRestart = 1;
    }
    Single(context, gen1prim::kLines, v, 2, false);
    en |= stippleBit;
    gen1WriteEnableControl(context);
}

void gen1DrawHostTriangle(GLContext* context, const SwVertex* a, const SwVertex* b, const SwVertex* c) {
    const SwVertex* const v[3] = {a, b, c};
    Single(context, gen1prim::kTriangles, v, 3, Flat(context));
}

void gen1SwDrawPoints(GLContext* c, SwVertexBatch* b) { Sequential<kPoints>(c, b); }
void gen1SwDrawLines(GLContext* c, SwVertexBatch* b) { Sequential<kLines>(c, b); }
void gen1SwDrawLineLoop(GLContext* c, SwVertexBatch* b) { Sequential<kLineLoop>(c, b); }
void gen1SwDrawLineStrip(GLContext* c, SwVertexBatch* b) { Sequential<kLineStrip>(c, b); }
void gen1SwDrawTriangles(GLContext* c, SwVertexBatch* b) { Sequential<kTriangles>(c, b); }
void gen1SwDrawTriangleStrip(GLContext* c, SwVertexBatch* b) { Sequential<kTriStrip>(c, b); }
void gen1SwDrawTriangleFan(GLContext* c, SwVertexBatch* b) { Sequential<kTriFan>(c, b); }
void gen1SwDrawQuads(GLContext* c, SwVertexBatch* b) { Sequential<kQuads>(c, b); }
void gen1SwDrawQuadStrip(GLContext* c, SwVertexBatch* b) { Sequential<kQuadStrip>(c, b); }
void gen1SwDrawPolygon(GLContext* c, SwVertexBatch* b) { Sequential<kPolygon>(c, b); }

void gen1SwDrawPointsIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) { Indexed<kPoints>(c, b, n, i); }
void gen1SwDrawLinesIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) { Indexed<kLines>(c, b, n, i); }
void gen1SwDrawLineLoopIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) {
    Indexed<kLineLoop>(c, b, n, i);
}
void gen1SwDrawLineStripIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) {
    Indexed<kLineStrip>(c, b, n, i);
}
void gen1SwDrawTrianglesIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) {
    Indexed<kTriangles>(c, b, n, i);
}
void gen1SwDrawTriangleStripIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) {
    Indexed<kTriStrip>(c, b, n, i);
}
void gen1SwDrawTriangleFanIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) {
    Indexed<kTriFan>(c, b, n, i);
}
void gen1SwDrawQuadsIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) { Indexed<kQuads>(c, b, n, i); }
void gen1SwDrawQuadStripIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) {
    Indexed<kQuadStrip>(c, b, n, i);
}
void gen1SwDrawPolygonIndexed(GLContext* c, SwVertexBatch* b, uint32_t n, const uint32_t* i) {
    Indexed<kPolygon>(c, b, n, i);
}

const SwBatchProc gen1SwDrawProcs[kSwModeCount] = {
    &gen1SwDrawPoints,    &gen1SwDrawLines,         &gen1SwDrawLineLoop,    &gen1SwDrawLineStrip, &gen1SwDrawTriangles,
    &gen1SwDrawTriangleStrip, &gen1SwDrawTriangleFan, &gen1SwDrawQuads,     &gen1SwDrawQuadStrip, &gen1SwDrawPolygon,
};

const SwIndexedProc gen1SwDrawIndexedProcs[kSwModeCount] = {
    &gen1SwDrawPointsIndexed,        &gen1SwDrawLinesIndexed,      &gen1SwDrawLineLoopIndexed,
    &gen1SwDrawLineStripIndexed,     &gen1SwDrawTrianglesIndexed,  &gen1SwDrawTriangleStripIndexed,
    &gen1SwDrawTriangleFanIndexed,   &gen1SwDrawQuadsIndexed,      &gen1SwDrawQuadStripIndexed,
    &gen1SwDrawPolygonIndexed,
};
