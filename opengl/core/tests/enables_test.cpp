// Enable flags: which bit and which validation groups each capability
// switches, what a repeated or refused call leaves, and the capabilities
// with follow-up steps (client arrays, texture units, programs, lighting's
// colour-entry variant, tessellation).
#include "opengl/core/enables.h"

#include <gtest/gtest.h>

#include <vector>

#include "opengl/core/tests/state_context.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/hw/begin_end.h"
#include "opengl/shell/tests/context_fixture.h"

using hlxtest::StateContext;

namespace {

constexpr GLenum kGlBlend = 0x0BE2, kGlLighting = 0x0B50, kGlColorMaterial = 0x0B57, kGlDither = 0x0BD0;
constexpr GLenum kGlTexture2D = 0x0DE1, kGlTextureCubeMap = 0x8513, kGlRescaleNormal = 0x803A;
constexpr GLenum kGlPnTriangles = 0x87F0, kGlVertexProgram = 0x8620, kGlVertexShader = 0x8780;
constexpr GLenum kGlFragmentProgram = 0x8804, kGlFragmentShader = 0x8920;
constexpr uint8_t kNo = 0xFF;

// Every capability glEnable takes (client arrays and the occlusion test have their own tests).
struct CapCase {
    GLenum cap;
    uint8_t groups[3];
    bool general;
};
constexpr CapCase kCaps[] = {
    {0x0BC0, {VALIDATE_ALPHA_TEST, kNo, kNo}, false},
    {kGlBlend, {VALIDATE_BLEND, kNo, kNo}, false},
    {0x0BF1, {kNo, kNo, kNo}, true},
    {0x0BF2, {VALIDATE_BLEND, kNo, kNo}, false},
    {kGlLighting, {VALIDATE_LIGHTING, VALIDATE_MATERIAL, VALIDATE_TRANSFORM}, false},
    {kGlColorMaterial, {VALIDATE_LIGHTING, kNo, kNo}, false},
    {0x0B10, {VALIDATE_POINT, kNo, kNo}, true},
    {0x8861, {VALIDATE_POINT, kNo, kNo}, true},
    {0x0B20, {VALIDATE_LINE, kNo, kNo}, true},
    {0x0B24, {VALIDATE_LINE, kNo, kNo}, false},
    {0x0B41, {kNo, kNo, kNo}, true},
    {0x0B42, {VALIDATE_POLYGON, kNo, kNo}, false},
    {0x0B44, {VALIDATE_POLYGON, VALIDATE_CULL, kNo}, false},
    {0x2A01, {VALIDATE_POINT, kNo, kNo}, true},
    {0x2A02, {VALIDATE_LINE, kNo, kNo}, true},
    {0x8037, {VALIDATE_POLYGON, kNo, kNo}, true},
    {0x809D, {VALIDATE_MULTISAMPLE, kNo, kNo}, true},
    {0x80A0, {VALIDATE_MULTISAMPLE, kNo, kNo}, true},
    {0x0B71, {VALIDATE_DEPTH, kNo, kNo}, true},
    {0x0B60, {VALIDATE_FOG, kNo, kNo}, true},
    {0x0C11, {VALIDATE_SCISSOR, kNo, kNo}, true},
    {0x0B90, {VALIDATE_STENCIL, kNo, kNo}, false},
    {0x0BA1, {VALIDATE_LIGHTING, kNo, kNo}, true},
    {0x0D80, {kNo, kNo, kNo}, true},
    {0x86A7, {VALIDATE_VERTEX_BLEND, kNo, kNo}, true},
    {0x8458, {VALIDATE_LIGHTING, kNo, kNo}, false},
    {0x86A6, {VALIDATE_VERTEX_BLEND, kNo, kNo}, true},
    {kGlPnTriangles, {VALIDATE_PN_TRIANGLES, kNo, kNo}, true},
    {kGlVertexProgram, {VALIDATE_VERTEX_PROGRAM, kNo, kNo}, true},
    {kGlVertexShader, {VALIDATE_VERTEX_PROGRAM, kNo, kNo}, true},
    {kGlFragmentProgram, {VALIDATE_FRAGMENT_PROGRAM, kNo, kNo}, true},
    {kGlFragmentShader, {VALIDATE_FRAGMENT_PROGRAM, kNo, kNo}, true},
    {0x0C60, {VALIDATE_TEXGEN, kNo, kNo}, false},
    {0x0C63, {VALIDATE_TEXGEN, kNo, kNo}, false},
    {0x0DE0, {VALIDATE_TEXTURE, kNo, kNo}, false},
    {kGlTexture2D, {VALIDATE_TEXTURE, kNo, kNo}, false},
    {0x806F, {VALIDATE_TEXTURE, kNo, kNo}, false},
    {kGlTextureCubeMap, {VALIDATE_LIGHTING, VALIDATE_TEXTURE, kNo}, false},
    {0x85B3, {VALIDATE_TEXTURE, kNo, kNo}, false},
    {0x0D90, {kNo, kNo, kNo}, true},
    {0x0D98, {kNo, kNo, kNo}, true},
    {0x0DB0, {kNo, kNo, kNo}, true},
    {0x0DB8, {kNo, kNo, kNo}, true},
    {0x3000, {VALIDATE_CLIP_PLANES, kNo, kNo}, true},
    {0x3005, {VALIDATE_CLIP_PLANES, kNo, kNo}, true},
    {0x4000, {VALIDATE_LIGHTING, kNo, kNo}, false},
    {0x4007, {VALIDATE_LIGHTING, kNo, kNo}, false},
};

// Exactly the listed groups (and the general bit when listed) are dirty.
void ExpectMarks(StateContext& c, const uint8_t (&groups)[3], bool general) {
    for (uint32_t g = 0; g < 32; ++g) {
        const bool listed = std::find(std::begin(groups), std::end(groups), g) != std::end(groups);
        EXPECT_EQ(c.marked(g), listed) << "group " << g;
    }
    EXPECT_EQ(c.general(), general);
}

}  // namespace

