// The PN evaluation rows in front of a recording regular row: positions
// against the cubic Bezier triangle built from its control points, linear
// points in the triangle's plane, the normals of both modes, the walk over
// triangles, strips and fans, the other modes passed through, the
// attributes the full set writes for the state, and the faults (a zero-length
// edge, a table that could not be had).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/hw/begin_end.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/pn_eval.h"
#include "opengl/swpipe/pn_tables.h"
#include "opengl/swpipe/tests/pn_recording_row.h"

namespace {

using hlxtest::GlEntryTest;
using hlxtest::rowCalls;
using hlxtest::RowCall;
using PnF = void (*)(GLenum, GLfloat);
using V3 = std::array<double, 3>;

constexpr GLenum kCubic = GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL, kLinearP = GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL;
constexpr GLenum kQuad = GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL, kLinearN = GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_KVL;

V3 operator+(V3 a, V3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 operator-(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 operator*(double s, V3 a) { return {s * a[0], s * a[1], s * a[2]}; }
double Dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 Unit(V3 a) { return (1.0 / std::sqrt(Dot(a, a))) * a; }
V3 Cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }

struct Tri {
    V3 p[3], n[3];
};
// A bent triangle: corners off one plane and normals leaning apart.
const Tri kBent = {{{0, 0, 0}, {1, 0, 0.2}, {0.1, 1, -0.1}},
                   {Unit({-0.3, -0.2, 1}), Unit({0.4, -0.1, 1}), Unit({0, 0.5, 1})}};

// The cubic PN triangle from its control points: corners, edge points
// (2·Pi + Pj − ((Pj − Pi)·Ni)·Ni)/3, centre E + (E − V)/2.
V3 Bezier(const Tri& t, const double w[3]) {
    auto edge = [&](int i, int j) { return (1.0 / 3) * (2.0 * t.p[i] + t.p[j] - Dot(t.p[j] - t.p[i], t.n[i]) * t.n[i]); };
    const V3 b210 = edge(0, 1), b120 = edge(1, 0), b021 = edge(1, 2), b012 = edge(2, 1), b102 = edge(2, 0),
             b201 = edge(0, 2);
    const V3 E = (1.0 / 6) * (b210 + b120 + b021 + b012 + b102 + b201);
    const V3 V = (1.0 / 3) * (t.p[0] + t.p[1] + t.p[2]);
    const V3 b111 = E + 0.5 * (E - V);
    const double a = w[0], b = w[1], c = w[2];
    return a * a * a * t.p[0] + b * b * b * t.p[1] + c * c * c * t.p[2] + 3 * a * a * b * b210 + 3 * a * b * b * b120 +
           3 * b * b * c * b021 + 3 * b * c * c * b012 + 3 * a * c * c * b102 + 3 * a * a * c * b201 +
           6 * a * b * c * b111;
}

// The quadratic normal: the corner normals blended, each edge bent by
// −2·Wi·Wj·kij·eij with kij = eij·(Ni + Nj) / eij·eij, then made unit.
V3 QuadNormal(const Tri& t, const double w[3]) {
    V3 n = w[0] * t.n[0] + w[1] * t.n[1] + w[2] * t.n[2];
    const int ends[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (auto [i, j] : ends) {
        const V3 e = t.p[j] - t.p[i];
        const double k = Dot(e, t.n[i] + t.n[j]) / Dot(e, e);
        n = n + (-2 * w[i] * w[j] * k) * e;
    }
    return Unit(n);
}

class PnEval : public GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        pnf = reinterpret_cast<PnF>(icdLookupProc("glPNTrianglesfKVL"));
        ASSERT_TRUE(pnf);
        hwInitVertexBuffer(c());
        c()->pnEval.regularRow = hlxtest::kRecordingRow;
        rowCalls().clear();
    }
    void Level(float level, GLenum point, GLenum normal) {
        pnf(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, level);
        pnf(GL_PN_TRIANGLES_POINT_MODE_KVL, static_cast<float>(point));
        pnf(GL_PN_TRIANGLES_NORMAL_MODE_KVL, static_cast<float>(normal));
        ASSERT_EQ(glGetError(), 0u);
        swPnSetupTessLevel(c());
        c()->pnDirtyBits = 0;
        ASSERT_NE(c()->pnTess.indexTable, nullptr);
    }
    HwVertexBuffer& vb() { return c()->vertexBuffer; }
    float* Entry(uint32_t array, uint32_t i) { return vb().arrays[array] + 4 * i; }
    void Put(uint32_t i, V3 p, V3 n) {
        float* q = Entry(kHwArrayPosition, i);
        float* m = Entry(kHwArrayNormal, i);
        for (int k = 0; k < 3; ++k) q[k] = static_cast<float>(p[k]), m[k] = static_cast<float>(n[k]);
        q[3] = 1.0f;
        // Colour and texture coordinates that tell the corners apart.
        for (uint32_t a = kHwArrayColor; a < kHwArrayFrontMaterial4; ++a) {
            if (a == kHwArrayPosition || a == kHwArrayNormal) continue;
            for (int k = 0; k < 4; ++k) Entry(a, i)[k] = static_cast<float>(i * 10 + a + 0.25 * k);
        }
        vb().arrays[kHwArrayExtraWord][i] = static_cast<float>(i + 1);
    }
    void PutTri(const Tri& t, uint32_t first = 0) {
        for (uint32_t k = 0; k < 3; ++k) Put(first + k, t.p[k], t.n[k]);
    }
    // Draws `count` vertices as `mode` through row `row`.
    void Draw(uint32_t row, uint32_t mode, uint32_t count) {
        vb().mode = mode;
        vb().count = count;
        swPnEvalRows[row][mode](c());
    }
    // Barycentric weights of sample i of an n-segment grid, exactly.
    static void Weights(int32_t n, int32_t i, double w[3]) {
        int32_t j = 0;
        while (i > n - j) i -= n - j + 1, ++j;
        w[0] = static_cast<double>(n - j - i) / n;
        w[1] = static_cast<double>(i) / n;
        w[2] = static_cast<double>(j) / n;
    }
    static V3 Of(const std::array<float, 4>& a) { return {a[0], a[1], a[2]}; }
    void ExpectSourcesRestored() {
        for (uint32_t a = 0; a < kHwVec4Arrays; ++a) EXPECT_EQ(vb().arrays[a], &vb().vec4Arrays[a][0][0]) << a;
        EXPECT_EQ(vb().arrays[kHwArrayExtraWord], vb().wordArrays[kHwArrayExtraWord - kHwVec4Arrays]);
        EXPECT_EQ(vb().identity, vb().identityIndices);
    }
    PnF pnf = nullptr;
};

constexpr uint32_t kTriangles = GL_TRIANGLES;

// Cubic points at every sample of levels 0, 1, 3 and 7 lie on the Bezier
// triangle; level 0 draws the corners themselves. The draw is one call with
// the level's index table and 3n² indices; colours and (basic set) texture
// coordinates are the corner values blended.
TEST_F(PnEval, CubicPointsFollowTheBezierTriangle) {
    for (uint32_t row : {0u, 2u, 4u, 6u}) {
        for (int32_t L : {0, 1, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "row " << row << " level " << L);
            Level(static_cast<float>(L), kCubic, row == 2 || row == 6 ? kLinearN : kQuad);
            PutTri(kBent);
            rowCalls().clear();
            Draw(row, kTriangles, 3);
            ASSERT_EQ(rowCalls().size(), 1u);
            const RowCall& call = rowCalls()[0];
            const int32_t n = L + 1;
            EXPECT_EQ(call.mode, kTriangles);
            EXPECT_EQ(call.count, static_cast<uint32_t>(3 * n * n));
            EXPECT_EQ(call.identity, &c()->pnTess.indexTables[L][0].v[0]);
            EXPECT_EQ(call.sources[kHwArrayPosition], &c()->pnEval.arrays[kHwArrayPosition][0][0]);
            for (size_t k = 0; k < call.indices.size(); ++k) {
                const uint32_t i = call.indices[k];
                double w[3];
                Weights(n, static_cast<int32_t>(i), w);
                const V3 want = Bezier(kBent, w);
                const auto& got = call.vertices[k].position;
                for (int d = 0; d < 3; ++d) EXPECT_NEAR(got[d], want[d], 2e-6) << "sample " << i;
                EXPECT_EQ(got[3], 1.0f);
                const float* c0 = Entry(kHwArrayColor, 0);
                const float* c1 = Entry(kHwArrayColor, 1);
                const float* c2 = Entry(kHwArrayColor, 2);
                for (int d = 0; d < 4; ++d)
                    EXPECT_NEAR(call.vertices[k].color[d], w[0] * c0[d] + w[1] * c1[d] + w[2] * c2[d], 1e-4);
                // The basic set always carries units 0 and 1 (the full set
                // only units with a target on, none here).
                const float* t0 = Entry(kHwArrayTexture0 + 1, 0);
                const float* t1 = Entry(kHwArrayTexture0 + 1, 1);
                const float* t2 = Entry(kHwArrayTexture0 + 1, 2);
                for (int d = 0; d < 4 && row < 4; ++d)
                    EXPECT_NEAR(call.vertices[k].texture[1][d], w[0] * t0[d] + w[1] * t1[d] + w[2] * t2[d], 1e-4);
                if (L == 0) {
                    for (int d = 0; d < 3; ++d) EXPECT_EQ(got[d], static_cast<float>(kBent.p[i][d])) << "corner " << i;
                }
            }
            ExpectSourcesRestored();
        }
    }
}

// Linear points lie in the plane of the input triangle at any level, at
// the corner positions blended.
TEST_F(PnEval, LinearPointsStayInThePlane) {
    const V3 normal = Unit(Cross(kBent.p[1] - kBent.p[0], kBent.p[2] - kBent.p[0]));
    for (uint32_t row : {1u, 3u, 5u, 7u}) {
        for (int32_t L = 0; L < 8; ++L) {
            SCOPED_TRACE(testing::Message() << "row " << row << " level " << L);
            Level(static_cast<float>(L), kLinearP, row == 3 || row == 7 ? kLinearN : kQuad);
            PutTri(kBent);
            rowCalls().clear();
            Draw(row, kTriangles, 3);
            ASSERT_EQ(rowCalls().size(), 1u);
            const RowCall& call = rowCalls()[0];
            for (size_t k = 0; k < call.indices.size(); ++k) {
                double w[3];
                Weights(L + 1, static_cast<int32_t>(call.indices[k]), w);
                const V3 got = Of(call.vertices[k].position);
                EXPECT_NEAR(Dot(got - kBent.p[0], normal), 0.0, 1e-6);
                const V3 want = w[0] * kBent.p[0] + w[1] * kBent.p[1] + w[2] * kBent.p[2];
                for (int d = 0; d < 3; ++d) EXPECT_NEAR(got[d], want[d], 1e-6);
            }
        }
    }
}

// The full set's normals: quadratic ones bend along the edges by kij and
// are made unit; linear ones are the corner normals blended and made unit.
TEST_F(PnEval, NormalsOfTheFullSet) {
    struct Row {
        uint32_t row;
        GLenum point, normal;
    };
    const Row rows[] = {{4, kCubic, kQuad}, {5, kLinearP, kQuad}, {6, kCubic, kLinearN}, {7, kLinearP, kLinearN}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        Level(3.0f, r.point, r.normal);
        PutTri(kBent);
        rowCalls().clear();
        Draw(r.row, kTriangles, 3);
        ASSERT_EQ(rowCalls().size(), 1u);
        const RowCall& call = rowCalls()[0];
        EXPECT_EQ(call.sources[kHwArrayNormal], &c()->pnEval.arrays[kHwArrayNormal][0][0]);
        for (size_t k = 0; k < call.indices.size(); ++k) {
            double w[3];
            Weights(4, static_cast<int32_t>(call.indices[k]), w);
            const V3 want = r.normal == kQuad ? QuadNormal(kBent, w)
                                              : Unit(w[0] * kBent.n[0] + w[1] * kBent.n[1] + w[2] * kBent.n[2]);
            const V3 got = Of(call.vertices[k].normal);
            for (int d = 0; d < 3; ++d) EXPECT_NEAR(got[d], want[d], 2e-6) << "sample " << call.indices[k];
        }
    }
}

// Two equal corners make an edge of zero length: its kij is 0 and every
// normal stays finite.
TEST_F(PnEval, ZeroLengthEdgeKeepsNormalsFinite) {
    Tri t = kBent;
    t.p[1] = t.p[0];
    t.n[1] = -1.0 * t.n[0];
    for (uint32_t row : {4u, 5u}) {
        SCOPED_TRACE(row);
        Level(2.0f, row == 4 ? kCubic : kLinearP, kQuad);
        PutTri(t);
        rowCalls().clear();
        Draw(row, kTriangles, 3);
        ASSERT_EQ(rowCalls().size(), 1u);
        for (const auto& v : rowCalls()[0].vertices) {
            for (int d = 0; d < 3; ++d) {
                EXPECT_TRUE(std::isfinite(v.normal[d]));
                EXPECT_TRUE(std::isfinite(v.position[d]));
            }
        }
    }
}

// Triangles in threes (a trailing pair ignored), strips with alternating
// winding, fans about vertex 0; the corners of each patch tell which
// vertices it was made from. Strips and fans draw each patch in mode
// GL_TRIANGLES; the sources, the vertex count and the primitive's mode are
// back as they were.
TEST_F(PnEval, WalksTheTrianglesOfThePrimitive) {
    struct Row {
        uint32_t mode, count;
        std::vector<std::array<uint32_t, 3>> patches;
    };
    const Row rows[] = {
        {GL_TRIANGLES, 7, {{0, 1, 2}, {3, 4, 5}}},
        {GL_TRIANGLE_STRIP, 5, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {GL_TRIANGLE_STRIP, 6, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}},
        {GL_TRIANGLE_FAN, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {GL_TRIANGLE_STRIP, 2, {}},
    };
    for (uint32_t row : {0u, 7u}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "row " << row << " mode " << r.mode << " count " << r.count);
            Level(1.0f, row == 0 ? kCubic : kLinearP, row == 0 ? kQuad : kLinearN);
            for (uint32_t i = 0; i < r.count; ++i)
                Put(i, {static_cast<double>(i), static_cast<double>(i * i), 1.0}, {0, 0, 1});
            rowCalls().clear();
            Draw(row, r.mode, r.count);
            ASSERT_EQ(rowCalls().size(), r.patches.size());
            for (size_t p = 0; p < r.patches.size(); ++p) {
                const RowCall& call = rowCalls()[p];
                EXPECT_EQ(call.mode, kTriangles);
                EXPECT_EQ(call.bufferMode, kTriangles);
                // Samples 0, 2 and 5 of level 1 are corners 0, 1 and 2.
                for (size_t k = 0; k < call.indices.size(); ++k) {
                    const uint32_t i = call.indices[k];
                    if (i != 0 && i != 2 && i != 5) continue;
                    const uint32_t corner = r.patches[p][i == 0 ? 0 : i == 2 ? 1 : 2];
                    EXPECT_EQ(call.vertices[k].position[0], static_cast<float>(corner)) << "patch " << p;
                    EXPECT_EQ(call.vertices[k].position[1], static_cast<float>(corner * corner)) << "patch " << p;
                }
            }
            EXPECT_EQ(vb().mode, r.mode);
            EXPECT_EQ(vb().count, r.count);
            ExpectSourcesRestored();
        }
    }
}

