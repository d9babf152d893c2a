// Raster-operation state: what each entry stores (clamped, masked, packed),
// the order of its checks, the calls that change nothing, and glDrawBuffer,
// whose refusal must leave supersampling and the colour mask alone.
#include "opengl/core/raster_ops.h"

#include <gtest/gtest.h>

#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/state_query.h"
#include "opengl/core/tests/state_context.h"
#include "opengl/hw/begin_end.h"
#include "opengl/tests/fake_escape_service.h"
#include "opengl/tests/pixel_format_pick.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/testing/test_machine.h"

using hlxtest::StateContext;

namespace {

// Copies the raw bytes of the context's gl state and appends drawBuffer, which lies outside that
// struct, so one vector comparison covers both. Bytes are compared, so pointers count by address
// only, and a snapshot is meaningful only against another one of the same context.
std::vector<uint8_t> Snapshot(GLContext* c) {
    std::vector<uint8_t> bytes(sizeof(GcState) + sizeof(GLenum));
    std::memcpy(bytes.data(), &c->gl, sizeof(GcState));
    std::memcpy(bytes.data() + sizeof(GcState), &c->drawBuffer, sizeof(GLenum));
    return bytes;
}

// The rows hold plain function pointers, so their lambdas capture nothing and act on whichever
// context is current. The generation is handed to the StateContext built for the row.
struct ErrorRow {
    const char* call;
    uint32_t generation;
    void (*run)();
    GLenum error;
};

// Several values sit right beside a legal range: 0x0208 is one past GL_ALWAYS and 0x01FF one below
// GL_NEVER. GL_BLEND_EQUATION_EXT is a query name whose number falls between GL_MAX and
// GL_FUNC_SUBTRACT, so a plain range check would let it through. The Gen1 rows that pass 0x1234
// expect GL_INVALID_OPERATION, which fixes the order: generation first, then the enum. For draw
// buffers, a known name without a buffer behind it is an invalid operation, while an unknown
// number is an invalid enum.
const ErrorRow kRefused[] = {
    {"alpha func", 3, [] { gcAlphaFunc(0x0208, 0.5f); }, GL_INVALID_ENUM},
    {"blend func constant on Gen1", 1, [] { gcBlendFunc(GL_CONSTANT_COLOR, GL_ZERO); }, GL_INVALID_ENUM},
    {"blend dst saturate", 3, [] { gcBlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE); }, GL_INVALID_ENUM},
    {"separate blend on Gen1", 1, [] { gcBlendFuncSeparateEXT(GL_ONE, GL_ZERO, 0x1234, GL_ONE); },
     GL_INVALID_OPERATION},
    {"separate blend factor", 3, [] { gcBlendFuncSeparateEXT(GL_ONE, GL_ZERO, GL_ONE, GL_SRC_ALPHA_SATURATE); },
     GL_INVALID_ENUM},
    {"equation on Gen1 before its mode", 1, [] { gcBlendEquationEXT(0x1234); }, GL_INVALID_OPERATION},
    {"equation", 3, [] { gcBlendEquationEXT(GL_BLEND_EQUATION_EXT); }, GL_INVALID_ENUM},
    {"logic op", 3, [] { gcLogicOp(0x1510); }, GL_INVALID_ENUM},
    {"depth func", 3, [] { gcDepthFunc(0x01FF); }, GL_INVALID_ENUM},
    {"stencil func", 3, [] { gcStencilFunc(0x0208, 1, 1); }, GL_INVALID_ENUM},
    {"separate stencil back func", 3, [] { gcStencilFuncSeparateKVL(GL_EQUAL, 0x1234, 1, 1); }, GL_INVALID_ENUM},
    {"stencil op", 3, [] { gcStencilOp(GL_KEEP, 0x1E04, GL_KEEP); }, GL_INVALID_ENUM},
    {"separate stencil op face", 3, [] { gcStencilOpSeparateKVL(GL_LEFT, GL_KEEP, GL_KEEP, GL_KEEP); },
     GL_INVALID_ENUM},
    {"draw buffer stereo", 3, [] { gcDrawBuffer(GL_FRONT_RIGHT); }, GL_INVALID_OPERATION},
    {"draw buffer aux without aux buffers", 3, [] { gcDrawBuffer(GL_AUX0); }, GL_INVALID_OPERATION},
    {"draw buffer unknown", 3, [] { gcDrawBuffer(0x0500); }, GL_INVALID_ENUM},
};

}  // namespace

