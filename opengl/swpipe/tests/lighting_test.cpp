// Software lighting on hand-filled vertices: the colours the OpenGL lighting
// equation gives (GL_LIGHT0, material and light model at their defaults
// unless a row changes them), in every CPU form; which proc the picker
// chooses; separate specular; material and colour-material changes between
// two vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>

#include "opengl/core/cpu_features.h"
#include "opengl/core/enables.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/hw/validate.h"
#include "opengl/swpipe/color_helpers.h"
#include "opengl/swpipe/color_material.h"
#include "opengl/swpipe/lighting.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/swpipe/transform.h"

namespace {

using hlxtest::GlEntryTest;

constexpr float kRange = 255.0f;

struct CpuForm {
    const char* name;
    uint32_t features;
    float tolerance;  // in GL units: float rounding, or the approximate reciprocals
};
constexpr CpuForm kForms[] = {
    {"x87", 0, 2e-5f},
    {"SSE", kCpuSse, 1e-3f},
    {"3DNow!", kCpu3DNow, 1e-3f},
};

void Validate() {
    GLContext* c = gcCurrentContext();
    gcMarkGroup(c, VALIDATE_LIGHTING);
    swValidateLights(c);
}

class SoftwareLighting : public GlEntryTest {
protected:
    bool Lit() {
        if (!Start(kRange)) return false;
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        return glGetError() == 0;
    }
    // Lights a vertex with an eye-space normal and position through the
    // picked proc of `form`; the colour comes back in GL units.
    void Light(const CpuForm& form, uint32_t face, const float* normal, const float* eye, float* rgba,
               float* secondary = nullptr) {
        c()->cpuFeatures = form.features;
        Validate();
        SwVertex v{};
        std::memcpy(v.normal, normal, 3 * sizeof(float));
        std::memcpy(v.eye, eye, 4 * sizeof(float));
        c()->swLight.lightProc(c(), face, &v);
        const float* colour = face ? v.backColor : v.color;
        const float* second = face ? v.backSecondaryColor : v.secondaryColor;
        for (int i = 0; i < 4; ++i) {
            rgba[i] = colour[i] / kRange;
            if (secondary) secondary[i] = second[i] / kRange;
        }
    }
};

// Directions of cos 45 and the half vector of cos 22.5 degrees.
const float kCos45 = std::sqrt(0.5f);
const float kCos22 = std::cos(3.14159265f / 8.0f);

struct LightRow {
    const char* name;
    void (*setup)();
    float normal[3];
    float eye[4];
    uint32_t face;
    float expected[4];
    float tableTolerance;  // the power tables' step, where a row reads one
};

void PrintTo(const LightRow& r, std::ostream* os) { *os << r.name; }

const float kSpotAt[4] = {0, 0, 1, 1};

// Material specular 0.5 and shininess 10 under a light at 45 degrees to the
// normal: ambient 0.04, diffuse 0.8 cos 45, specular 0.5 cos^10 22.5.
const float kShiny = 0.04f + 0.8f * kCos45 + 0.5f * std::pow(kCos22, 10.0f);
void Shiny(std::array<float, 4> position) {
    const float half[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position.data());
    glMaterialfv(GL_FRONT, GL_SPECULAR, half);
    glMaterialf(GL_FRONT, GL_SHININESS, 10);
}
const float kSpotDown[3] = {0, 0, -1};

const LightRow kRows[] = {
    {"facing the light", [] {}, {0, 0, 1}, {0, 0, 0, 1}, 0, {0.84f, 0.84f, 0.84f, 1}, 0},
    {"facing away: the scene colour", [] {}, {0, 0, -1}, {0, 0, 0, 1}, 0, {0.04f, 0.04f, 0.04f, 1}, 0},
    {"inside a 10 degree spot",
     [] {
         glLightfv(GL_LIGHT0, GL_POSITION, kSpotAt);
         glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, kSpotDown);
         glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 10);
     },
     {0, 0, 1}, {0, 0, 0, 1}, 0, {0.84f, 0.84f, 0.84f, 1}, 0},
    {"outside the spot: not even its ambient",
     [] {
         glLightfv(GL_LIGHT0, GL_POSITION, kSpotAt);
         glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, kSpotDown);
         glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 10);
         const float ambient[4] = {1, 1, 1, 1};
         glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
     },
     {0, 0, 1}, {1, 0, 0, 1}, 0, {0.04f, 0.04f, 0.04f, 1}, 0},
    {"constant attenuation 2",
     [] {
         glLightfv(GL_LIGHT0, GL_POSITION, kSpotAt);
         glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 2);
     },
     {0, 0, 1}, {0, 0, 0, 1}, 0, {0.44f, 0.44f, 0.44f, 1}, 0},
    {"a directional light ignores attenuation",
     [] { glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 2); }, {0, 0, 1}, {0, 0, 0, 1}, 0,
     {0.84f, 0.84f, 0.84f, 1}, 0},
    {"constant 0 after 2: no stale reciprocal, no infinity",
     [] {
         glLightfv(GL_LIGHT0, GL_POSITION, kSpotAt);
         glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 2);
         Validate();
         glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0);
     },
     {0, 0, 1}, {0, 0, 0, 1}, 0, {0.84f, 0.84f, 0.84f, 1}, 0},
    {"distance attenuation 1 / (1 + d + d^2) at d = 2",
     [] {
         glLightfv(GL_LIGHT0, GL_POSITION, kSpotAt);
         glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 1);
         glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 1);
     },
     {0, 0, 1}, {0, 0, -1, 1}, 0, {0.04f + 0.8f / 7, 0.04f + 0.8f / 7, 0.04f + 0.8f / 7, 1}, 0},
    {"two-sided: the back face with the negated normal and the back material",
     [] {
         glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
         const float blue[4] = {0, 0, 1, 1};
         glMaterialfv(GL_BACK, GL_DIFFUSE, blue);
     },
     {0, 0, -1}, {0, 0, 0, 1}, 1, {0.04f, 0.04f, 1, 1}, 0},
    {"shininess 10, light at 45 degrees", [] { Shiny({0, 1, 1, 0}); }, {0, 0, 1}, {0, 0, 0, 1}, 0,
     {kShiny, kShiny, kShiny, 1}, 5e-3f},
    {"a huge unnormalised normal reads past the power table, never before it", [] { Shiny({0, 1, 1, 0}); },
     {0, 0, 1e30f}, {0, 0, 0, 1}, 0, {1, 1, 1, 1}, 0},
    {"the same through a positional light far away", [] { Shiny({0, 1e4f, 1e4f, 1}); }, {0, 0, 1},
     {0, 0, 0, 1}, 0, {kShiny, kShiny, kShiny, 1}, 5e-3f},
    {"sums clamp to the range; alpha is the diffuse alpha",
     [] {
         const float bright[4] = {4, 4, 4, 1};
         const float diffuse[4] = {0.8f, 0.8f, 0.8f, 0.25f};
         glLightfv(GL_LIGHT0, GL_DIFFUSE, bright);
         glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
     },
     {0, 0, 1}, {0, 0, 0, 1}, 0, {1, 1, 1, 0.25f}, 0},
};