TEST(Enables, EachCapabilitySetsItsBitAndMarksItsGroups) {
    for (const CapCase& row : kCaps) {
        SCOPED_TRACE(testing::Message() << std::hex << row.cap);
        StateContext c;
        c->options.optCurvexMode = 1;
        EXPECT_EQ(gcIsEnabled(row.cap), 0);
        gcEnable(row.cap);
        EXPECT_EQ(gcGetError(), 0u);
        EXPECT_EQ(gcIsEnabled(row.cap), 1);
        ExpectMarks(c, row.groups, row.general);

        // Asking again for what is already on changes and marks nothing.
        c.settle();
        gcEnable(row.cap);
        EXPECT_FALSE(c->validation.stateChanged);
        EXPECT_EQ(c->beginState, kBeginOutsideValid);

        gcDisable(row.cap);
        EXPECT_EQ(gcIsEnabled(row.cap), 0);
        EXPECT_TRUE(c->validation.stateChanged);
        EXPECT_EQ(gcGetError(), 0u);
    }
}

TEST(Enables, RepeatedBlendQueuesItsProcOnceAndNeverTheGeneralBit) {
    StateContext c;
    gcEnable(kGlBlend);
    gcEnable(kGlBlend);
    EXPECT_EQ(c.queued<VALIDATE_BLEND>(), 1u);
    EXPECT_EQ(c->validation.pendingValidationCount, 1u);
    EXPECT_FALSE(c.general());
}

TEST(Enables, RescaleNormalMarksEveryTime) {
    StateContext c;
    gcEnable(kGlRescaleNormal);
    c.settle();
    gcEnable(kGlRescaleNormal);
    EXPECT_TRUE(c.marked(VALIDATE_LIGHTING));
}

TEST(Enables, RefusedCallsChangeNothingAndKeepTheFirstError) {
    StateContext c;
    std::vector<uint8_t> before(sizeof(GcState));
    std::memcpy(before.data(), &c->gl, sizeof(GcState));
    gcEnable(0x1234);
    gcDisable(0x4008);   // a ninth light
    gcEnable(0x3006);    // a seventh plane
    EXPECT_EQ(gcIsEnabled(0x1234), 0);
    EXPECT_EQ(gcGetError(), kGlInvalidEnum);
    EXPECT_EQ(std::memcmp(before.data(), &c->gl, sizeof(GcState)), 0);
    EXPECT_EQ(c->validation.dirtyGroups, 0u);

    c->gl.enables |= kEnableBlend;
    hwBegin(kGlPoints);
    gcDisable(kGlBlend);
    gcEnable(kGlLighting);
    EXPECT_EQ(gcIsEnabled(kGlBlend), 0) << "inside glBegin/glEnd the answer is GL_FALSE";
    hwEnd();
    EXPECT_EQ(gcGetError(), kGlInvalidOperation);
    EXPECT_EQ(c->gl.enables, kEnableDither | kEnableBlend);
}

