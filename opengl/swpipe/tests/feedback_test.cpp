// Feedback: glFeedbackBuffer's checks and their order, glPassThrough, the
// buffer's overflow rule, and the records the point, line and triangle
// procs write for hand-made vertices (window positions as the transform
// leaves them) in each feedback type.
#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/enables.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/core/viewport.h"
#include "opengl/swpipe/feedback.h"

namespace {

using hlxtest::GlEntryTest;

// Colour scale handed to Start and multiplied into the colours At stores. The records are expected
// back in GL units, so an alpha of 0.5 is held in the vertex as 127.5 and must be written as 0.5.
constexpr float kRange = 255.0f;

class Feedback : public GlEntryTest {
protected:
    // Sets the feedback buffer and enters feedback mode; false if Start fails or a GL error is
    // pending, so callers wrap it in ASSERT_TRUE. The storage is 64 floats whatever the size
    // argument, so a larger size would let GL write past its end.
    bool Ready(GLenum type, GLsizei size = 64) {
        if (!Start(kRange)) return false;
        buffer_.assign(64, -7.0f);
        glFeedbackBuffer(size, type, buffer_.data());
        glRenderMode(GL_FEEDBACK);
        // With this at zero, the next line record is expected to carry kSwLineResetToken and the
        // one after it kSwLineToken. Tests that compare line tokens zero it again for each batch.
        c()->sw.lineStippleRestart = 0;
        return glGetError() == 0;
    }
    // A vertex at drawable (x, y) and depth z in [0, 1], with a colour in GL units.
    SwVertex At(float x, float y, float z, std::initializer_list<float> rgba = {1, 1, 1, 1}) {
        SwVertex v{};
        // Window y to drawable y is linear, so two samples give its offset and slope, and At
        // inverts it. If the map were 100 - y, y0 would be 100 and slope -1, and drawable 20 would
        // become window 80.
        const float y0 = gcWindowToDrawableY(c(), 0.0f), slope = gcWindowToDrawableY(c(), 1.0f) - y0;
        v.window[0] = x + c()->windowBiasXf;
        v.window[1] = (y - y0) / slope;
        v.window[2] = z * c()->limits.depthMax;
        // A clip w other than 1 makes it recognisable in the 4D records, where it follows x, y and
        // z.
        v.clip[3] = 2.0f;
        int i = 0;
        for (float f : rgba) v.color[i++] = f * kRange;
        v.faceColor = v.color;
        // The edge flag is set by default; the polygon mode test clears it vertex by vertex.
        v.flags = kSwFlagEdge | kSwValidFrontColor | kSwValidBackColor | kSwValidTexCoords;
        for (int k = 0; k < 4; ++k) v.texCoord[0][k] = 0.5f + k;
        return v;
    }
    // glRenderMode's count and the floats written.
    std::vector<float> Written() {
        const GLint n = glRenderMode(GL_RENDER);
        count_ = n;
        return n < 0 ? std::vector<float>(buffer_.begin(), buffer_.end())
                     : std::vector<float>(buffer_.begin(), buffer_.begin() + n);
    }
    std::vector<float> buffer_;
    GLint count_ = 0;
};

// Each row breaks the rules from a given point on; the first broken rule
// names the error.
struct BufferRow {
    const char* name;
    bool inside;
    GLsizei size;
    GLenum type;
    bool inFeedback;
    GLenum error;
};
// The first row breaks every rule at once and later rows mend them in checking order, so each
// error shows which check ran first. 0x605 and 0x5FF lie just outside the run of types from GL_2D
// (0x600) to GL_4D_COLOR_TEXTURE (0x604).
constexpr BufferRow kBufferRows[] = {
    {"inside glBegin first", true, -1, 0x605, true, GL_INVALID_OPERATION},
    {"then the type", false, -1, 0x605, true, GL_INVALID_ENUM},
    {"type below the range", false, 4, 0x5FF, false, GL_INVALID_ENUM},
    {"then the size", false, -1, GL_3D, true, GL_INVALID_VALUE},
    {"then the mode", false, 4, GL_4D_COLOR_TEXTURE, true, GL_INVALID_OPERATION},
    {"accepted", false, 0, GL_2D, false, GL_NO_ERROR},
};

TEST_F(Feedback, BufferChecksInOrder) {
    ASSERT_TRUE(Start(kRange));
    float storage[4];
    for (const BufferRow& r : kBufferRows) {
        SCOPED_TRACE(r.name);
        // An earlier row may have left feedback mode on, and then the valid setup call below would
        // be rejected.
        glRenderMode(GL_RENDER);
        if (r.inFeedback) {
            glFeedbackBuffer(4, GL_3D, storage);
            glRenderMode(GL_FEEDBACK);
        }
        // Taken after the setup call, so a rejected call is compared with the type in force just
        // before it.
        const GLenum typeBefore = c()->gl.feedbackType;
        if (r.inside) c()->beginState = kBeginInside;
        glGetError();
        glFeedbackBuffer(r.size, r.type, storage);
        // Restored before the error is read, because glGetError is itself not allowed between
        // glBegin and glEnd.
        c()->beginState = kBeginOutsideValid;
        EXPECT_EQ(glGetError(), r.error);
        if (r.error) {
            EXPECT_EQ(c()->gl.feedbackType, typeBefore);
        } else {
            EXPECT_EQ(c()->gl.feedbackType, r.type);
        }
    }
}

TEST_F(Feedback, PassThroughWritesItsTokenOnlyInFeedbackMode) {
    ASSERT_TRUE(Start(kRange));
    float storage[4] = {-7, -7, -7, -7};
    glPassThrough(5);
    EXPECT_EQ(glGetError(), 0u) << "outside feedback: nothing, and no error";
    glFeedbackBuffer(4, GL_2D, storage);
    glPassThrough(5);
    // Setting a buffer is not enough: the mode is still GL_RENDER, so the fill value survives.
    EXPECT_EQ(storage[0], -7.0f);
    glRenderMode(GL_FEEDBACK);
    glPassThrough(5);
    EXPECT_EQ(glRenderMode(GL_RENDER), 2);
    EXPECT_EQ(storage[0], kSwPassThroughToken);
    EXPECT_EQ(storage[1], 5.0f);
}

// Overflow: what fits is written, the rest is dropped and glRenderMode
// answers -1.
struct OverflowRow {
    const char* name;
    GLsizei size;
    bool nullBuffer;
    uint32_t written;  // floats that reach the buffer
};
// A pass-through record takes two floats, the token and its value. With size 1 the token lands and
// the value is dropped, so a record can be cut in the middle.
constexpr OverflowRow kOverflowRows[] = {
    {"size 0", 0, false, 0},
    {"one free float: the token only", 1, false, 1},
    {"a null buffer holds nothing", 8, true, 0},
};

TEST_F(Feedback, OverflowDropsTheRestAndCountsMinusOne) {
    ASSERT_TRUE(Start(kRange));
    for (const OverflowRow& r : kOverflowRows) {
        SCOPED_TRACE(r.name);
        float storage[4] = {-7, -7, -7, -7};
        glFeedbackBuffer(r.size, GL_2D, r.nullBuffer ? nullptr : storage);
        glRenderMode(GL_FEEDBACK);
        glPassThrough(5);
        // A second record after the overflow must neither disturb what was written nor bring the
        // count back from -1.
        glPassThrough(6);
        EXPECT_EQ(glRenderMode(GL_RENDER), -1);
        EXPECT_EQ(storage[0], r.written ? kSwPassThroughToken : -7.0f);
        EXPECT_EQ(storage[1], -7.0f);
        glGetError();
    }
}

TEST_F(Feedback, PointAndLineStripRecords) {
    ASSERT_TRUE(Ready(GL_2D));
    const SwVertex p = At(10, 20, 0);
    swFeedbackPoint(c(), &p);
    EXPECT_EQ(Written(), (std::vector<float>{kSwPointToken, 10, 20}));
    EXPECT_EQ(count_, 3);

    // Entering feedback mode again starts at the beginning of the buffer, so the line records
    // replace the point's.
    glRenderMode(GL_FEEDBACK);
    c()->sw.lineStippleRestart = 0;
    const SwVertex v0 = At(1, 2, 0), v1 = At(3, 4, 0), v2 = At(5, 6, 0);
    swFeedbackLine(c(), &v0, &v1);
    swFeedbackLine(c(), &v1, &v2);
    // The shared vertex v1 is written twice, as the end of the first line and the start of the
    // second.
    EXPECT_EQ(Written(), (std::vector<float>{kSwLineResetToken, 1, 2, 3, 4, kSwLineToken, 3, 4, 5, 6}));
}

TEST_F(Feedback, TriangleRecordsDepthInTheUnitRange) {
    ASSERT_TRUE(Ready(GL_3D));
    // At scales depth by depthMax, so d holds the largest depth value and must come back as 1.
    const SwVertex a = At(50, 50, 0), b = At(75, 50, 0), d = At(50, 75, 1);
    swFeedbackTriangle(c(), &a, &b, &d);
    EXPECT_EQ(Written(), (std::vector<float>{kSwPolygonToken, 3, 50, 50, 0, 75, 50, 0, 50, 75, 1}));
}

TEST_F(Feedback, FlatColoursComeFromTheProvokingVertex) {
    ASSERT_TRUE(Ready(GL_3D_COLOR));
    glShadeModel(GL_FLAT);
    const SwVertex a = At(0, 0, 0, {1, 0, 0, 1}), b = At(1, 0, 0, {0, 1, 0, 1}), d = At(0, 1, 0, {0, 0, 1, 0.5f});
    // The triangle takes its flat colour from this vertex. With the pointer null, the line below
    // is expected to use its second vertex, b, which is green.
    c()->sw.provoking = &d;
    swFeedbackTriangle(c(), &a, &b, &d);
    c()->sw.provoking = nullptr;
    swFeedbackLine(c(), &a, &b);
    const std::vector<float> expected = {
        kSwPolygonToken, 3, 0, 0, 0, 0, 0, 1, 0.5f, 1, 0, 0, 0, 0, 1, 0.5f, 0, 1, 0, 0, 0, 1, 0.5f,
        kSwLineResetToken, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1,
    };
    EXPECT_EQ(Written(), expected);
}

// Polygon modes and culling: a culled face writes nothing in any mode; in
// GL_POINT and GL_LINE mode only vertices and edges with the edge flag.
struct FaceRow {
    const char* name;
    GLenum mode;
    bool cullFront;
    uint32_t edgeFlags;  // bit i: vertex i
    std::vector<float> expected;
};

TEST_F(Feedback, PolygonModesEdgeFlagsAndCulling) {
    // In GL_LINE mode the edges run 0-1, 1-2 and 2-0, and only the first carries the reset token.
    // Edge flags 5 is binary 101, so vertex 1 yields no point.
    const FaceRow rows[] = {
        {"culled front, GL_POINT", GL_POINT, true, 7, {}},
        {"culled front, GL_FILL", GL_FILL, true, 7, {}},
        {"GL_POINT, edge flags on 0 and 2", GL_POINT, false, 5, {kSwPointToken, 0, 0, kSwPointToken, 0, 1}},
        {"GL_LINE, no edge flags", GL_LINE, false, 0, {}},
        {"GL_LINE, every edge", GL_LINE, false, 7,
         {kSwLineResetToken, 0, 0, 1, 0, kSwLineToken, 1, 0, 0, 1, kSwLineToken, 0, 1, 0, 0}},
    };
    ASSERT_TRUE(Ready(GL_2D));
    for (const FaceRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Written left feedback mode at the end of the previous row.
        glRenderMode(GL_FEEDBACK);
        c()->sw.lineStippleRestart = 0;
        glPolygonMode(GL_FRONT_AND_BACK, r.mode);
        if (r.cullFront) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        SwVertex v[3] = {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)};  // counter-clockwise: the front
        for (int i = 0; i < 3; ++i)
            if (!(r.edgeFlags & (1u << i))) v[i].flags &= ~kSwFlagEdge;
        swFeedbackTriangle(c(), &v[0], &v[1], &v[2]);
        EXPECT_EQ(Written(), r.expected);
    }
}

