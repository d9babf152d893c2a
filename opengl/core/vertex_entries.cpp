/*
 * Turns vertex calls that take doubles, ints, shorts or separate floats into one call of the back
 * end's float-vector entry of the same size. The values are gathered in a float array on the stack
 * and handed over through the current context's backendDispatch, so no vertex is kept here. The
 * edge flag takes another path: it is stored in the context without a back-end call.
 */
#include "opengl/core/vertex_entries.h"

#include "opengl/core/attrib_fetch.h"
#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

namespace {

template <typename Proc>
Proc BackendCell(uint32_t slot) {
    // The table is looked up on each call, so a change of context or back-end table takes effect
    // at once. Without either, the result is null and the vertex is dropped.
    GLContext* context = gcCurrentContext();
    if (!context || !context->backendDispatch) return nullptr;
    return reinterpret_cast<Proc>(context->backendDispatch->cells[slot]);
}

// Doubles round to float, integers convert plainly, shorts sign-extend.
template <typename T>
void Vertex2(T x, T y) {
    const float v[2] = {static_cast<float>(x), static_cast<float>(y)};
    if (auto f = BackendCell<Gl11Proc_Vertex2fv>(kSlot_Vertex2fv)) f(v);
}
template <typename T>
void Vertex3(T x, T y, T z) {
    const float v[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    if (auto f = BackendCell<Gl11Proc_Vertex3fv>(kSlot_Vertex3fv)) f(v);
}
template <typename T>
void Vertex4(T x, T y, T z, T w) {
    const float v[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
    if (auto f = BackendCell<Gl11Proc_Vertex4fv>(kSlot_Vertex4fv)) f(v);
}

}  // namespace

// The two-value scalar forms are written out below instead. Vector forms read straight through v,
// which must point at enough elements.
#define HLX_VERTEX_FORMS(suffix, T)                                                   \
    void gcVertex2##suffix##v(const T* v) { Vertex2(v[0], v[1]); }                     \
    void gcVertex3##suffix##v(const T* v) { Vertex3(v[0], v[1], v[2]); }               \
    void gcVertex4##suffix##v(const T* v) { Vertex4(v[0], v[1], v[2], v[3]); }         \
    void gcVertex3##suffix(T x, T y, T z) { Vertex3(x, y, z); }                        \
    void gcVertex4##suffix(T x, T y, T z, T w) { Vertex4(x, y, z, w); }
HLX_VERTEX_FORMS(d, GLdouble)
HLX_VERTEX_FORMS(i, GLint)
HLX_VERTEX_FORMS(s, GLshort)
#undef HLX_VERTEX_FORMS

void gcVertex2d(GLdouble x, GLdouble y) { Vertex2(x, y); }
void gcVertex2i(GLint x, GLint y) { Vertex2(x, y); }
void gcVertex2s(GLshort x, GLshort y) { Vertex2(x, y); }
void gcVertex2f(GLfloat x, GLfloat y) { Vertex2(x, y); }
void gcVertex3f(GLfloat x, GLfloat y, GLfloat z) { Vertex3(x, y, z); }
void gcVertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { Vertex4(x, y, z, w); }

void gcEdgeFlag(GLboolean flag) {
    GLContext* context = gcCurrentContext();
    if (context) context->gl.currentEdgeFlag = (flag & 0xFF) ? kEdgeFlagBit : 0;
}

void gcEdgeFlagv(const GLboolean* flag) { gcEdgeFlag(*flag); }

void gcFillVertexDispatch(DispatchTable& t) {
// Cells of the float-vector forms are not in the list and keep what the table already held.
#define HLX_FILL_CELL(name, params) t.cells[kSlot_##name] = dispCell(&gc##name);
    HLX_GENERIC_VERTEX_ENTRIES(HLX_FILL_CELL)
#undef HLX_FILL_CELL
    t.cells[kSlot_EdgeFlag] = dispCell(&gcEdgeFlag);
    t.cells[kSlot_EdgeFlagv] = dispCell(&gcEdgeFlagv);
}
