/*
 * Routes a segment from the shade-model procs to the context's line proc. A segment with no clip
 * codes is completed and drawn directly, one whose ends share a code is dropped, and the rest go
 * through swClipLine. There the two end pointers are replaced by new pool vertices as planes cut
 * them, and only then projected and completed. Flat shading keeps hold of the second end as it
 * entered, since its colour must survive the cut.
 */
#include "opengl/swpipe/line_clip.h"

#include "opengl/core/matrix_stack.h"
#include "opengl/core/viewport.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/clip.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/transform.h"

namespace {

constexpr uint32_t kUserPlanes = 6, kFrustumPlanes = 6;
// What the provoking end keeps for a flat segment whose end was cut:
// its eye position, eye normal and front colour.
constexpr uint32_t kFlatKeeps = kSwValidEye | kSwValidEyeNormal | kSwValidFrontColor;

// Frustum planes in code-bit order, applied to clip coordinates.
constexpr double kFrustum[kFrustumPlanes][4] = {
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1},
};

// With row {1, 0, 0, 1} this is x + w: x = -3, w = 2 gives -1, outside.
double Value(const double* e, const float* x) { return e[0] * x[0] + e[1] * x[1] + e[2] * x[2] + e[3] * x[3]; }

struct LineClipper {
    GLContext* c;
    SwClipInterpProc interp;
    // Starts at 0 for each clipped segment, so new ends are overwritten by the next one. When the
    // pool runs out the segment is dropped.
    uint32_t poolNext = 0;

    // The point at t from the inside end towards the outside one; its flags
    // are the inside end's, made by the clipper (SizeCode 0: nothing left to
    // complete), and it draws its own colours.
    SwVertex* NewEnd(const SwVertex* outside, const SwVertex* inside, double t, bool user) {
        TransformState& x = c->transform;
        if (!x.clipVertexPool || poolNext >= x.clipVertexCount) return nullptr;
        SwVertex* v = &x.clipVertexPool[poolNext++];
        const float ft = static_cast<float>(t);
        interp(v, outside, inside, ft);
        // Later user planes test eye coordinates, so the new end needs its own.
        if (user)
            for (int k = 0; k < 4; ++k) v->eye[k] = inside->eye[k] + ft * (outside->eye[k] - inside->eye[k]);
        v->flags = inside->flags & ~kSwSizeCodeMask;
        v->faceColor = v->color;
        return v;
    }

    // One plane: false when the segment is gone.
    bool ClipOne(const double* e, bool user, SwVertex*& a, SwVertex*& b) {
        const double da = Value(e, user ? a->eye : a->clip), db = Value(e, user ? b->eye : b->clip);
        // A point exactly on the plane counts as inside, so the divisors below are never zero when
        // one end is out.
        const bool aOut = da < 0.0, bOut = db < 0.0;
        if (aOut && bOut) return false;
        if (aOut) {
            // With da = -1 and db = 3, t is 3/4 from b towards a, where the value is 3 - 0.75 * 4
            // = 0.
            SwVertex* v = NewEnd(a, b, db / (db - da), user);
            if (!v) return false;
            a = v;
        } else if (bOut) {
            SwVertex* v = NewEnd(b, a, da / (da - db), user);
            if (!v) return false;
            b = v;
        }
        return true;
    }
};

void Project(GLContext* c, SwVertex* v) {
    const ViewportState& vp = c->view;
    // A zero w gives q = 0, which puts the point at the viewport centre instead of dividing by
    // zero.
    const float q = v->clip[3] == 0.0f ? 0.0f : 1.0f / v->clip[3];
    for (int k = 0; k < 3; ++k) v->window[k] = q * vp.viewportScale[k] * v->clip[k] + vp.viewportCenter[k];
    v->window[3] = q;
    v->flags |= kSwValidWindow;
}

void DrawSegment(GLContext* c, SwVertex* a, SwVertex* b) {
    if (c->sw.lineProc) c->sw.lineProc(c, a, b);
}

void LineSegment(GLContext* c, SwVertex* a, SwVertex* b, bool flat) {
    const uint32_t codes = (a->flags | b->flags) & kSwClipCodeMask;
    if (codes) {
        if (!(a->flags & b->flags & kSwClipCodeMask)) swClipLine(c, a, b);
        return;
    }
    const uint32_t needs = c->sw.vertexNeeds;
    // A flat segment takes its colour from b, so a's is not requested.
    swComplete(c, a, flat ? needs & ~kSwValidFrontColor : needs | kSwValidFrontColor);
    swComplete(c, b, needs | kSwValidFrontColor);
    DrawSegment(c, a, b);
}

}  // namespace

void swLineClipSmooth(GLContext* context, SwVertex* a, SwVertex* b) { LineSegment(context, a, b, false); }

void swLineClipFlat(GLContext* context, SwVertex* a, SwVertex* b) { LineSegment(context, a, b, true); }

void swClipLine(GLContext* c, SwVertex* a, SwVertex* b) {
    const uint32_t request = c->sw.firstFace | kSwValidClip;
    swComplete(c, a, request);
    swComplete(c, b, request);
    // After the shift, bits 0 to 5 are frustum planes and bits 6 to 11 user planes; user plane 2
    // is 0x100.
    const uint32_t codes = ((a->flags | b->flags) & kSwClipCodeMask) >> 16;
    SwVertex* const entered = b;
    LineClipper clipper{c, c->sw.clipInterpLine ? c->sw.clipInterpLine : swClipInterp(0)};
    for (uint32_t i = 0; i < kUserPlanes; ++i) {
        if (!(codes & (0x40u << i)) || !c->view.eyeClipPlanes) continue;
        const float* p = c->view.eyeClipPlanes[i];
        const double e[4] = {p[0], p[1], p[2], p[3]};
        if (!clipper.ClipOne(e, true, a, b)) return;
    }
    for (uint32_t i = 0; i < kFrustumPlanes; ++i) {
        if (!(codes & (1u << i))) continue;
        if (!clipper.ClipOne(kFrustum[i], false, a, b)) return;
    }
    Project(c, a);
    Project(c, b);
    if (c->gl.shadeModel == GL_FLAT) {
        // The colour is completed on the original end, which b may no longer point at, and b
        // borrows it for this draw only.
        swComplete(c, entered, request & kFlatKeeps);
        b->faceColor = entered->color;
        swComplete(c, a, request & ~kFlatKeeps);
        swComplete(c, b, request & ~kFlatKeeps);
        DrawSegment(c, a, b);
        b->faceColor = b->color;
        return;
    }
    swComplete(c, a, request);
    swComplete(c, b, request);
    DrawSegment(c, a, b);
}

// The line-segment proc follows the shade model; the clipper of crossing
// triangles goes in with it.
void swPickShadeModelProcs(GLContext* context) {
    // swClipLine reads the shade model itself, so this choice must be renewed when the model
    // changes, or whole and cut segments would shade differently.
    context->sw.clippedLineProc = context->gl.shadeModel == GL_FLAT ? &swLineClipFlat : &swLineClipSmooth;
    context->sw.clippedTriangleProc = &swClipTriangle;
}