class LightingEquation : public SoftwareLighting, public testing::WithParamInterface<LightRow> {};

TEST_P(LightingEquation, InEveryCpuForm) {
    const LightRow& r = GetParam();
    ASSERT_TRUE(Lit());
    r.setup();
    ASSERT_EQ(glGetError(), 0u);
    for (const CpuForm& form : kForms) {
        SCOPED_TRACE(form.name);
        float rgba[4];
        Light(form, r.face, r.normal, r.eye, rgba);
        const float tolerance = form.tolerance + r.tableTolerance;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(std::isfinite(rgba[i])) << i;
            EXPECT_NEAR(rgba[i], r.expected[i], tolerance) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LightingEquation, testing::ValuesIn(kRows));

// The picker chooses by light kinds, normal scaling and CPU; the SSE word
// keeps the x87 form of the same choice for the raster position.
struct PickRow {
    const char* name;
    void (*setup)();
    uint32_t cpu;
    SwLightProc proc, x87;
};
void PrintTo(const PickRow& r, std::ostream* os) { *os << r.name; }

const PickRow kPicks[] = {
    {"infinite light and viewer", [] {}, 0, &swLightInfiniteObject, &swLightInfiniteObject},
    {"with GL_NORMALIZE, SSE", [] { glEnable(GL_NORMALIZE); }, kCpuSse, &swLightInfiniteEyeSse, &swLightInfiniteEye},
    {"with GL_RESCALE_NORMAL, 3DNow!", [] { glEnable(GL_RESCALE_NORMAL); }, kCpu3DNow, &swLightInfiniteEye3dnow,
     &swLightInfiniteEye3dnow},
    {"positional, 3DNow!", [] { glLightfv(GL_LIGHT0, GL_POSITION, kSpotAt); }, kCpu3DNow, &swLightGeneral3dnow,
     &swLightGeneral3dnow},
    {"a spot", [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 45); }, kCpuSse, &swLightGeneralSse, &swLightGeneral},
    {"local viewer", [] { glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1); }, 0, &swLightGeneral, &swLightGeneral},
    {"SSE and 3DNow!: SSE first", [] {}, kCpuSse | kCpu3DNow, &swLightInfiniteObjectSse, &swLightInfiniteObject},
    {"separate specular, any CPU",
     [] { glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR); }, kCpuSse,
     &swLightInfiniteObjectSeparateSpecular, &swLightInfiniteObjectSeparateSpecular},
    {"separate specular, positional",
     [] {
         glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
         glLightfv(GL_LIGHT0, GL_POSITION, kSpotAt);
     },
     0, &swLightGeneralSeparateSpecular, &swLightGeneralSeparateSpecular},
    {"lighting off", [] { glDisable(GL_LIGHTING); }, kCpuSse, &swNoLight, &swNoLight},
};

