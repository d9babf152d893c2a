// Current colour and index: the conversion of every argument type, legality
// inside glBegin/glEnd, the overlay layer's index-as-colour path through the
// exported glColor3ub, and the swap hint rectangles' clamping.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "opengl/core/current_values.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/shell/proc_address.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

// Reads the current colour straight from the context, so a conversion is checked without relying
// on the glGet path, which has a test of its own.
class CurrentValues : public GlEntryTest {
protected:
    const float* colour() { return c()->gl.currentColor; }
    void ExpectColour(const float (&expected)[4]) {
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(colour()[i], expected[i]) << "component " << i;
    }
};

TEST_F(CurrentValues, EveryTypeConvertsByItsOwnRule) {
    struct Row {
        const char* call;
        void (*run)();
        float expected[4];
    };
    // Signed integers map c to (2c + 1) / (2^n - 1), so a byte of 0 becomes 1/255, -1 becomes
    // -1/255 and -128 becomes exactly -1. Unsigned ones map c to c / (2^n - 1), and floating types
    // pass through unclamped. Three-component calls set alpha to 1.
    static const GLbyte b[4] = {-128, 127, 0, -1};
    static const GLushort us[3] = {65535, 0, 32768};
    static const GLuint ui[4] = {0xFFFFFFFFu, 0, 0x80000000u, 0};
    static const GLdouble d[3] = {0.25, -2.0, 1e9};
    const Row rows[] = {
        {"3ub", [] { glColor3ub(255, 0, 128); }, {1, 0, 128.0f / 255, 1}},
        {"4b", [] { glColor4b(-128, 127, 0, 0); }, {-1, 1, 1.0f / 255, 1.0f / 255}},
        {"4bv", [] { gcColor4bv(b); }, {-1, 1, 1.0f / 255, -1.0f / 255}},
        {"3usv", [] { gcColor3usv(us); }, {1, 0, 32768.0f / 65535, 1}},
        {"4s", [] { glColor4s(-32768, 32767, 0, -1); }, {-1, 1, 1.0f / 65535, -1.0f / 65535}},
        {"4uiv", [] { gcColor4uiv(ui); }, {1, 0, 0.5f, 0}},
        {"3i", [] { glColor3i(0x7FFFFFFF, -0x7FFFFFFF - 1, 0); }, {1, -1, 1.0f / 4294967295.0f, 1}},
        {"3dv", [] { gcColor3dv(d); }, {0.25f, -2, 1e9f, 1}},
        {"4f unclamped", [] { glColor4f(1, 0.5f, 0, -1); }, {1, 0.5f, 0, -1}},
        {"4us", [] { gcColor4us(0, 65535, 0, 65535); }, {0, 1, 0, 1}},
        {"array element of unsigned shorts",
         [] {
             // An array element has to be converted by the same rule as a direct call with its
             // type: 65535 becomes 1, and the absent fourth component becomes 1.
             static const GLushort element[3] = {65535, 0, 0};
             glColorPointer(3, GL_UNSIGNED_SHORT, 0, element);
             glEnableClientState(GL_COLOR_ARRAY);
             glArrayElement(0);
             glDisableClientState(GL_COLOR_ARRAY);
         },
         {1, 0, 0, 1}},
    };
    ASSERT_TRUE(Start());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        // Cleared for each row, so that the 1 checked below was set by this row's call and not by
        // an earlier one.
        c()->gl.cur.colorChanged = 0;
        r.run();
        ExpectColour(r.expected);
        EXPECT_EQ(c()->gl.cur.colorChanged, 1);
    }
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(CurrentValues, ColourReadsBackThroughTheQuery) {
    ASSERT_TRUE(Start());
    glColor3ub(255, 0, 128);
    float f[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[1], 0.0f);
    EXPECT_FLOAT_EQ(f[2], 128.0f / 255);
    EXPECT_FLOAT_EQ(f[3], 1.0f);
}

TEST_F(CurrentValues, ColourAndIndexAreLegalInsideBeginAndRunTheHook) {
    ASSERT_TRUE(Start());
    // Static because the hook is a plain function pointer, which a capturing lambda cannot become.
    // It is set to 0 separately so a repeated run of the test starts afresh.
    static int hooks;
    hooks = 0;
    c()->gl.lighting.colorMaterialHook = [](GLContext*) { ++hooks; };
    Begin();
    glColor3f(0.5f, 0.25f, 0);
    glIndexi(9);
    End();
    EXPECT_EQ(glGetError(), 0u);
    ExpectColour({0.5f, 0.25f, 0, 1});
    EXPECT_EQ(c()->gl.currentIndex, 9.0f);
    EXPECT_EQ(hooks, 1) << "an index stores no colour, so no hook";
}

TEST_F(CurrentValues, IndexIsStoredAsGivenOnAnOrdinaryContext) {
    ASSERT_TRUE(Start());
    glIndexf(3.9f);
    EXPECT_FLOAT_EQ(c()->gl.currentIndex, 3.9f);
    const GLshort s = -7;
    gcIndexsv(&s);
    EXPECT_EQ(c()->gl.currentIndex, -7.0f);
    const GLubyte ub = 200;
    glIndexubv(&ub);
    EXPECT_EQ(c()->gl.currentIndex, 200.0f);
}

// What reached the current table's glColor3ub.
std::vector<std::array<GLubyte, 3>>* g_color3ub;
// Writes through a global pointer because a dispatch cell holds a plain function. The test must
// point g_color3ub at a live vector before any index call.
void RecordColor3ub(GLubyte r, GLubyte g, GLubyte b) { g_color3ub->push_back({r, g, b}); }

