// Lights, light model, material, colour material and fog: argument checks
// and their order, what a refused call leaves alone, colours kept in
// framebuffer units (ranges 1 and 255), eye-space positions and directions,
// and the marks and recompute calls the back end relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "opengl/core/enables.h"
#include "opengl/core/lighting.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/tests/recording_swpipe.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

constexpr GLenum kLight0 = 0x4000;
constexpr GLenum kFront = 0x404, kBack = 0x405, kFrontAndBack = 0x408;
constexpr GLenum kAmbient = 0x1200, kDiffuse = 0x1201, kSpecular = 0x1202, kPosition = 0x1203;
constexpr GLenum kSpotDirection = 0x1204, kSpotExponent = 0x1205, kSpotCutoff = 0x1206;
constexpr GLenum kConstantAttenuation = 0x1207, kQuadraticAttenuation = 0x1209;
constexpr GLenum kEmission = 0x1600, kShininess = 0x1601, kAmbientAndDiffuse = 0x1602, kColorIndexes = 0x1603;
constexpr GLenum kLocalViewer = 0x0B51, kTwoSide = 0x0B52, kModelAmbient = 0x0B53, kColorControl = 0x81F8;
constexpr GLenum kSingleColor = 0x81F9, kSeparateSpecular = 0x81FA;
constexpr GLenum kFogIndex = 0x0B61, kFogDensity = 0x0B62, kFogStart = 0x0B63, kFogEnd = 0x0B64;
constexpr GLenum kFogMode = 0x0B65, kFogColor = 0x0B66, kFogCoordSource = 0x8450;
constexpr GLenum kFogCoordinate = 0x8451, kLinear = 0x2601, kExp2 = 0x0801;