class LightPicker : public SoftwareLighting, public testing::WithParamInterface<PickRow> {};

TEST_P(LightPicker, ChoosesByLightsNormalsAndCpu) {
    const PickRow& r = GetParam();
    ASSERT_TRUE(Lit());
    r.setup();
    c()->cpuFeatures = r.cpu;
    Validate();
    EXPECT_EQ(c()->swLight.lightProc, r.proc);
    EXPECT_EQ(c()->swLight.lightProcX87, r.x87);
}

INSTANTIATE_TEST_SUITE_P(Rows, LightPicker, testing::ValuesIn(kPicks));

// Separate specular: the specular sum goes to the secondary colour with
// alpha 0, the rest to the primary, in the general and the infinite forms.
class SeparateSpecular : public SoftwareLighting, public testing::WithParamInterface<bool> {};

TEST_P(SeparateSpecular, GoesToTheSecondaryColour) {
    const bool positional = GetParam();
    ASSERT_TRUE(Lit());
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    const float specular[4] = {0.5f, 0.25f, 1, 1};
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    if (positional) glLightfv(GL_LIGHT0, GL_POSITION, kSpotAt);
    const float n[3] = {0, 0, 1}, eye[4] = {0, 0, 0, 1};
    float rgba[4], second[4];
    Light(kForms[0], 0, n, eye, rgba, second);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgba[i], 0.84f, 2e-5f) << i;
    EXPECT_EQ(rgba[3], 1.0f);
    // Shininess 0: the specular power is 1 wherever n . H >= 0.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(second[i], specular[i], 2e-5f) << i;
    EXPECT_EQ(second[3], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(DirectionalAndPositional, SeparateSpecular, testing::Bool());

// A material change between two vertices: the first keeps the colour it
// was lit with, the second sees the new products.
TEST_F(SoftwareLighting, MaterialChangeBetweenTwoVertices) {
    ASSERT_TRUE(Lit());
    const float n[3] = {0, 0, 1}, eye[4] = {0, 0, 0, 1};
    float first[4], second[4];
    Light(kForms[0], 0, n, eye, first);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, half);
    SwVertex v{};
    std::memcpy(v.normal, n, sizeof n);
    std::memcpy(v.eye, eye, sizeof eye);
    c()->swLight.lightProc(c(), 0, &v);
    for (int i = 0; i < 4; ++i) second[i] = v.color[i] / kRange;
    EXPECT_NEAR(first[0], 0.84f, 2e-5f);
    EXPECT_NEAR(second[0], 0.54f, 2e-5f) << "0.04 + 0.5, without another validation";
    EXPECT_EQ(second[3], 0.5f);
}

