// Host texture-coordinate generation: the routine a unit's state selects,
// what the routines write into the vertex buffer, sphere-map sharing
// between units, and the batch path through hwGenTexCoords.
#include <gtest/gtest.h>

#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/core/matrix_math.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/transform.h"
#include "opengl/gen2/texgen_vertex.h"
#include "opengl/hw/texgen.h"
#include "opengl/shell/blockcopy.h"

namespace {

constexpr uint32_t kGenS = kTexEnableGenS, kGenT = kTexEnableGenS << 1, kGenR = kTexEnableGenS << 2,
                   kGenQ = kTexEnableGenS << 3;
constexpr uint32_t kGenAll = kGenS | kGenT | kGenR | kGenQ;

// A matrix record carries procs picked for its type. Whoever edits m or type by hand has to call
// gcPickMatrixProcs again before the matrix is used, or the picks made for the identity stay in
// force.
void Identity(MatrixRecord* m) {
    gcMatrixIdentity(m);
    gcPickMatrixProcs(m);
}

thread_local int t_normalizeCalls;
// Counts and then does the real work, so results stay true while tests can tell how often a vector
// was normalised. The count runs on from test to test; reset it just before the call to be
// measured.
void CountingNormalize(float* dst, const float* src) {
    ++t_normalizeCalls;
    gcVec3Normalize(dst, src);
}

// Three texture units, identity modelview and texture matrices, a vertex
// buffer laid out and a batch of vertices with their normals.
struct TexGenContext : BareContext {
    // The context's matrix stacks point at entries inside this object, so it must stay where it is
    // while the context is in use. hwInitVertexBuffer has to run before vertex() or entry(), which
    // go through the array pointers.
    TexGenContext() {
        GLContext* c = get();
        c->limits.maxTextureUnits = 3;
        Identity(&modelview.matrix);
        Identity(&modelview.inverseTranspose);
        c->transform.modelviewStacks[0].top = &modelview;
        for (uint32_t u = 0; u < 3; ++u) {
            Identity(&texture[u].matrix);
            c->transform.textureStacks[u].top = &texture[u];
        }
        c->backend.normalizeVector = &CountingNormalize;
        hwInitVertexBuffer(c);
    }
    void vertex(float x, float y, float z, float nx, float ny, float nz) {
        HwVertexBuffer& b = get()->vertexBuffer;
        float* p = b.arrays[kHwArrayPosition] + 4 * b.count;
        p[0] = x, p[1] = y, p[2] = z, p[3] = 1.0f;
        float* n = b.arrays[kHwArrayNormal] + 4 * b.count;
        n[0] = nx, n[1] = ny, n[2] = nz;
        ++b.count;
    }
    const float* entry(uint32_t unit, uint32_t i) {
        return get()->vertexBuffer.arrays[kHwArrayTexture0 + unit] + 4 * i;
    }
    // The component code in the unit's batch record. In these tests 1 goes with routines that fill
    // words 0 and 1, and 2 with those that also reach word 3.
    uint32_t code(uint32_t unit) {
        return get()->vertexBuffer.records[kHwSetBatch][kHwSlotTexture0 + unit].componentCode;
    }
    void modes(uint32_t unit, GLenum mode) {
        for (GLenum& m : get()->textures.units[unit].genMode) m = mode;
    }
    MatrixStackEntry modelview{};
    MatrixStackEntry texture[3]{};
};

}  // namespace

TEST(TexGenSelection, ModeIndexComesFromTheEnum) {
    EXPECT_EQ(hwTexGenModeIndex(GL_EYE_LINEAR), 0u);
    EXPECT_EQ(hwTexGenModeIndex(GL_OBJECT_LINEAR), 1u);
    EXPECT_EQ(hwTexGenModeIndex(GL_SPHERE_MAP), 2u);
    EXPECT_EQ(hwTexGenModeIndex(GL_NORMAL_MAP), 3u);
    EXPECT_EQ(hwTexGenModeIndex(GL_REFLECTION_MAP), 4u);
}

