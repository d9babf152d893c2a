// What a stored vertex takes of the current attributes, and the per-vertex
// stages a flush runs in bulk: the copier the state picks, fog factors,
// which stages VertexNeeds runs, and the normal's plane constant.
#include <gtest/gtest.h>

#include <cmath>

#include "opengl/core/enables.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/swpipe/copiers.h"
#include "opengl/swpipe/stages.h"
#include "opengl/swpipe/tests/host_path_fixture.h"
#include "opengl/swpipe/transform.h"

namespace {

class CopierContext : public BareContext {
public:
    CopierContext() {
        get()->limits.maxTextureUnits = 8;
        get()->generation = 3;
        get()->gl.renderMode = GL_RENDER;
        for (uint32_t u = 0; u < 8; ++u) get()->gl.currentTexCoord[u][3] = 1.0f;
    }
    // A unit on whose texture resolved at validation.
    void Texture(uint32_t unit) {
        get()->gl.en.textureUnitEnabled[2 * unit] = 1;
        get()->textures.samples[unit] = 1;
    }
    SwVertexBatch& batch() { return get()->sw.batch; }
};

}  // namespace

// The index is normal 1 + fog coordinate 2 + colour 4 or 8 + units 12 or 24.
TEST(AttributeCopier, TheIndexIsTheSumOfWhatTheStateReads) {
    struct Row {
        const char* name;
        uint32_t enables;
        bool fogCoordSource;
        uint32_t unitMask;
        uint32_t generation;
        uint32_t index;
        bool perUnit;
    };
    const Row rows[] = {
        {"plain colour", 0, false, 0, 3, 4, false},
        {"lit, fog coordinate, unit 0", kEnableLighting | kEnableFog, true, 0x1, 3, 15, false},
        {"fog from depth copies no coordinate", kEnableFog, false, 0, 3, 4, false},
        {"colour sum", kEnableColorSum, false, 0, 3, 8, false},
        {"unit 1 alone copies units 0 and 1", 0, false, 0x2, 3, 28, false},
        {"units 0 and 2: the per-unit copier", 0, false, 0x5, 3, 4, true},
        {"the second generation always per unit", 0, false, 0x1, 2, 4, true},
        {"PN triangles add the normal", kEnablePnTriangles, false, 0, 3, 5, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CopierContext c;
        c->gl.enables = r.enables;
        c->gl.fog.coordSource = r.fogCoordSource ? GL_FOG_COORDINATE : GL_FRAGMENT_DEPTH;
        c->generation = r.generation;
        for (uint32_t u = 0; u < 8; ++u)
            if (r.unitMask & (1u << u)) c.Texture(u);
        swPickAttributeCopier(c.get(), &c.batch());
        EXPECT_EQ(c.batch().copierIndex, r.index);
        if (r.perUnit) EXPECT_EQ(c.batch().copier, &swCopyAttributesUnits);
        else EXPECT_EQ(c.batch().copier, swAttributeCopier(r.index));
    }
}

// A target switched on whose texture did not resolve samples nothing: its
// unit's coordinates are not copied.
TEST(AttributeCopier, AUnitThatSamplesNothingIsNotCopied) {
    CopierContext c;
    c->gl.en.textureUnitEnabled[2 * 0] = c->gl.en.textureUnitEnabled[2 * 2] = 1;
    c->textures.samples[2] = 1;
    swPickAttributeCopier(c.get(), &c.batch());
    EXPECT_EQ(c.batch().copier, &swCopyAttributesUnits);
    ASSERT_EQ(c.batch().copiedUnitCount, 1u);
    EXPECT_EQ(c.batch().copiedUnits[0], 2u);
    c->textures.samples[2] = 0;
    swPickAttributeCopier(c.get(), &c.batch());
    EXPECT_EQ(c.batch().copiedUnitCount, 0u);
    EXPECT_EQ(c.batch().copier, swAttributeCopier(4));
}

TEST(AttributeCopier, SelectionCopiesEverythingWhateverTheState) {
    CopierContext c;
    c->gl.renderMode = GL_SELECT;
    c->gl.enables = kEnableLighting;
    swPickAttributeCopier(c.get(), &c.batch());
    EXPECT_EQ(c.batch().copierIndex, 23u);
    EXPECT_EQ(c.batch().copier, swAttributeCopier(23));
}

// Entry 15 copies the normal, the fog coordinate and unit 0, and leaves the
// colour alone.
TEST(AttributeCopier, AnEntryCopiesExactlyItsAttributes) {
    CopierContext c;
    GcState& g = c->gl;
    g.cur.normal[0] = 0.5f;
    g.cur.fogCoord = 3.0f;
    g.currentTexCoord[0][0] = 0.25f;
    g.currentTexCoord[1][0] = 0.75f;
    g.currentColor[0] = 0.125f;
    SwVertex v{};
    v.color[0] = -1.0f;
    swAttributeCopier(15)(c.get(), &v);
    EXPECT_EQ(v.normal[0], 0.5f);
    EXPECT_EQ(v.fogCoord, 3.0f);
    EXPECT_EQ(v.texCoord[0][0], 0.25f);
    EXPECT_EQ(v.texCoord[1][0], 0.0f);
    EXPECT_EQ(v.color[0], -1.0f);
    swAttributeCopier(4 + 24)(c.get(), &v);
    EXPECT_EQ(v.color[0], 0.125f);
    EXPECT_EQ(v.texCoord[1][0], 0.75f);
}

// With vertex blending a vertex also takes the weights and, on a context
// with a second vertex stream, that stream's position and normal.
TEST(AttributeCopier, BlendingCopiesWeightsAndTheSecondStream) {
    for (uint32_t streams : {1u, 2u}) {
        SCOPED_TRACE(streams);
        CopierContext c;
        GLContext* g = c.get();
        g->gl.enables |= kEnableVertexBlend;
        for (uint32_t i = 0; i < kGcMaxVertexUnits; ++i) g->gl.currentWeights[i] = 0.125f * static_cast<float>(i + 1);
        g->hwVertex.streamCount = streams;
        g->arrays.streamCount = streams;
        const float position[4] = {1, 2, 3, 4}, normal[3] = {0, 0.6f, 0.8f};
        for (int k = 0; k < 4; ++k) g->gl.streamPositions[1][k] = position[k];
        for (int k = 0; k < 3; ++k) g->gl.streamNormals[1][k] = normal[k];
        swPickAttributeCopier(g, &c.batch());
        ASSERT_EQ(c.batch().copier, &swCopyAttributesBlend);
        SwVertex v{};
        c.batch().copier(g, &v);
        for (uint32_t i = 0; i < kGcMaxVertexUnits; ++i) EXPECT_EQ(v.weights[i], 0.125f * static_cast<float>(i + 1)) << i;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v.blendObject[k], streams > 1 ? position[k] : 0.0f) << k;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v.blendNormal[k], streams > 1 ? normal[k] : 0.0f) << k;
    }
}