// --- Colour material -------------------------------------------------------

constexpr uint32_t kAmbient = 0x1, kDiffuse = 0x2, kSpecular = 0x4, kEmission = 0x8;

struct ColorMaterialRow {
    GLenum face, mode;
    uint32_t changes;  // which material colours take the current colour
};
void PrintTo(const ColorMaterialRow& r, std::ostream* os) { *os << std::hex << r.face << "/" << r.mode; }

constexpr ColorMaterialRow kColorMaterial[] = {
    {GL_FRONT, GL_AMBIENT, kAmbient},
    {GL_BACK, GL_DIFFUSE, kDiffuse},
    {GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular},
    {GL_FRONT, GL_EMISSION, kEmission},
    {GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, kAmbient | kDiffuse},
};

class ColourMaterial : public SoftwareLighting, public testing::WithParamInterface<ColorMaterialRow> {};

TEST_P(ColourMaterial, FeedsTheNamedFaceAndColour) {
    const float colour[4] = {0.25f, 0.5f, 0.75f, 0.6f};
    {
        const ColorMaterialRow& r = GetParam();
        SCOPED_TRACE(testing::Message() << std::hex << r.face << " " << r.mode);
        ASSERT_TRUE(Lit());
        glColorMaterial(r.face, r.mode);
        glEnable(GL_COLOR_MATERIAL);
        Validate();
        const MaterialRecord before[2] = {c()->gl.frontMaterial, c()->gl.backMaterial};
        std::memcpy(c()->gl.currentColor, colour, sizeof colour);
        c()->hwValidation.currentColorProc(c());
        for (uint32_t face = 0; face < 2; ++face) {
            SCOPED_TRACE(face ? "back" : "front");
            const bool fed = r.face == GL_FRONT_AND_BACK || (face == 0) == (r.face == GL_FRONT);
            const MaterialRecord& m = face ? c()->gl.backMaterial : c()->gl.frontMaterial;
            const SwMaterialRecord& d = c()->swLight.materials[face];
            const SwDerivedLight& light = *c()->swLight.enabledLights;
            auto expectColour = [&](const float* got, const float* was, uint32_t bit, float scale) {
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(got[i], fed && (r.changes & bit) ? colour[i] * scale : was[i]) << bit << " " << i;
            };
            expectColour(m.ambient, before[face].ambient, kAmbient, 1);
            expectColour(m.diffuse, before[face].diffuse, kDiffuse, 1);
            expectColour(m.specular, before[face].specular, kSpecular, 1);
            expectColour(m.emission, before[face].emission, kEmission, kRange);
            // Light 0: ambient (0, 0, 0, 1), diffuse and specular white; model ambient 0.2.
            const float* ambient = fed && (r.changes & kAmbient) ? colour : before[face].ambient;
            const float* emission = fed && (r.changes & kEmission) ? colour : nullptr;
            for (int i = 0; i < 3; ++i) {
                const float scene = 0.2f * ambient[i] + (emission ? emission[i] : 0.0f);
                EXPECT_NEAR(d.sceneColor[i], scene * kRange, 1e-4f) << i;
            }
            const float* diffuse = fed && (r.changes & kDiffuse) ? colour : before[face].diffuse;
            EXPECT_NEAR(d.materialAlpha, diffuse[3] * kRange, 1e-4f);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(light.products[face][kSwProductRowDiffuse][i], diffuse[i] * kRange, 1e-4f) << i;
            const float* specular = fed && (r.changes & kSpecular) ? colour : before[face].specular;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(light.products[face][kSwProductRowSpecular][i], specular[i] * kRange, 1e-4f) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ColourMaterial, testing::ValuesIn(kColorMaterial));

TEST_F(SoftwareLighting, ColourMaterialAlphaIsClampedToTheAlphaRange) {
    const float alphas[][2] = {{1.5f, kRange}, {-0.5f, 0.0f}, {0.5f, 0.5f * kRange}};
    ASSERT_TRUE(Lit());
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    Validate();
    for (const auto& a : alphas) {
        SCOPED_TRACE(a[0]);
        c()->gl.currentColor[3] = a[0];
        c()->hwValidation.currentColorProc(c());
        EXPECT_EQ(c()->swLight.materials[0].materialAlpha, a[1]);
        EXPECT_EQ(c()->swLight.materials[1].materialAlpha, a[1]);
    }
}

// glColor between two vertices with GL_COLOR_MATERIAL (GL_DIFFUSE): the
// first vertex keeps the old material, the second takes the new one.
TEST_F(SoftwareLighting, ColourChangeBetweenTwoVerticesLightsEachWithItsOwnMaterial) {
    ASSERT_TRUE(Lit());
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    const float n[3] = {0, 0, 1}, eye[4] = {0, 0, 0, 1};
    const float red[4] = {1, 0, 0, 1};
    std::memcpy(c()->gl.currentColor, red, sizeof red);
    c()->hwValidation.currentColorProc(c());
    float first[4];
    Light(kForms[0], 0, n, eye, first);
    const float green[4] = {0, 1, 0, 1};
    std::memcpy(c()->gl.currentColor, green, sizeof green);
    c()->hwValidation.currentColorProc(c());
    SwVertex v{};
    std::memcpy(v.normal, n, sizeof n);
    std::memcpy(v.eye, eye, sizeof eye);
    c()->swLight.lightProc(c(), 0, &v);
    const float expectedFirst[3] = {1.04f, 0.04f, 0.04f}, expectedSecond[3] = {0.04f, 1.04f, 0.04f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(first[i], std::min(expectedFirst[i], 1.0f), 2e-5f) << i;
        EXPECT_NEAR(v.color[i] / kRange, std::min(expectedSecond[i], 1.0f), 2e-5f) << i;
    }
}

// With lighting off, colour material still feeds the material and the
// unlit colour follows the current colour.
TEST_F(SoftwareLighting, ColourMaterialWithLightingOffKeepsTheUnlitColour) {
    ASSERT_TRUE(Start(kRange));
    glColorMaterial(GL_FRONT, GL_EMISSION);
    glEnable(GL_COLOR_MATERIAL);
    const float colour[4] = {0.5f, 0.25f, 1, 1};
    std::memcpy(c()->gl.currentColor, colour, sizeof colour);
    c()->hwValidation.currentColorProc(c());
    float emission[4];
    swUnscaleColor(c(), emission, c()->gl.frontMaterial.emission);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c()->gl.frontMaterial.emission[i], colour[i] * kRange) << "kept in framebuffer units";
        EXPECT_NEAR(emission[i], colour[i], 1e-6f) << "unscaled as a query reads it back";
        EXPECT_EQ(c()->gl.colorCopy[i], colour[i] * kRange) << i;
    }
}