TEST(TexGenSelection, TableIndexByCoordinatesMatrixAndCpu) {
    TexGenContext c;
    MatrixRecord scaled;
    gcMatrixIdentity(&scaled);
    scaled.m[0] = 2.0f;
    scaled.type = MATRIX_SCALE_TRANSLATE;
    struct Case {
        const char* what;
        uint32_t enables;
        GLenum mode;
        bool matrix, sse;
        int32_t index;
    };
    // An index is 5 times a group plus the mode index. Groups 0 to 3 serve S and T joined by R, Q
    // or both: plain, with matrix, with SSE, with both. Groups 4 and 5 are the S,T forms without
    // and with SSE. So S,T,R with matrix, SSE and eye linear is 5 * 3 + 0 = 15, and S,T sphere
    // with SSE is 5 * 5 + 2 = 27. The matrix does not count in groups 4 and 5: the S-only row
    // gives 21 despite it.
    const Case kCases[] = {
        {"S,T eye linear", kGenS | kGenT, GL_EYE_LINEAR, false, false, 20},
        {"S,T sphere, SSE", kGenS | kGenT, GL_SPHERE_MAP, false, true, 27},
        {"S only, object linear", kGenS, GL_OBJECT_LINEAR, true, false, 21},
        {"S only on a 2D texture", kGenS | kTexEnable2D, GL_OBJECT_LINEAR, false, false, -1},
        {"all four, reflection", kGenAll, GL_REFLECTION_MAP, false, false, 4},
        {"all four, matrix, normal map", kGenAll, GL_NORMAL_MAP, true, false, 8},
        {"S,T,R, matrix, SSE, eye", kGenS | kGenT | kGenR, GL_EYE_LINEAR, true, true, 15},
        {"S,T,Q, SSE", kGenS | kGenT | kGenQ, GL_SPHERE_MAP, false, true, 12},
        {"T only", kGenT, GL_EYE_LINEAR, false, false, -1},
        {"S,R", kGenS | kGenR, GL_EYE_LINEAR, false, false, -1},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        c->gl.en.textureEnables[1] = k.enables;
        c.modes(1, k.mode);
        c->cpuFeatures = k.sse ? kCpuSse : 0;
        if (k.matrix) c.texture[1].matrix = scaled;
        else Identity(&c.texture[1].matrix);
        EXPECT_EQ(hwTexGenTableIndex(c.get(), 1), k.index);
        const HwTexGenProc expected = k.index < 0 ? &hwTexGenMixed : hwTexGenTable[k.index];
        EXPECT_EQ(hwPickTexGen(c.get(), 1, false), expected);
    }
    // Differing modes mix.
    c->gl.en.textureEnables[1] = kGenS | kGenT;
    c.modes(1, GL_EYE_LINEAR);
    c->textures.units[1].genMode[1] = GL_OBJECT_LINEAR;
    EXPECT_EQ(hwTexGenTableIndex(c.get(), 1), -1);
    // The unit-0 3D-texture mode.
    EXPECT_EQ(hwPickTexGen(c.get(), 2, true), &hwTexGenUnit2From3D);
    EXPECT_EQ(hwPickTexGen(c.get(), 1, true), &hwTexGenMixed);
}

TEST(TexGenTable, ColumnsHoldTheirRoutines) {
    EXPECT_EQ(hwTexGenTable[0], &hwTexGenEyeLinear4);
    EXPECT_EQ(hwTexGenTable[6], &hwTexGenObjectLinear4Matrix);
    // Sphere mapping with SSE has one routine for both matrix cases: 5 * 2 + 2 = 12 and 5 * 3 + 2
    // = 17.
    EXPECT_EQ(hwTexGenTable[12], &hwTexGenSphereMapSse);
    EXPECT_EQ(hwTexGenTable[17], &hwTexGenSphereMapSse);
    EXPECT_EQ(hwTexGenTable[22], &hwTexGenSphereMap);
    // 25 opens the S,T group for SSE, yet holds the plain routine: an SSE index does not imply an
    // SSE routine.
    EXPECT_EQ(hwTexGenTable[25], &hwTexGenEyeLinear2);
    EXPECT_EQ(hwTexGenTable[28], &hwTexGenNormalMap);
    EXPECT_EQ(hwTexGenTable[29], &hwTexGenReflectionMap);
    EXPECT_EQ(hwTexGenVertexTable[0], &gen2TexGenEyeLinearVertex);
    EXPECT_EQ(hwTexGenVertexTable[2], &gen2TexGenSphereMapVertex);
    EXPECT_EQ(hwTexGenVertexTable[3], &hwTexGenNormalMapVertex);
}