// A strip or fan longer than one batch goes on across the flush: at level 0
// every patch is one triangle of the untessellated primitive, with OpenGL's
// windings, and none is lost or made of the wrong vertices.
TEST_F(PnEval, StripsAndFansGoOnAcrossBatches) {
    struct Row {
        GLenum mode;
        uint32_t count;
    };
    const Row rows[] = {{GL_TRIANGLE_STRIP, 100}, {GL_TRIANGLE_FAN, 100}, {GL_TRIANGLE_STRIP, 145}};
    for (uint32_t row : {0u, 7u}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "row " << row << " mode " << r.mode);
            Level(0.0f, row == 0 ? kCubic : kLinearP, row == 0 ? kQuad : kLinearN);
            vb().renderRow = swPnEvalRows[row];
            c()->beginState = kBeginOutsideValid;
            rowCalls().clear();
            hwBegin(r.mode);
            for (uint32_t i = 0; i < r.count; ++i) hwVertex3f(static_cast<float>(i), 0.0f, 0.0f);
            hwEnd();
            ASSERT_EQ(glGetError(), 0u);
            ASSERT_EQ(rowCalls().size(), r.count - 2);
            for (uint32_t t = 0; t < r.count - 2; ++t) {
                // Triangle t of a strip is (t, t+1, t+2), its odd ones turned
                // to (t+1, t, t+2); of a fan (0, t+1, t+2).
                const std::array<uint32_t, 3> want =
                    r.mode == GL_TRIANGLE_FAN ? std::array<uint32_t, 3>{0, t + 1, t + 2}
                    : t % 2 == 0              ? std::array<uint32_t, 3>{t, t + 1, t + 2}
                                              : std::array<uint32_t, 3>{t + 1, t, t + 2};
                const RowCall& call = rowCalls()[t];
                ASSERT_EQ(call.vertices.size(), 3u) << "triangle " << t;
                for (uint32_t k = 0; k < 3; ++k)
                    EXPECT_EQ(call.vertices[k].position[0], static_cast<float>(want[k])) << "triangle " << t;
            }
        }
    }
}

