// Vertex weights and vertex streams on a first-generation context, through
// the addresses wglGetProcAddress hands out: the stored values and their
// errors, the marks the batch formats read, and the weights and stream-0
// vertices in the vertex buffer the Gen1 emitters take.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "opengl/core/enables.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/gen4/weights.h"
#include "opengl/hw/attrib_entries.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/proc_address.h"

namespace {

// The stream names are consecutive, so a stream's index is its name minus kStream0.
constexpr GLenum kStream0 = 0x876D, kStream1 = 0x876E;

// Nothing checks P against the name, so the caller must pair them correctly. The tests assert that
// the result is not null before they call through it.
template <typename P>
P Proc(const char* name) {
    return reinterpret_cast<P>(icdLookupProc(name));
}

// Gives each test a started Gen1 context, with access to the stored weights so that a test can
// preset them and see whether a call wrote.
class Gen1WeightsAndStreams : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        // Two streams make kStream0 + 2 the first name out of range, which the error cases below
        // depend on.
        ASSERT_EQ(c()->hwVertex.streamCount, 2u);
        // An error left over from start-up would otherwise be returned by a test's first
        // glGetError.
        c()->pendingError = 0;
    }
    // Points at the live values, so each read sees what the latest call stored.
    const float* weights() { return c()->gl.currentWeights; }
    void SetWeights(float w) {
        for (int i = 0; i < 4; ++i) c()->gl.currentWeights[i] = w;
    }
};

// The Gen1 table holds the base layer's forms in every weight and stream
// cell, but the three two-component forms that stay generic.
TEST_F(Gen1WeightsAndStreams, InstalledInTheContextsTable) {
    const DispatchTable& t = c()->immediateTable;
    EXPECT_EQ(t.cells[kSlot_WeightfvARB], dispCell(&hwWeightfvARB));
    EXPECT_EQ(t.cells[kSlot_WeightubvARB], dispCell(&hwWeightubvARB));
    EXPECT_EQ(t.cells[kSlot_VertexStream3fKVL], dispCell(&hwVertexStream3fKVL));
    EXPECT_EQ(t.cells[kSlot_VertexStream4dvKVL], dispCell(&hwVertexStream4dvKVL));
    EXPECT_EQ(t.cells[kSlot_NormalStream3bKVL], dispCell(&hwNormalStream3bKVL));
    for (uint32_t slot : {kSlot_VertexStream2ivKVL, kSlot_VertexStream2fvKVL, kSlot_VertexStream2dKVL})
        EXPECT_EQ(t.cells[slot], dispGenericTable.cells[slot]) << slot;
}

