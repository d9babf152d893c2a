#include "opengl/hw/attrib_entries.h"

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

float hwSignedToFloat(int64_t c, unsigned bits) {
    const long double range = static_cast<long double>((uint64_t{1} << bits) - 1);
    return static_cast<float>((2.0L * static_cast<long double>(c) + 1.0L) / range);
}

namespace {

void StoreNormal(float x, float y, float z) {
    GLContext* c = gcCurrentContext();
    float* n = c->gl.cur.normal;
    n[0] = x;
    n[1] = y;
    n[2] = z;
}

// Stream 0 is the position: the vertex goes through the own table's glVertex2.
void StoreStream2(GLenum stream, float x, float y) {
    GLContext* c = gcCurrentContext();
    const uint32_t s = stream - kVertexStream0;
    if (stream < kVertexStream0 || s >= c->hwVertex.streamCount) return gcSetError(GL_INVALID_ENUM);
    if (s == 0) {
        const GLfloat v[2] = {x, y};
        return reinterpret_cast<Gl11Proc_Vertex2fv>(c->immediateTable.cells[kSlot_Vertex2fv])(v);
    }
    float* out = c->hwVertex.streamVertex[s];
    out[0] = x;
    out[1] = y;
    out[2] = 0.0f;
    out[3] = 1.0f;
}

}  // namespace

void hwNormal3bPlain(GLbyte x, GLbyte y, GLbyte z) {
    StoreNormal(hwSignedToFloat(x, 8), hwSignedToFloat(y, 8), hwSignedToFloat(z, 8));
}
void hwNormal3bvPlain(const GLbyte* v) { hwNormal3bPlain(v[0], v[1], v[2]); }
void hwNormal3dPlain(GLdouble x, GLdouble y, GLdouble z) {
    StoreNormal(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
void hwNormal3fPlain(GLfloat x, GLfloat y, GLfloat z) { StoreNormal(x, y, z); }
void hwNormal3ivPlain(const GLint* v) {
    StoreNormal(hwSignedToFloat(v[0], 32), hwSignedToFloat(v[1], 32), hwSignedToFloat(v[2], 32));
}

void hwVertexStream2sKVL(GLenum stream, GLshort x, GLshort y) { StoreStream2(stream, x, y); }
void hwVertexStream2svKVL(GLenum stream, const GLshort* v) { StoreStream2(stream, v[0], v[1]); }
void hwVertexStream2iKVL(GLenum stream, GLint x, GLint y) {
    StoreStream2(stream, static_cast<float>(x), static_cast<float>(y));
}
void hwVertexStream2fKVL(GLenum stream, GLfloat x, GLfloat y) { StoreStream2(stream, x, y); }
void hwVertexStream2dvKVL(GLenum stream, const GLdouble* v) {
    StoreStream2(stream, static_cast<float>(v[0]), static_cast<float>(v[1]));
}

void hwFillStoreOnlyDispatch(DispatchTable& t) {
    t.cells[kSlot_Normal3b] = dispCell(&hwNormal3bPlain);
    t.cells[kSlot_Normal3bv] = dispCell(&hwNormal3bvPlain);
    t.cells[kSlot_Normal3d] = dispCell(&hwNormal3dPlain);
    t.cells[kSlot_Normal3f] = dispCell(&hwNormal3fPlain);
    t.cells[kSlot_Normal3iv] = dispCell(&hwNormal3ivPlain);
    t.cells[kSlot_VertexStream2sKVL] = dispCell(&hwVertexStream2sKVL);
    t.cells[kSlot_VertexStream2svKVL] = dispCell(&hwVertexStream2svKVL);
    t.cells[kSlot_VertexStream2iKVL] = dispCell(&hwVertexStream2iKVL);
    t.cells[kSlot_VertexStream2fKVL] = dispCell(&hwVertexStream2fKVL);
    t.cells[kSlot_VertexStream2dvKVL] = dispCell(&hwVertexStream2dvKVL);
}