// Points, lines, quads and polygons go to the regular row as they are.
TEST_F(PnEval, OtherModesGoToTheRegularRowUntessellated) {
    Level(3.0f, kCubic, kQuad);
    for (uint32_t row = 0; row < kPnEvalRows; ++row) {
        for (uint32_t mode : {GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON}) {
            SCOPED_TRACE(testing::Message() << "row " << row << " mode " << mode);
            rowCalls().clear();
            Draw(row, mode, 8);
            ASSERT_EQ(rowCalls().size(), 1u);
            EXPECT_EQ(rowCalls()[0].mode, mode);
            EXPECT_EQ(rowCalls()[0].count, 8u);
            EXPECT_EQ(rowCalls()[0].identity, vb().identityIndices);
            EXPECT_EQ(rowCalls()[0].sources[kHwArrayPosition], &vb().vec4Arrays[kHwArrayPosition][0][0]);
            EXPECT_EQ(vb().mode, mode);
        }
    }
}

// What the full set writes follows the state: the primary colour unless
// the chip lights from the material, the secondary colour unlit when
// something reads it, blend weights with blending (and the second stream
// when a unit reads it), the fog coordinate when fog takes it, the units
// with a target on. What is not written keeps its scratch contents.
TEST_F(PnEval, TheFullSetWritesWhatTheStateReads) {
    struct Row {
        const char* what;
        uint32_t enables, unitEnable2;
        bool streamOne, fogCoord;
        std::vector<uint32_t> written, untouched;
    };
    const uint32_t tex2 = kHwArrayTexture0 + 2;
    const Row rows[] = {
        {"lit from the material", kEnableLighting, 0, false, false, {}, {kHwArrayColor, kHwArraySecondaryColor}},
        {"lit with colour material", kEnableLighting | kEnableColorMaterial | kEnableColorSum, 0, false, false,
         {kHwArrayColor}, {kHwArraySecondaryColor}},
        {"unlit with colour sum", kEnableColorSum, 0, false, false, {kHwArrayColor, kHwArraySecondaryColor}, {}},
        {"unlit", 0, 0, false, false, {kHwArrayColor}, {kHwArraySecondaryColor, kHwArrayWeights, tex2}},
        {"blending, one stream", kEnableVertexBlend, 0, false, false, {kHwArrayWeights},
         {kHwArrayStreamPosition, kHwArrayStreamNormal}},
        {"blending from stream 1", kEnableVertexBlend, 0, true, false,
         {kHwArrayWeights, kHwArrayStreamPosition, kHwArrayStreamNormal}, {}},
        {"fog from the coordinate", kEnableFog, 0, false, true, {}, {}},
        {"unit 2 textured", 0, kTexEnable2D, false, false, {tex2}, {kHwArrayTexture0 + 1}},
    };
    constexpr float kSentinel = -77.0f;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint32_t savedEnables = c()->gl.enables;
        c()->gl.enables = r.enables;
        c()->gl.en.textureEnables[2] = r.unitEnable2;
        c()->transform.vertexUnitMask = 0x3;
        c()->transform.blendStreamSource[1] = r.streamOne ? 1 : 0;
        c()->gl.fog.coordSource = r.fogCoord ? GL_FOG_COORDINATE_EXT : GL_FRAGMENT_DEPTH_EXT;
        Level(1.0f, kCubic, kQuad);
        PutTri(kBent);
        for (auto& array : c()->pnEval.arrays)
            for (auto& entry : array)
                for (float& f : entry) f = kSentinel;
        for (float& f : c()->pnEval.fog) f = kSentinel;
        rowCalls().clear();
        Draw(4, kTriangles, 3);
        c()->gl.enables = savedEnables;
        c()->gl.en.textureEnables[2] = 0;
        ASSERT_EQ(rowCalls().size(), 1u);
        for (uint32_t a : r.written) {
            EXPECT_NE(c()->pnEval.arrays[a][1][0], kSentinel) << "array " << a;
            EXPECT_EQ(rowCalls()[0].sources[a], &c()->pnEval.arrays[a][0][0]) << "array " << a;
        }
        for (uint32_t a : r.untouched)
            for (uint32_t i = 0; i < kPnScratchEntries; ++i)
                EXPECT_EQ(c()->pnEval.arrays[a][i][0], kSentinel) << "array " << a << " entry " << i;
        // Sample 1 (the middle of edge 0-1 at level 1) of the written arrays.
        if (std::find(r.written.begin(), r.written.end(), kHwArraySecondaryColor) != r.written.end()) {
            EXPECT_EQ(c()->pnEval.arrays[kHwArraySecondaryColor][1][3], 0.0f);
        }
        if (r.streamOne) {
            EXPECT_EQ(c()->pnEval.arrays[kHwArrayStreamPosition][1][3], 1.0f);
        }
        if (r.fogCoord) {
            EXPECT_FLOAT_EQ(c()->pnEval.fog[1], 1.5f) << "fog coordinates 1 and 2 blended";
        } else {
            EXPECT_EQ(c()->pnEval.fog[1], kSentinel);
        }
        EXPECT_NEAR(c()->pnEval.arrays[kHwArrayNormal][1][0] * c()->pnEval.arrays[kHwArrayNormal][1][0] +
                        c()->pnEval.arrays[kHwArrayNormal][1][1] * c()->pnEval.arrays[kHwArrayNormal][1][1] +
                        c()->pnEval.arrays[kHwArrayNormal][1][2] * c()->pnEval.arrays[kHwArrayNormal][1][2],
                    1.0, 1e-6);
    }
}

