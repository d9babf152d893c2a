// glRenderMode, glBitmap and glWindowPos: what the mode being left reports,
// a mode entered without its buffer, the validation each entry runs first,
// and the bitmap entry that must not re-enter itself after validating.
#include <gtest/gtest.h>

#include "opengl/core/raster_pos.h"
#include "opengl/core/render_mode.h"
#include "opengl/core/selection.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/proc_address.h"
#include "opengl/tests/recording_textures.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

int g_validations = 0;
// Takes the place of the back end's validation and counts each run. gcClearValidation then marks
// the state valid, so that a following entry does not validate again unless a test makes the state
// stale.
void CountValidation(GLContext* context) {
    ++g_validations;
    gcClearValidation(context);
}

// A plain function pointer carries no fixture, so the counters are globals and SetUp resets them
// before each test.
int g_backendBitmaps = 0;
void BackendBitmap(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*) { ++g_backendBitmaps; }

class RenderMode : public GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        g_validations = 0;
        g_backendBitmaps = 0;
        // The bitmap log outlives a test too. With bitmapProc pointing at the recorder, a logged
        // call means that the generic entry got past its checks.
        pixBitmapLog() = PixBitmapLog{};
        c()->bitmapProc = &recordingBitmap;
        c()->backend.validateState = &CountValidation;
        // Nothing validated is waiting for the chip either.
        c()->validation.pendingEmitGroups = c()->validation.pendingEmitGroups2 = 0;
    }
    GLint RenderModeQuery() {
        GLint v = 0;
        glGetIntegerv(GL_RENDER_MODE, &v);
        return v;
    }
};

}  // namespace

TEST_F(RenderMode, RefusedCallsReturnZeroAndKeepTheMode) {
    // 0 is also what a successful change out of GL_RENDER returns, so the refusal shows only in
    // the error and in the mode read back.
    EXPECT_EQ(glRenderMode(0x1234), 0);
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    Begin();
    EXPECT_EQ(glRenderMode(GL_SELECT), 0);
    End();
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(RenderModeQuery(), static_cast<GLint>(GL_RENDER));
}

TEST_F(RenderMode, FeedbackWithoutABufferIsEnteredWithAnError) {
    // The mode is entered even though no buffer was given: the call records GL_INVALID_OPERATION
    // and still marks the state for validation.
    EXPECT_EQ(glRenderMode(GL_FEEDBACK), 0);
    glRenderMode(0x1234);  // the first error stays
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(RenderModeQuery(), static_cast<GLint>(GL_FEEDBACK));
    EXPECT_EQ(c()->beginState, kBeginNeedsValidation);
    EXPECT_TRUE(c()->validation.dirtyGroups & kDirtyGeneral);
}

