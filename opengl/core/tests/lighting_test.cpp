// Lights, light model, material, colour material and fog: argument checks
// and their order, what a refused call leaves alone, colours kept in
// framebuffer units (ranges 1 and 255), eye-space positions and directions,
// and the marks and recompute calls the back end relies on.
#include <gtest/gtest.h>

#include <bit>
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

// Gives the tests direct access to the stored lighting state, so a check on what an entry wrote
// does not depend on the query functions being right.
class Lighting : public GlEntryTest {
protected:
    // The block holds its records untyped, hence the cast. The index is not checked; snapshots
    // copy eight records, so 0 to 7 is the range to use.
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
    // Takes copies rather than pointers, so the result stays as it was while later calls change
    // the context.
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
    // Comparing bytes also lets a NaN equal itself and tells 0 from -0, which a comparison of
    // floats would not. It depends on snap() having cleared the structure first.
    static bool Same(const Snapshot& a, const Snapshot& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

// A call, the error it must record, run outside or inside glBegin/glEnd.
struct ErrorRow {
    const char* call;
    // A plain function pointer, so the table's lambdas cannot capture anything. The colours they
    // pass are therefore namespace constants.
    void (*run)();
    GLenum error;
    bool inside;
};

const float kOne[4] = {1, 1, 1, 1};
const float kHalf[4] = {0.5f, 0.5f, 0.5f, 0.5f};

TEST_F(Lighting, RefusedCallsRecordTheirCodeKeepTheFirstAndChangeNothing) {
    // Values sit just outside their limits where that matters: 180.5 for a cutoff that may be 180,
    // 129 for an exponent that may be 128. The rows run inside a primitive also fix the order of
    // checks. A bad scalar light, model or fog pname reports the invalid operation there, so the
    // glBegin check comes first. Material calls are legal inside, so the same kind of mistake
    // still reports the invalid enum.
    const ErrorRow rows[] = {
        {"cutoff 135", [] { gcLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 135); }, GL_INVALID_VALUE, false},
        {"cutoff -1", [] { gcLightf(GL_LIGHT0, GL_SPOT_CUTOFF, -1); }, GL_INVALID_VALUE, false},
        {"cutoff 180.5 via export", [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.5f); }, GL_INVALID_VALUE, false},
        {"exponent 129", [] { gcLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 129); }, GL_INVALID_VALUE, false},
        {"attenuation -1", [] { gcLighti(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, -1); }, GL_INVALID_VALUE, false},
        {"attenuation NaN", [] { gcLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, std::nanf("")); }, GL_INVALID_VALUE,
         false},
        {"light 8 of 8", [] { gcLightfv(GL_LIGHT0 + 8, GL_DIFFUSE, kHalf); }, GL_INVALID_ENUM, false},
        {"light below LIGHT0", [] { gcLightfv(GL_LIGHT0 - 1, GL_DIFFUSE, kHalf); }, GL_INVALID_ENUM, false},
        {"light pname", [] { gcLightfv(GL_LIGHT0, 0x1234, kHalf); }, GL_INVALID_ENUM, false},
        {"scalar light of a vector pname", [] { gcLightf(GL_LIGHT0, GL_POSITION, 1); }, GL_INVALID_ENUM, false},
        {"scalar pname checked after glBegin", [] { gcLightf(GL_LIGHT0, GL_DIFFUSE, 1); }, GL_INVALID_OPERATION, true},
        {"scalar model pname after glBegin", [] { glLightModelf(GL_LIGHT_MODEL_AMBIENT, 0); }, GL_INVALID_OPERATION,
         true},
        {"scalar fog pname after glBegin", [] { glFogi(GL_FOG_COLOR, 0); }, GL_INVALID_OPERATION, true},
        {"material scalar of a colour inside", [] { glMaterialf(GL_FRONT, GL_AMBIENT, 0); }, GL_INVALID_ENUM, true},
        {"light inside", [] { glLightfv(GL_LIGHT0, GL_DIFFUSE, kHalf); }, GL_INVALID_OPERATION, true},
        {"model ambient as scalar", [] { glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1); }, GL_INVALID_ENUM, false},
        {"model pname", [] { gcLightModelfv(0x1234, kHalf); }, GL_INVALID_ENUM, false},
        {"model inside", [] { gcLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1); }, GL_INVALID_OPERATION, true},
        {"material face", [] { gcMaterialfv(0x1234, GL_DIFFUSE, kHalf); }, GL_INVALID_ENUM, false},
        {"material pname", [] { gcMaterialfv(GL_FRONT, GL_POSITION, kHalf); }, GL_INVALID_ENUM, false},
        {"material scalar of a colour", [] { glMaterialf(GL_FRONT, GL_AMBIENT, 1); }, GL_INVALID_ENUM, false},
        {"shininess 129", [] { gcMaterialf(GL_FRONT, GL_SHININESS, 129); }, GL_INVALID_VALUE, false},
        {"shininess 129 inside", [] { glMaterialf(GL_FRONT, GL_SHININESS, 129); }, GL_INVALID_VALUE, true},
        {"shininess -1 integer", [] { gcMateriali(GL_BACK, GL_SHININESS, -1); }, GL_INVALID_VALUE, false},
        {"colour material mode", [] { gcColorMaterial(GL_FRONT, GL_SHININESS); }, GL_INVALID_ENUM, false},
        {"colour material face", [] { glColorMaterial(0x1234, GL_DIFFUSE); }, GL_INVALID_ENUM, false},
        {"colour material inside", [] { gcColorMaterial(GL_FRONT, GL_DIFFUSE); }, GL_INVALID_OPERATION, true},
        {"fog density -1", [] { glFogf(GL_FOG_DENSITY, -1); }, GL_INVALID_VALUE, false},
        {"fog mode", [] { gcFogi(GL_FOG_MODE, 0x1234); }, GL_INVALID_ENUM, false},
        {"fog colour as scalar", [] { gcFogf(GL_FOG_COLOR, 1); }, GL_INVALID_ENUM, false},
        {"fog pname past the coordinate source", [] { gcFogfv(GL_FOG_COORDINATE_SOURCE + 1, kHalf); }, GL_INVALID_ENUM,
         false},
        {"fog coordinate source", [] { gcFogi(GL_FOG_COORDINATE_SOURCE, GL_LINEAR); }, GL_INVALID_ENUM, false},
        {"fog inside", [] { glFogfv(GL_FOG_COLOR, kHalf); }, GL_INVALID_OPERATION, true},
    };
    ASSERT_TRUE(Start());
    for (const ErrorRow& r : rows) {
        SCOPED_TRACE(r.call);
        const Snapshot before = snap();
        if (r.inside) Begin();
        r.run();
        gcLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 135);  // a second error must not replace the first
        // The primitive is closed before the error is read, because glGetError is itself not
        // allowed between glBegin and glEnd.
        if (r.inside) End();
        EXPECT_EQ(glGetError(), r.error);
        // Zero on the second read shows that the later error was dropped, not queued behind the
        // first.
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_TRUE(Same(before, snap()));
    }
}

