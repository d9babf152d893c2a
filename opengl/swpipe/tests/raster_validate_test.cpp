// Derived state of the software rasteriser: RasterFlags from the GL state
// and the drawable, the face state, the triangle procedure by render mode,
// and the draw-buffer word the hardware paths compare with.
#include <gtest/gtest.h>

#include <iterator>

#include "opengl/core/enables.h"
#include "opengl/core/no_op.h"
#include "opengl/core/selection.h"
#include "opengl/swpipe/feedback.h"
#include "opengl/swpipe/first_primitive.h"
#include "opengl/swpipe/raster.h"
#include "opengl/swpipe/tests/raster_fixture.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

}  // namespace

// Each row gets a context of its own, so no enable or field carries over to the next. A row names
// the bits that must be present and those that must be absent; bits in neither mask go unchecked.
TEST(RasterFlags, FollowTheStateAndTheDrawable) {
    struct Row {
        const char* name;
        int32_t colorBits, depthBits;
        bool alpha;
        uint32_t enables;
        void (*tweak)(GLContext*);
        uint32_t set, clear;
    };
    auto none = [](GLContext*) {};
    // Several rows come in pairs that differ in one input, which pins down what a flag depends on:
    // depth testing with 0 and 16 depth bits, polygon offset with zero and nonzero units, alpha
    // mask off with and without alpha bits. The alpha pair needs 32-bit colour, as the fixture
    // gives no other size an alpha mask.
    const Row kRows[] = {
        {"always RGBA", 32, 0, false, 0, none, kSwRfRgba, kSwRfBlend | kSwRfDepth},
        {"logic op wins over blend", 32, 0, false, kEnableColorLogicOp | kEnableBlend, none, kSwRfLogicOp, kSwRfBlend},
        {"blend needs alpha", 32, 0, false, kEnableBlend, none, kSwRfBlend | kSwRfAlphaNeeded, 0},
        {"index logic op off the layer plane", 32, 0, false, kEnableIndexLogicOp, none, 0, kSwRfLogicOp},
        {"dither at 16 bits", 16, 0, false, kEnableDither, none, kSwRfDither, 0},
        {"no dither at 24 bits", 24, 0, false, kEnableDither, none, 0, kSwRfDither},
        {"no dither at 32 bits", 32, 0, false, kEnableDither, none, 0, kSwRfDither},
        {"depth test without a depth buffer", 32, 0, false, kEnableDepthTest, none, 0, kSwRfDepth | kSwRfDepth2},
        {"depth test with one", 32, 16, false, kEnableDepthTest, none, kSwRfDepth | kSwRfDepth2, 0},
        {"offset fill with zero factor and units", 32, 16, false, kEnableDepthTest | kEnablePolygonOffsetFill, none,
         0, kSwRfDepthOffset},
        {"offset fill with units", 32, 16, false, kEnableDepthTest | kEnablePolygonOffsetFill,
         [](GLContext* c) { c->gl.prim.polygonOffsetUnits = 1.0f; }, kSwRfDepthOffset, 0},
        {"alpha mask off without alpha bits", 32, 0, false, 0, [](GLContext* c) { c->gl.colorMask[3] = 0; }, 0,
         kSwRfMaskedColor},
        {"alpha mask off with alpha bits", 32, 0, true, 0, [](GLContext* c) { c->gl.colorMask[3] = 0; },
         kSwRfMaskedColor | kSwRfAlphaNeeded, 0},
        {"green mask off", 16, 0, false, 0, [](GLContext* c) { c->gl.colorMask[1] = 0; }, kSwRfMaskedColor, 0},
        {"flat", 32, 0, false, 0, [](GLContext* c) { c->gl.shadeModel = GL_FLAT; }, 0, kSwRfSmooth | kSwRfSmooth2},
        {"smooth", 32, 0, false, 0, none, kSwRfSmooth | kSwRfSmooth2, 0},
        {"alpha test", 32, 0, false, kEnableAlphaTest, none, kSwRfAlphaTest | kSwRfAlphaNeeded, 0},
        {"cull, stipples, fog", 32, 0, false, kEnableCullFace | kEnablePolygonStipple | kEnableLineStipple | kEnableFog,
         none, kSwRfCull | kSwRfPolygonStipple | kSwRfLineStipple | kSwRfFog, 0},
        {"stencil without a stencil buffer", 32, 0, false, kEnableStencilTest, none, 0, kSwRfStencil},
        {"stencil in a 24-bit depth element", 32, 24, false, kEnableStencilTest, none, kSwRfStencil, 0},
        {"two-sided lighting, separate specular", 32, 0, false, kEnableLighting,
         [](GLContext* c) {
             c->gl.lightModelTwoSide = 1;
             c->gl.lightModelSeparateSpecular = 1;
         },
         kSwRfTwoSided | kSwRfSecondary, 0},
        {"two-sided model without lighting", 32, 0, false, 0, [](GLContext* c) { c->gl.lightModelTwoSide = 1; }, 0,
         kSwRfTwoSided},
        {"colour sum", 32, 0, false, kEnableColorSum, none, kSwRfSecondary, 0},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        SurfaceShape surface;
        surface.colorBits = row.colorBits;
        surface.depthBits = row.depthBits;
        surface.alpha = row.alpha;
        RasterContext r(surface);
        r.Enable(row.enables);
        row.tweak(r.get());
        // The constructor has already validated the default state, so the flags are stale until
        // this second pass recomputes them from the row's enables and fields.
        r.Validate();
        const uint32_t flags = r->swr.rasterFlags[0];
        // Comparing with the whole mask demands each bit in it: a row asking for kSwRfDepth and
        // kSwRfDepth2 fails if one is missing, where a nonzero test would pass. An empty mask
        // makes the check hold trivially.
        EXPECT_EQ(flags & row.set, row.set) << std::hex << flags;
        EXPECT_EQ(flags & row.clear, 0u) << std::hex << flags;
    }
}

