// The buffered glBegin/glVertex/glEnd path as an application drives it
// through the exports, with a recording back end installed by the
// installation protocol: the batches its render row receives, the carries
// between batches, the Begin/End state rules and the per-primitive register
// words.
#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/errors.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/hw/begin_end.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/tests/recording_backend.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/gl_thread.h"

namespace {

using Batch = hlxtest::RecordingBackend::Batch;

class BufferedPath : public hlxtest::ContextTest {
protected:
    void TearDown() override {
        platform::SetGlThreadDispatch(nullptr);
        ContextTest::TearDown();
    }
    // A context on the hardware path with the buffered entries installed.
    bool Start(bool special = false) {
        if (!Build()) return false;
        context()->options.hwVertexPathEnabled = 1;
        hlxtest::InstallRecordingBackend(context());
        rec().checkAnswer = 0;
        rec().bufferedPath = true;
        rec().specialForm = special;
        if (!MakeCurrent()) return false;
        platform::SetGlThreadDispatch(context()->currentDispatch);
        gcClearValidation(context());
        context()->beginState = kBeginOutsideValid;
        return context()->immediateTable.cells[kSlot_Begin] ==
               (special ? dispCell(&hwBeginSpecial) : dispCell(&hwBegin));
    }
    hlxtest::RecordingBackend& rec() { return hlxtest::recordingBackend(); }
    GLContext* c() { return context(); }
    // Vertex i of a primitive is at (i, 0, 0).
    void Draw(GLenum mode, int count) {
        glBegin(mode);
        for (int i = 0; i < count; ++i) glVertex3f(static_cast<float>(i), 0.0f, 0.0f);
        glEnd();
    }
    std::vector<size_t> Sizes() const {
        std::vector<size_t> sizes;
        for (const Batch& b : hlxtest::recordingBackend().batches) sizes.push_back(b.positions.size());
        return sizes;
    }
    // The command words written since `from`.
    std::vector<uint32_t> WordsSince(const uint32_t* from) {
        return std::vector<uint32_t>(from, static_cast<const uint32_t*>(context()->cb.cursor));
    }
};

float X(const Batch& b, size_t i) { return b.positions[i][0]; }

}  // namespace

TEST_F(BufferedPath, EachModeHandsTheRenderRowWholePrimitivesOnly) {
    struct Row {
        GLenum mode;
        int vertices;
        std::vector<size_t> batches;
    };
    const Row rows[] = {
        {GL_TRIANGLES, 7, {6}},     {GL_TRIANGLES, 2, {}},   {GL_TRIANGLES, 74, {72}},
        {GL_QUADS, 9, {8}},         {GL_QUAD_STRIP, 5, {4}}, {GL_LINES, 5, {4}},
        {GL_LINE_LOOP, 3, {4}},     {GL_POINTS, 1, {1}},     {GL_TRIANGLE_FAN, 100, {72, 30}},
        {GL_LINE_STRIP, 73, {72, 2}}, {GL_POLYGON, 144, {72, 72, 4}},
    };
    ASSERT_TRUE(Start());
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", " << r.vertices << " vertices");
        rec().batches.clear();
        Draw(r.mode, r.vertices);
        EXPECT_EQ(Sizes(), r.batches);
        for (const Batch& b : rec().batches) EXPECT_EQ(b.mode, r.mode);
        EXPECT_EQ(glGetError(), 0u);
    }
    // GL_TRIANGLES with 74: the batch is drawn at the 73rd vertex, not at glEnd.
    rec().batches.clear();
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 73; ++i) glVertex2f(static_cast<float>(i), 0.0f);
    EXPECT_EQ(Sizes(), std::vector<size_t>{72});
    glVertex2f(73.0f, 0.0f);
    glEnd();
    EXPECT_EQ(Sizes(), std::vector<size_t>{72}) << "the two left at glEnd are dropped";
}

// The fan and the polygon keep their first vertex; a strip keeps its last
// two, so the continued strip keeps its winding.
TEST_F(BufferedPath, CarriesKeepWhatTheNextBatchNeeds) {
    ASSERT_TRUE(Start());
    Draw(GL_TRIANGLE_FAN, 100);
    ASSERT_EQ(Sizes(), (std::vector<size_t>{72, 30}));
    EXPECT_EQ(X(rec().batches[1], 0), 0.0f);
    EXPECT_EQ(X(rec().batches[1], 1), 71.0f);
    EXPECT_EQ(X(rec().batches[1], 29), 99.0f);

    rec().batches.clear();
    Draw(GL_LINE_STRIP, 73);
    ASSERT_EQ(Sizes(), (std::vector<size_t>{72, 2}));
    EXPECT_EQ(X(rec().batches[1], 0), 71.0f);
    EXPECT_EQ(X(rec().batches[1], 1), 72.0f);
}