TEST_F(Lighting, LightModelAmbientThenFogDensityKeepsTheFirstError) {
    ASSERT_TRUE(Start());
    glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1);
    glFogf(GL_FOG_DENSITY, -1);
    // The two entries fail with different codes, an invalid enum and then an invalid value, so the
    // code read here tells which one was kept.
    EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
    EXPECT_EQ(glGetError(), 0u);
}

TEST_F(Lighting, SpotCutoffAcceptsTheRightAngleAndTheFullCircle) {
    ASSERT_TRUE(Start());
    // 0 and 90 are the ends of the ordinary range and 180 is the one value allowed beyond it. GL's
    // default is 180, so starting with 90 makes each call in the loop a real change.
    for (float cutoff : {90.0f, 0.0f, 180.0f}) {
        SCOPED_TRACE(cutoff);
        // Cleared on each round so that the equality below proves this call set the cutoff bit and
        // no other.
        lit().lightSpotDirty[2] = 0;
        glLightf(GL_LIGHT0 + 2, GL_SPOT_CUTOFF, cutoff);
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_EQ(light(2).spotCutoff, cutoff);
        EXPECT_EQ(lit().lightSpotDirty[2], kLightSpotDirtyCutoff);
        EXPECT_TRUE(Marked(VALIDATE_LIGHTING));
    }
    // 128 is the largest exponent accepted. The light's dirty word is not cleared here, so the
    // exponent bit has to join the cutoff bit instead of replacing it.
    gcLighti(GL_LIGHT0 + 2, GL_SPOT_EXPONENT, 128);
    EXPECT_EQ(light(2).spotExponent, 128.0f);
    EXPECT_EQ(lit().lightSpotDirty[2], kLightSpotDirtyCutoff | kLightSpotDirtyExponent);
}