class Lighting : public GlEntryTest {
protected:
    LightRecord& light(uint32_t i) { return static_cast<LightRecord*>(c()->blocks.lightRecords)[i]; }
    GcLightingState& lit() { return c()->gl.lighting; }
    // Everything the entries here may write, to show a refused call wrote nothing.
    struct Snapshot {
        LightRecord lights[8];
        MaterialRecord front, back;
        float ambient[4];
        GcFogState fog;
        GLenum cmFace, cmMode;
        uint8_t twoSide, local, separate;
    };
    Snapshot snap() {
        Snapshot s;
        std::memset(&s, 0, sizeof s);  // padding too: snapshots compare as bytes
        std::memcpy(s.lights, c()->blocks.lightRecords, sizeof s.lights);
        s.front = c()->gl.frontMaterial;
        s.back = c()->gl.backMaterial;
        std::memcpy(s.ambient, c()->gl.lightModelAmbient, sizeof s.ambient);
        s.fog = c()->gl.fog;
        s.cmFace = c()->gl.colorMaterialFace;
        s.cmMode = c()->gl.colorMaterialMode;
        s.twoSide = c()->gl.lightModelTwoSide;
        s.local = c()->gl.lightModelLocalViewer;
        s.separate = c()->gl.lightModelSeparateSpecular;
        return s;
    }
    static bool Same(const Snapshot& a, const Snapshot& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

// A call, the error it must record, run outside or inside glBegin/glEnd.
struct ErrorRow {
    const char* call;
    void (*run)();
    GLenum error;
    bool inside;
};

const float kOne[4] = {1, 1, 1, 1};
const float kHalf[4] = {0.5f, 0.5f, 0.5f, 0.5f};

TEST_F(Lighting, RefusedCallsRecordTheirCodeKeepTheFirstAndChangeNothing) {
    const ErrorRow rows[] = {
        {"cutoff 135", [] { gcLightf(kLight0, kSpotCutoff, 135); }, kGlInvalidValue, false},
        {"cutoff -1", [] { gcLightf(kLight0, kSpotCutoff, -1); }, kGlInvalidValue, false},
        {"cutoff 180.5 via export", [] { glLightf(kLight0, kSpotCutoff, 180.5f); }, kGlInvalidValue, false},
        {"exponent 129", [] { gcLightf(kLight0, kSpotExponent, 129); }, kGlInvalidValue, false},
        {"attenuation -1", [] { gcLighti(kLight0, kQuadraticAttenuation, -1); }, kGlInvalidValue, false},
        {"attenuation NaN", [] { gcLightf(kLight0, kConstantAttenuation, std::nanf("")); }, kGlInvalidValue, false},
        {"light 8 of 8", [] { gcLightfv(kLight0 + 8, kDiffuse, kHalf); }, kGlInvalidEnum, false},
        {"light below LIGHT0", [] { gcLightfv(kLight0 - 1, kDiffuse, kHalf); }, kGlInvalidEnum, false},
        {"light pname", [] { gcLightfv(kLight0, 0x1234, kHalf); }, kGlInvalidEnum, false},
        {"scalar light of a vector pname", [] { gcLightf(kLight0, kPosition, 1); }, kGlInvalidEnum, false},
        {"scalar pname checked before glBegin", [] { gcLightf(kLight0, kDiffuse, 1); }, kGlInvalidEnum, true},
        {"light inside", [] { glLightfv(kLight0, kDiffuse, kHalf); }, kGlInvalidOperation, true},
        {"model ambient as scalar", [] { glLightModelf(kModelAmbient, 1); }, kGlInvalidEnum, false},
        {"model pname", [] { gcLightModelfv(0x1234, kHalf); }, kGlInvalidEnum, false},
        {"model inside", [] { gcLightModeli(kTwoSide, 1); }, kGlInvalidOperation, true},
        {"material face", [] { gcMaterialfv(0x1234, kDiffuse, kHalf); }, kGlInvalidEnum, false},
        {"material pname", [] { gcMaterialfv(kFront, kPosition, kHalf); }, kGlInvalidEnum, false},
        {"material scalar of a colour", [] { glMaterialf(kFront, kAmbient, 1); }, kGlInvalidEnum, false},
        {"shininess 129", [] { gcMaterialf(kFront, kShininess, 129); }, kGlInvalidValue, false},
        {"shininess 129 inside", [] { glMaterialf(kFront, kShininess, 129); }, kGlInvalidValue, true},
        {"shininess -1 integer", [] { gcMateriali(kBack, kShininess, -1); }, kGlInvalidValue, false},
        {"colour material mode", [] { gcColorMaterial(kFront, kShininess); }, kGlInvalidEnum, false},
        {"colour material face", [] { glColorMaterial(0x1234, kDiffuse); }, kGlInvalidEnum, false},
        {"colour material inside", [] { gcColorMaterial(kFront, kDiffuse); }, kGlInvalidOperation, true},
        {"fog density -1", [] { glFogf(kFogDensity, -1); }, kGlInvalidValue, false},
        {"fog mode", [] { gcFogi(kFogMode, 0x1234); }, kGlInvalidEnum, false},
        {"fog colour as scalar", [] { gcFogf(kFogColor, 1); }, kGlInvalidEnum, false},
        {"fog pname past the coordinate source", [] { gcFogfv(kFogCoordSource + 1, kHalf); }, kGlInvalidEnum, false},
        {"fog coordinate source", [] { gcFogi(kFogCoordSource, kLinear); }, kGlInvalidEnum, false},
        {"fog inside", [] { glFogfv(kFogColor, kHalf); }, kGlInvalidOperation, true},
    };
    ASSERT_TRUE(Start());
    for (const ErrorRow& r : rows) {
        SCOPED_TRACE(r.call);
        const Snapshot before = snap();
        if (r.inside) Begin();
        r.run();
        gcLightf(kLight0, kSpotCutoff, 135);  // a second error must not replace the first
        if (r.inside) End();
        EXPECT_EQ(glGetError(), r.error);
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_TRUE(Same(before, snap()));
    }
}

TEST_F(Lighting, LightModelAmbientThenFogDensityKeepsTheFirstError) {
    ASSERT_TRUE(Start());
    glLightModelf(kModelAmbient, 1);
    glFogf(kFogDensity, -1);
    EXPECT_EQ(glGetError(), kGlInvalidEnum);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(Lighting, SpotCutoffAcceptsTheRightAngleAndTheFullCircle) {
    ASSERT_TRUE(Start());
    for (float cutoff : {90.0f, 0.0f, 180.0f}) {
        SCOPED_TRACE(cutoff);
        lit().lightSpotDirty[2] = 0;
        glLightf(kLight0 + 2, kSpotCutoff, cutoff);
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_EQ(light(2).spotCutoff, cutoff);
        EXPECT_EQ(lit().lightSpotDirty[2], kLightSpotDirtyCutoff);
        EXPECT_TRUE(Marked(VALIDATE_LIGHTING));
    }
    gcLighti(kLight0 + 2, kSpotExponent, 128);
    EXPECT_EQ(light(2).spotExponent, 128.0f);
    EXPECT_EQ(lit().lightSpotDirty[2], kLightSpotDirtyCutoff | kLightSpotDirtyExponent);
}

// Colours enter the state in framebuffer units; what the application passed
// comes back through the unscaling queries.
class LightingRange : public Lighting, public testing::WithParamInterface<float> {};

TEST_P(LightingRange, ColoursAreKeptInFramebufferUnits) {
    const float range = GetParam();
    ASSERT_TRUE(Start(range));
    const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    glLightfv(kLight0 + 1, kSpecular, colour);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(light(1).specular[i], colour[i] * range) << i;
    EXPECT_EQ(lit().lightDirty[1], kLightDirtySpecular);

    const GLint maxInt[4] = {0x7FFFFFFF, 0, -0x7FFFFFFF - 1, 0x7FFFFFFF};
    gcLightiv(kLight0, kAmbient, maxInt);
    EXPECT_FLOAT_EQ(light(0).ambient[0], range);
    EXPECT_NEAR(light(0).ambient[1], range / 4294967295.0f, 1e-6f) << "(2c + 1) / (2^32 - 1)";
    EXPECT_FLOAT_EQ(light(0).ambient[2], -range);

    glLightModelfv(kModelAmbient, colour);
    const float stored[4] = {0.5f * range, 0.25f * range, range, range};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c()->gl.lightModelAmbient[i], stored[i]) << i;
    float f[4] = {};
    glGetFloatv(kModelAmbient, f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f[i], colour[i], 1e-6f) << i;
    if (range == 1.0f) {
        GLint n[4] = {};
        glGetIntegerv(kModelAmbient, n);
        const GLint expected[4] = {1073741248, 536870624, 2147482496, 2147482496};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(n[i], expected[i]) << i;
    }

    // Emission is lit in framebuffer units; the other material colours stay as passed.
    glMaterialfv(kFront, kEmission, kOne);
    glMaterialfv(kFront, kDiffuse, kOne);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c()->gl.frontMaterial.emission[i], range);
        EXPECT_EQ(c()->gl.frontMaterial.diffuse[i], 1.0f);
    }

