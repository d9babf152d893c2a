/*
 * Serves the glRasterPos and glRect entry points and supplies the per-vertex clip test and window
 * mapping that swInstallRasterStages puts into the raster state. Both entry families convert their
 * arguments to float and pass through one prologue, which rejects calls inside a primitive and
 * brings pending state up to date. A raster position then goes to the context's procedure for its
 * coordinate count, while a rectangle is replayed as four vertices through the context's immediate
 * table. The dispatch fill at the end ties each typed entry to its converter.
 */
#include "opengl/swpipe/raster_clip.h"

#include "opengl/core/errors.h"
#include "opengl/core/raster_pos.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/transform.h"

GLContext* swOutsidePrimitiveValidated() {
    GLContext* c = gcCurrentContext();
    if (!c) return nullptr;
    if (c->beginState == kBeginInside) {
        gcSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    ValidationState& v = c->validation;
    // Pending validation is handled first and moves beginState on. The other branch covers groups
    // dirtied while beginState asks for nothing, so it leaves beginState alone and raises the
    // full-revalidate bit before the callback runs.
    if (c->beginState == kBeginNeedsValidation) {
        if (c->backend.validateState) c->backend.validateState(c);
        c->beginState = kBeginOutsideValid;
    } else if (v.dirtyGroups || v.dirtyGroups2) {
        v.dirtyGroups2 |= kDirtyFullRevalidate;
        if (c->backend.validateState) c->backend.validateState(c);
    }
    return c;
}

namespace {

// The raster entries' prologue: the shared one, and a modelview to read.
GLContext* Prologue() {
    // Without a modelview on the stack the entry quietly does nothing and raises no error;
    // swClipTestVertex reads that stack top unchecked when user planes are enabled.
    GLContext* c = swOutsidePrimitiveValidated();
    return c && c->transform.modelviewStacks[0].top ? c : nullptr;
}

void Raster(const float* v, int n) {
    GLContext* c = Prologue();
    if (!c) return;
    RasterPosProc proc = n == 2 ? c->backend.rasterPosProc2 : n == 3 ? c->backend.rasterPosProc3
                                                                     : c->backend.rasterPosProc4;
    // A backend hook left empty falls back to the shared procedure for the same coordinate count.
    if (!proc) proc = n == 2 ? &gcRasterPosProc2 : n == 3 ? &gcRasterPosProc3 : &gcRasterPosProc4;
    proc(c, v);
}

// N must match the entry's coordinate count, because exactly N values are read from p. Integers
// convert by value without normalising, so a GLshort 5 becomes 5.0f.
template <int N, typename T>
void RasterV(const T* p) {
    if (!p) return;
    float v[N];
    for (int i = 0; i < N; ++i) v[i] = static_cast<float>(p[i]);
    Raster(v, N);
}

// The count travels with the values instead of z and w being padded here, so defaults for absent
// coordinates are left to the chosen procedure.
template <typename T>
void Raster2(T x, T y) {
    const float v[2] = {static_cast<float>(x), static_cast<float>(y)};
    Raster(v, 2);
}
template <typename T>
void Raster3(T x, T y, T z) {
    const float v[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    Raster(v, 3);
}
template <typename T>
void Raster4(T x, T y, T z, T w) {
    const float v[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
    Raster(v, 4);
}

// glRect: the quadrilateral goes through the context's own immediate table,
// so it takes whatever path the state picks; pending drawing is flushed first.
void Rect(float xa, float ya, float xb, float yb) {
    GLContext* c = Prologue();
    if (!c) return;
    if (c->backend.flushToFront) c->backend.flushToFront(c);
    swDrawRect(c, xa, ya, xb, yb);
}

template <typename T>
void RectScalar(T xa, T ya, T xb, T yb) {
    Rect(static_cast<float>(xa), static_cast<float>(ya), static_cast<float>(xb), static_cast<float>(yb));
}

// p and q each hold the x and y of one of two opposite corners.
template <typename T>
void RectVector(const T* p, const T* q) {
    Rect(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(q[0]), static_cast<float>(q[1]));
}

}  // namespace

// Validated state is marked so: the Begin that follows need not validate again.
void swDrawRect(GLContext* context, float xa, float ya, float xb, float yb) {
    // Rect has already validated through the prologue; this check serves callers that come here
    // directly.
    if (context->beginState == kBeginNeedsValidation) {
        if (context->backend.validateState) context->backend.validateState(context);
        context->beginState = kBeginOutsideValid;
    }
    const DispatchTable& t = context->immediateTable;
    const auto begin = reinterpret_cast<GlExtProc_InternalBegin>(t.cells[kSlot_InternalBegin]);
    const auto vertex = reinterpret_cast<Gl11Proc_Vertex2f>(t.cells[kSlot_Vertex2f]);
    const auto end = reinterpret_cast<Gl11Proc_End>(t.cells[kSlot_End]);
    // All three cells are checked before the first call, so a primitive is never begun that could
    // not be ended.
    if (!begin || !vertex || !end) return;
    // The corner order sets the winding: (0, 0) and (2, 1) give (0, 0), (2, 0), (2, 1), (0, 1),
    // counter-clockwise in object space. Swapping only xa and xb reverses it, and with it the face
    // that culling and polygon modes see.
    begin(GL_QUADS);
    vertex(xa, ya);
    vertex(xb, ya);
    vertex(xb, yb);
    vertex(xa, yb);
    end();
}

// Needs the clip coordinates filled in, and the object coordinates too when user planes are
// enabled, since the eye position is recomputed from them. Bits are only added to the flags, so
// codes from an earlier position stay until the caller clears them; the return value holds this
// test's bits alone.
uint32_t swClipTestVertex(GLContext* context, SwVertex* vertex) {
    uint32_t code = swFrustumCodes(vertex->clip);
    if (context->gl.en.clipPlaneEnables && context->view.eyeClipPlanes) {
        const MatrixRecord& modelview = context->transform.modelviewStacks[0].top->matrix;
        float eye[4];
        gcTransformFull(eye, vertex->object[0], vertex->object[1], vertex->object[2], vertex->object[3], &modelview);
        code |= swUserPlaneCodes(context, eye);
    }
    vertex->flags |= code;
    return code;
}

// Clip w must not be zero. With clip x 2, w 2, scale 100 and centre 100, the inverse is 0.5 and
// window x is 2 x 0.5 x 100 + 100 = 200.
void swWindowCoordsVertex(GLContext* context, SwVertex* vertex) {
    const ViewportState& v = context->view;
    const float inverse = 1.0f / vertex->clip[3];
    for (int k = 0; k < 3; ++k) vertex->window[k] = vertex->clip[k] * inverse * v.viewportScale[k] + v.viewportCenter[k];
    vertex->window[3] = inverse;
}

void swInstallRasterStages(GLContext* context) {
    RasterState& r = context->rasterState;
    // Every slot gets the same full test, so the user planes are checked whichever slot a caller
    // uses.
    for (SwClipTestProc& test : r.clipTest) test = &swClipTestVertex;
    r.windowCoords = &swWindowCoordsVertex;
}

void swRasterPos2f(GLfloat x, GLfloat y) { Raster2(x, y); }
void swRasterPos3f(GLfloat x, GLfloat y, GLfloat z) { Raster3(x, y, z); }
void swRasterPos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { Raster4(x, y, z, w); }

void swFillRasterPosDispatch(DispatchTable& t) {
    // The template argument must agree with the slot's type suffix, and N with its digit, as the
    // cells carry no type for the compiler to check later.
    t.cells[kSlot_RasterPos2d] = dispCell(&Raster2<GLdouble>);
    t.cells[kSlot_RasterPos2dv] = dispCell(&RasterV<2, GLdouble>);
    t.cells[kSlot_RasterPos2f] = dispCell(&swRasterPos2f);
    t.cells[kSlot_RasterPos2fv] = dispCell(&RasterV<2, GLfloat>);
    t.cells[kSlot_RasterPos2i] = dispCell(&Raster2<GLint>);
    t.cells[kSlot_RasterPos2iv] = dispCell(&RasterV<2, GLint>);
    t.cells[kSlot_RasterPos2s] = dispCell(&Raster2<GLshort>);
    t.cells[kSlot_RasterPos2sv] = dispCell(&RasterV<2, GLshort>);
    t.cells[kSlot_RasterPos3d] = dispCell(&Raster3<GLdouble>);
    t.cells[kSlot_RasterPos3dv] = dispCell(&RasterV<3, GLdouble>);
    t.cells[kSlot_RasterPos3f] = dispCell(&swRasterPos3f);
    t.cells[kSlot_RasterPos3fv] = dispCell(&RasterV<3, GLfloat>);
    t.cells[kSlot_RasterPos3i] = dispCell(&Raster3<GLint>);
    t.cells[kSlot_RasterPos3iv] = dispCell(&RasterV<3, GLint>);
    t.cells[kSlot_RasterPos3s] = dispCell(&Raster3<GLshort>);
    t.cells[kSlot_RasterPos3sv] = dispCell(&RasterV<3, GLshort>);
    t.cells[kSlot_RasterPos4d] = dispCell(&Raster4<GLdouble>);
    t.cells[kSlot_RasterPos4dv] = dispCell(&RasterV<4, GLdouble>);
    t.cells[kSlot_RasterPos4f] = dispCell(&swRasterPos4f);
    t.cells[kSlot_RasterPos4fv] = dispCell(&RasterV<4, GLfloat>);
    t.cells[kSlot_RasterPos4i] = dispCell(&Raster4<GLint>);
    t.cells[kSlot_RasterPos4iv] = dispCell(&RasterV<4, GLint>);
    t.cells[kSlot_RasterPos4s] = dispCell(&Raster4<GLshort>);
    t.cells[kSlot_RasterPos4sv] = dispCell(&RasterV<4, GLshort>);
    t.cells[kSlot_Rectd] = dispCell(&RectScalar<GLdouble>);
    t.cells[kSlot_Rectdv] = dispCell(&RectVector<GLdouble>);
    t.cells[kSlot_Rectf] = dispCell(&RectScalar<GLfloat>);
    t.cells[kSlot_Rectfv] = dispCell(&RectVector<GLfloat>);
    t.cells[kSlot_Recti] = dispCell(&RectScalar<GLint>);
    t.cells[kSlot_Rectiv] = dispCell(&RectVector<GLint>);
    t.cells[kSlot_Rects] = dispCell(&RectScalar<GLshort>);
    t.cells[kSlot_Rectsv] = dispCell(&RectVector<GLshort>);
}