// Colours enter the state in framebuffer units; what the application passed
// comes back through the unscaling queries.
class LightingRange : public Lighting, public testing::WithParamInterface<float> {};

TEST_P(LightingRange, ColoursAreKeptInFramebufferUnits) {
    const float range = GetParam();
    ASSERT_TRUE(Start(range));
    // Halves and quarters are exact in binary, so scaling them adds no rounding of its own: with
    // range 255, 0.25 is stored as 63.75.
    const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    glLightfv(GL_LIGHT0 + 1, GL_SPECULAR, colour);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(light(1).specular[i], colour[i] * range) << i;
    EXPECT_EQ(lit().lightDirty[1], kLightDirtySpecular);

    // The smallest integer is written as a subtraction because its magnitude does not fit a signed
    // 32-bit literal.
    const GLint maxInt[4] = {0x7FFFFFFF, 0, -0x7FFFFFFF - 1, 0x7FFFFFFF};
    gcLightiv(GL_LIGHT0, GL_AMBIENT, maxInt);
    // c x K31 + K32: the extreme integers land four units in the last place outside [-1, 1].
    const float justOverOne = std::bit_cast<float>(0x3F800004u);
    // 1.0 has the bits 0x3F800000, so four units more is about 1.0000005. Finding it in the record
    // shows that light colours are not clamped on the way in, unlike the fog colour below.
    EXPECT_EQ(light(0).ambient[0], justOverOne * range);
    EXPECT_NEAR(light(0).ambient[1], range / 4294967295.0f, 1e-6f) << "(2c + 1) / (2^32 - 1)";
    EXPECT_EQ(light(0).ambient[2], -justOverOne * range);

    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, colour);
    const float stored[4] = {0.5f * range, 0.25f * range, range, range};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c()->gl.lightModelAmbient[i], stored[i]) << i;
    float f[4] = {};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, f);
    // A tolerance is needed because the colour was multiplied by the range on the way in and has
    // to be unscaled on the way out, and either step may round.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f[i], colour[i], 1e-6f) << i;
    if (range == 1.0f) {
        GLint n[4] = {};
        glGetIntegerv(GL_LIGHT_MODEL_AMBIENT, n);
        // Full intensity reads back as 2147482496, which is 1152 below 2^31, and the others are
        // exact fractions of it: half is 1073741248 and a quarter is 536870624. These exact
        // integers are checked for range 1 only.
        const GLint expected[4] = {1073741248, 536870624, 2147482496, 2147482496};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(n[i], expected[i]) << i;
    }

    // Emission is lit in framebuffer units; the other material colours stay as passed.
    glMaterialfv(GL_FRONT, GL_EMISSION, kOne);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, kOne);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c()->gl.frontMaterial.emission[i], range);
        EXPECT_EQ(c()->gl.frontMaterial.diffuse[i], 1.0f);
    }

    // Two components lie outside [0, 1] to show that fog is clamped before it is scaled: with
    // range 255, 2.0 becomes 1.0 and is stored as 255, not 510.
    const float fog[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    glFogfv(GL_FOG_COLOR, fog);
    const float clamped[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c()->gl.fog.color[i], clamped[i] * range) << i;
    glGetFloatv(GL_FOG_COLOR, f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f[i], clamped[i], 1e-6f) << i;
    EXPECT_EQ(lit().fogColorBytes[0], 255);
    EXPECT_EQ(lit().fogColorBytes[1], 0);
    // 0.5 x 255 is 127.5 and the byte goes down to 127. The bytes come out the same for both
    // ranges, so they do not carry the framebuffer scale.
    EXPECT_EQ(lit().fogColorBytes[2], 127);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(lit().fogColorScaled[i], c()->gl.fog.color[i] * c()->gl.conv.rangeQuotient[i]);
}