TEST(Enables, TessellationNeedsALaterChipAndTheOption) {
    struct Row { uint32_t generation; int32_t curvex; bool on; };
    constexpr Row rows[] = {{1, 1, false}, {2, 0, false}, {2, 1, true}, {3, 1, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "gen " << r.generation << " option " << r.curvex);
        StateContext c(r.generation);
        c->options.optCurvexMode = r.curvex;
        gcEnable(kGlPnTriangles);
        EXPECT_EQ(gcGetError(), 0u) << "an unavailable capability is ignored, not refused";
        EXPECT_EQ(gcIsEnabled(kGlPnTriangles), r.on);
        EXPECT_EQ(c.marked(VALIDATE_PN_TRIANGLES), r.on);
        // Switching off has no condition.
        c->gl.enables |= kEnablePnTriangles;
        gcDisable(kGlPnTriangles);
        EXPECT_EQ(gcIsEnabled(kGlPnTriangles), 0);
    }
}

TEST(Enables, ClientArraysGoThroughTheClientStateEntries) {
    StateContext c;
    gcEnable(GL_VERTEX_ARRAY_);
    gcEnable(GL_TEXTURE_COORD_ARRAY_);
    EXPECT_EQ(c->arrays.enabledArrays, kArrayBitVertex | kArrayBitTexCoord);
    EXPECT_EQ(gcIsEnabled(GL_VERTEX_ARRAY_), 1);
    gcDisable(GL_VERTEX_ARRAY_);
    EXPECT_EQ(gcIsEnabled(GL_VERTEX_ARRAY_), 0);
    EXPECT_EQ(gcIsEnabled(GL_TEXTURE_COORD_ARRAY_), 1);

    // The same effect as glEnableClientState itself.
    StateContext d;
    gcEnableClientState(GL_VERTEX_ARRAY_);
    gcEnableClientState(GL_TEXTURE_COORD_ARRAY_);
    gcDisableClientState(GL_VERTEX_ARRAY_);
    EXPECT_EQ(c->arrays.enabledArrays, d->arrays.enabledArrays);
    EXPECT_EQ(gcGetError(), 0u);

    // glIsEnabled reads the selected stream and texture unit.
    d->arrays.clientActiveVertexStream = 1;
    d->arrays.enabledArrays = kArrayBitVertex << 1;
    EXPECT_EQ(gcIsEnabled(GL_VERTEX_ARRAY_), 1);
    d->arrays.clientActiveTexture = 2;
    EXPECT_EQ(gcIsEnabled(GL_TEXTURE_COORD_ARRAY_), 0);
}

TEST(Enables, TextureTargetsKeepTheUnitWords) {
    StateContext c;
    c->gl.en.activeTexture = 3;
    gcEnable(kGlTexture2D);
    EXPECT_EQ(c->gl.en.textureUnitsInUse, 4u);
    EXPECT_EQ(c->gl.en.textureUnitEnabled[6] & 1, 1u);
    EXPECT_EQ(c->validation.sub.textureUnitsDirty, 1u << 3);
    gcEnable(kGlTextureCubeMap);
    gcDisable(kGlTexture2D);
    EXPECT_EQ(c->gl.en.textureUnitEnabled[6] & 1, 1u) << "the cube map is still on";
    gcDisable(kGlTextureCubeMap);
    EXPECT_EQ(c->gl.en.textureUnitEnabled[6] & 1, 0u);
    EXPECT_EQ(c->gl.en.textureUnitsInUse, 4u) << "units in use never shrink";
    c->gl.en.activeTexture = 0;
    EXPECT_EQ(gcIsEnabled(kGlTexture2D), 0);
    EXPECT_EQ(c->gl.en.textureEnables[0], 0u);
}

TEST(Enables, VertexProgramAndShaderHandOverTheActiveProgram) {
    StateContext c;
    const ProgramState& p = c->programs;
    gcEnable(kGlVertexShader);
    EXPECT_EQ(c->gl.en.activeVertexProgram, p.boundVertexShader);
    gcEnable(kGlVertexProgram);
    EXPECT_EQ(c->gl.en.activeVertexProgram, p.boundVertexProgram);
    EXPECT_EQ(c->validation.sub.vertexProgramDirty, 0xFu);
    gcDisable(kGlVertexProgram);
    EXPECT_EQ(c->gl.en.activeVertexProgram, p.boundVertexShader);
    EXPECT_TRUE(c->gl.en.enableFlags2 & kEnable2VertexProgramAny);
    gcDisable(kGlVertexShader);
    EXPECT_FALSE(c->gl.en.enableFlags2 & kEnable2VertexProgramAny);
}