TEST(TexGenRoutines, LinearFormsUseTheirPlanesAndTheTextureMatrix) {
    TexGenContext c;
    c.vertex(1, 2, 3, 0, 0, 1);
    c.vertex(-1, 0, 4, 0, 0, 1);
    c.modelview.matrix.m[12] = 10.0f;  // eye = object moved 10 along x
    c.modelview.matrix.type = MATRIX_GENERAL;
    gcPickMatrixProcs(&c.modelview.matrix);
    // Row k is the plane of coordinate k: s = x, t = y, r = z + w, q = 2w. The first vertex (1, 2,
    // 3) has eye x = 11, so its s is 11 and its r is 3 + 1 = 4.
    const float planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 2}};
    for (TexUnitState& u : c->textures.units)
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) u.eyePlane[k][j] = u.objectPlane[k][j] = planes[k][j];

    hwTexGenEyeLinear4(c.get(), &c->vertexBuffer, 0);
    EXPECT_EQ(c.entry(0, 0)[0], 11.0f);
    EXPECT_EQ(c.entry(0, 0)[2], 4.0f);
    EXPECT_EQ(c.entry(0, 1)[3], 2.0f);
    EXPECT_EQ(c.code(0), 2u);
    EXPECT_EQ(c->texGen.generated[0], 1);

    hwTexGenObjectLinear2(c.get(), &c->vertexBuffer, 1);
    EXPECT_EQ(c.entry(1, 0)[0], 1.0f);
    EXPECT_EQ(c.entry(1, 1)[1], 0.0f);
    EXPECT_EQ(c.code(1), 1u);

    // Only x is scaled: the first vertex's s becomes 1 * 3 = 3, while the second keeps r = 4 + 1 =
    // 5.
    c.texture[2].matrix.m[0] = 3.0f;
    c.texture[2].matrix.type = MATRIX_GENERAL;
    gcPickMatrixProcs(&c.texture[2].matrix);
    hwTexGenObjectLinear4Matrix(c.get(), &c->vertexBuffer, 2);
    EXPECT_EQ(c.entry(2, 0)[0], 3.0f) << "s through the texture matrix";
    EXPECT_EQ(c.entry(2, 1)[2], 5.0f);
}

TEST(TexGenRoutines, NormalAndReflectionMapsFillWordsZeroOneAndThree) {
    TexGenContext c;
    c.vertex(0, 0, -2, 0, 0.6f, 0.8f);
    const float before = 42.0f;
    c->vertexBuffer.arrays[kHwArrayTexture0][2] = before;
    hwTexGenNormalMap(c.get(), &c->vertexBuffer, 0);
    EXPECT_EQ(c.entry(0, 0)[0], 0.0f);
    EXPECT_EQ(c.entry(0, 0)[1], 0.6f);
    EXPECT_EQ(c.entry(0, 0)[2], before) << "word 2 is not written";
    EXPECT_EQ(c.entry(0, 0)[3], 0.8f);

    // u = (0, 0, -1); n . u = -0.8; r = u + 1.6 n = (0, 0.96, 0.28), within
    // the normalisation's approximation.
    hwTexGenReflectionMap(c.get(), &c->vertexBuffer, 1);
    EXPECT_NEAR(c.entry(1, 0)[1], 0.96f, 1e-5f);
    EXPECT_NEAR(c.entry(1, 0)[3], 0.28f, 1e-5f);
    EXPECT_EQ(c.code(1), 2u);
}

TEST(TexGenRoutines, SphereMapPoleGivesTheCentre) {
    // Eye (0, 0, -1) with a normal across it: r = (0, 0, -1), m = 0 taken as 1.
    for (HwTexGenProc sphere : {&hwTexGenSphereMap, &hwTexGenSphereMapSse}) {
        TexGenContext c;
        c.vertex(0, 0, -1, 1, 0, 0);
        sphere(c.get(), &c->vertexBuffer, 0);
        // s = rx / m + 0.5 = 0 / 1 + 0.5. With m left at 0 the division would be 0 / 0 and both
        // coordinates NaN.
        EXPECT_EQ(c.entry(0, 0)[0], 0.5f);
        EXPECT_EQ(c.entry(0, 0)[1], 0.5f);
        EXPECT_EQ(c.code(0), 1u);
    }
}

TEST(TexGenRoutines, SseSphereMapAgreesWithinTheEstimate) {
    TexGenContext c;
    for (int i = 0; i < 20; ++i) {
        const float a = 0.3f * static_cast<float>(i);
        c.vertex(std::sin(a), 0.5f, -3.0f + std::cos(a), std::cos(a), std::sin(a), 0.0f);
    }
    hwTexGenSphereMap(c.get(), &c->vertexBuffer, 0);
    hwTexGenSphereMapSse(c.get(), &c->vertexBuffer, 1);
    for (uint32_t i = 0; i < 20; ++i) {
        // The instruction's estimate is good to 1.5 x 2^-12 relative.
        EXPECT_NEAR(c.entry(1, i)[0], c.entry(0, i)[0], 1e-3f) << i;
        EXPECT_NEAR(c.entry(1, i)[1], c.entry(0, i)[1], 1e-3f) << i;
    }
}