// With range 1 a missing or repeated scaling cannot be seen. With 255 it can: 0.5 must be stored
// as 127.5, where no scaling would leave 0.5 and a double one 32512.5.
INSTANTIATE_TEST_SUITE_P(Ranges, LightingRange, testing::Values(1.0f, 255.0f));

TEST_F(Lighting, RedundantLightModelCallsMarkNothing) {
    ASSERT_TRUE(Start());
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};  // the default
    struct Row {
        GLenum pname;
        float value;
    };
    // Each row repeats GL's initial value. Start() cleared the marks left by the first
    // make-current, and nothing clears them inside the loop, so a mark made by an earlier row
    // would still be seen.
    const Row rows[] = {{GL_LIGHT_MODEL_LOCAL_VIEWER, 0},
                        {GL_LIGHT_MODEL_TWO_SIDE, 0},
                        {GL_LIGHT_MODEL_COLOR_CONTROL, static_cast<float>(GL_SINGLE_COLOR)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.pname);
        gcLightModelf(r.pname, r.value);
        EXPECT_FALSE(Marked(VALIDATE_LIGHTING));
    }
    gcLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    EXPECT_FALSE(Marked(VALIDATE_LIGHTING)) << "compared in framebuffer units";
    // A nonzero value is stored as 1. Without that, later comparisons against the stored byte
    // would take 7 and 1 for different settings.
    gcLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 7);
    EXPECT_EQ(c()->gl.lightModelLocalViewer, 1);
    EXPECT_TRUE(Marked(VALIDATE_LIGHTING));
}

TEST_F(Lighting, TwoSidedAndSeparateSpecularFollowTheLightingSwitch) {
    ASSERT_TRUE(Start());
    gcLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    EXPECT_EQ(lit().lightingPathFlags & kLightingPathTwoSided, 0u) << "lighting is off";
    EXPECT_TRUE(lit().lightingDirty & kLightingDirtySetup);
    // Goes back to one-sided so that the next call is a change again; a repeated value would be
    // dropped as redundant.
    gcLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    // The enable bit is written directly, without glEnable, so the path flag checked next can come
    // only from the light model call.
    c()->gl.enables |= kEnableLighting;
    gcLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    EXPECT_TRUE(lit().lightingPathFlags & kLightingPathTwoSided);

    gcLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, 0x1234);  // anything but single colour is separate
    EXPECT_EQ(c()->gl.lightModelSeparateSpecular, 1);
    EXPECT_TRUE(lit().lightingPathFlags & kLightingPathSecondaryColor);
    c()->gl.enables |= kEnableColorSum;
    gcLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
    EXPECT_TRUE(lit().lightingPathFlags & kLightingPathSecondaryColor) << "colour sum keeps the secondary colour";
    c()->gl.enables &= ~kEnableColorSum;
    // Single colour is already in force here, and asking for it again would change nothing.
    // Switching to separate and back forces the flag to be worked out anew, now without colour
    // sum.
    gcLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    gcLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
    EXPECT_EQ(lit().lightingPathFlags & kLightingPathSecondaryColor, 0u);
}