// A table the set-up could not have: one GL_OUT_OF_MEMORY, and the
// triangle goes to the regular row untessellated from the VertexBuffer's
// own arrays; once the table can be had it is tessellated again.
TEST_F(PnEval, RefusedTableDrawsTheTriangleFlat) {
    static void* (*real)(size_t) = nullptr;
    real = c()->ws.allocZeroed;
    c()->ws.allocZeroed = [](size_t size) -> void* { return size == 12 * 16 ? nullptr : real(size); };
    pnf(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, 3.0f);
    swPnSetupTessLevel(c());
    c()->pnDirtyBits = 0;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(glGetError(), 0u);
    PutTri(kBent);
    for (uint32_t row : {0u, 4u}) {
        rowCalls().clear();
        Draw(row, kTriangles, 3);
        ASSERT_EQ(rowCalls().size(), 1u);
        EXPECT_EQ(rowCalls()[0].count, 3u);
        EXPECT_EQ(rowCalls()[0].identity, vb().identityIndices);
        EXPECT_EQ(rowCalls()[0].vertices[1].position[0], 1.0f);
        ExpectSourcesRestored();
    }
    c()->ws.allocZeroed = real;
    swPnSetupTessLevel(c());
    rowCalls().clear();
    Draw(0, kTriangles, 3);
    ASSERT_EQ(rowCalls().size(), 1u);
    EXPECT_EQ(rowCalls()[0].count, 48u);
    EXPECT_EQ(glGetError(), 0u);
}