namespace {
thread_local int t_formatCalls;
thread_local uint32_t t_formatMode;
void RecordFormat(GLContext* c) {
    ++t_formatCalls;
    t_formatMode = c->vertexBuffer.mode;
}
const HwBatchProc kRecordingRow[kHwPrimitiveModes] = {&RecordFormat, &RecordFormat, &RecordFormat, &RecordFormat,
                                                      &RecordFormat, &RecordFormat, &RecordFormat, &RecordFormat,
                                                      &RecordFormat, &RecordFormat};
}  // namespace

TEST(TexGenBatch, SphereMapOnTwoUnitsIsComputedOnce) {
    TexGenContext c;
    for (int i = 0; i < 6; ++i) c.vertex(0.1f * i, 0.2f, -2.0f, 0.0f, 0.6f, 0.8f);
    // The routines are set by hand, bypassing hwPickTexGen. Sharing depends on both units holding
    // the same routine pointer.
    c->texGen.routines[0] = &hwTexGenSphereMap;
    c->texGen.routines[1] = &hwTexGenSphereMap;
    // Routing puts the generating row in formatRow and keeps the row passed in, which the batch
    // still reaches once, with its mode unchanged.
    hwRouteTexGen(c.get(), kRecordingRow);
    EXPECT_EQ(c->vertexBuffer.formatRow, hwGenTexCoordsRow);
    c->vertexBuffer.mode = GL_TRIANGLE_STRIP;
    t_normalizeCalls = t_formatCalls = 0;

    c->vertexBuffer.formatRow[GL_TRIANGLE_STRIP](c.get());
    EXPECT_EQ(t_normalizeCalls, 6) << "one eye direction per vertex, for both units";
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(c.entry(1, i)[0], c.entry(0, i)[0]);
        EXPECT_EQ(c.entry(1, i)[1], c.entry(0, i)[1]);
    }
    EXPECT_EQ(c.code(1), 1u);
    EXPECT_EQ(c->hwVertex.texRCoord, 1);
    EXPECT_EQ(t_formatCalls, 1);
    EXPECT_EQ(t_formatMode, static_cast<uint32_t>(GL_TRIANGLE_STRIP));
}

TEST(TexGenBatch, SphereMapNeverCopiesAnotherRoutinesResult) {
    TexGenContext c;
    for (int i = 0; i < 4; ++i) c.vertex(0.1f * i, 0.2f, -2.0f, 0.0f, 0.6f, 0.8f);
    // Gives unit 0 an s of 7x, so 0, 0.7, 1.4 and 2.1 for the four vertices, where the sphere map
    // gives 0.5 at x = 0. A copy taken from unit 0 would show.
    c->textures.units[0].eyePlane[0][0] = 7.0f;
    c->texGen.routines[0] = &hwTexGenEyeLinear2;
    c->texGen.routines[1] = &hwTexGenSphereMapSse;
    c->texGen.routines[2] = &hwTexGenSphereMap;
    hwRouteTexGen(c.get(), kRecordingRow);
    t_normalizeCalls = 0;
    hwGenTexCoords(c.get());
    // 4 vertices times 2 routines. Had unit 2 copied from unit 1, the count would be 4; the two
    // compute the same mapping but agree only within the SSE estimate.
    EXPECT_EQ(t_normalizeCalls, 8) << "units 1 and 2 run different sphere-map routines";
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NE(c.entry(1, i)[0], c.entry(0, i)[0]) << i;
        EXPECT_NEAR(c.entry(2, i)[0], c.entry(1, i)[0], 1e-3f) << i;
    }
}

TEST(TexGenBatch, AnEmptyBatchWritesNothing) {
    TexGenContext c;
    // No vertex is added, so count is 0, and the marker in entry 0 would be the first word a
    // routine overwrote.
    c->texGen.routines[0] = &hwTexGenEyeLinear4;
    c->vertexBuffer.arrays[kHwArrayTexture0][0] = 9.0f;
    hwRouteTexGen(c.get(), kRecordingRow);
    hwGenTexCoords(c.get());
    EXPECT_EQ(c.entry(0, 0)[0], 9.0f);
}