// The back face takes the back colours only with two-sided lighting.
TEST_F(Feedback, BackFaceColoursWithTwoSidedLighting) {
    ASSERT_TRUE(Ready(GL_3D_COLOR));
    SwVertex v[3] = {At(0, 0, 0, {1, 0, 0, 1}), At(0, 1, 0, {1, 0, 0, 1}), At(1, 0, 0, {1, 0, 0, 1})};
    for (SwVertex& x : v) {
        // The back colour becomes opaque blue, as its other components are zero from At; the front
        // is red, so the record shows which was used.
        x.backColor[2] = x.backColor[3] = kRange;
    }
    glEnable(GL_LIGHTING);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    swFeedbackTriangle(c(), &v[0], &v[1], &v[2]);  // clockwise: the back
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    swFeedbackTriangle(c(), &v[0], &v[1], &v[2]);
    const std::vector<float> got = Written();
    // Both triangles share one buffer, 23 floats each, so the second starts at index 23.
    ASSERT_EQ(got.size(), 2u * (2 + 3 * 7));
    for (int i = 0; i < 3; ++i) {
        // Skips the token and count, then 7 floats per earlier vertex, then x, y and z. For vertex
        // 1 the colour starts at 2 + 7 + 3 = 12.
        EXPECT_EQ(std::vector<float>(got.begin() + 2 + 7 * i + 3, got.begin() + 2 + 7 * i + 7),
                  (std::vector<float>{0, 0, 1, 1}))
            << "two-sided, vertex " << i;
        // 25 is the first triangle's 23 floats plus the second's own token and count.
        EXPECT_EQ(std::vector<float>(got.begin() + 25 + 7 * i + 3, got.begin() + 25 + 7 * i + 7),
                  (std::vector<float>{1, 0, 0, 1}))
            << "one-sided, vertex " << i;
    }
}

