// Faces drawn as points or outlines, and polygon offset. A face's mode
// decides how it is drawn, while the colour comes from the face the
// two-sided lighting computed; the offset forms move the window depths of
// the triangle's own vertices for one draw, so every slot behind them sees
// offset vertices, and put them back after.
#include "opengl/swpipe/polygon_mode.h"

#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/core/primitive_state.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/raster.h"

namespace {

const SwVertex* Provoking(const GLContext* c, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    const SwVertex* v = c->sw.provoking;
    return v == p || v == q || v == r ? v : r;
}

// The batch's vertices are the pipeline's own: completing them, pointing
// their colour at a face and moving their depth for a draw are its
// bookkeeping, undone before the caller sees them again.
SwVertex* Own(const SwVertex* v) { return const_cast<SwVertex*>(v); }

void Complete(GLContext* c, const SwVertex* v, uint32_t request) {
    if (!(request & ~v->flags)) return;
    const SwCompletionProc proc = c->sw.completionProcs[swSizeCode(v)];
    if (proc) proc(c, Own(v), request);
}

float* FaceBlock(const SwVertex* v, uint32_t face) { return face ? Own(v)->backColor : Own(v)->color; }

// The smallest depth step of the buffer as a share of the window depth
// range. A 32-bit buffer takes 2^-27, not 1/(2^32 - 1): the fill carries
// depth in single precision, which cannot tell steps finer than that.
float DepthResolution(const GLContext* c) {
    switch (c->formatRecord.depthBits) {
        case 16: return 1.0f / 65535.0f;
        case 24: return static_cast<float>(1.0 / 16777215.0);
        case 32: return 7.450580596923828125e-9f;
        default: return 0.0f;
    }
}

// Runs `draw` on the triangle with its depths offset, then restores them.
template <void (*Draw)(GLContext*, const SwVertex*, const SwVertex*, const SwVertex*)>
void WithOffset(GLContext* c, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    const float zp = p->window[2], zq = q->window[2], zr = r->window[2];
    swPolygonOffsetVertices(c, Own(p), Own(q), Own(r));
    Draw(c, p, q, r);
    Own(p)->window[2] = zp;
    Own(q)->window[2] = zq;
    Own(r)->window[2] = zr;
}

void FillPlain(GLContext* c, const SwVertex* p, const SwVertex* q, const SwVertex* r) { swFillTriangle(c, p, q, r); }

}  // namespace

bool swPolygonOffsetActive(const GLContext* context, uint32_t enableBit) {
    const PrimitiveExtras& x = context->gl.prim;
    return (context->gl.enables & enableBit) && (x.polygonOffsetFactor != 0.0f || x.polygonOffsetUnits != 0.0f);
}

void swPickPolygonModeProcs(GLContext* context) {
    SwPipeState& s = context->sw;
    s.trianglePointsProc =
        swPolygonOffsetActive(context, kEnablePolygonOffsetPoint) ? &swTrianglePointsOffset : &swTrianglePoints;
    s.triangleLinesProc =
        swPolygonOffsetActive(context, kEnablePolygonOffsetLine) ? &swTriangleLinesOffset : &swTriangleLines;
}

void swTriangleByPolygonMode(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    SwRasterState& s = context->swr;
    SwPipeState& sw = context->sw;
    const float area = (p->window[0] - r->window[0]) * (q->window[1] - r->window[1]) -
                       (p->window[1] - r->window[1]) * (q->window[0] - r->window[0]);
    // A zero area still has vertices and edges to draw; a vertex whose
    // coordinates are not finite numbers (no clip code catches a NaN) has
    // neither a face nor a place.
    if (!std::isfinite(area)) return;
    const uint8_t face = s.facing[std::signbit(area) ? 0 : 1];
    if (face == s.cullSelector) return;
    const uint8_t colorFace = (s.rasterFlags[0] & kSwRfTwoSided) ? face : 0;
    const uint32_t faceWord = s.faceWords[colorFace];
    uint32_t needs = sw.vertexNeeds;
    const SwVertex* pv = Provoking(context, p, q, r);
    if (s.rasterFlags[0] & kSwRfSmooth2) {
        needs |= faceWord;
        for (const SwVertex* v : {p, q, r}) Own(v)->faceColor = FaceBlock(v, colorFace);
    } else {
        // Flat outlines and points all take the provoking vertex's colour.
        Complete(context, pv, faceWord & 0x1B);
        float* block = FaceBlock(pv, colorFace);
        for (const SwVertex* v : {p, q, r}) Own(v)->faceColor = block;
    }
    for (const SwVertex* v : {p, q, r}) Complete(context, v, needs);
    switch (s.polygonModes[face]) {
        case GL_POINT & 0xF:
            if (sw.trianglePointsProc) sw.trianglePointsProc(context, p, q, r);
            break;
        case GL_LINE & 0xF:
            if (sw.triangleLinesProc) sw.triangleLinesProc(context, p, q, r);
            break;
        default:
            if (area != 0.0f && s.fillProc) {
                s.colorFace = colorFace;
                s.fillProc(context, p, q, r);
                s.colorFace = 0;
            }
            break;
    }
    for (const SwVertex* v : {p, q, r, pv}) Own(v)->faceColor = Own(v)->color;
}

void swTrianglePoints(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    for (const SwVertex* v : {p, q, r}) {
        if ((v->flags & kSwFlagEdge) && context->sw.pointProc) context->sw.pointProc(context, v);
    }
}

void swTriangleLines(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    const SwVertex* edges[3][2] = {{p, q}, {q, r}, {r, p}};
    for (const auto& e : edges) {
        if ((e[0]->flags & kSwFlagEdge) && context->sw.lineProc) context->sw.lineProc(context, e[0], e[1]);
    }
}

void swTrianglePointsOffset(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    WithOffset<&swTrianglePoints>(context, p, q, r);
}

void swTriangleLinesOffset(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    WithOffset<&swTriangleLines>(context, p, q, r);
}

void swFillTriangleOffset(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    WithOffset<&FillPlain>(context, p, q, r);
}

void swFillTriangleAntialiasedOffset(GLContext* context, const SwVertex* p, const SwVertex* q, const SwVertex* r) {
    WithOffset<&swFillTriangleAntialiased>(context, p, q, r);
}

void swPolygonOffsetVertices(GLContext* context, SwVertex* p, SwVertex* q, SwVertex* r) {
    const float xp = p->window[0] - r->window[0], yp = p->window[1] - r->window[1];
    const float xq = q->window[0] - r->window[0], yq = q->window[1] - r->window[1];
    const float zp = p->window[2] - r->window[2], zq = q->window[2] - r->window[2];
    const float d = yq * xp - yp * xq;
    float m = 0.0f;
    if (d != 0.0f) {
        const float e = 1.0f / d;
        const float dzdx = std::fabs(zp * yq * e - zq * yp * e);
        const float dzdy = std::fabs(zq * xp * e - zp * xq * e);
        m = dzdx > dzdy ? dzdx : dzdy;
    }
    const PrimitiveExtras& x = context->gl.prim;
    const float offset = DepthResolution(context) * x.polygonOffsetUnits + m * x.polygonOffsetFactor;
    p->window[2] += offset;
    q->window[2] += offset;
    r->window[2] += offset;
}
