// Depth, stencil and alpha tests on filled quads and single fragments:
// which pixels each depth function passes at 16, 24 and 32 bits with writes
// on and off, the stencil operations and masks, the stencil byte of a
// 24-bit depth element, the alpha reference's quantisation, and the order
// of the tests (a pixel the alpha test kills keeps its depth and stencil).
#include <gtest/gtest.h>

#include "opengl/core/enables.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/raster_fixture.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

constexpr uint32_t kGreen = 0x00FF00, kRed = 0xFF0000;

// A window z as a buffer of `bits` stores it: z x (2^32 - 1), truncated,
// with the low 32 - bits bits dropped.
uint32_t DepthValue(double z, int32_t bits) {
    return static_cast<uint32_t>(static_cast<uint64_t>(z * 4294967295.0) >> (32 - bits));
}

bool GlPasses(GLenum f, double z, double stored) {
    switch (f) {
    case GL_LESS: return z < stored;
    case GL_EQUAL: return z == stored;
    case GL_LEQUAL: return z <= stored;
    case GL_GREATER: return z > stored;
    case GL_NOTEQUAL: return z != stored;
    case GL_GEQUAL: return z >= stored;
    case GL_ALWAYS: return true;
    default: return false;
    }
}

SurfaceShape Depth(int32_t bits) {
    SurfaceShape s;
    s.width = s.height = 8;
    s.depthBits = bits;
    return s;
}

}  // namespace

// A green quad at z 0.5, then a red one at z over its middle under each
// function: exactly the passing pixels turn red, and with writes on take z.
TEST(DepthTest, EachFunctionPassesWhatGlSaysAtEveryDepthSize) {
    const GLenum kFunctions[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    for (int32_t bits : {16, 24, 32})
        for (GLenum f : kFunctions)
            for (bool writes : {true, false})
                for (double z : {0.25, 0.5, 0.75}) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, function 0x" << std::hex << f << std::dec
                                                    << " writes " << writes << " z " << z);
                    RasterContext r(Depth(bits));
                    r.FillDepth(DepthValue(1.0, bits));
                    r.Enable(kEnableDepthTest);
                    r->gl.depthFunction = GL_ALWAYS;
                    r.Validate();
                    r.Rect(0, 0, 8, 8, 0.5f, 0, 1, 0);
                    r->gl.depthFunction = f;
                    r->gl.depthMask = writes;
                    r.Validate();
                    r.Rect(2, 2, 6, 6, static_cast<float>(z), 1, 0, 0);
                    const bool pass = GlPasses(f, z, 0.5);
                    for (int32_t j = 0; j < 8; ++j)
                        for (int32_t i = 0; i < 8; ++i) {
                            const bool hit = i >= 2 && i < 6 && j >= 2 && j < 6 && pass;
                            ASSERT_EQ(r.Color(i, j), hit ? kRed : kGreen) << i << "," << j;
                            const uint32_t stored = r.Depth(i, j) & (bits == 24 ? 0xFFFFFFu : ~0u);
                            ASSERT_EQ(stored, DepthValue(hit && writes ? z : 0.5, bits)) << i << "," << j;
                        }
                    EXPECT_EQ(r->swr.depthIndex, (f - GL_NEVER) + (writes ? 0u : 8u) + (bits > 16 ? 16u : 0u));
                }
}

// With depth writes on and a shared 24-bit element, the stencil byte stays.
TEST(DepthTest, TwentyFourBitWritesKeepTheStencilByte) {
    RasterContext r(Depth(24));
    r.FillDepth(0xFFFFFFu);
    r.FillStencil(0x80);
    r.Enable(kEnableDepthTest);
    r->gl.depthFunction = GL_LESS;
    r.Validate();
    r.Rect(0, 0, 8, 8, 0.5f);
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 8; ++i) {
            ASSERT_EQ(r.Stencil(i, j), 0x80);
            ASSERT_EQ(r.Depth(i, j) & 0xFFFFFF, DepthValue(0.5, 24));
        }
}