// --- Helpers ---------------------------------------------------------------

TEST(LightHelpers, NormalizeFastAndTheLightVector) {
    const struct {
        float in[3], out[3];
    } normals[] = {
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 1, 0}, {0, 1, 0}},
        {{1e-3f, -1e-3f, 0}, {0.70710678f, -0.70710678f, 0}},
    };
    for (const auto& r : normals) {
        float out[3];
        swNormalizeFast(out, r.in);
        // Two Newton steps from the bit-pattern estimate: good to a few parts in a million.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], r.out[i], 5e-6f) << r.in[0] << " " << i;
    }
    const struct {
        float vertex[4], light[4], out[3];
    } vectors[] = {
        {{1, 2, 3, 0}, {4, 6, 8, 0}, {3, 4, 5}},
        {{1, 2, 3, 1}, {4, 6, 8, 0}, {4, 6, 8}},
        {{1, 2, 3, 0}, {4, 6, 8, 2}, {-1, -2, -3}},
        {{1, 2, 3, 2}, {4, 6, 8, 4}, {4, 4, 4}},
    };
    for (const auto& r : vectors) {
        float out[3];
        swLightVector(out, r.vertex, r.light);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], r.out[i]) << i;
    }
}

}  // namespace

namespace {

// The object-space form raises a general modelview with an affine bottom row
// to the affine type; a projective one makes it complete the eye normal and
// light in eye space (for every CPU form that has an object-space proc).
struct ObjectSpaceRow {
    const char* name;
    SwLightProc proc;
};
void PrintTo(const ObjectSpaceRow& r, std::ostream* os) { *os << r.name; }

class ObjectSpaceForm : public SoftwareLighting, public testing::WithParamInterface<ObjectSpaceRow> {};

TEST_P(ObjectSpaceForm, FallsBackForAProjectiveModelview) {
    const SwLightProc proc = GetParam().proc;
    {
        ASSERT_TRUE(Lit());
        Validate();
        MatrixStackEntry* top = c()->transform.modelviewStacks[0].top;
        top->matrix.type = MATRIX_GENERAL;
        SwVertex v{};
        v.normal[2] = 1.0f;
        v.eye[3] = 1.0f;
        proc(c(), 0, &v);
        EXPECT_EQ(top->matrix.type, MATRIX_AFFINE);
        EXPECT_EQ(v.flags & kSwValidEyeNormal, 0u);

        // Scale 2 with a projective bottom row: the eye normal is (0, 0, 0.5).
        float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0.5f, 0, 0, 0, 1};
        glLoadMatrixf(m);
        top = c()->transform.modelviewStacks[0].top;
        top->matrix.type = MATRIX_GENERAL;
        SwVertex w{};
        w.flags = 3u << kSwSizeCodeShift;  // from a four-component entry, so its eye normal can be completed
        w.normal[2] = 1.0f;
        w.eye[3] = 1.0f;
        proc(c(), 0, &w);
        EXPECT_EQ(top->matrix.type, MATRIX_GENERAL);
        EXPECT_NE(w.flags & kSwValidEyeNormal, 0u);
        EXPECT_NEAR(w.normal[2], 0.5f, 1e-6f);
        EXPECT_NEAR(w.color[0] / kRange, 0.04f + 0.8f * 0.5f, 1e-3f) << "n . L with the unnormalised eye normal";
    }
}