// The visible-rectangle bit follows the draw buffer's surface.
TEST(RasterFlags, ClipRectangleTestForASharedDrawSurface) {
    SurfaceShape surface;
    surface.doubleBuffer = true;
    RasterContext r(surface);
    r.front_.unclipped = 0;
    // With GL_BACK last, the bit has been set by the two earlier passes on the same context, so
    // validation has to clear it and not just leave it unset.
    for (GLenum buffer : {GLenum(GL_FRONT), GLenum(GL_FRONT_AND_BACK), GLenum(GL_BACK)}) {
        r->drawBuffer = buffer;
        r.Validate();
        EXPECT_EQ((r->swr.rasterFlags[0] & kSwRfClipRects) != 0, buffer != GL_BACK) << std::hex << buffer;
    }
}

// Facing bytes (negative area, non-negative area) and the cull selector.
TEST(FaceState, FrontFaceDrawableOrientationAndCulling) {
    struct Row {
        GLenum front;
        bool flip;
        bool cull;
        GLenum cullFace;
        bool drawn;
        // In these rows the selector matches the facing byte of the culled side: 0 for front
        // faces, 1 for back faces. With culling off it is 2, which equals neither byte.
        uint8_t negative, nonNegative, selector;
    };
    // Reversing the front-face winding or flipping the drawable swaps the two facing bytes, and
    // doing both restores them: GL_CCW unflipped gives 1, 0; GL_CW gives 0, 1; GL_CW flipped gives
    // 1, 0 again. The rows without culling name GL_BACK yet expect selector 2, so the cull face
    // counts only with the enable.
    const Row kRows[] = {
        {GL_CCW, false, false, GL_BACK, true, 1, 0, 2}, {GL_CW, false, false, GL_BACK, true, 0, 1, 2},
        {GL_CCW, true, false, GL_BACK, true, 0, 1, 2},  {GL_CW, true, false, GL_BACK, true, 1, 0, 2},
        {GL_CCW, false, true, GL_FRONT, true, 1, 0, 0}, {GL_CCW, false, true, GL_BACK, true, 1, 0, 1},
        {GL_CCW, false, true, GL_FRONT_AND_BACK, false, 0, 0, 0},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.front << " flip " << row.flip << " cull " << row.cullFace);
        SurfaceShape surface;
        surface.flipY = row.flip;
        RasterContext r(surface);
        r->gl.polygon.frontFace = row.front;
        r->gl.polygon.cullFace = row.cullFace;
        if (row.cull) r.Enable(kEnableCullFace);
        // Called directly, so the row's settings need no full validation first. The result is
        // false when culling drops both faces, as in the GL_FRONT_AND_BACK row.
        EXPECT_EQ(swComputeFaceState(r.get()), row.drawn);
        // With nothing to draw, the row's remaining numbers are fillers, so the derived fields are
        // not compared.
        if (!row.drawn) continue;
        EXPECT_EQ(r->swr.facing[0], row.negative);
        EXPECT_EQ(r->swr.facing[1], row.nonNegative);
        EXPECT_EQ(r->swr.cullSelector, row.selector);
        // The mode is kept as the low four bits of the GL enum: GL_FILL is 0x1B02, so 2 is
        // expected.
        EXPECT_EQ(r->swr.polygonModes[0], GL_FILL & 0xF);
    }
}