    const float fog[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    glFogfv(kFogColor, fog);
    const float clamped[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c()->gl.fog.color[i], clamped[i] * range) << i;
    glGetFloatv(kFogColor, f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f[i], clamped[i], 1e-6f) << i;
    EXPECT_EQ(lit().fogColorBytes[0], 255);
    EXPECT_EQ(lit().fogColorBytes[1], 0);
    EXPECT_EQ(lit().fogColorBytes[2], 127);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(lit().fogColorScaled[i], c()->gl.fog.color[i] * c()->gl.conv.rangeQuotient[i]);
}

INSTANTIATE_TEST_SUITE_P(Ranges, LightingRange, testing::Values(1.0f, 255.0f));

TEST_F(Lighting, RedundantLightModelCallsMarkNothing) {
    ASSERT_TRUE(Start());
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};  // the default
    struct Row {
        GLenum pname;
        float value;
    };
    const Row rows[] = {{kLocalViewer, 0}, {kTwoSide, 0}, {kColorControl, static_cast<float>(kSingleColor)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.pname);
        gcLightModelf(r.pname, r.value);
        EXPECT_FALSE(Marked(VALIDATE_LIGHTING));
    }
    gcLightModelfv(kModelAmbient, ambient);
    EXPECT_FALSE(Marked(VALIDATE_LIGHTING)) << "compared in framebuffer units";
    gcLightModeli(kLocalViewer, 7);
    EXPECT_EQ(c()->gl.lightModelLocalViewer, 1);
    EXPECT_TRUE(Marked(VALIDATE_LIGHTING));
}