// Done when: a 100-vertex strip through the exports reaches the render row
// as 72 vertices and then 30 that start with vertices 70 and 71, each with
// the colour given before it.
TEST_F(BufferedPath, AStripOfOneHundredVerticesGivesBatchesOf72And30) {
    ASSERT_TRUE(Start());
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 100; ++i) {
        glColor3f(static_cast<float>(i) / 100.0f, 0.0f, 1.0f);
        glVertex3f(static_cast<float>(i), static_cast<float>(i % 2), 0.0f);
    }
    glEnd();
    ASSERT_EQ(Sizes(), (std::vector<size_t>{72, 30}));
    const Batch& second = rec().batches[1];
    EXPECT_EQ(second.mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(X(second, 0), 70.0f);
    EXPECT_EQ(X(second, 1), 71.0f);
    EXPECT_EQ(X(second, 2), 72.0f);
    EXPECT_EQ(X(second, 29), 99.0f);
    EXPECT_EQ(second.colors[0][0], 70.0f / 100.0f) << "carried with its colour";
    EXPECT_EQ(second.colors[29][0], 99.0f / 100.0f);
    EXPECT_EQ(second.colors[29][2], 1.0f);
    EXPECT_EQ(rec().formatCalls, 2u) << "each batch is formatted before it is rendered";
    EXPECT_EQ(c()->beginState, kBeginOutsideValid);
}

TEST_F(BufferedPath, ALongLineLoopSavesItsFirstVertexOnceAndClosesToIt) {
    ASSERT_TRUE(Start());
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 200; ++i) {
        glVertex3f(static_cast<float>(i), 0.0f, 0.0f);
        if (i == 72) {
            EXPECT_EQ(Sizes(), std::vector<size_t>{72}) << "at the 73rd vertex";
        }
        if (i == 143) {
            EXPECT_EQ(Sizes(), (std::vector<size_t>{72, 72})) << "at the 144th vertex";
        }
    }
    EXPECT_EQ(c()->vertexBuffer.arrays[kHwArrayPosition][4 * kHwSpareEntry], 0.0f) << "the first vertex waits";
    glEnd();
    ASSERT_EQ(Sizes(), (std::vector<size_t>{72, 72, 59}));
    EXPECT_EQ(X(rec().batches[1], 0), 71.0f);
    EXPECT_EQ(X(rec().batches[2], 0), 142.0f) << "only the last vertex carried after the first split";
    EXPECT_EQ(X(rec().batches[2], 57), 199.0f);
    EXPECT_EQ(X(rec().batches[2], 58), 0.0f) << "closed to the first vertex";

    rec().batches.clear();
    glBegin(GL_LINE_LOOP);
    glVertex3f(5.0f, 0.0f, 0.0f);
    glVertex3f(6.0f, 0.0f, 0.0f);
    glVertex3f(7.0f, 0.0f, 0.0f);
    glEnd();
    ASSERT_EQ(Sizes(), std::vector<size_t>{4});
    EXPECT_EQ(X(rec().batches[0], 3), 5.0f) << "last = first";
}

TEST_F(BufferedPath, PositionFormsStoreMissingComponentsAndTheirSizeBits) {
    struct Row {
        const char* name;
        void (*vertex)();
        float z, w;
        uint32_t code;
    };
    const Row rows[] = {
        {"2f", [] { glVertex2f(1, 2); }, 0.0f, 1.0f, 0},
        {"2s", [] { glVertex2s(-1, 2); }, 0.0f, 1.0f, 0},
        {"3f", [] { glVertex3f(1, 2, 3); }, 3.0f, 1.0f, kHwPositionHasZ},
        {"3dv", [] { const GLdouble v[3] = {1, 2, 0.1}; glVertex3dv(v); }, 0.1f, 1.0f, kHwPositionHasZ},
        {"4i", [] { glVertex4i(1, 2, 3, 4); }, 3.0f, 4.0f, kHwPositionHasW},
        {"4sv", [] { const GLshort v[4] = {1, 2, -3, -4}; glVertex4sv(v); }, -3.0f, -4.0f, kHwPositionHasW},
    };
    ASSERT_TRUE(Start());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        rec().batches.clear();
        glBegin(GL_POINTS);
        r.vertex();
        glEnd();
        ASSERT_EQ(Sizes(), std::vector<size_t>{1});
        EXPECT_EQ(rec().batches[0].positions[0][2], r.z);
        EXPECT_EQ(rec().batches[0].positions[0][3], r.w);
        EXPECT_EQ(rec().batches[0].positionCode, r.code) << "glBegin cleared the last primitive's bits";
    }
}