TEST_F(RenderMode, LeavingAModeReportsWhatItProduced) {
    float feedback[8] = {};
    GcSelectState& s = c()->gl.select;
    s.feedbackBuffer = feedback;
    s.feedbackSize = 8;
    glRenderMode(GL_FEEDBACK);
    // Entering feedback sets the write position to the start of the buffer.
    EXPECT_EQ(s.feedbackPos, feedback);
    s.feedbackPos = feedback + 5;  // five values written
    // The result is the distance written, feedbackPos - feedbackBuffer = 5, and the same call
    // enters feedback again.
    EXPECT_EQ(glRenderMode(GL_FEEDBACK), 5);
    s.feedbackOverflow = 1;
    s.feedbackPos = feedback + 8;
    // An overflow reports -1 in place of the count of 8. The next call leaves GL_RENDER, which has
    // nothing to report, hence 0.
    EXPECT_EQ(glRenderMode(GL_RENDER), -1);
    EXPECT_EQ(glRenderMode(GL_RENDER), 0);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(RenderMode, BitmapChecksItsSizeOnlyOnValidState) {
    const GLubyte bits[8] = {};
    // No validation may run in this test: the state is valid and nothing waits to be emitted, so
    // both calls go straight to the size check.
    glBitmap(-1, 8, 0, 0, 1, 0, bits);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    EXPECT_EQ(pixBitmapLog().calls, 0u);
    glBitmap(8, 8, 1.5f, 2, 8, 0, bits);
    EXPECT_EQ(pixBitmapLog().calls, 1u);
    EXPECT_EQ(pixBitmapLog().last.width, 8);
    EXPECT_EQ(pixBitmapLog().last.xorig, 1.5f);
    EXPECT_EQ(pixBitmapLog().last.bitmap, bits);
    EXPECT_EQ(g_validations, 0);
}

TEST_F(RenderMode, BitmapAfterValidatingGoesToTheBackEndOrOnHere) {
    const GLubyte bits[8] = {};
    // The own table holds the generic entry: after validating, the call goes
    // on to the size check instead of entering itself again.
    c()->beginState = kBeginNeedsValidation;
    // A width of -1 shows the order: validation runs first, counted once, and the size check after
    // it still refuses the call.
    glBitmap(-1, 8, 0, 0, 0, 0, bits);
    EXPECT_EQ(g_validations, 1);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    // beginState is valid again here; one outstanding emit bit alone is enough to force a second
    // validation.
    c()->validation.pendingEmitGroups = 0x4;
    glBitmap(8, 8, 0, 0, 0, 0, bits);
    EXPECT_EQ(g_validations, 2) << "emit work outstanding";
    EXPECT_EQ(pixBitmapLog().calls, 1u);
    Begin();
    glBitmap(8, 8, 0, 0, 0, 0, bits);
    End();
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(pixBitmapLog().calls, 1u);

    // A back end with its own bitmap entry takes the call after validation.
    c()->immediateTable.cells[kSlot_Bitmap] = dispCell(&BackendBitmap);
    c()->beginState = kBeginNeedsValidation;
    // Validation done, the generic entry finds a different entry in the table's cell and hands the
    // call over, so the recorder behind bitmapProc stays at one call.
    gcBitmap(8, 8, 0, 0, 0, 0, bits);
    EXPECT_EQ(g_backendBitmaps, 1);
    EXPECT_EQ(pixBitmapLog().calls, 1u);
}

TEST_F(RenderMode, OnlySomeWindowPosFormsValidateFirst) {
    const double d[3] = {1, 2, 3};
    const float f[3] = {1, 2, 3};
    const GLint i[3] = {1, 2, 3};
    const GLshort s[3] = {1, 2, 3};
    // Every row receives all four arrays and uses the one of its type; lambdas without captures
    // convert to the plain pointer. The pattern to keep: two-value scalar forms and three-value
    // vector forms validate, two-value vector and three-value scalar forms do not.
    struct Row {
        const char* name;
        void (*call)(const double*, const float*, const GLint*, const GLshort*);
        bool validates;
    };
    const Row rows[] = {
        {"2d", [](auto d, auto, auto, auto) { gcWindowPos2dARB(d[0], d[1]); }, true},
        {"2f", [](auto, auto f, auto, auto) { gcWindowPos2fARB(f[0], f[1]); }, true},
        {"2i", [](auto, auto, auto i, auto) { gcWindowPos2iARB(i[0], i[1]); }, true},
        {"2s", [](auto, auto, auto, auto s) { gcWindowPos2sARB(s[0], s[1]); }, true},
        {"2dv", [](auto d, auto, auto, auto) { gcWindowPos2dvARB(d); }, false},
        {"2fv", [](auto, auto f, auto, auto) { gcWindowPos2fvARB(f); }, false},
        {"2iv", [](auto, auto, auto i, auto) { gcWindowPos2ivARB(i); }, false},
        {"2sv", [](auto, auto, auto, auto s) { gcWindowPos2svARB(s); }, false},
        {"3d", [](auto d, auto, auto, auto) { gcWindowPos3dARB(d[0], d[1], d[2]); }, false},
        {"3f", [](auto, auto f, auto, auto) { gcWindowPos3fARB(f[0], f[1], f[2]); }, false},
        {"3i", [](auto, auto, auto i, auto) { gcWindowPos3iARB(i[0], i[1], i[2]); }, false},
        {"3s", [](auto, auto, auto, auto s) { gcWindowPos3sARB(s[0], s[1], s[2]); }, false},
        {"3dv", [](auto d, auto, auto, auto) { gcWindowPos3dvARB(d); }, true},
        {"3fv", [](auto, auto f, auto, auto) { gcWindowPos3fvARB(f); }, true},
        {"3iv", [](auto, auto, auto i, auto) { gcWindowPos3ivARB(i); }, true},
        {"3sv", [](auto, auto, auto, auto s) { gcWindowPos3svARB(s); }, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_validations = 0;
        // Set anew for each row, because a validating row has cleared it.
        c()->beginState = kBeginNeedsValidation;
        r.call(d, f, i, s);
        EXPECT_EQ(g_validations, r.validates ? 1 : 0);
        EXPECT_EQ(glGetError(), 0u);
        // Inside a primitive all sixteen forms are refused, whether or not they validate first.
        Begin();
        r.call(d, f, i, s);
        End();
        EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    }
}

TEST_F(RenderMode, WindowPosThroughTheExtensionPointerOnATopDownDrawable) {
    ASSERT_NE(c()->drawable, nullptr);
    c()->drawable->flipY = 1;
    using WindowPos2f = void (*)(GLfloat, GLfloat);
    auto windowPos = reinterpret_cast<WindowPos2f>(icdLookupProc("glWindowPos2fARB"));
    ASSERT_NE(windowPos, nullptr);
    windowPos(10, 20);
    EXPECT_EQ(glGetError(), 0u);
    float position[4] = {};
    gcCurrentRasterPosition(c(), position);
    EXPECT_FLOAT_EQ(position[0], 10.0f);
    EXPECT_EQ(position[1], 19.99951171875f) << "top-down positions read back 2^-11 low";
    EXPECT_EQ(position[2], 0.0f);
    // No position was set before in this test, so w is still the initial 1.
    EXPECT_EQ(position[3], 1.0f);
}