// Coordinates generated from the normal (sphere, normal and reflection
// maps) need the eye normal, which the completion makes before the colour.
// With an infinite light and no normal scaling the picker keeps the
// object-space form, which must not take that eye normal for an object
// normal. Under a modelview turned by theta about y, the light along +z
// (given under the identity) and the object normal +z meet at cos theta:
// the scene colour 0.04 plus 0.8 max(cos theta, 0), in every CPU form.
TEST_F(SoftwareLighting, NormalsTakenToEyeSpaceForTexGenLightInEyeSpace) {
    ASSERT_TRUE(Lit());
    const SwLightProc objectForms[] = {&swLightInfiniteObject, &swLightInfiniteObjectSse, &swLightInfiniteObject3dnow};
    for (GLenum mode : {GL_SPHERE_MAP, GL_NORMAL_MAP, GL_REFLECTION_MAP}) {
        c()->gl.en.textureEnables[0] |= kTexEnableGenS | (kTexEnableGenS << 1);
        c()->textures.units[0].genMode[0] = c()->textures.units[0].genMode[1] = mode;
        uint32_t lightingMode[3];
        const uint32_t needs = hwHostVertexNeeds(c(), 1, lightingMode) | kSwValidFrontColor;
        ASSERT_NE(needs & kSwValidEyeNormal, 0u) << mode;
        for (float degrees : {30.0f, 60.0f, 120.0f}) {
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glRotatef(degrees, 0, 1, 0);
            const float expected = 0.04f + 0.8f * std::max(std::cos(degrees * 3.14159265f / 180.0f), 0.0f);
            for (size_t f = 0; f < std::size(kForms); ++f) {
                SCOPED_TRACE(testing::Message() << std::hex << mode << std::dec << ", " << degrees << " degrees, "
                                                << kForms[f].name);
                c()->cpuFeatures = kForms[f].features;
                Validate();
                ASSERT_EQ(c()->swLight.lightProc, objectForms[f]);
                SwVertex v{};
                v.flags = 2u << kSwSizeCodeShift;  // from a three-component entry
                v.object[3] = 1.0f;
                v.normal[2] = 1.0f;
                swComplete(c(), &v, needs);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.color[i] / kRange, expected, kForms[f].tolerance) << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CpuForms, ObjectSpaceForm,
                         testing::Values(ObjectSpaceRow{"x87", &swLightInfiniteObject},
                                         ObjectSpaceRow{"SSE", &swLightInfiniteObjectSse},
                                         ObjectSpaceRow{"3DNow!", &swLightInfiniteObject3dnow}));

}  // namespace