TEST_F(Lighting, TwoSidedAndSeparateSpecularFollowTheLightingSwitch) {
    ASSERT_TRUE(Start());
    gcLightModeli(kTwoSide, 1);
    EXPECT_EQ(lit().lightingPathFlags & kLightingPathTwoSided, 0u) << "lighting is off";
    EXPECT_TRUE(lit().lightingDirty & kLightingDirtySetup);
    gcLightModeli(kTwoSide, 0);
    c()->gl.enables |= kEnableLighting;
    gcLightModeli(kTwoSide, 1);
    EXPECT_TRUE(lit().lightingPathFlags & kLightingPathTwoSided);

    gcLightModeli(kColorControl, 0x1234);  // anything but single colour is separate
    EXPECT_EQ(c()->gl.lightModelSeparateSpecular, 1);
    EXPECT_TRUE(lit().lightingPathFlags & kLightingPathSecondaryColor);
    c()->gl.enables |= kEnableColorSum;
    gcLightModeli(kColorControl, kSingleColor);
    EXPECT_TRUE(lit().lightingPathFlags & kLightingPathSecondaryColor) << "colour sum keeps the secondary colour";
    c()->gl.enables &= ~kEnableColorSum;
    gcLightModeli(kColorControl, kSeparateSpecular);
    gcLightModeli(kColorControl, kSingleColor);
    EXPECT_EQ(lit().lightingPathFlags & kLightingPathSecondaryColor, 0u);
}

TEST_F(Lighting, PositionIsTakenToEyeSpaceAndKeptAsPassed) {
    ASSERT_TRUE(Start());
    MatrixStackEntry* top = c()->transform.modelviewStacks[0].top;
    ASSERT_NE(top, nullptr);
    top->matrix.m[14] = -5.0f;  // translate (0, 0, -5)
    top->matrix.type = MATRIX_AFFINE;
    top->inverseStale = 1;
    const float p[4] = {1, 2, 3, 1};
    glLightfv(kLight0 + 3, kPosition, p);
    const float eye[4] = {1, 2, -2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(light(3).position[i], p[i]);
        EXPECT_FLOAT_EQ(light(3).eyePosition[i], eye[i]) << i;
    }
    EXPECT_EQ(lit().lightDirty[3], kLightDirtyPosition);
}