// Each stencil operation through the table it lives in: the stencil-fail
// table (function GL_NEVER), the depth-fail table (depth GL_NEVER) and the
// depth-pass table; 8 bits, with the write mask merging old and new.
TEST(StencilTest, OperationsSaturateWrapAndMerge) {
    enum Path { kFail, kDepthFail, kDepthPass };
    struct Row {
        Path path;
        GLenum op;
        uint8_t before;
        uint32_t writeMask;
        int32_t ref;
        uint8_t after;
    };
    const Row kRows[] = {
        {kDepthPass, GL_DECR_WRAP, 0, 0xFF, 0, 255}, {kDepthPass, GL_INCR, 255, 0xFF, 0, 255},
        {kDepthPass, GL_INCR_WRAP, 255, 0xFF, 0, 0}, {kDepthPass, GL_INVERT, 0x35, 0x0F, 0, 0x3A},
        {kDepthPass, GL_DECR, 0, 0xFF, 0, 0},        {kDepthPass, GL_REPLACE, 0x11, 0xF0, 0x42, 0x41},
        {kFail, GL_ZERO, 0x77, 0xFF, 0, 0},          {kFail, GL_INCR, 0x10, 0xFF, 0, 0x11},
        {kFail, GL_KEEP, 0x10, 0xFF, 0, 0x10},       {kDepthFail, GL_REPLACE, 3, 0xFF, 9, 9},
        {kDepthFail, GL_DECR_WRAP, 1, 0xFF, 0, 0},   {kDepthFail, GL_INVERT, 0xF0, 0xFF, 0, 0x0F},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << "path " << row.path << " op 0x" << std::hex << row.op);
        SurfaceShape surface = Depth(16);
        surface.separateStencil = true;
        RasterContext r(surface);
        r.FillStencil(row.before);
        r.FillDepth(0xFFFF);
        r.Enable(kEnableStencilTest);
        GcStencilFace& s = r->gl.stencil[0];
        s = GcStencilFace{row.path == kFail ? GLenum(GL_NEVER) : GLenum(GL_ALWAYS), row.ref, 0xFF, row.writeMask,
                          GL_KEEP, GL_KEEP, GL_KEEP};
        (row.path == kFail ? s.fail : row.path == kDepthFail ? s.depthFail : s.depthPass) = row.op;
        if (row.path == kDepthFail) {
            r.Enable(kEnableDepthTest);
            r->gl.depthFunction = GL_NEVER;
        }
        r.Validate();
        r.Rect(0, 0, 4, 4, 0.5f);
        EXPECT_EQ(r.Stencil(1, 1), row.after);
        EXPECT_EQ(r.Stencil(6, 6), row.before) << "outside the quad";
        EXPECT_EQ(r.Color(1, 1), row.path == kDepthPass ? 0xFFFFFFu : 0u);
    }
}

// The test compares (reference AND mask) with (stored AND mask).
TEST(StencilTest, FunctionComparesMaskedValues) {
    struct Row {
        GLenum function;
        int32_t ref;
        uint32_t valueMask;
        uint8_t stored;
        bool pass;
    };
    const Row kRows[] = {
        {GL_EQUAL, 0x12, 0x0F, 0x32, true}, {GL_EQUAL, 0x12, 0xFF, 0x32, false}, {GL_LESS, 1, 0xFF, 2, true},
        {GL_LESS, 2, 0xFF, 2, false},       {GL_GEQUAL, 2, 0xFF, 2, true},       {GL_GREATER, 3, 0x01, 2, true},
        {GL_NOTEQUAL, 5, 0xFF, 5, false},   {GL_LEQUAL, 0x80, 0x7F, 0x01, true},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.function << " ref " << row.ref);
        SurfaceShape surface;
        surface.width = surface.height = 8;
        surface.separateStencil = true;
        RasterContext r(surface);
        r.FillStencil(row.stored);
        r.Enable(kEnableStencilTest);
        r->gl.stencil[0] = GcStencilFace{row.function, row.ref, row.valueMask, 0xFF, GL_KEEP, GL_KEEP, GL_KEEP};
        r.Validate();
        r.Rect(0, 0, 8, 8, 0.5f);
        EXPECT_EQ(r.Color(3, 3), row.pass ? 0xFFFFFFu : 0u);
    }
}

// Fragments outside the scissor box touch no buffer: colour, depth or stencil.
TEST(StencilTest, ScissoredOutPixelsChangeNoBuffer) {
    SurfaceShape surface = Depth(24);
    RasterContext r(surface);
    r.FillDepth(0xFFFFFFu);
    r.StencilCounting();
    r.Enable(kEnableDepthTest);
    r->gl.depthFunction = GL_LESS;
    r.Scissor(2, 3, 3, 2);
    r.Validate();
    r.Rect(0, 0, 8, 8, 0.25f);
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 8; ++i) {
            const bool in = i >= 2 && i < 5 && j >= 3 && j < 5;
            ASSERT_EQ(r.Stencil(i, j), in ? 1 : 0) << i << "," << j;
            ASSERT_EQ(r.Depth(i, j) & 0xFFFFFF, in ? DepthValue(0.25, 24) : 0xFFFFFFu);
            ASSERT_EQ(r.Color(i, j), in ? 0xFFFFFFu : 0u);
        }
}