// The PN group procedure as a generation that evaluates on the host fills
// it in, and a validation pass that runs the queued procedures and clears.
void PnGroupProc(GLContext* c) {
    swPnSetupTessLevel(c);
    c->pnDirtyBits = 0;
}
void RunQueuedProcs(GLContext* c) {
    ValidationState& v = c->validation;
    for (uint32_t i = 0; i < v.pendingValidationCount; ++i) v.pendingValidation[i](c);
    gcClearValidation(c);
}

// A refused table is asked for again at the next validation without any PN
// change in between: the first triangle is drawn flat with one
// GL_OUT_OF_MEMORY, the next one, the memory back, tessellated.
TEST_F(PnEval, RefusedTableIsRetriedAtTheNextValidation) {
    c()->validation.groupValidateProcs[VALIDATE_PN_TRIANGLES] = &PnGroupProc;
    c()->backend.validateState = &RunQueuedProcs;
    c()->hwValidation.currentColorProc = nullptr;
    c()->immediateTable.cells[kSlot_Begin] = dispCell(&hwBegin);
    vb().renderRow = swPnEvalRows[0];
    static void* (*real)(size_t) = nullptr;
    real = c()->ws.allocZeroed;
    c()->ws.allocZeroed = [](size_t size) -> void* { return size == 12 * 16 ? nullptr : real(size); };
    pnf(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, 3.0f);
    c()->gl.enables |= kEnablePnTriangles;  // as on a generation that has the feature
    auto triangle = [&] {
        rowCalls().clear();
        hwBegin(GL_TRIANGLES);
        for (int i = 0; i < 3; ++i) hwVertex3f(static_cast<float>(i), static_cast<float>(i * i), 1.0f);
        hwEnd();
    };
    triangle();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    ASSERT_EQ(rowCalls().size(), 1u);
    EXPECT_EQ(rowCalls()[0].count, 3u) << "drawn flat";
    c()->ws.allocZeroed = real;
    triangle();
    EXPECT_EQ(glGetError(), 0u);
    ASSERT_EQ(rowCalls().size(), 1u);
    EXPECT_EQ(rowCalls()[0].count, 48u) << "tessellated at level 3";
    c()->validation.groupValidateProcs[VALIDATE_PN_TRIANGLES] = nullptr;
}

}  // namespace