TEST_F(Lighting, SpotDirectionFollowsTheModelviewAndIsNormalised) {
    ASSERT_TRUE(Start());
    MatrixStackEntry* top = c()->transform.modelviewStacks[0].top;
    ASSERT_NE(top, nullptr);
    // 90 degrees about z: x -> y.
    std::memset(top->matrix.m, 0, sizeof top->matrix.m);
    top->matrix.m[1] = 1;
    top->matrix.m[4] = -1;
    top->matrix.m[10] = 1;
    top->matrix.m[15] = 1;
    top->matrix.type = MATRIX_GENERAL;
    top->inverseStale = 1;
    const float d[3] = {3, 0, 0};
    glLightfv(kLight0 + 1, kSpotDirection, d);
    EXPECT_EQ(top->inverseStale, 0) << "a stale inverse is brought up to date first";
    EXPECT_EQ(light(1).spotDirection[0], 3.0f);
    EXPECT_EQ(light(1).spotDirection[3], 1.0f);
    const SwDerivedLight* derived = swDerivedLight(c(), 1);
    ASSERT_NE(derived, nullptr);
    const float expected[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(derived->spotDirection[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(lit().lightDirty[1], kLightDirtySpotDirection);
}

TEST_F(Lighting, MaterialIsLegalInsideBeginAndReachesThePrimitive) {
    ASSERT_TRUE(Start());
    static int calls;
    static GLenum seenPname;
    calls = 0;
    static const SwInPrimitiveProcs procs{[](GLContext*, GLenum, GLenum pname, const GLfloat*) {
        ++calls;
        seenPname = pname;
    }};
    lit().inPrimitive = &procs;
    Begin();
    glMaterialfv(kFrontAndBack, kSpecular, kHalf);
    End();
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenPname, kSpecular);
    EXPECT_FALSE(Marked(VALIDATE_LIGHTING)) << "inside a primitive the pass is not queued";
    EXPECT_EQ(c()->gl.frontMaterial.specular[0], 0.5f);
    EXPECT_EQ(c()->gl.backMaterial.specular[0], 0.5f);
    lit().inPrimitive = nullptr;
}

TEST_F(Lighting, MaterialMarksItsOwnBitsAndHandsTheProductBitsOnSeparately) {
    ASSERT_TRUE(Start());
    struct Row {
        GLenum face, pname;
        uint32_t materialDirty, lightDirty, lightingDirty, products;
        uint32_t productCalls;  // back first, then front
    };
    const Row rows[] = {
        {kFront, kAmbientAndDiffuse, 0xC, 0x3, 0x5, 0x3, 1},
        {kBack, kEmission, 0x2, 0, 0x5, 0x8, 1},
        {kFrontAndBack, kShininess, 0x1, 0, 0x4, 0x10, 2},
        {kFront, kSpecular, 0x10, 0x4, 0x4, 0x4, 1},
        {kFront, kColorIndexes, 0, 0, 0x4, 0x20, 1},
    };
    const float v[4] = {4, 5, 6, 7};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.pname);
        lit().materialDirty = lit().lightingDirty = 0;
        for (uint32_t& d : lit().lightDirty) d = 0;
        swLightingLog().clear();
        gcMaterialfv(r.face, r.pname, v);
        ASSERT_EQ(glGetError(), 0u);
        EXPECT_EQ(lit().materialDirty, r.materialDirty);
        EXPECT_EQ(lit().lightingDirty, r.lightingDirty);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(lit().lightDirty[i], r.lightDirty) << "light " << i;
        ASSERT_EQ(swLightingLog().count, r.productCalls);
        const SwLightingCall& first = swLightingLog().calls[0];
        EXPECT_EQ(first.kind, SwLightingCall::kUpdateProducts);
        EXPECT_EQ(first.changed, r.products);
        EXPECT_EQ(first.face, r.face == kFront ? kSwFaceFront : kSwFaceBack);
    }
    const MaterialRecord& m = c()->gl.frontMaterial;
    EXPECT_EQ(m.ambientIndex, 4.0f);
    EXPECT_EQ(m.diffuseIndex, 5.0f);
    EXPECT_EQ(m.specularIndex, 6.0f);
    EXPECT_EQ(c()->gl.backMaterial.shininess, 4.0f);
}

TEST_F(Lighting, ColorMaterialRepicksOnlyWhileEnabled) {
    ASSERT_TRUE(Start());
    static int hooks;
    hooks = 0;
    lit().colorMaterialHook = [](GLContext*) { ++hooks; };
    swLightingLog().clear();
    glColorMaterial(kBack, kEmission);
    EXPECT_EQ(c()->gl.colorMaterialFace, kBack);
    EXPECT_EQ(c()->gl.colorMaterialMode, kEmission);
    EXPECT_EQ(swLightingLog().count, 0u);
    EXPECT_EQ(hooks, 0);
    EXPECT_FALSE(Marked(VALIDATE_LIGHTING));

    c()->gl.enables |= kEnableColorMaterial;
    gcColorMaterial(kFrontAndBack, kDiffuse);
    ASSERT_EQ(swLightingLog().count, 1u);
    EXPECT_EQ(swLightingLog().calls[0].kind, SwLightingCall::kPickLighting);
    EXPECT_EQ(hooks, 1);
    EXPECT_TRUE(Marked(VALIDATE_LIGHTING));
    EXPECT_EQ(lit().materialDirty, kMaterialDirtyAll);
    EXPECT_EQ(lit().lightingDirty, kLightingDirtySceneColor | kLightingDirtySetup);
    EXPECT_EQ(lit().lightDirty[7], 7u);

    // A material change under colour material first brings the current
    // colour up from the back end, then tells the back end.
    static int syncs;
    syncs = 0;
    c()->backend.syncCurrentAttributes = [](GLContext*) { ++syncs; };
    gcMaterialfv(kFront, kSpecular, kHalf);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(hooks, 2);
    c()->gl.enables &= ~kEnableColorMaterial;
    gcMaterialfv(kFront, kSpecular, kHalf);
    EXPECT_EQ(syncs, 1);
    c()->backend.syncCurrentAttributes = nullptr;
}