TEST_F(Lighting, PositionIsTakenToEyeSpaceAndKeptAsPassed) {
    ASSERT_TRUE(Start());
    MatrixStackEntry* top = c()->transform.modelviewStacks[0].top;
    ASSERT_NE(top, nullptr);
    // Matrices are stored by columns, so element 14 is the z translation. Writing it directly
    // updates neither the type nor the stale mark, which is why both are set by hand as well.
    top->matrix.m[14] = -5.0f;  // translate (0, 0, -5)
    top->matrix.type = MATRIX_AFFINE;
    top->inverseStale = 1;
    const float p[4] = {1, 2, 3, 1};
    glLightfv(GL_LIGHT0 + 3, GL_POSITION, p);
    // Only z moves: 3 - 5 = -2. With w = 1 the translation applies in full.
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
    // The first column is the image of x, here (0, 1, 0), and the second is the image of y, (-1,
    // 0, 0). The direction (3, 0, 0) therefore turns into (0, 3, 0), and normalising gives (0, 1,
    // 0).
    top->matrix.m[1] = 1;
    top->matrix.m[4] = -1;
    top->matrix.m[10] = 1;
    top->matrix.m[15] = 1;
    top->matrix.type = MATRIX_GENERAL;
    top->inverseStale = 1;
    const float d[3] = {3, 0, 0};
    glLightfv(GL_LIGHT0 + 1, GL_SPOT_DIRECTION, d);
    EXPECT_EQ(top->inverseStale, 0) << "a stale inverse is brought up to date first";
    // The light record keeps the direction as passed, length 3 included, and its fourth component
    // is 1 although the caller gave only three. The turned, unit-length direction is in the
    // derived light.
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
    // Static because the callback below is a lambda without captures. The counter is reset by
    // hand, since a static keeps its value if the test is repeated in one process.
    static int calls;
    static GLenum seenPname;
    calls = 0;
    static const SwInPrimitiveProcs procs{[](GLContext*, GLenum, GLenum pname, const GLfloat*) {
        ++calls;
        seenPname = pname;
    }};
    lit().inPrimitive = &procs;
    Begin();
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kHalf);
    End();
    EXPECT_EQ(glGetError(), 0u);
    // One call covers both faces, although both material records are written.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenPname, GL_SPECULAR);
    EXPECT_FALSE(Marked(VALIDATE_LIGHTING)) << "inside a primitive the pass is not queued";
    EXPECT_EQ(c()->gl.frontMaterial.specular[0], 0.5f);
    EXPECT_EQ(c()->gl.backMaterial.specular[0], 0.5f);
    // Takes the callback out again so that it is not left in the context after the test.
    lit().inPrimitive = nullptr;
}

TEST_F(Lighting, MaterialMarksItsOwnBitsAndHandsTheProductBitsOnSeparately) {
    ASSERT_TRUE(Start());
    struct Row {
        GLenum face, pname;
        uint32_t materialDirty, lightDirty, lightingDirty, products;
        uint32_t productCalls;  // back first, then front
    };
    // The two dirty words and the product bits use different numberings: front specular is 0x10 as
    // a material, 0x4 for the lights and 0x4 as a product. Emission leaves the lights alone
    // because it is added without them. Bit 0x1 of lightingDirty shows up in the ambient and
    // emission rows, the terms of GL's colour that remain with no light on.
    const Row rows[] = {
        {GL_FRONT, GL_AMBIENT_AND_DIFFUSE, 0xC, 0x3, 0x5, 0x3, 1},
        {GL_BACK, GL_EMISSION, 0x2, 0, 0x5, 0x8, 1},
        {GL_FRONT_AND_BACK, GL_SHININESS, 0x1, 0, 0x4, 0x10, 2},
        {GL_FRONT, GL_SPECULAR, 0x10, 0x4, 0x4, 0x4, 1},
        {GL_FRONT, GL_COLOR_INDEXES, 0, 0, 0x4, 0x20, 1},
    };
    // One vector serves all rows: a colour, a shininess of 4 (within 0 to 128), and the three
    // colour indexes 4, 5 and 6.
    const float v[4] = {4, 5, 6, 7};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.pname);
        // Everything is cleared before each row, since the checks are for equality and bits of the
        // row before would spoil them.
        lit().materialDirty = lit().lightingDirty = 0;
        for (uint32_t& d : lit().lightDirty) d = 0;
        swLightingLog().clear();
        gcMaterialfv(r.face, r.pname, v);
        ASSERT_EQ(glGetError(), 0u);
        EXPECT_EQ(lit().materialDirty, r.materialDirty);
        EXPECT_EQ(lit().lightingDirty, r.lightingDirty);
        // All eight lights are checked, enabled or not, because a material colour enters the
        // product of each light.
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(lit().lightDirty[i], r.lightDirty) << "light " << i;
        ASSERT_EQ(swLightingLog().count, r.productCalls);
        const SwLightingCall& first = swLightingLog().calls[0];
        EXPECT_EQ(first.kind, SwLightingCall::kUpdateProducts);
        EXPECT_EQ(first.changed, r.products);
        // With both faces the back is updated first, so the first logged call names the back for
        // every row but the front-only ones.
        EXPECT_EQ(first.face, r.face == GL_FRONT ? kSwFaceFront : kSwFaceBack);
    }
    const MaterialRecord& m = c()->gl.frontMaterial;
    // The indexes are taken in the order ambient, diffuse, specular. The back shininess below
    // still holds the first element from the shininess row.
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
    glColorMaterial(GL_BACK, GL_EMISSION);
    EXPECT_EQ(c()->gl.colorMaterialFace, GL_BACK);
    EXPECT_EQ(c()->gl.colorMaterialMode, GL_EMISSION);
    // While disabled, the call only stores the face and mode. No lighting is picked and no mark is
    // made.
    EXPECT_EQ(swLightingLog().count, 0u);
    EXPECT_EQ(hooks, 0);
    EXPECT_FALSE(Marked(VALIDATE_LIGHTING));

    // Set directly, so the pick and the hook call counted below belong to gcColorMaterial and not
    // to the enable.
    c()->gl.enables |= kEnableColorMaterial;
    gcColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    ASSERT_EQ(swLightingLog().count, 1u);
    EXPECT_EQ(swLightingLog().calls[0].kind, SwLightingCall::kPickLighting);
    EXPECT_EQ(hooks, 1);
    EXPECT_TRUE(Marked(VALIDATE_LIGHTING));
    EXPECT_EQ(lit().materialDirty, kMaterialDirtyAll);
    EXPECT_EQ(lit().lightingDirty, kLightingDirtySceneColor | kLightingDirtySetup);
    // 7 joins the light bits of the material rows above: 0x3 for ambient and diffuse and 0x4 for
    // specular. Colour material thus dirties all three, though its mode here is diffuse alone.
    EXPECT_EQ(lit().lightDirty[7], 7u);

    // A material change under colour material first brings the current
    // colour up from the back end, then tells the back end.
    static int syncs;
    syncs = 0;
    c()->backend.syncCurrentAttributes = [](GLContext*) { ++syncs; };
    // Specular is not the colour being tracked, yet the sync still runs: being enabled is what
    // counts, not which colour changes.
    gcMaterialfv(GL_FRONT, GL_SPECULAR, kHalf);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(hooks, 2);
    c()->gl.enables &= ~kEnableColorMaterial;
    gcMaterialfv(GL_FRONT, GL_SPECULAR, kHalf);
    // Still 1, so with colour material off no sync was made.
    EXPECT_EQ(syncs, 1);
    c()->backend.syncCurrentAttributes = nullptr;
}