// A refused call records its error and leaves the begin state as it was.
TEST_F(BufferedPath, BeginAndEndRefuseOutOfOrderCalls) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(c()->beginState, kBeginOutsideValid);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(c()->beginState, kBeginOutsideValid);
    glBegin(GL_POLYGON + 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(c()->beginState, kBeginOutsideValid);
    glBegin(GL_TRIANGLES);
    glBegin(GL_TRIANGLES);
    EXPECT_EQ(c()->beginState, kBeginInside);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

namespace {
thread_local int t_validations, t_colorSyncs;
thread_local std::vector<GLenum> t_reentered;
void CountingValidate(GLContext*) { ++t_validations; }
void CountingColorSync(GLContext*) { ++t_colorSyncs; }
void ReenteredBegin(GLenum mode) { t_reentered.push_back(mode); }
}  // namespace

// With validation pending, glBegin validates once, brings the current colour
// up to date and re-enters through the back-end table's glBegin, which the
// validation may have replaced.
TEST_F(BufferedPath, PendingValidationRunsOnceThenReentersThroughTheTable) {
    ASSERT_TRUE(Start());
    t_validations = t_colorSyncs = 0;
    t_reentered.clear();
    c()->backend.validateState = &CountingValidate;
    c()->hwValidation.currentColorProc = &CountingColorSync;
    c()->beginState = kBeginNeedsValidation;
    hwBegin(GL_QUADS);
    EXPECT_EQ(t_validations, 1);
    EXPECT_EQ(t_colorSyncs, 1);
    EXPECT_EQ(c()->beginState, kBeginInside) << "re-entered the installed glBegin";
    glEnd();

    c()->beginState = kBeginNeedsValidation;
    c()->immediateTable.cells[kSlot_Begin] = dispCell(&ReenteredBegin);
    hwBegin(GL_LINES);
    EXPECT_EQ(t_reentered, std::vector<GLenum>{GL_LINES});
    EXPECT_EQ(c()->beginState, kBeginOutsideValid);
}

// Both forms validate pending state before they look at the mode: the
// glBegin re-entered through the table refuses the mode, after validation
// and the colour sync ran once, and no primitive opens.
class ModeAfterValidation : public BufferedPath, public testing::WithParamInterface<bool> {};

TEST_P(ModeAfterValidation, PendingValidationRunsBeforeABadModeIsRefused) {
    const bool special = GetParam();
    ASSERT_TRUE(Start(special));
    t_validations = t_colorSyncs = 0;
    c()->backend.validateState = &CountingValidate;
    c()->hwValidation.currentColorProc = &CountingColorSync;
    c()->beginState = kBeginNeedsValidation;
    glBegin(GL_POLYGON + 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(t_validations, 1);
    EXPECT_EQ(t_colorSyncs, 1);
    EXPECT_EQ(c()->beginState, kBeginOutsideValid);

    c()->beginState = kBeginNeedsValidation;
    t_reentered.clear();
    c()->immediateTable.cells[kSlot_Begin] = dispCell(&ReenteredBegin);
    (special ? &hwBeginSpecial : &hwBegin)(GL_POLYGON + 1);
    EXPECT_EQ(t_reentered, std::vector<GLenum>{GL_POLYGON + 1}) << "the mode reaches the re-entered glBegin";
    EXPECT_EQ(t_validations, 2);
    EXPECT_EQ(glGetError(), 0u);
}
INSTANTIATE_TEST_SUITE_P(BothForms, ModeAfterValidation, testing::Bool());

namespace {
constexpr uint32_t kSetupControl = 0x713, kEnableControl = 0x70E;
}  // namespace

// A flat-shaded polygon takes its colour from the last vertex only with the
// setup word's bits 6-7 clear; only the special glEnd sets them again.
class FlatPolygon : public BufferedPath, public testing::WithParamInterface<bool> {};

TEST_P(FlatPolygon, ClearsTheSetupBitsOnlyTheSpecialEndRestores) {
    {
        const bool special = GetParam();
        ASSERT_TRUE(Start(special));
        c()->immediate.setupControl = 0xFF;
        glShadeModel(GL_FLAT);
        glBegin(GL_TRIANGLES);
        glEnd();
        const uint32_t* mark = c()->cb.cursor;
        glBegin(GL_POLYGON);
        EXPECT_EQ(WordsSince(mark), (std::vector<uint32_t>{kSetupControl, 0x3F}));
        mark = c()->cb.cursor;
        glEnd();
        if (special) {
            EXPECT_EQ(WordsSince(mark), (std::vector<uint32_t>{kSetupControl, 0xFF}));
        } else {
            EXPECT_TRUE(WordsSince(mark).empty());
            EXPECT_EQ(c()->immediate.setupControl, 0x3Fu) << "left cleared";
        }
    }
}
INSTANTIATE_TEST_SUITE_P(BothForms, FlatPolygon, testing::Bool());

TEST_F(BufferedPath, TheSpecialFormSuspendsPolygonStippleForLines) {
    ASSERT_TRUE(Start(true));
    c()->immediate.enableControl = 0x81;
    glEnable(GL_POLYGON_STIPPLE);
    glBegin(GL_TRIANGLES);
    glEnd();
    const uint32_t* mark = c()->cb.cursor;
    glBegin(GL_LINE_STRIP);
    EXPECT_EQ(WordsSince(mark), (std::vector<uint32_t>{kEnableControl, 0x80}));
    EXPECT_EQ(rec().lineStippleModes, std::vector<uint32_t>{GL_LINE_STRIP});
    mark = c()->cb.cursor;
    glEnd();
    EXPECT_EQ(WordsSince(mark), (std::vector<uint32_t>{kEnableControl, 0x81}));
    EXPECT_EQ(c()->immediate.stippleSuspended, 0u);

    glDisable(GL_POLYGON_STIPPLE);
    glBegin(GL_TRIANGLES);
    glEnd();
    mark = c()->cb.cursor;
    glBegin(GL_LINES);
    glEnd();
    EXPECT_TRUE(WordsSince(mark).empty()) << "no stipple to suspend";
    EXPECT_EQ(rec().lineStippleModes, (std::vector<uint32_t>{GL_LINE_STRIP, GL_LINES}));
}

// With colour material on, the special glEnd brings the current colour up
// to date; the plain one leaves that to validation.
TEST_F(BufferedPath, OnlyTheSpecialEndSyncsTheColourUnderColourMaterial) {
    ASSERT_TRUE(Start(true));
    glEnable(GL_COLOR_MATERIAL);
    glBegin(GL_POINTS);  // settles what the enable queued
    glEnd();
    c()->hwValidation.currentColorProc = &CountingColorSync;
    t_colorSyncs = 0;
    glBegin(GL_TRIANGLES);
    glEnd();
    EXPECT_EQ(t_colorSyncs, 1);
    c()->immediateTable.cells[kSlot_End] = dispCell(&hwEnd);
    glBegin(GL_TRIANGLES);
    glEnd();
    EXPECT_EQ(t_colorSyncs, 1) << "the plain glEnd";

    glDisable(GL_COLOR_MATERIAL);
    glBegin(GL_POINTS);
    glEnd();
    c()->immediateTable.cells[kSlot_End] = dispCell(&hwEndSpecial);
    c()->hwValidation.currentColorProc = &CountingColorSync;
    t_colorSyncs = 0;
    glBegin(GL_TRIANGLES);
    glEnd();
    EXPECT_EQ(t_colorSyncs, 0) << "colour material off";
}

// Primitives the generation cannot draw go to the host pipeline: the
// hand-over restores the generic glBegin, through which the primitive opens.
TEST_F(BufferedPath, TheSpecialFormHandsHostPrimitivesOver) {
    ASSERT_TRUE(Start(true));
    c()->immediate.pointsToHost = 1;
    glBegin(GL_LINES);
    EXPECT_EQ(c()->immediateTable.cells[kSlot_Begin], dispCell(&hwBeginSpecial)) << "lines stay";
    glEnd();
    glBegin(GL_POINTS);
    EXPECT_EQ(c()->immediateTable.cells[kSlot_Begin], dispGenericTable.cells[kSlot_Begin]);
    EXPECT_EQ(c()->beginState, kBeginInside);
    glEnd();
}

TEST_F(BufferedPath, EdgeFlagsSetTheEdgeWordAndCanHandOver) {
    ASSERT_TRUE(Start(true));
    glEdgeFlag(GL_TRUE);
    EXPECT_EQ(c()->gl.currentEdgeFlag, 0x1000u);
    const GLboolean off = GL_FALSE;
    glEdgeFlagv(&off);
    EXPECT_EQ(c()->gl.currentEdgeFlag, 0u);
    EXPECT_EQ(c()->immediateTable.cells[kSlot_Begin], dispCell(&hwBeginSpecial));
    c()->immediate.edgesToHost = 1;
    glEdgeFlag(GL_TRUE);
    EXPECT_EQ(c()->immediateTable.cells[kSlot_Begin], dispCell(&hwBeginSpecial)) << "only GL_FALSE hands over";
    glEdgeFlag(GL_FALSE);
    EXPECT_EQ(c()->immediateTable.cells[kSlot_Begin], dispGenericTable.cells[kSlot_Begin]);
}