TEST_F(Lighting, FrontBackMaterialsEqualOnGen1TwoSidedLighting) {
    ASSERT_TRUE(Start());
    const uint32_t generation = c()->generation;
    c()->generation = 1;
    c()->options.hwVertexPathEnabled = 1;
    c()->gl.enables |= kEnableLighting;
    gcLightModeli(kTwoSide, 1);
    EXPECT_EQ(lit().frontBackMaterialsEqual, 1) << "fresh materials are equal";
    gcMaterialfv(kFront, kDiffuse, kHalf);
    EXPECT_EQ(lit().frontBackMaterialsEqual, 0);
    gcMaterialfv(kBack, kDiffuse, kHalf);
    EXPECT_EQ(lit().frontBackMaterialsEqual, 1);
    c()->gl.enables |= kEnableColorMaterial;
    gcColorMaterial(kFront, kDiffuse);
    EXPECT_EQ(lit().frontBackMaterialsEqual, 0) << "colour material on one face splits them";
    c()->generation = generation;
}

TEST_F(Lighting, FogScalarsModeAndIndex) {
    ASSERT_TRUE(Start());
    GcFogState& fog = c()->gl.fog;
    gcFogf(kFogStart, 5);
    gcFogf(kFogEnd, 5);
    gcFogi(kFogMode, kLinear);
    EXPECT_EQ(fog.mode, kLinear);
    EXPECT_EQ(fog.scale, 0.0f) << "start = end";
    gcFogf(kFogEnd, 9);
    EXPECT_FLOAT_EQ(fog.scale, 0.25f);
    gcFogi(kFogMode, kExp2);
    gcFogf(kFogEnd, 13);
    EXPECT_FLOAT_EQ(fog.scale, 0.25f) << "only linear fog keeps the scale";
    gcFogf(kFogDensity, 0);
    EXPECT_EQ(fog.density, 0.0f);
    gcFogf(kFogCoordSource, static_cast<float>(kFogCoordinate) + 0.75f);
    EXPECT_EQ(fog.coordSource, kFogCoordinate) << "converted toward zero";
    c()->gl.conv.indexRangeMask = 0xFF;
    gcFogf(kFogIndex, 300.9f);
    EXPECT_EQ(fog.index, 44.0f);
    EXPECT_EQ(lit().fogIndexByte, 44);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_TRUE(Marked(VALIDATE_FOG));
    EXPECT_TRUE(c()->validation.dirtyGroups & kDirtyGeneral);
}

TEST_F(Lighting, FragmentProgramParametersAreMarked) {
    ASSERT_TRUE(Start());
    c()->gl.en.enableFlags2 |= kEnable2FragmentProgram;
    gcFogf(kFogDensity, 2);
    EXPECT_TRUE(Marked(VALIDATE_FRAGMENT_PROGRAM));
    EXPECT_EQ(lit().fragmentDirty, kFragmentDirtyParameters);
    gcClearValidation(c());
    lit().fragmentDirty = 0;
    gcLightfv(kLight0, kDiffuse, kHalf);
    EXPECT_TRUE(Marked(VALIDATE_FRAGMENT_PROGRAM));
}

}  // namespace