TEST_F(Lighting, FrontBackMaterialsEqualOnGen1TwoSidedLighting) {
    ASSERT_TRUE(Start());
    // Kept so that the context has its own generation back before the fixture tears it down.
    const uint32_t generation = c()->generation;
    c()->generation = 1;
    c()->options.hwVertexPathEnabled = 1;
    c()->gl.enables |= kEnableLighting;
    gcLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    EXPECT_EQ(lit().frontBackMaterialsEqual, 1) << "fresh materials are equal";
    // The flag follows the values and not the calls: changing the front alone clears it, and
    // giving the back the same colour sets it again.
    gcMaterialfv(GL_FRONT, GL_DIFFUSE, kHalf);
    EXPECT_EQ(lit().frontBackMaterialsEqual, 0);
    gcMaterialfv(GL_BACK, GL_DIFFUSE, kHalf);
    EXPECT_EQ(lit().frontBackMaterialsEqual, 1);
    c()->gl.enables |= kEnableColorMaterial;
    gcColorMaterial(GL_FRONT, GL_DIFFUSE);
    EXPECT_EQ(lit().frontBackMaterialsEqual, 0) << "colour material on one face splits them";
    c()->generation = generation;
}

TEST_F(Lighting, FogScalarsModeAndIndex) {
    ASSERT_TRUE(Start());
    GcFogState& fog = c()->gl.fog;
    // Start and end are made equal before linear mode is chosen. The scale is 1 / (end - start),
    // and this case must give 0 instead of a division by zero.
    gcFogf(GL_FOG_START, 5);
    gcFogf(GL_FOG_END, 5);
    gcFogi(GL_FOG_MODE, GL_LINEAR);
    EXPECT_EQ(fog.mode, GL_LINEAR);
    EXPECT_EQ(fog.scale, 0.0f) << "start = end";
    gcFogf(GL_FOG_END, 9);
    // 1 / (9 - 5) = 0.25.
    EXPECT_FLOAT_EQ(fog.scale, 0.25f);
    gcFogi(GL_FOG_MODE, GL_EXP2);
    gcFogf(GL_FOG_END, 13);
    // In linear mode an end of 13 would have given 1 / (13 - 5) = 0.125, so the old value shows
    // that the scale was not worked out again.
    EXPECT_FLOAT_EQ(fog.scale, 0.25f) << "only linear fog keeps the scale";
    gcFogf(GL_FOG_DENSITY, 0);
    EXPECT_EQ(fog.density, 0.0f);
    // Rounding to nearest would reach the next enum, GL_FRAGMENT_DEPTH, which is also a legal
    // source. No error would be raised, so the stored value has to be checked.
    gcFogf(GL_FOG_COORDINATE_SOURCE, static_cast<float>(GL_FOG_COORDINATE) + 0.75f);
    EXPECT_EQ(fog.coordSource, GL_FOG_COORDINATE) << "converted toward zero";
    c()->gl.conv.indexRangeMask = 0xFF;
    // The fraction is dropped first and the mask applied after: 300.9 becomes 300, and 300 & 0xFF
    // is 44. The float and the byte copy must agree.
    gcFogf(GL_FOG_INDEX, 300.9f);
    EXPECT_EQ(fog.index, 44.0f);
    EXPECT_EQ(lit().fogIndexByte, 44);
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_TRUE(Marked(VALIDATE_FOG));
    EXPECT_TRUE(c()->validation.dirtyGroups & kDirtyGeneral);
}