TEST_F(CurrentValues, OverlayIndexBecomesTheRedByteThroughTheExportedColor3ub) {
    ASSERT_TRUE(Start());
    // With this set, an index is truncated to a byte and sent as red through glColor3ub: 3.9
    // becomes 3, hence 3/255, with green and blue 0 and alpha 1.
    c()->layerContext = 1;
    const float before = c()->gl.currentIndex;
    glIndexf(3.9f);
    ExpectColour({3.0f / 255, 0, 0, 1});
    EXPECT_EQ(c()->gl.currentIndex, before) << "the overlay keeps no index";

    // The call goes through the context's current table, whatever sits in slot 19.
    std::vector<std::array<GLubyte, 3>> seen;
    g_color3ub = &seen;
    c()->immediateTable.cells[kSlot_Color3ub] = dispCell(&RecordColor3ub);
    const double d = -0.9;
    gcIndexdv(&d);   // toward zero
    gcIndexs(-1);    // sign-extended, then the low byte
    gcIndexub(200);
    gcIndexi(0x1FF);
    // In call order: -0.9 truncates to 0, -1 keeps the low byte 0xFF and gives 255, 200 is
    // unchanged, and 0x1FF also keeps 0xFF and gives 255.
    const std::vector<std::array<GLubyte, 3>> expected = {{0, 0, 0}, {255, 0, 0}, {200, 0, 0}, {255, 0, 0}};
    EXPECT_EQ(seen, expected);
}

// A recording swap-hint procedure on the drawable.
struct HintCall {
    int32_t x, y, w, h;
    bool operator==(const HintCall&) const = default;
};
std::vector<HintCall>* g_hints;
bool g_hintResult = true;
// The return value reports whether the hint was stored. A false result is what
// gcAddSwapHintRectWIN turns into GL_OUT_OF_MEMORY.
bool RecordHint(DrawablePrivate*, int32_t x, int32_t y, int32_t w, int32_t h) {
    g_hints->push_back({x, y, w, h});
    return g_hintResult;
}

class SwapHints : public CurrentValues {
protected:
    // Points the recorder at this test's own vector and restores the success result, since another
    // test may have left it false.
    void SetUp() override {
        CurrentValues::SetUp();
        g_hints = &hints_;
        g_hintResult = true;
    }
    bool StartWithHints() {
        if (!Start()) return false;
        // Can only be installed after Start, because the drawable is reached through the started
        // context.
        c()->drawable->addSwapHintRect = &RecordHint;
        return true;
    }
    std::vector<HintCall> hints_;
};

TEST_F(SwapHints, RectanglesAreClampedToTheDrawable) {
    struct Row {
        int32_t x, y, w, h;
        HintCall expected;
    };
    // Both edges are clamped, not the size alone. 600 + 100 is cut to 640, leaving a width of 40,
    // and 470 + 100 is cut to 480, leaving 10. The rectangle at -10 with size 5 ends at -5, so
    // nothing remains and the whole drawable is hinted. In 32 bits 0x7FFFFFF0 + 0x7FFFFFF0 would
    // wrap to -32.
    constexpr Row rows[] = {
        {10, 20, 30, 40, {10, 20, 30, 40}},
        {-10, -10, 5, 5, {0, 0, 640, 480}},        // empty once clamped: the whole drawable
        {600, 470, 100, 100, {600, 470, 40, 10}},
        {-20, 5, 30, 0, {0, 0, 640, 480}},        // no height
        {0x7FFFFFF0, 0, 0x7FFFFFF0, 10, {0, 0, 640, 480}},  // x + width must not wrap
        {-5, -5, 2000, 2000, {0, 0, 640, 480}},
    };
    ASSERT_TRUE(StartWithHints());
    // The expected rectangles are written for a 640 by 480 drawable, so any other size stops the
    // test here.
    ASSERT_EQ(c()->drawable->owner->width, 640u);
    ASSERT_EQ(c()->drawable->owner->height, 480u);
    // The pointer DrvGetProcAddress hands wglGetProcAddress.
    auto add = reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei)>(icdLookupProc("glAddSwapHintRectWIN"));
    ASSERT_NE(add, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        hints_.clear();
        add(r.x, r.y, r.w, r.h);
        ASSERT_EQ(hints_.size(), 1u);
        EXPECT_EQ(hints_[0], r.expected);
    }
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(SwapHints, SingleBufferedInsideBeginAndOutOfMemory) {
    ASSERT_TRUE(StartWithHints());
    c()->formatRecord.doubleBuffer = 0;
    gcAddSwapHintRectWIN(1, 2, 3, 4);
    EXPECT_TRUE(hints_.empty());
    EXPECT_EQ(glGetError(), 0u) << "single-buffered: nothing to do, nothing wrong";

    c()->formatRecord.doubleBuffer = 1;
    Begin();
    gcAddSwapHintRectWIN(1, 2, 3, 4);
    End();
    EXPECT_TRUE(hints_.empty());
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);

    // Nothing was recorded by the two calls above, so the single entry below shows that the
    // procedure was reached and that the error came from its result.
    g_hintResult = false;
    gcAddSwapHintRectWIN(1, 2, 3, 4);
    EXPECT_EQ(hints_.size(), 1u);
    EXPECT_EQ(glGetError(), GL_OUT_OF_MEMORY);
}

}  // namespace