// GL_NEVER with the stencil test off discards every span before any buffer.
TEST(DepthTest, NeverReachesNoBuffer) {
    RasterContext r(Depth(16));
    r.FillDepth(0xFFFF);
    r.Enable(kEnableDepthTest);
    r->gl.depthFunction = GL_NEVER;
    r.Validate();
    r.Rect(0, 0, 8, 8, 0.25f);
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t i = 0; i < 8; ++i) {
            ASSERT_EQ(r.Color(i, j), 0u);
            ASSERT_EQ(r.Depth(i, j), 0xFFFFu);
        }
}

// GL_GREATER 0.5: the reference quantises to 127; alpha 0.5 (127) fails,
// 0.502 (128) passes. Depth and stencil run after the alpha test, so a
// pixel it kills keeps both.
TEST(AlphaTest, ReferenceQuantisesAndFailedPixelsKeepDepthAndStencil) {
    struct Row {
        GLenum function;
        float ref, alpha;
        bool pass;
    };
    const Row kRows[] = {{GL_GREATER, 0.5f, 0.5f, false}, {GL_GREATER, 0.5f, 0.502f, true},
                         {GL_LESS, 0.5f, 0.498f, true},   {GL_EQUAL, 0.5f, 0.5f, true},
                         {GL_NEVER, 0.0f, 1.0f, false},   {GL_GEQUAL, 1.0f, 1.0f, true}};
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.function << " alpha " << row.alpha);
        SurfaceShape surface = Depth(16);
        surface.separateStencil = true;
        RasterContext r(surface);
        r.FillDepth(0xFFFF);
        r.StencilCounting();
        r.Enable(kEnableDepthTest | kEnableAlphaTest);
        r->gl.depthFunction = GL_LESS;
        r->gl.alphaFunction = row.function;
        r->gl.alphaReference = row.ref;
        r.Validate();
        r.Rect(0, 0, 8, 8, 0.25f, 1, 1, 1, row.alpha);
        EXPECT_EQ(r.Color(4, 4), row.pass ? 0xFFFFFFu : 0u);
        EXPECT_EQ(r.Depth(4, 4), row.pass ? DepthValue(0.25, 16) : 0xFFFFu);
        EXPECT_EQ(r.Stencil(4, 4), row.pass ? 1 : 0);
    }
}

// The single-fragment path: the clip box first, then alpha, stencil and
// depth in that order, then the store.
TEST(FragmentPath, TestsRunInOrderAndOutsideTheClipBoxNothingChanges) {
    struct Row {
        const char* name;
        int32_t x, y;
        float alpha;
        uint32_t z;
        GLenum stencilFunction;
        uint32_t color, depth;
        uint8_t stencil;
    };
    // Stored: depth 0x8000, stencil 5; stencil fail ZERO, depth fail
    // REPLACE (ref 7), depth pass INCR; depth GL_LESS; alpha GL_GREATER 0.5.
    const Row kRows[] = {
        {"passes", 1, 1, 1.0f, 0x4000, GL_ALWAYS, 0xFFFFFF, 0x4000, 6},
        {"outside the clip box", 7, 7, 1.0f, 0x4000, GL_ALWAYS, 0, 0x8000, 5},
        {"alpha fails first", 1, 1, 0.25f, 0x4000, GL_NEVER, 0, 0x8000, 5},
        {"stencil fails", 1, 1, 1.0f, 0x4000, GL_NEVER, 0, 0x8000, 0},
        {"depth fails", 1, 1, 1.0f, 0xC000, GL_ALWAYS, 0, 0x8000, 7},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        SurfaceShape surface = Depth(16);
        surface.separateStencil = true;
        RasterContext r(surface);
        r.FillDepth(0x8000);
        r.FillStencil(5);
        r.Enable(kEnableDepthTest | kEnableStencilTest | kEnableAlphaTest);
        r.Scissor(0, 0, 4, 4);
        r->gl.depthFunction = GL_LESS;
        r->gl.alphaFunction = GL_GREATER;
        r->gl.alphaReference = 0.5f;
        r->gl.stencil[0] = GcStencilFace{row.stencilFunction, 7, 0xFF, 0xFF, GL_ZERO, GL_REPLACE, GL_INCR};
        r.Validate();
        // A fragment's depth spans 32 bits; the 16-bit buffer keeps the top half.
        const SwFragment f{row.x + hlxtest::kBias, row.y + hlxtest::kBias, row.z << 16,
                           {255, 255, 255, row.alpha * 255}};
        r->swr.fragmentProc(r->swr.draw, &f);
        EXPECT_EQ(r.Color(row.x, row.y), row.color);
        EXPECT_EQ(r.Depth(row.x, row.y), row.depth);
        EXPECT_EQ(r.Stencil(row.x, row.y), row.stencil);
    }
}
