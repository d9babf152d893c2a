// Selection: hit records as 32-bit words, the name stack and its limits, the
// overflow rule, culling of selected triangles; through the system library's
// exports where an application reaches them.
#include <gtest/gtest.h>

#include <array>

#include "opengl/core/render_mode.h"
#include "opengl/core/selection.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/swpipe/sw_vertex.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

// Only the window coordinates are set; the rest of the vertex stays zero.
SwVertex At(float x, float y, float z) {
    SwVertex v{};
    v.window[0] = x;
    v.window[1] = y;
    v.window[2] = z;
    return v;
}

class Selection : public GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
    }
    std::array<GLuint, 16> buffer_{};
};

}  // namespace

TEST(HitDepth, ScaleIsTheChipsNotTwoToThe32) {
    struct Row {
        float z;
        uint32_t word;
    };
    // 1.0 maps to 0xFFFFF700 = 4294964992 and 0.5 to exactly half of it, 2147482496. With a scale
    // of 2^32, 1.0 would not fit into 32 bits. Negative depths clamp to 0.
    constexpr Row kRows[] = {{1.0f, 0xFFFFF700u}, {0.5f, 2147482496u}, {0.0f, 0u}, {-0.25f, 0u}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.z);
        EXPECT_EQ(gcHitDepth(r.z), r.word);
    }
}

TEST_F(Selection, RasterPositionHitFillsASmallBufferAndOverflows) {
    glSelectBuffer(4, buffer_.data());
    // The marker shows which words were written. Two names need five words, the name count, the
    // lowest and highest depth, then 7 and 9, so in a buffer of four the 9 is dropped and leaving
    // selection returns -1.
    buffer_.fill(0xAAAAAAAA);
    EXPECT_EQ(glRenderMode(GL_SELECT), 0);
    glPushName(7);
    glPushName(9);
    glRasterPos3f(0, 0, 1);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(buffer_[0], 2u);
    EXPECT_EQ(buffer_[1], 0xFFFFF700u);
    EXPECT_EQ(buffer_[2], 0xFFFFF700u);
    EXPECT_EQ(buffer_[3], 7u);
    EXPECT_EQ(buffer_[4], 0xAAAAAAAAu) << "nothing past the buffer";
    EXPECT_EQ(glRenderMode(GL_RENDER), -1);
}

TEST_F(Selection, OneRecordPerNameChangeWithItsDepthRange) {
    glSelectBuffer(16, buffer_.data());
    glRenderMode(GL_SELECT);
    glPushName(5);
    const SwVertex a = At(0, 0, 0.5f), b = At(10, 0, 0.25f), c = At(0, 10, 1.0f);
    gcSelectTriangle(this->c(), &a, &b, &c);
    gcSelectLine(this->c(), &b, &b);  // same names, no stack call: widens the same record
    glLoadName(6);
    gcSelectPoint(this->c(), &a);
    EXPECT_EQ(glRenderMode(GL_RENDER), 2);
    // Each record holds name count, lowest depth, highest depth, names. The triangle spans 0.25 to
    // 1.0 under name 5; glLoadName ends that record, and the single point gives 0.5 for both
    // depths under name 6.
    const GLuint expected[] = {1, gcHitDepth(0.25f), 0xFFFFF700u, 5, 1, 2147482496u, 2147482496u, 6};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(buffer_[i], expected[i]) << "word " << i;
}

TEST_F(Selection, NameStackCallsOutsideSelectDoNothing) {
    glLoadName(3);  // empty stack, but not selecting: silently ignored
    glPopName();
    glPushName(1);
    EXPECT_EQ(glGetError(), 0u);
    // An empty stack has its top at the start of the name block; the ignored push must not move
    // it.
    EXPECT_EQ(c()->gl.nameStackTop, c()->blocks.nameStack);
}