TEST_F(Gen1WeightsAndStreams, WeightsNormaliseAndCheckTheirCount) {
    auto bv = Proc<GlExtProc_WeightbvARB>("glWeightbvARB");
    auto ubv = Proc<GlExtProc_WeightubvARB>("glWeightubvARB");
    auto usv = Proc<GlExtProc_WeightusvARB>("glWeightusvARB");
    auto fv = Proc<GlExtProc_WeightfvARB>("glWeightfvARB");
    ASSERT_TRUE(bv && ubv && usv && fv);
    // Both ends of the signed range must land exactly on -1 and 1, as (2b + 1) / 255 gives: -255 /
    // 255 and 255 / 255.
    const GLbyte b[2] = {-128, 127};
    bv(2, b);
    EXPECT_EQ(weights()[0], -1.0f);
    EXPECT_EQ(weights()[1], 1.0f);
    // Weight 0 holds -1 from the call before, so reading 1 proves that this call stored it.
    const GLubyte ub[1] = {255};
    ubv(1, ub);
    EXPECT_EQ(weights()[0], 1.0f);
    const GLushort us[2] = {0, 65535};
    usv(2, us);
    EXPECT_EQ(weights()[0], 0.0f);
    EXPECT_EQ(weights()[1], 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Tested as a single bit, since the component code may hold others beside it.
    EXPECT_NE(c()->vertexBuffer.records[kHwSetBatch][kHwSlotWeights].componentCode & kHwWeightsGiven, 0u);

    // Under the unity sum the fourth weight is 1 - the sum; four cannot be given.
    glEnable(GL_WEIGHT_SUM_UNITY_ARB);
    // The first three add up to 0.875, which leaves 0.125 for the fourth. The array's own fourth
    // value is 0.5, so a copy of it would be noticed, and all the values are exact in binary, so
    // EXPECT_EQ is enough.
    const GLfloat w[4] = {0.5f, 0.25f, 0.125f, 0.5f};
    fv(3, w);
    EXPECT_EQ(weights()[3], 0.125f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    struct Refused {
        GLint size;
        bool sumUnity;
    } const refused[] = {{4, true}, {5, false}, {-1, false}};
    // Four weights are refused only under the unity sum, while 5 and -1 are refused without it.
    // The array holds four values, so a count of 5 has to be rejected before anything is read.
    for (const Refused& k : refused) {
        SCOPED_TRACE(testing::Message() << k.size << (k.sumUnity ? " summing to unity" : ""));
        // Set for each row, because the enable outlasts the row before it.
        if (k.sumUnity) glEnable(GL_WEIGHT_SUM_UNITY_ARB);
        else glDisable(GL_WEIGHT_SUM_UNITY_ARB);
        // 9 is not among the values in w, so finding it afterwards shows that the refused call
        // stored nothing.
        SetWeights(9.0f);
        fv(k.size, w);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
        EXPECT_EQ(weights()[0], 9.0f);
    }
}

// The generic table's unsigned forms serve every generation.
TEST_F(Gen1WeightsAndStreams, GenericUnsignedWeightForms) {
    EXPECT_EQ(dispGenericTable.cells[kSlot_WeightubvARB], dispCell(&gen4WeightubvARB));
    EXPECT_EQ(dispGenericTable.cells[kSlot_WeightusvARB], dispCell(&gen4WeightusvARB));
    const GLubyte ub[2] = {255, 51};
    gen4WeightubvARB(2, ub);
    EXPECT_EQ(weights()[0], 1.0f);
    // 51 / 255 is 0.2, which has no exact float, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(weights()[1], 0.2f);
    const GLushort us[1] = {65535};
    SetWeights(3.0f);
    // The count is 5 but the array has one element, so the check must come before the read.
    gen4WeightusvARB(5, us);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(weights()[0], 3.0f);
}

TEST_F(Gen1WeightsAndStreams, StreamsStoreTheirPositionAndSizeBits) {
    auto s3f = Proc<GlExtProc_VertexStream3fKVL>("glVertexStream3fKVL");
    auto s4dv = Proc<GlExtProc_VertexStream4dvKVL>("glVertexStream4dvKVL");
    auto s3sv = Proc<GlExtProc_VertexStream3svKVL>("glVertexStream3svKVL");
    ASSERT_TRUE(s3f && s4dv && s3sv);
    // Starts from zero so that the bits seen below come from these calls alone.
    c()->hwVertex.streamSizeBits = 0;
    s3f(kStream1, 1.0f, 2.0f, 3.0f);
    const float* p = c()->gl.streamPositions[1];
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[2], 3.0f);
    EXPECT_EQ(p[3], 1.0f);
    EXPECT_EQ(c()->hwVertex.streamSizeBits, kHwStreamHasZ);
    const GLdouble d[4] = {0.5, -1.5, 2.5, 4.0};
    s4dv(kStream1, d);
    EXPECT_EQ(p[1], -1.5f);
    EXPECT_EQ(p[3], 4.0f);
    EXPECT_EQ(c()->hwVertex.streamSizeBits, kHwStreamHasZ | kHwStreamHasW);
    const GLshort sv[3] = {-7, 300, 0};
    s3sv(kStream1, sv);
    EXPECT_EQ(p[0], -7.0f) << "integers are not normalised";
    EXPECT_EQ(p[1], 300.0f);
    // The four-component call left 4 here, so a three-component form must write w = 1 rather than
    // leave it alone.
    EXPECT_EQ(p[3], 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // One name below the range and one above it.
    for (GLenum bad : {kStream0 - 1, kStream0 + 2}) {
        s3f(bad, 9.0f, 9.0f, 9.0f);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << std::hex << bad;
    }
    EXPECT_EQ(p[0], -7.0f);
}

TEST_F(Gen1WeightsAndStreams, NormalStreamsNormaliseAndMarkTheirChange) {
    auto n3f = Proc<GlExtProc_NormalStream3fKVL>("glNormalStream3fKVL");
    auto n3b = Proc<GlExtProc_NormalStream3bKVL>("glNormalStream3bKVL");
    ASSERT_TRUE(n3f && n3b);
    // Zeroed so that the stride found after the call can only have come from it.
    c()->vertexBuffer.records[kHwSetBatch][kHwSlotNormal].hwStride = 0;
    // Stream 0 is the ordinary current normal; stream 1, below, has storage of its own in
    // streamNormals.
    n3f(kStream0, 0.0f, 0.6f, 0.8f);
    EXPECT_EQ(c()->gl.cur.normal[1], 0.6f);
    EXPECT_EQ(c()->vertexBuffer.records[kHwSetBatch][kHwSlotNormal].hwStride, kHwNormalStride);
    n3b(kStream1, -128, 127, 0);
    const float* n = c()->gl.streamNormals[1];
    EXPECT_EQ(n[0], -1.0f);
    EXPECT_EQ(n[1], 1.0f);
    EXPECT_EQ(c()->hwVertex.normalChange[1], 3u);
    n3b(kStream0 + 2, 1, 1, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

// Inside a primitive, stream 0 is the vertex and the weights given before
// it travel with it into the vertex buffer the emitters read.
TEST_F(Gen1WeightsAndStreams, WeightsAndStreamZeroReachTheVertexBuffer) {
    auto fv = Proc<GlExtProc_WeightfvARB>("glWeightfvARB");
    auto s3f = Proc<GlExtProc_VertexStream3fKVL>("glVertexStream3fKVL");
    auto blend = Proc<GlExtProc_VertexBlendARB>("glVertexBlendARB");
    ASSERT_TRUE(fv && s3f && blend);
    glEnable(GL_VERTEX_BLEND_ARB);
    // Blending and its count are set before glBegin, as such state calls are not allowed inside a
    // primitive. Two units match the two weights given.
    blend(2);
    const GLfloat w[2] = {0.25f, 0.75f};
    fv(2, w);
    glBegin(GL_POINTS);
    // The vertex call takes the weights current at that moment, so they have to be given first.
    s3f(kStream0, 5.0f, 6.0f, 7.0f);
    const HwVertexBuffer& vb = c()->vertexBuffer;
    // Read before glEnd, while the primitive is still open and its vertex is in entry 0.
    ASSERT_EQ(vb.count, 1u);
    const float* position = vb.arrays[kHwArrayPosition];
    EXPECT_EQ(position[0], 5.0f);
    EXPECT_EQ(position[1], 6.0f);
    EXPECT_EQ(position[2], 7.0f);
    const float* weights = vb.arrays[kHwArrayWeights];
    EXPECT_EQ(weights[0], 0.25f);
    EXPECT_EQ(weights[1], 0.75f);
    glEnd();
    // Asked only after glEnd, since glGetError is itself an error between glBegin and glEnd.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