// One context runs through all the steps, each changing state and validating again, so earlier
// settings persist: flat shading is still set when selection and feedback are tried. Their
// procedures being picked anyway shows that the render mode takes precedence over the shading
// model.
TEST(TrianglePicker, ChoosesByRenderModeShadingAndCulling) {
    RasterContext r;
    // The entry is the first-primitive wrapper; the choice is behind it.
    EXPECT_EQ(r->sw.triangleProc, &swTriangleValidateFirst);
    EXPECT_EQ(r->swPicked.triangle, &swTriangleSmooth);
    EXPECT_EQ(r->swr.fillProc, &swFillTriangle);
    r->gl.shadeModel = GL_FLAT;
    r.Validate();
    EXPECT_EQ(r->swPicked.triangle, &swTriangleFlat);
    r->gl.renderMode = GL_SELECT;
    r.Validate();
    EXPECT_EQ(r->swPicked.triangle, &gcSelectTriangle);
    r->gl.renderMode = GL_FEEDBACK;
    r.Validate();
    EXPECT_EQ(r->swPicked.triangle, &swFeedbackTriangle);
    r->gl.renderMode = GL_RENDER;
    r.Enable(kEnableCullFace);
    r->gl.polygon.cullFace = GL_FRONT_AND_BACK;
    r.Validate();
    // Culling both faces clears the fill procedure, which was swFillTriangle at the start, while
    // the picked triangle becomes a no-op, so the first-primitive wrapper still has something
    // callable behind it.
    EXPECT_EQ(r->swr.fillProc, nullptr);
    EXPECT_EQ(r->swPicked.triangle, static_cast<SwTriangleProc>(&gcNoOp2)) << "both faces culled: nothing is drawn";
    EXPECT_TRUE(r->hwValidation.vertexNeeds & 0x80) << "window coordinates";
}

// Each primitive picker asks for window coordinates, whichever kind of
// primitive the state draws, in every render mode.
TEST(PrimitivePickers, EachAsksForWindowCoordinates) {
    using Picker = void (*)(GLContext*);
    constexpr Picker kPickers[] = {&swPickPointProcs, &swPickLineProcs, &swPickTriangleProcs};
    for (const GLenum mode : {GL_RENDER, GL_FEEDBACK, GL_SELECT}) {
        for (size_t i = 0; i < std::size(kPickers); ++i) {
            SCOPED_TRACE(testing::Message() << "render mode " << std::hex << mode << " picker " << i);
            RasterContext r;
            r->gl.renderMode = mode;
            // Construction has already run a validation, which may have left the bit set in these
            // words. Zeroing both means that a 0x80 seen below was put there by the one picker
            // called next.
            r->sw.vertexNeeds = r->hwValidation.vertexNeeds = 0;
            kPickers[i](r.get());
            EXPECT_EQ(r->sw.vertexNeeds, 0x80u);
            EXPECT_EQ(r->hwValidation.vertexNeeds, 0x80u);
        }
    }
}

