// The store-only attribute entries of the generic execute table: the
// normals of the host vertex path and the two-component vertex streams.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/attrib_entries.h"

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

template <typename P>
P Generic(uint32_t slot) {
    return reinterpret_cast<P>(dispGenericTable.cells[slot]);
}

}  // namespace

TEST(StoreOnlyNormals, SignedFormsMapTheExtremesToMinusOneAndOne) {
    BareContext c;
    Generic<Gl11Proc_Normal3b>(kSlot_Normal3b)(-128, 127, 0);
    EXPECT_EQ(c->gl.cur.normal[0], -1.0f);
    EXPECT_EQ(c->gl.cur.normal[1], 1.0f);
    EXPECT_EQ(Bits(c->gl.cur.normal[2]), Bits(1.0f / 255.0f)) << "(2 * 0 + 1) / 255";

    const GLint ints[3] = {INT32_MIN, INT32_MAX, 0};
    Generic<Gl11Proc_Normal3iv>(kSlot_Normal3iv)(ints);
    EXPECT_EQ(c->gl.cur.normal[0], -1.0f);
    EXPECT_EQ(c->gl.cur.normal[1], 1.0f);
    EXPECT_EQ(Bits(c->gl.cur.normal[2]), Bits(static_cast<float>(1.0L / 4294967295.0L)));

    Generic<Gl11Proc_Normal3d>(kSlot_Normal3d)(0.25, -0.5, 2.0);
    EXPECT_EQ(c->gl.cur.normal[0], 0.25f);
    EXPECT_EQ(c->gl.cur.normal[2], 2.0f);
    const GLbyte bytes[3] = {0, -128, 127};
    Generic<Gl11Proc_Normal3bv>(kSlot_Normal3bv)(bytes);
    EXPECT_EQ(c->gl.cur.normal[1], -1.0f);
    EXPECT_EQ(c->gl.cur.normal[2], 1.0f);
    EXPECT_EQ(c->pendingError, 0u);
}

namespace {
thread_local float t_vertex[2];
thread_local int t_vertexCalls;
void RecordVertex2fv(const GLfloat* v) {
    t_vertex[0] = v[0];
    t_vertex[1] = v[1];
    ++t_vertexCalls;
}
}  // namespace

TEST(VertexStreams, StreamZeroIsTheVertexOthersAreStored) {
    BareContext c;
    c->hwVertex.streamCount = 2;
    c->immediateTable = dispGenericTable;
    c->immediateTable.cells[kSlot_Vertex2fv] = dispCell(&RecordVertex2fv);
    t_vertexCalls = 0;

    Generic<GlExtProc_VertexStream2fKVL>(kSlot_VertexStream2fKVL)(0x876D, 3.0f, 4.0f);
    EXPECT_EQ(t_vertexCalls, 1);
    EXPECT_EQ(t_vertex[0], 3.0f);
    EXPECT_EQ(t_vertex[1], 4.0f);

    Generic<GlExtProc_VertexStream2iKVL>(kSlot_VertexStream2iKVL)(0x876E, -7, 9);
    EXPECT_EQ(t_vertexCalls, 1);
    const float* s1 = c->hwVertex.streamVertex[1];
    EXPECT_EQ(s1[0], -7.0f) << "integers are not normalised";
    EXPECT_EQ(s1[1], 9.0f);
    EXPECT_EQ(s1[2], 0.0f);
    EXPECT_EQ(s1[3], 1.0f);

    for (GLenum bad : {0x876Cu, 0x876Fu}) {
        c->pendingError = 0;
        Generic<GlExtProc_VertexStream2sKVL>(kSlot_VertexStream2sKVL)(bad, 1, 2);
        EXPECT_EQ(c->pendingError, static_cast<GLenum>(GL_INVALID_ENUM)) << std::hex << bad;
    }
    EXPECT_EQ(t_vertexCalls, 1);
}