// Record lengths: colour index takes one float for the colour; the 4D type
// adds clip w and unit 0's coordinates.
TEST_F(Feedback, VertexRecordOfEachType) {
    struct Row {
        GLenum type;
        bool colorIndex;
        std::vector<float> expected;
    };
    // The longest record is 1 + 4 + 4 + 4 = 13 floats for 4D with RGBA and texture; in colour
    // index mode the same type takes 10.
    const Row rows[] = {
        {GL_3D_COLOR, true, {kSwPointToken, 4, 5, 0.5f, 3}},
        {GL_3D_COLOR_TEXTURE, false, {kSwPointToken, 4, 5, 0.5f, 1, 0, 0, 1, 0.5f, 1.5f, 2.5f, 3.5f}},
        {GL_4D_COLOR_TEXTURE, false, {kSwPointToken, 4, 5, 0.5f, 2, 1, 0, 0, 1, 0.5f, 1.5f, 2.5f, 3.5f}},
        {GL_4D_COLOR_TEXTURE, true, {kSwPointToken, 4, 5, 0.5f, 2, 3, 0.5f, 1.5f, 2.5f, 3.5f}},
    };
    ASSERT_TRUE(Start(kRange));
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.type << (r.colorIndex ? " index" : " rgba"));
        buffer_.assign(64, -7.0f);
        glFeedbackBuffer(64, r.type, buffer_.data());
        glRenderMode(GL_FEEDBACK);
        c()->formatRecord.colorIndexMode = r.colorIndex;
        SwVertex v = At(4, 5, 0.5f, {1, 0, 0, 1});
        // The index is stored unscaled, unlike the RGBA values from At, and is expected back as 3.
        if (r.colorIndex) v.color[0] = 3;
        swFeedbackPoint(c(), &v);
        // Put back before the comparison so the mode does not carry over into later work on this
        // context.
        c()->formatRecord.colorIndexMode = 0;
        EXPECT_EQ(Written(), r.expected);
    }
}

}  // namespace
