/*
 * Turns two kinds of indexed draw into begin, per-vertex and end calls on the context's immediate
 * table. Each draw looks its procedures up once, then walks its indices, fetches float triples
 * from client memory and passes them on vertex by vertex. No index or count is checked against an
 * array, so they must fit the memory they address. The calling thread needs a current context.
 */
#include "opengl/core/private_draws.h"

#include <cstddef>
#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/glcontext.h"

namespace {

constexpr ptrdiff_t kTripleBytes = 3 * sizeof(GLfloat);

// The own table's cells these draws call.
struct OwnProcs {
    Gl11Proc_Begin begin;
    Gl11Proc_End end;
    Gl11Proc_Normal3fv normal;
    Gl11Proc_TexCoord2fv texCoord;
    Gl11Proc_Vertex3fv vertex;
    Gl11Proc_EdgeFlag edgeFlag;
    Gl11Proc_PolygonMode polygonMode;
};

// The cells are untyped, so each is cast back to the signature that belongs to its slot; slot and
// type must change together.
OwnProcs Own(const GLContext* c) {
    const DispatchTable& t = c->immediateTable;
    return {reinterpret_cast<Gl11Proc_Begin>(t.cells[kSlot_Begin]),
            reinterpret_cast<Gl11Proc_End>(t.cells[kSlot_End]),
            reinterpret_cast<Gl11Proc_Normal3fv>(t.cells[kSlot_Normal3fv]),
            reinterpret_cast<Gl11Proc_TexCoord2fv>(t.cells[kSlot_TexCoord2fv]),
            reinterpret_cast<Gl11Proc_Vertex3fv>(t.cells[kSlot_Vertex3fv]),
            reinterpret_cast<Gl11Proc_EdgeFlag>(t.cells[kSlot_EdgeFlag]),
            reinterpret_cast<Gl11Proc_PolygonMode>(t.cells[kSlot_PolygonMode])};
}

// Triple `index` of a 12-byte-stride float array. An array pointer may
// start at any byte (glVertexPointer takes any), so a misaligned triple is
// copied out before the float forms read it.
const GLfloat* Triple(const void* base, GLint index, GLfloat (&scratch)[3]) {
    // The index is widened before the multiplication, so the offset is computed at pointer width;
    // index 5 lands at byte 60.
    const auto* at = static_cast<const uint8_t*>(base) + ptrdiff_t{index} * kTripleBytes;
    if (reinterpret_cast<uintptr_t>(at) % alignof(GLfloat) == 0) return reinterpret_cast<const GLfloat*>(at);
    // The result then points into the caller's scratch, which the next misaligned triple
    // overwrites, so use each triple before fetching another.
    std::memcpy(scratch, at, sizeof scratch);
    return scratch;
}

// An array's storage while its enable bit is set; an array enabled before
// it got a pointer has none, and no address is formed from null.
const void* EnabledStorage(const ClientArrayState& a, uint32_t id, uint32_t bit) {
    return (a.enabledArrays & bit) ? a.arrayDescs[id].pointer : nullptr;
}

}  // namespace

void gcDrawElementsHLX(GLenum mode, GLsizei count, const GLint* vertexIndices, const GLint* normalIndices,
                       const GLint* texCoordIndices) {
    GLContext* c = gcCurrentContext();
    const OwnProcs own = Own(c);
    const ClientArrayState& a = c->arrays;
    // A missing list or missing storage leaves the pointer null, which switches that attribute off
    // for the whole draw.
    const void* normals = normalIndices ? EnabledStorage(a, kArrayNormal0, kArrayBitNormal) : nullptr;
    const void* texCoords = texCoordIndices ? EnabledStorage(a, kArrayTexCoord0, kArrayBitTexCoord) : nullptr;
    const void* positions = vertexIndices ? a.arrayDescs[kArrayVertex0].pointer : nullptr;
    own.begin(mode);
    GLfloat scratch[3];
    for (GLsizei i = 0; i < count; ++i) {
        // The vertex call goes last because it emits the vertex with the normal and texture
        // coordinate current at that moment.
        if (normals) own.normal(Triple(normals, normalIndices[i], scratch));
        if (texCoords) own.texCoord(Triple(texCoords, texCoordIndices[i], scratch));
        if (positions) own.vertex(Triple(positions, vertexIndices[i], scratch));
    }
    own.end();
}

void gcDrawWireTrianglesHLX(GLsizei faceCount, const WireFace* faces, GLsizei, const GLfloat* vertices) {
    GLContext* c = gcCurrentContext();
    const OwnProcs own = Own(c);
    // The polygon mode is set outside the begin/end pair, since GL refuses the change between
    // them.
    own.polygonMode(GL_FRONT_AND_BACK, GL_LINE);
    own.begin(GL_TRIANGLES);
    if (faces && vertices) {
        GLfloat scratch[3];
        for (GLsizei f = 0; f < faceCount; ++f) {
            WireFace face;
            // The copy lets the face list start at any byte, as Triple does for the floats.
            std::memcpy(&face, reinterpret_cast<const uint8_t*>(faces) + size_t(f) * sizeof(WireFace), sizeof face);
            if (face.flags & kWireFaceSkip) continue;
            // A vertex takes the edge flag current when it is issued, and the flag governs the
            // edge starting there: bit 0 for A to B, bit 1 for B to C, bit 2 for C to A.
            own.edgeFlag((face.flags & kWireFaceEdge0) ? GL_TRUE : GL_FALSE);
            own.vertex(Triple(vertices, face.vertexA, scratch));
            own.edgeFlag((face.flags & kWireFaceEdge1) ? GL_TRUE : GL_FALSE);
            own.vertex(Triple(vertices, face.vertexB, scratch));
            own.edgeFlag((face.flags & kWireFaceEdge2) ? GL_TRUE : GL_FALSE);
            own.vertex(Triple(vertices, face.vertexC, scratch));
        }
    }
    own.end();
    own.polygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void gcFillPrivateDrawDispatch(DispatchTable& t) {
    t.cells[kSlot_DrawElementsHLX] = dispCell(&gcDrawElementsHLX);
    t.cells[kSlot_DrawWireTrianglesHLX] = dispCell(&gcDrawWireTrianglesHLX);
}