TEST(Enables, FragmentProgramCopiesItsPropertyBytes) {
    StateContext c;
    ProgramObject program{};
    program.properties[0] = 1;  // reads the lit colours
    program.properties[2] = 1;  // depth
    c->programs.boundFragmentProgram = &program;
    gcEnable(kGlFragmentProgram);
    const uint32_t f = c->gl.en.enableFlags2;
    EXPECT_EQ(f & 0xFE0u, kEnable2FragmentAny | kEnable2FragmentProgram | kEnable2FragmentProperty0 |
                              kEnable2FragmentProperty2 | kEnable2FragmentLitColors);
    EXPECT_TRUE(c.marked(VALIDATE_DEPTH));
    EXPECT_TRUE(c.marked(VALIDATE_LIGHTING));
    EXPECT_EQ(c->gl.lighting.fragmentDirty & 3, 3u);

    // A fragment shader that reads the lit colours keeps bit 6 once the program goes.
    ProgramObject shader{};
    shader.shaderFlag = 1;
    c->programs.boundFragmentShader = &shader;
    gcEnable(kGlFragmentShader);
    c.settle();
    gcDisable(kGlFragmentProgram);
    EXPECT_EQ(c->gl.en.enableFlags2 & 0x1FE0u,
              kEnable2FragmentAny | kEnable2FragmentShader | kEnable2FragmentShaderFlag | kEnable2FragmentLitColors);
    EXPECT_TRUE(c.marked(VALIDATE_DEPTH));
    EXPECT_FALSE(c.marked(VALIDATE_LIGHTING));
    gcDisable(kGlFragmentShader);
    EXPECT_EQ(c->gl.en.enableFlags2 & 0x1FE0u, 0u);
    EXPECT_TRUE(c.marked(VALIDATE_LIGHTING));
}

namespace {
std::vector<uint32_t> g_installs;
void RecordInstall(GLContext* context, uint32_t install) {
    g_installs.push_back(context->backendDispatch->colorVariant * 10 + install);
}
}  // namespace

// Gen1 on the hardware vertex path swaps its glColor entries while lighting
// or colour material is on, and only when that changes.
TEST(Enables, LightingPicksGen1ColourEntries) {
    StateContext c(1);
    DispatchTable backendTable{};
    c->backendDispatch = &backendTable;
    c->backend.installDispatchExtensions = &RecordInstall;
    c->options.hwVertexPathEnabled = 1;
    c->gl.lightModelTwoSide = 1;
    c->gl.lightModelSeparateSpecular = 1;
    g_installs.clear();

    gcEnable(kGlLighting);
    EXPECT_EQ(c->gl.lighting.lightingPathFlags, kLightingPathTwoSided | kLightingPathSecondaryColor);
    EXPECT_EQ(c->validation.transformDirty, 0x3FFFFu);
    gcEnable(kGlColorMaterial);
    EXPECT_EQ(c->gl.lighting.materialDirty, kMaterialDirtyAll);
    EXPECT_EQ(c->gl.lighting.lightDirty[7] & 7, 7u);
    gcDisable(kGlLighting);
    EXPECT_EQ(c->gl.lighting.lightingPathFlags, 0u);
    EXPECT_EQ(c->gl.lighting.frontBackMaterialsEqual, 0);
    gcDisable(kGlColorMaterial);
    EXPECT_EQ(g_installs, (std::vector<uint32_t>{11, 1})) << "variant 1 once, back to 0 once";
    EXPECT_EQ(backendTable.colorVariant, 0u);

    // Off the hardware path the table is left alone.
    c->options.hwVertexPathEnabled = 0;
    gcEnable(kGlLighting);
    EXPECT_EQ(g_installs.size(), 2u);
}

// A fresh context through the driver: only dithering is on.
class EnablesOnContext : public hlxtest::ContextTest {};

TEST_F(EnablesOnContext, FreshContextHasOnlyDitherOn) {
    ASSERT_TRUE(Build());
    ASSERT_TRUE(MakeCurrent());
    ASSERT_NE(context()->drawable->fsaaMode, 4);
    for (const CapCase& row : kCaps)
        EXPECT_EQ(gcIsEnabled(row.cap), 0) << std::hex << row.cap;
    for (GLenum cap : {GL_VERTEX_ARRAY_, GL_NORMAL_ARRAY_, GL_COLOR_ARRAY_, GL_INDEX_ARRAY_, GL_TEXTURE_COORD_ARRAY_,
                       GL_EDGE_FLAG_ARRAY_, GL_WEIGHT_ARRAY_ARB_, 0x8165u})
        EXPECT_EQ(gcIsEnabled(cap), 0) << std::hex << cap;
    EXPECT_EQ(gcIsEnabled(kGlDither), 1);
    EXPECT_EQ(gcGetError(), 0u);
}