TEST(TexGenRoutines, MixedMergesCoordinatesOfOneRoutine) {
    TexGenContext c;
    c.vertex(1, 2, 3, 0, 0, 1);
    c->gl.en.textureEnables[0] = kGenS | kGenT | kGenR;
    TexUnitState& u = c->textures.units[0];
    u.genMode[0] = GL_OBJECT_LINEAR;
    u.genMode[1] = GL_EYE_LINEAR;
    u.genMode[2] = GL_NORMAL_MAP;
    u.objectPlane[0][0] = 1.0f;
    u.eyePlane[1][1] = 2.0f;
    float* entry = c->vertexBuffer.arrays[kHwArrayTexture0];
    entry[3] = 0.25f;  // q is not generated: it keeps its gathered value
    // s, t and r come from their own modes: s = object x = 1, t = 2 * eye y = 4, r = the normal's
    // z = 1. The copy of r then replaces the 0.25 in word 3.
    hwTexGenMixed(c.get(), &c->vertexBuffer, 0);
    EXPECT_EQ(entry[0], 1.0f);
    EXPECT_EQ(entry[1], 4.0f);
    EXPECT_EQ(entry[2], 1.0f) << "r = normal z";
    EXPECT_EQ(entry[3], 1.0f) << "a normal-map r is copied into word 3";
    EXPECT_EQ(c.code(0), 2u);
}

TEST(TexGenRoutines, Unit2CarriesUnit0sThirdCoordinate) {
    TexGenContext c;
    c.vertex(0, 0, 0, 0, 0, 1);
    float* unit0 = c->vertexBuffer.arrays[kHwArrayTexture0];
    unit0[2] = 0.75f;
    unit0[3] = 2.0f;
    float* unit2 = c->vertexBuffer.arrays[kHwArrayTexture0 + 2];
    unit2[1] = 5.0f;
    unit2[2] = 6.0f;
    // Reads unit 0's entry from the buffer, so that has to be filled first. Unit 2 gets r, 0, an
    // untouched word and q; the 5 and 6 put in beforehand tell the word that is cleared from the
    // word that is left.
    hwTexGenUnit2From3D(c.get(), &c->vertexBuffer, 2);
    EXPECT_EQ(unit2[0], 0.75f);
    EXPECT_EQ(unit2[1], 0.0f);
    EXPECT_EQ(unit2[2], 6.0f);
    EXPECT_EQ(unit2[3], 2.0f);
    EXPECT_EQ(c.code(2), 2u);
}

// With GL_RESCALE_NORMAL the eye normal is scaled by the modelview entry's
// factor, brought up to date with a stale inverse; GL_NORMALIZE wins over it.
TEST(TexGenRoutines, RescaledNormalsUseTheEntrysFactor) {
    struct Row {
        const char* name;
        float scale[3];
        uint32_t enables;
        float normal[3];  // eye normal of the object normal (0, 0.6, 0.8)
    };
    // Normals go through the inverse transpose, so a scale of 2 halves (0, 0.6, 0.8) to (0, 0.3,
    // 0.4) and the factor 2 brings it back. With z scaled by 4, the factor 4 applies to all three
    // components: 0.6 * 4 = 2.4 and 0.2 * 4 = 0.8, which is no unit vector.
    const Row rows[] = {
        {"uniform scale: unit length again", {2, 2, 2}, kEnableRescaleNormal, {0, 0.6f, 0.8f}},
        // S n = (0, 0.6, 0.2); the third row of the inverse gives 4.
        {"z scaled by 4", {1, 1, 4}, kEnableRescaleNormal, {0, 2.4f, 0.8f}},
        {"without rescaling", {2, 2, 2}, 0, {0, 0.3f, 0.4f}},
        {"normalize wins", {1, 1, 4}, kEnableRescaleNormal | kEnableNormalize,
         {0, 0.6f / std::sqrt(0.4f), 0.2f / std::sqrt(0.4f)}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TexGenContext c;
        MatrixRecord& m = c.modelview.matrix;
        m.m[0] = r.scale[0], m.m[5] = r.scale[1], m.m[10] = r.scale[2];
        m.type = MATRIX_GENERAL;
        gcPickMatrixProcs(&m);
        // The inverse transpose still holds the identity from the constructor; this mark makes the
        // routine compute it anew. Without that the row with no rescaling would give 0.6 and 0.8
        // in place of 0.3 and 0.4.
        c.modelview.inverseStale = 1;
        c->gl.enables |= r.enables;
        c.vertex(0, 0, -2, 0, 0.6f, 0.8f);
        // The normal map writes the eye normal itself into words 0, 1 and 3, so the result of the
        // scaling can be read straight from the entry.
        hwTexGenNormalMap(c.get(), &c->vertexBuffer, 0);
        EXPECT_NEAR(c.entry(0, 0)[0], r.normal[0], 1e-5f);
        EXPECT_NEAR(c.entry(0, 0)[1], r.normal[1], 1e-5f);
        EXPECT_NEAR(c.entry(0, 0)[3], r.normal[2], 1e-5f);
    }
}