TEST_F(Lighting, FragmentProgramParametersAreMarked) {
    ASSERT_TRUE(Start());
    // A fragment program can read fog and light state as parameters, so with one enabled those
    // changes have to reach its validation group too.
    c()->gl.en.enableFlags2 |= kEnable2FragmentProgram;
    gcFogf(GL_FOG_DENSITY, 2);
    EXPECT_TRUE(Marked(VALIDATE_FRAGMENT_PROGRAM));
    EXPECT_EQ(lit().fragmentDirty, kFragmentDirtyParameters);
    // Marks and dirty bits are cleared so that the second check is met by the light call and not
    // by the fog call before it.
    gcClearValidation(c());
    lit().fragmentDirty = 0;
    gcLightfv(GL_LIGHT0, GL_DIFFUSE, kHalf);
    EXPECT_TRUE(Marked(VALIDATE_FRAGMENT_PROGRAM));
}

}  // namespace

// Every main-plane format is RGBA, whose index bits (GL_INDEX_BITS) are 0:
// the fog index is kept whole there, and cut to the byte of an overlay
// layer's palette there.
TEST_F(Lighting, FogIndexKeepsItsValueOnRgbaAndTheByteOnAnOverlayLayer) {
    struct Row {
        const char* context;
        uint8_t layer;
        GLint expected;
    };
    constexpr Row kRows[] = {{"main plane", 0, 300}, {"overlay layer", 1, 44}};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.context);
        // Each row has a context of its own, because the layer must be set between the build and
        // the first make-current. Start() does both in one call, so its steps are written out
        // here.
        ASSERT_TRUE(Build());
        c()->layerContext = r.layer;  // as DrvCreateLayerContext marks it, before the first make-current
        for (float& range : c()->limits.framebufferColorRange) range = 1.0f;
        ASSERT_TRUE(MakeCurrent());
        platform::SetGlThreadDispatch(c()->currentDispatch);
        glFogi(GL_FOG_INDEX, 300);
        GLint index = -1, indexBits = -1;
        glGetIntegerv(GL_FOG_INDEX, &index);
        glGetIntegerv(GL_INDEX_BITS, &indexBits);
        // On the overlay layer 300 is cut to its low byte: 300 - 256 = 44.
        EXPECT_EQ(index, r.expected);
        EXPECT_EQ(indexBits, 0);
        EXPECT_EQ(glGetError(), 0u);
        // Undone in reverse order: the dispatch table goes first, then the context stops being
        // current, and only then is it destroyed. Clearing current_ keeps the fixture's record in
        // step before the next row builds again.
        platform::SetGlThreadDispatch(nullptr);
        c()->procs.loseCurrentProc(c(), false);
        current_ = false;
        ASSERT_TRUE(icdDestroyBackendContext(&record_));
    }
}