// Evaluator targets carry as many components as their data: colour and
// four-component vertices and coordinates 4, normals and three-component
// forms 3, indices and one-component coordinates 1; nothing else is a map.
TEST(MapTargets, ComponentsByTarget) {
    struct Row {
        GLenum target;
        int32_t components;
    };
    // The rows just outside the ranges catch an off-by-one bound: the one-dimensional targets run
    // from 0x0D90 (GL_MAP1_COLOR_4) to 0x0D98 (GL_MAP1_VERTEX_4), so 0x0D8F and 0x0D99 must give
    // -1. The grid queries have map names but are not evaluator targets either.
    constexpr Row kRows[] = {
        {GL_MAP1_COLOR_4, 4},         {GL_MAP1_INDEX, 1},           {GL_MAP1_NORMAL, 3},
        {GL_MAP1_TEXTURE_COORD_1, 1}, {GL_MAP1_TEXTURE_COORD_2, 2}, {GL_MAP1_TEXTURE_COORD_3, 3},
        {GL_MAP1_TEXTURE_COORD_4, 4}, {GL_MAP1_VERTEX_3, 3},        {GL_MAP1_VERTEX_4, 4},
        {GL_MAP2_COLOR_4, 4},         {GL_MAP2_INDEX, 1},           {GL_MAP2_NORMAL, 3},
        {GL_MAP2_TEXTURE_COORD_1, 1}, {GL_MAP2_TEXTURE_COORD_2, 2}, {GL_MAP2_TEXTURE_COORD_3, 3},
        {GL_MAP2_TEXTURE_COORD_4, 4}, {GL_MAP2_VERTEX_3, 3},        {GL_MAP2_VERTEX_4, 4},
        {GL_TEXTURE_2D, -1},          {GL_MAP1_GRID_DOMAIN, -1},    {GL_MAP2_GRID_SEGMENTS, -1},
        {GL_MAP1_COLOR_4 - 1, -1},    {GL_MAP1_VERTEX_4 + 1, -1},   {GL_MAP2_VERTEX_4 + 1, -1},
        {0, -1},
    };
    for (const Row& r : kRows) EXPECT_EQ(swMapTargetComponents(r.target), r.components) << std::hex << r.target;
}

// The drawing-buffers word: front 1, back 4, depth 0x20, stencil 0x40;
// GL_BACK without a back buffer draws to the front.
TEST(DrawBuffers, WordAndCodesByDrawBufferAndDrawable) {
    struct Row {
        bool doubleBuffer;
        int32_t depthBits;
        GLenum draw;
        uint32_t word, code;
        bool both;
    };
    // The 24-bit row has no separate stencil buffer, but the fixture gives that depth format eight
    // stencil bits, so its word is 0x1 + 0x20 + 0x40 = 0x61, while the code keeps the colour part,
    // 1. GL_FRONT_AND_BACK on a single-buffered drawable shrinks to the front alone, and `both` is
    // then false.
    const Row kRows[] = {
        {false, 0, GL_FRONT, 0x1, 1, false},         {false, 0, GL_BACK, 0x1, 1, false},
        {true, 0, GL_BACK, 0x4, 4, false},           {true, 16, GL_BACK, 0x24, 4, false},
        {true, 24, GL_FRONT, 0x61, 1, false},        {true, 0, GL_FRONT_AND_BACK, 0x5, 5, true},
        {false, 0, GL_FRONT_AND_BACK, 0x1, 1, false}, {true, 0, GL_NONE, 0x0, 0, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.draw << " double " << row.doubleBuffer);
        SurfaceShape surface;
        surface.doubleBuffer = row.doubleBuffer;
        surface.depthBits = row.depthBits;
        RasterContext r(surface);
        r->drawBuffer = row.draw;
        r.Validate();
        EXPECT_EQ(r->swr.drawBits, row.word);
        EXPECT_EQ(r->swr.drawCode, row.code);
        EXPECT_EQ(r->swr.bothBuffers != 0, row.both);
        // Falling back from two colour buffers to one must also bring back the single-buffer span
        // procedure.
        EXPECT_EQ(r->swr.chain.process, row.both ? &swProcessSpanBothBuffers : &swProcessSpan);
    }
}