// The per-unit copier marks a unit whose q is not 1 until the next glBegin.
TEST(AttributeCopier, AProjectiveQIsMarkedPerUnit) {
    CopierContext c;
    c->generation = 2;
    c.Texture(1);
    swPickAttributeCopier(c.get(), &c.batch());
    SwVertex v{};
    c->gl.currentTexCoord[1][3] = 2.0f;
    c.batch().copier(c.get(), &v);
    EXPECT_EQ(v.texCoord[1][3], 2.0f);
    EXPECT_EQ(c.batch().projective[1][0], 1);
    EXPECT_EQ(c.batch().projective[0][0], 0);
}

namespace {

struct FogRow {
    GLenum mode;
    float distance;  // the fog coordinate
    float factor;
};

SwBatchProc CoordFogProc(GLenum mode) {
    return mode == GL_LINEAR ? &swFogLinearCoord : mode == GL_EXP ? &swFogExpCoord : &swFogExp2Coord;
}

}  // namespace

// Linear fog from 10 to 20, density 0.5: f = (end - d) / (end - start),
// e^(-density d) and e^(-(density d)^2), clamped to [0, 1].
TEST(DeferredStages, FogFactorsFollowTheModesFormulas) {
    const FogRow rows[] = {
        {GL_LINEAR, 25, 0.0f}, {GL_LINEAR, 5, 1.0f},     {GL_LINEAR, 15, 0.5f},
        {GL_LINEAR, -15, 0.5f}, {GL_EXP, 2, std::exp(-1.0f)}, {GL_EXP, 0, 1.0f},
        {GL_EXP2, 2, std::exp(-1.0f)}, {GL_EXP2, 4, std::exp(-4.0f)},
    };
    for (const FogRow& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.mode << std::dec << " d " << r.distance);
        BareContext c;
        GcFogState& f = c->gl.fog;
        f.start = 10;
        f.end = 20;
        f.scale = 0.1f;
        f.density = 0.5f;
        SwVertex v{};
        v.fogCoord = r.distance;
        SwVertexBatch b{};
        b.vertices = &v;
        b.unprocessedCount = 1;
        CoordFogProc(r.mode)(c.get(), &b);
        EXPECT_NEAR(v.fog, r.factor, 1e-6f);
        EXPECT_EQ(v.flags & kSwValidFog, kSwValidFog);
    }
}

namespace {

int g_runs = 0;
void CountRun(GLContext*, SwVertexBatch* b) {
    ++g_runs;
    b->userClipAnd = 0;
}
const SwBatchProc kCountingRunners[kSwSizeMaskCount] = {nullptr,    &CountRun, &CountRun, &CountRun,
                                                         &CountRun, &CountRun, &CountRun, &CountRun};

class FlushStages : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        Grid();
        glBegin(GL_POINTS);
        glEnd();
        Record();
    }
};

}  // namespace

// With nothing needed a flush runs no stage at all.
TEST_F(FlushStages, NothingNeededRunsNoStage) {
    SwPipeState& s = context()->sw;
    s.batch.deferredStageTable = kCountingRunners;
    for (uint32_t needs : {0u, kSwValidWindow}) {
        s.vertexNeeds = needs;
        g_runs = 0;
        glBegin(GL_TRIANGLES);
        GridVertex(0);
        GridVertex(1);
        GridVertex(2);
        glEnd();
        EXPECT_EQ(g_runs, needs ? 1 : 0) << needs;
    }
}

// The normal's fourth word under a general modelview is the plane constant
// -(n . p) / w of the plane through the vertex; 0 when w is 0.
TEST_F(FlushStages, AGeneralModelviewTakesThePlaneConstant) {
    const GLfloat general[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(general);
    glBegin(GL_POINTS);
    glEnd();
    struct Row {
        float w, constant;
    };
    for (const Row& r : {Row{1, -2}, Row{2, -1}, Row{0, 0}}) {
        SwVertex v{};
        v.object[0] = 2;
        v.object[3] = r.w;
        v.normal[0] = 1;
        swTransformNormal(context(), &v);
        EXPECT_EQ(v.normal[3], r.constant) << "w " << r.w;
        EXPECT_EQ(v.flags & kSwValidEyeNormal, kSwValidEyeNormal);
    }
}