TEST_F(Selection, StackLimitsAndErrorsKeepTheFirst) {
    glSelectBuffer(16, buffer_.data());
    glRenderMode(GL_SELECT);
    glLoadName(1);
    EXPECT_EQ(glGetError(), 0x502u) << "load on an empty stack";
    glPopName();
    EXPECT_EQ(glGetError(), 0x504u);
    // These 128 pushes fill the stack, the next one overflows without storing anything, and the
    // pop then leaves 127.
    for (uint32_t i = 0; i < 128; ++i) glPushName(i);
    EXPECT_EQ(glGetError(), 0u);
    glPushName(128);
    glPopName();  // a later error must not replace the first
    EXPECT_EQ(glGetError(), 0x503u);
    EXPECT_EQ(c()->gl.nameStackTop - c()->blocks.nameStack, 127);
    Begin();
    glInitNames();
    End();
    EXPECT_EQ(glGetError(), 0x502u);
    EXPECT_EQ(c()->gl.nameStackTop - c()->blocks.nameStack, 127) << "refused inside glBegin/glEnd";
}

TEST_F(Selection, BufferChecksKeepTheOldBuffer) {
    std::array<GLuint, 4> other{};
    glSelectBuffer(-1, other.data());
    EXPECT_EQ(glGetError(), 0x501u);
    glSelectBuffer(16, buffer_.data());
    glRenderMode(GL_SELECT);
    // The buffer may not change during selection, so the size 4 and the new pointer are both
    // ignored.
    glSelectBuffer(4, other.data());
    EXPECT_EQ(glGetError(), 0x502u) << "while selecting";
    EXPECT_EQ(c()->gl.select.selectBuffer, buffer_.data());
    EXPECT_EQ(c()->gl.select.selectSize, 16);
}

TEST_F(Selection, CulledTrianglesRecordNoHit) {
    // The edges (10, 0) and (0, 10) give a cross product of 100, positive and so counter-clockwise
    // with y upwards. Swapping b and c gives -100.
    const SwVertex a = At(0, 0, 0.5f), b = At(10, 0, 0.5f), c = At(0, 10, 0.5f);  // counter-clockwise
    struct Row {
        GLenum cull;
        bool ccw;
        uint8_t flipY;  // a top-down drawable turns the window winding round
        bool hit;
    };
    constexpr Row kRows[] = {{GL_BACK, true, 0, true},   {GL_BACK, false, 0, false}, {GL_FRONT, true, 0, false},
                             {GL_FRONT, false, 0, true}, {GL_FRONT_AND_BACK, true, 0, false}, {GL_BACK, true, 1, false},
                             {GL_BACK, false, 1, true}};
    ASSERT_NE(this->c()->drawable, nullptr);
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.cull << " ccw " << r.ccw << " flip " << int(r.flipY));
        this->c()->drawable->flipY = r.flipY;
        // glSelectBuffer is refused while selecting, so it works in this loop only because each
        // row ends by going back to GL_RENDER, which also returns that row's own hit count.
        glSelectBuffer(16, buffer_.data());
        glRenderMode(GL_SELECT);
        this->c()->gl.enables |= 1u << 13;
        this->c()->gl.polygon.cullFace = r.cull;
        if (r.ccw) gcSelectTriangle(this->c(), &a, &b, &c);
        else gcSelectTriangle(this->c(), &a, &c, &b);
        EXPECT_EQ(glRenderMode(GL_RENDER), r.hit ? 1 : 0);
    }
}

TEST_F(Selection, PickersInstallTheSelectionFormsOnlyWhileSelecting) {
    // The pickers' choices sit behind the first-primitive wrappers.
    swPickTriangleProcs(c());
    EXPECT_NE(c()->swPicked.triangle, &gcSelectTriangle);
    glSelectBuffer(16, buffer_.data());
    glRenderMode(GL_SELECT);
    // The pickers choose by the render mode in force when they run, so they are called after the
    // switch to GL_SELECT.
    swPickPointProcs(c());
    swPickLineProcs(c());
    swPickTriangleProcs(c());
    EXPECT_EQ(c()->swPicked.point, &gcSelectPoint);
    EXPECT_EQ(c()->swPicked.line, &gcSelectLine);
    EXPECT_EQ(c()->swPicked.triangle, &gcSelectTriangle);
}