TEST(RasterOps, RefusedCallsChangeNothingAndKeepTheFirstError) {
    for (const ErrorRow& r : kRefused) {
        SCOPED_TRACE(r.call);
        // A fresh context for each row keeps one row's error and state out of the next.
        StateContext c(r.generation);
        const std::vector<uint8_t> before = Snapshot(c.get());
        r.run();
        gcDepthFunc(0x1234);  // a second error must not replace the first
        EXPECT_EQ(gcGetError(), r.error);
        // The first read returned the error and cleared it; 0 here shows that the second error was
        // dropped, not queued.
        EXPECT_EQ(gcGetError(), 0u);
        EXPECT_EQ(Snapshot(c.get()), before);
        // Neither refused call may mark a group for validation, or the next draw would revalidate
        // state that never changed.
        EXPECT_EQ(c->validation.dirtyGroups | c->validation.dirtyGroups2, 0u);
    }
}

// The arguments are legal outside glBegin, so the error can come only from the open primitive.
// They would also alter state if they got through: gcDepthMask(0), for instance, against a stored
// mask of 1.
TEST(RasterOps, InsideBeginEveryEntryIsRefused) {
    void (*const calls[])() = {
        [] { gcAlphaFunc(GL_LESS, 0.5f); },          [] { gcBlendFunc(GL_SRC_ALPHA, GL_ONE); },
        [] { gcBlendFuncSeparateEXT(GL_ONE, GL_ONE, GL_ONE, GL_ONE); },
        [] { gcBlendEquationEXT(GL_FUNC_SUBTRACT); }, [] { gcBlendColorEXT(1, 1, 1, 1); },
        [] { gcLogicOp(GL_XOR); },                   [] { gcClearColor(1, 1, 1, 1); },
        [] { gcClearIndex(3); },                     [] { gcClearAccum(1, 1, 1, 1); },
        [] { gcClearDepth(0.5); },                   [] { gcClearStencil(3); },
        [] { gcColorMask(0, 0, 0, 0); },             [] { gcIndexMask(3); },
        [] { gcDepthFunc(GL_ALWAYS); },              [] { gcDepthMask(0); },
        [] { gcStencilFunc(GL_EQUAL, 1, 1); },       [] { gcStencilFuncSeparateKVL(GL_EQUAL, GL_LESS, 1, 1); },
        [] { gcStencilOp(GL_INCR_WRAP, GL_KEEP, GL_KEEP); },
        [] { gcStencilOpSeparateKVL(GL_FRONT, GL_INCR_WRAP, GL_KEEP, GL_KEEP); },
        [] { gcStencilMask(1); },                    [] { gcDrawBuffer(GL_FRONT); },
        [] { gcSampleCoverageARB(0.5f, 1); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        // The index is the only label these calls have, so a failure names a position in the list
        // above.
        SCOPED_TRACE(i);
        StateContext c;
        const std::vector<uint8_t> before = Snapshot(c.get());
        // The snapshot is taken before the primitive opens and compared after it closes, so
        // hwBegin and hwEnd must leave these bytes alone too.
        hwBegin(GL_POINTS);
        calls[i]();
        hwEnd();
        // Read after hwEnd, because asking for the error between begin and end is itself an
        // invalid operation in OpenGL.
        EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
        EXPECT_EQ(Snapshot(c.get()), before);
    }
}

TEST(RasterOps, StoredValuesAreClampedMaskedAndPacked) {
    StateContext c;
    // 2.53 * 16 is 40.48; keeping 40 sixteenths gives 2.5. The query below returns this stored
    // value, not the one passed in.
    gcClearIndex(2.53f);
    EXPECT_FLOAT_EQ(c->gl.rop.clearIndex, 2.5f) << "four fractional bits";
    GLfloat clearIndex = 0;
    gcGetFloatv(GL_INDEX_CLEAR_VALUE, &clearIndex);
    EXPECT_EQ(clearIndex, 2.5f);
    // The integer part wraps instead of clamping: 300 & 255 is 44, and .75 is exactly 12
    // sixteenths, so the fraction survives.
    gcClearIndex(300.75f);
    EXPECT_FLOAT_EQ(c->gl.rop.clearIndex, 44.75f) << "inside the 8-bit index range";
    // Stays set for the rest of this test; of the values checked here, it is the clear index that
    // shows its effect.
    c->layerContext = 1;
    gcClearIndex(2.53f);
    EXPECT_FLOAT_EQ(c->gl.rop.clearIndex, 2.53f) << "an overlay layer keeps the value";

    // The single-face-less call writes both stencil faces, hence the loop. The reference is
    // clamped, so -5 becomes 0; masking would have left 251.
    gcStencilFunc(GL_EQUAL, -5, ~0u);
    for (const GcStencilFace& f : c->gl.stencil) {
        EXPECT_EQ(f.function, GL_EQUAL);
        EXPECT_EQ(f.reference, 0);
        EXPECT_EQ(f.valueMask, 255u);
    }
    // Starting from -1 shows that the query really wrote the 0 expected below.
    GLint stencil[2] = {-1, -1};
    gcGetIntegerv(GL_STENCIL_REF, &stencil[0]);
    gcGetIntegerv(GL_STENCIL_VALUE_MASK, &stencil[1]);
    EXPECT_EQ(stencil[0], 0);
    EXPECT_EQ(stencil[1], 255);
    // Reference and mask are treated differently: 1000 clamps to 255, where masking would give
    // 232, while 0x1F0 loses its high bit and becomes 0xF0.
    gcStencilFunc(GL_EQUAL, 1000, 0x1F0);
    EXPECT_EQ(c->gl.stencil[1].reference, 255);
    EXPECT_EQ(c->gl.stencil[1].valueMask, 0xF0u);
    gcStencilMask(0x3FF);
    gcClearStencil(0x1FF);
    EXPECT_EQ(c->gl.stencil[0].writeMask, 0xFFu);
    EXPECT_EQ(c->gl.rop.clearStencil, 0xFFu);

    gcBlendColorEXT(2, 0.5f, -1, 0.25f);
    EXPECT_EQ(std::vector<float>(c->gl.blend.color, c->gl.blend.color + 4), (std::vector<float>{1, 0.5f, 0, 0.25f}));
    // The packed order is alpha, red, green, blue from the top byte down. 0.5 * 255 is 127.5 and
    // gives 7F, and 0.25 * 255 is 63.75 and gives 3F; rounding would give 80 and 40.
    gcBlendColorEXT(1, 0.5f, 0.25f, 0);
    EXPECT_EQ(c->gl.rop.blendColorPacked, 0x00FF7F3Fu) << "truncated, not rounded";

    gcAlphaFunc(GL_LESS, 1.5f);
    gcClearColor(-1, 2, 0.5f, 1);
    // Accumulation clear values are clamped to -1..1, not to 0..1 like the clear colour, so -2 is
    // stored as -1.
    gcClearAccum(-2, 2, 0.5f, 0);
    gcClearDepth(-3);
    gcSampleCoverageARB(7, 1);
    EXPECT_EQ(c->gl.alphaReference, 1.0f);
    EXPECT_EQ(std::vector<float>(c->gl.rop.clearColor, c->gl.rop.clearColor + 4), (std::vector<float>{0, 1, 0.5f, 1}));
    EXPECT_EQ(std::vector<float>(c->gl.rop.accumClearColor, c->gl.rop.accumClearColor + 4),
              (std::vector<float>{-1, 1, 0.5f, 0}));
    EXPECT_EQ(c->gl.depthClear, 0.0);
    EXPECT_EQ(c->gl.sampleCoverageValue, 1.0f);
    EXPECT_EQ(c->gl.rop.sampleCoverageInvert, 1);
    // Out-of-range numbers are adjusted silently; none of the calls above may record an error.
    EXPECT_EQ(gcGetError(), 0u);
}

TEST(RasterOps, BlendFuncSetsBothColourAndAlphaFactors) {
    StateContext c;
    // Leaves the colour factors at ONE and ZERO but the alpha factors at ZERO and ONE. The
    // gcBlendFunc call that follows repeats the colour pair, so a redundancy check that compared
    // colour alone would return early and leave the alpha factors wrong.
    gcBlendFuncSeparateEXT(GL_ONE, GL_ZERO, GL_ZERO, GL_ONE);
    gcBlendFunc(GL_ONE, GL_ZERO);
    // A reference into the live state, so the checks after the later gcBlendFunc see its result as
    // well.
    const GcBlendState& b = c->gl.blend;
    EXPECT_EQ(b.srcRgb, GL_ONE);
    EXPECT_EQ(b.srcAlpha, GL_ONE);
    EXPECT_EQ(b.dstRgb, GL_ZERO);
    EXPECT_EQ(b.dstAlpha, GL_ZERO);
    EXPECT_TRUE(c.marked(VALIDATE_BLEND));
    gcBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
    EXPECT_EQ(b.srcRgb, GL_CONSTANT_COLOR) << "constant colours exist after Gen1";
    EXPECT_EQ(gcGetError(), 0u);
}

// Calls that repeat the stored value return before marking; the others mark every time.
TEST(RasterOps, RedundantCallsMarkNothing) {
    struct Row {
        const char* call;
        void (*run)();
        bool marks;
    };
    // The rows expected not to mark repeat what a new context already holds. Clearing stencil to
    // 0x100 belongs with them because the value is masked to eight bits before the comparison:
    // 0x100 & 0xFF is 0, the value already stored.
    const Row rows[] = {
        {"alpha func", [] { gcAlphaFunc(GL_ALWAYS, 0); }, false},
        {"blend func", [] { gcBlendFunc(GL_ONE, GL_ZERO); }, false},
        {"logic op", [] { gcLogicOp(GL_COPY); }, false},
        {"depth func", [] { gcDepthFunc(GL_LESS); }, false},
        {"depth mask", [] { gcDepthMask(1); }, false},
        {"clear depth", [] { gcClearDepth(1.0); }, false},
        {"clear accum", [] { gcClearAccum(0, 0, 0, 0); }, false},
        {"clear stencil, masked", [] { gcClearStencil(0x100); }, false},
        {"colour mask", [] { gcColorMask(1, 1, 1, 1); }, false},
        {"blend equation", [] { gcBlendEquationEXT(GL_FUNC_ADD); }, true},
        {"stencil mask", [] { gcStencilMask(0xFF); }, true},
        {"index mask", [] { gcIndexMask(~0u); }, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        StateContext c;
        r.run();
        EXPECT_EQ(c->validation.stateChanged != 0, r.marks);
        EXPECT_EQ(gcGetError(), 0u);
    }
}

TEST(RasterOps, DepthMaskOffFlushesTheDeferredStreamFirst) {
    StateContext c;
    // A nonzero count stands for pending stream data. Turning depth writes off must bring it back
    // to 0 as well as store the new mask.
    c->deferredStreamBytes[1] = 1;
    gcDepthMask(0);
    EXPECT_EQ(c->deferredStreamBytes[1], 0);
    EXPECT_EQ(c->gl.depthMask, 0);
    EXPECT_TRUE(c.marked(VALIDATE_DEPTH));
}

TEST(DrawBuffer, SingleBufferedContextHasNoBackBuffer) {
    // The false argument makes the context single-buffered; the first argument is the generation.
    StateContext c(3, 8, false);
    gcDrawBuffer(GL_BACK);
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(c->drawBuffer, GL_FRONT);
    // Accepted although there is no back buffer: the effective buffer resolves to GL_FRONT, while
    // drawBufferRequested keeps the mode as the caller gave it.
    gcDrawBuffer(GL_FRONT_AND_BACK);
    EXPECT_EQ(c->drawBuffer, GL_FRONT);
    EXPECT_EQ(c->gl.drawBufferRequested, GL_FRONT_AND_BACK);
    // With one auxiliary buffer in the format, GL_AUX0 is accepted; the refusal table above
    // expects an error for the same mode without one.
    c->formatRecord.auxBuffers = 1;
    gcDrawBuffer(GL_AUX0);
    EXPECT_EQ(c->drawBuffer, GL_AUX0);
    EXPECT_TRUE(c.marked(VALIDATE_BUFFERS));
    EXPECT_TRUE(c.marked(VALIDATE_VIEWPORT));
    EXPECT_TRUE(c.marked(VALIDATE_DRAW_SURFACE));
    EXPECT_EQ(gcGetError(), 0u);
}

TEST(DrawBuffer, ColourMaskWaitsWhileNothingIsDrawn) {
    StateContext c;
    // Drawing to nothing is done by zeroing the effective colour mask, while the application's own
    // mask is put aside until a real buffer is chosen.
    gcDrawBuffer(GL_NONE);
    EXPECT_EQ(std::vector<uint8_t>(c->gl.colorMask, c->gl.colorMask + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Clears the marks left by gcDrawBuffer, so that the next check sees only what gcColorMask
    // does.
    c.settle();
    gcColorMask(1, 0, 1, 0);
    EXPECT_FALSE(c->validation.stateChanged) << "a deferred mask marks nothing";
    gcDrawBuffer(GL_BACK);
    EXPECT_EQ(std::vector<uint8_t>(c->gl.colorMask, c->gl.colorMask + 4), (std::vector<uint8_t>{1, 0, 1, 0}));
    // 9 is neither GL_FALSE nor GL_TRUE, so an element the query failed to write would show.
    GLboolean writeMask[4] = {9, 9, 9, 9};
    gcGetBooleanv(GL_COLOR_WRITEMASK, writeMask);
    EXPECT_EQ(std::vector<GLboolean>(writeMask, writeMask + 4), (std::vector<GLboolean>{1, 0, 1, 0}));
    EXPECT_EQ(c->gl.deferredColorMask, 0);
    EXPECT_TRUE(c.marked(VALIDATE_MASKS));
    EXPECT_EQ(gcGetError(), 0u);
}

// A refused mode leaves the supersampled drawable and the deferred mask as
// they were (the mode is checked before anything is undone).
TEST(DrawBuffer, RefusedModeUndoesNothing) {
    StateContext c(3, 8, false);
    DrawablePrivate drawable{};
    drawable.supersampled = 1;
    drawable.fsaaMode = 1;
    c->drawable = &drawable;
    int finishes = 0;
    // finishProc is a plain function pointer and its lambda cannot capture, so the local counter
    // is reached through a static pointer.
    static int* s_finishes;
    s_finishes = &finishes;
    c->finishProc = [](GLContext*) { ++*s_finishes; };
    gcDrawBuffer(GL_NONE);
    ASSERT_EQ(c->gl.deferredColorMask, 1);
    // Switching to GL_NONE finishes once. The count must still be 1 after the refused call, which
    // shows that the mode is checked before any finish.
    ASSERT_EQ(finishes, 1);
    gcDrawBuffer(GL_BACK);  // single-buffered
    EXPECT_EQ(gcGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(drawable.fsaaMode, 1);
    EXPECT_EQ(c->gl.deferredColorMask, 1);
    EXPECT_EQ(c->drawBuffer, GL_NONE);
    EXPECT_EQ(finishes, 1);

    // Multisampled: drawing to the front buffer is ignored outright.
    drawable.fsaaMode = 4;
    gcDrawBuffer(GL_FRONT);
    EXPECT_EQ(c->drawBuffer, GL_NONE);
    // Ignored is not the same as refused: the buffer stays as it was and no error is recorded.
    EXPECT_EQ(gcGetError(), 0u);
}

// One extension pointer across contexts of two chip generations, then none.
class BlendThroughProcAddress : public testing::Test {
protected:
    // Zero handles let TearDown tell a window whose context was never created.
    struct Window {
        HWND window = 0;
        HDC dc = 0;
        HGLRC context = 0;
    };
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
        wc.lpszClassName = "BlendTest";
        RegisterClassA(&wc);
        for (Window& w : windows_) {
            w.window = CreateWindowExA(0, "BlendTest", "", WS_POPUP, 0, 0, 64, 64, 0, 0, 0, nullptr);
            w.dc = GetDC(w.window);
        }
        // The driver is loaded through the first window's DC, before either context exists.
        ASSERT_NE(platform::OpenGlLoadDriver(windows_[0].dc), nullptr);
    }
    // The order matters: the context is released before it is deleted, each DC goes back before
    // its window is destroyed, and the driver is unloaded last because deleting a context still
    // needs it.
    void TearDown() override {
        wglMakeCurrent(0, 0);
        for (Window& w : windows_) {
            if (w.context) wglDeleteContext(w.context);
            ReleaseDC(w.window, w.dc);
            DestroyWindow(w.window);
        }
        platform::OpenGlUnloadDriver();
    }
    // A double-buffered RGBA context on window i of the board `deviceId`.
    bool Create(Window& w, uint16_t deviceId) {
        // Both fields must name the board before the context is created. The fake is shared by the
        // two windows, and a context made earlier keeps its generation when a later call changes
        // the board.
        fake_.deviceId = deviceId;
        fake_.caps.deviceIdentity = deviceId;
        // wglCreateContext needs a pixel format already set on the DC.
        if (!hlxtest::SetFirstDoubleBufferedRgba(w.dc)) return false;
        w.context = wglCreateContext(w.dc);
        return w.context != 0;
    }

    // Declared first, so it is constructed before the fake service and destroyed after it.
    platform::testing::TestMachine machine_;
    hlxtest::FakeEscapeService fake_;
    Window windows_[2];
};

TEST_F(BlendThroughProcAddress, EquationFollowsTheCurrentContextsGeneration) {
    Window& gen1 = windows_[0];
    Window& gen3 = windows_[1];
    ASSERT_TRUE(Create(gen1, 0x4C50));
    ASSERT_TRUE(Create(gen3, 0x6B21));
    ASSERT_TRUE(wglMakeCurrent(gen1.dc, gen1.context));
    ASSERT_EQ(gcCurrentContext()->generation, 1u);
    using BlendEquation = void (*)(GLenum);
    // Fetched once, with the Gen1 context current, and reused below for Gen3 and for no context at
    // all. The entry must therefore look up the current context on each call instead of binding to
    // the one it was fetched under.
    auto blendEquation = reinterpret_cast<BlendEquation>(wglGetProcAddress("glBlendEquationEXT"));
    ASSERT_NE(blendEquation, nullptr);
    blendEquation(GL_FUNC_SUBTRACT);
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    GLint equation = 0;
    glGetIntegerv(GL_BLEND_EQUATION, &equation);
    // The refused call left the default equation in place.
    EXPECT_EQ(equation, static_cast<GLint>(GL_FUNC_ADD));

    ASSERT_TRUE(wglMakeCurrent(gen3.dc, gen3.context));
    GLContext* third = gcCurrentContext();
    ASSERT_EQ(third->generation, 3u);
    blendEquation(GL_FUNC_SUBTRACT);
    EXPECT_EQ(glGetError(), 0u);
    glGetIntegerv(GL_BLEND_EQUATION, &equation);
    EXPECT_EQ(equation, GL_FUNC_SUBTRACT);

    // With nothing current the call must neither crash nor leak into the last context, which is
    // checked by making gen3 current again and finding GL_FUNC_SUBTRACT still there.
    ASSERT_TRUE(wglMakeCurrent(0, 0));
    blendEquation(GL_FUNC_REVERSE_SUBTRACT);
    // The exported 1.1 entries reach the same code.
    ASSERT_TRUE(wglMakeCurrent(gen3.dc, gen3.context));
    glGetIntegerv(GL_BLEND_EQUATION, &equation);
    EXPECT_EQ(equation, GL_FUNC_SUBTRACT) << "released: the call reached no context";
    EXPECT_EQ(glGetError(), 0u);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawBuffer(GL_FRONT_RIGHT);
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(third->gl.blend.srcRgb, GL_SRC_ALPHA);
}

// The other state entries as an application reaches them: exported 1.1
// functions and wglGetProcAddress pointers, errors read with glGetError.
TEST_F(BlendThroughProcAddress, StateEntriesThroughTheSystemLibrary) {
    // Only the second window gets a context here; TearDown skips the deletion for the first.
    Window& w = windows_[1];
    ASSERT_TRUE(Create(w, 0x6B21));
    ASSERT_TRUE(wglMakeCurrent(w.dc, w.context));
    GLContext* c = gcCurrentContext();

    // An array name is accepted by glEnable too and lands in bit 0 of enabledArrays, not in the
    // server enables.
    glEnable(GL_VERTEX_ARRAY);
    EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), 1);
    EXPECT_EQ(c->arrays.enabledArrays & 1, 1u);
    EXPECT_EQ(glIsEnabled(0x1234), 0);
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);

    auto pointParameterf = reinterpret_cast<void (*)(GLenum, GLfloat)>(wglGetProcAddress("glPointParameterfARB"));
    auto pointParameterfv =
        reinterpret_cast<void (*)(GLenum, const GLfloat*)>(wglGetProcAddress("glPointParameterfvEXT"));
    auto pointParameteri = reinterpret_cast<void (*)(GLenum, GLint)>(wglGetProcAddress("glPointParameteriNV"));
    auto blendColor = reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>(
        wglGetProcAddress("glBlendColorEXT"));
    ASSERT_TRUE(pointParameterf && pointParameterfv && pointParameteri && blendColor);
    pointParameterf(GL_POINT_DISTANCE_ATTENUATION, 1);  // distance attenuation has no scalar form
    const float v[3] = {1, 0, 0};
    pointParameterfv(0x1234, v);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    pointParameteri(GL_POINT_QUAD_MODE_KVL, GL_POINT_QUAD_MODE_ON_KVL);
    GLint mode = 0;
    glGetIntegerv(GL_POINT_QUAD_MODE_KVL, &mode);
    EXPECT_EQ(mode, GL_POINT_QUAD_MODE_ON_KVL);
    // A refused quad mode must leave the previous setting readable, as the next query checks.
    pointParameteri(GL_POINT_QUAD_MODE_KVL, 0x60B6);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    glGetIntegerv(GL_POINT_QUAD_MODE_KVL, &mode);
    EXPECT_EQ(mode, GL_POINT_QUAD_MODE_ON_KVL);
    blendColor(2, 0.5f, -1, 0.25f);
    // Alpha 0.25 is the top byte 3F, then red clamped to FF, green 7F and blue clamped to 00.
    EXPECT_EQ(c->gl.rop.blendColorPacked, 0x3FFF7F00u);
    float colour[4] = {};
    // The query returns the clamped floats, not the packed bytes: 0.5 comes back exactly, where 7F
    // would give about 0.498.
    glGetFloatv(GL_BLEND_COLOR_EXT, colour);
    const float wantColour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(colour[i], wantColour[i]) << i;

    glHint(GL_FOG_HINT, 0x1234);
    glHint(0x1234, GL_NICEST);
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    // The repeat factor is clamped to 256 without an error. Zero point size and negative line
    // width are refused instead, so both stay at 1.
    glLineStipple(1000, 0xF0F0);
    glPointSize(0);
    glLineWidth(-1);
    EXPECT_EQ(glGetError(), GL_INVALID_VALUE);
    // GL_LINE_STIPPLE_REPEAT, GL_LINE_STIPPLE_PATTERN, GL_POINT_SIZE, GL_LINE_WIDTH
    GLint lines[4] = {};
    glGetIntegerv(GL_LINE_STIPPLE_REPEAT, &lines[0]);
    glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &lines[1]);
    glGetIntegerv(GL_POINT_SIZE, &lines[2]);
    glGetIntegerv(GL_LINE_WIDTH, &lines[3]);
    const GLint wantLines[4] = {256, 0xF0F0, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[i], wantLines[i]) << i;
    EXPECT_EQ(c->gl.point.size, 1.0f);
    EXPECT_EQ(c->gl.line.width, 1.0f);

    // Between glBegin and glEnd.
    glBegin(GL_POINTS);
    glEnable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glClearColor(1, 1, 1, 1);
    // GL_DITHER starts enabled in OpenGL, so the 0 here is the answer of a refused query, not the
    // real state.
    EXPECT_EQ(glIsEnabled(GL_DITHER), 0);
    glEnd();
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    // Blending, polygon mode and clear colour must all still hold their initial values, since each
    // call inside the primitive was refused.
    EXPECT_FALSE(c->gl.enables & kEnableBlend);
    EXPECT_EQ(c->gl.polygon.frontMode, GL_FILL);
    EXPECT_EQ(c->gl.rop.clearColor[0], 0.0f);
}
