// The host tessellator: the samples and sub-triangles a triangle becomes,
// what reaches feedback through the PN per-primitive procs, the clip
// decisions per sub-triangle, the completion of crossing sub-triangles,
// the mid-edge normals without a direction, the second vertex stream, and
// drawing untessellated without a scratch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/proc_address.h"
#include "opengl/swpipe/pn_tess.h"
#include "opengl/swpipe/tests/host_path_fixture.h"

namespace {

using hlxtest::HostPathTest;
using PnF = void (*)(GLenum, GLfloat);

constexpr GLfloat kPolygonToken = 0x0703;
constexpr GLenum kCubic = GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL, kLinear = GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL;
constexpr GLenum kQuadN = GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL, kLinearN = GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_KVL;

struct P3 {
    float x, y, z;
};

SwVertex Corner(P3 p, P3 n) {
    SwVertex v{};
    v.object[0] = p.x, v.object[1] = p.y, v.object[2] = p.z, v.object[3] = 1.0f;
    v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
    return v;
}

// Flags seen by the clipped-triangle proc at the moment of the call.
thread_local std::vector<std::array<uint32_t, 3>> g_clippedFlags;
thread_local std::vector<const SwVertex*> g_clippedProvoking;
void SnapshotClipped(GLContext* c, SwVertex* a, SwVertex* b, SwVertex* d, uint32_t) {
    g_clippedFlags.push_back({a->flags, b->flags, d->flags});
    g_clippedProvoking.push_back(c->sw.provoking == a ? a : c->sw.provoking == b ? b : c->sw.provoking == d ? d : nullptr);
}

class PnTess : public HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        EnablePn();
    }
    void EnablePn() {
        context()->generation = 2;
        context()->options.optCurvexMode = 1;
        glEnable(GL_PN_TRIANGLES_KVL);
        ASSERT_EQ(glIsEnabled(GL_PN_TRIANGLES_KVL), GL_TRUE);
        pn = reinterpret_cast<PnF>(icdLookupProc("glPNTrianglesfKVL"));
        ASSERT_NE(pn, nullptr);
    }
    void Modes(float level, GLenum point = kCubic, GLenum normal = kQuadN) {
        pn(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, level);
        pn(GL_PN_TRIANGLES_POINT_MODE_KVL, static_cast<float>(point));
        pn(GL_PN_TRIANGLES_NORMAL_MODE_KVL, static_cast<float>(normal));
        ASSERT_EQ(glGetError(), 0u);
    }
    // Object x, y map to window x, y one to one on a 640 x 480 viewport.
    void PixelSpace() {
        glViewport(0, 0, 640, 480);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 640, 0, 480, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // The polygons GL_3D feedback holds: three floats a vertex.
    std::vector<std::vector<P3>> Feedback(void (*draw)()) {
        std::vector<GLfloat> buffer(8192, -7.0f);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        const GLint n = glRenderMode(GL_RENDER);
        std::vector<std::vector<P3>> polygons;
        for (GLint i = 0; i < n;) {
            if (buffer[i] != kPolygonToken) {
                ADD_FAILURE() << "token " << buffer[i] << " at " << i;
                break;
            }
            const int count = static_cast<int>(buffer[i + 1]);
            i += 2;
            std::vector<P3> poly;
            for (int k = 0; k < count; ++k, i += 3) poly.push_back({buffer[i], buffer[i + 1], buffer[i + 2]});
            polygons.push_back(poly);
        }
        return polygons;
    }
    PnF pn = nullptr;
};

// Level 0 writes V1, V0, V2 and one triple in the input's winding; level 1
// the halfway samples of edges 1-0 and 1-2 between, then V0, the halfway
// sample of edge 0-2 and V2, and its four triples. Plane normals in a flat
// triangle: the cubic patch is the plane, its edge halves the midpoints.
TEST_F(PnTess, SamplesAndTriplesOfLevelsZeroAndOne) {
    const SwVertex v0 = Corner({0, 0, 2}, {0, 0, 1}), v1 = Corner({8, 0, 2}, {0, 0, 1}), v2 = Corner({0, 4, 2}, {0, 0, 1});
    struct Row {
        int32_t level;
        std::vector<P3> samples;
        std::vector<PnIndexTable> triples;
    };
    const Row rows[] = {
        {0, {{8, 0, 2}, {0, 0, 2}, {0, 4, 2}}, {{{1, 0, 2}}}},
        {1,
         {{8, 0, 2}, {4, 0, 2}, {4, 2, 2}, {0, 0, 2}, {0, 2, 2}, {0, 4, 2}},
         {{{1, 0, 2}}, {{3, 1, 4}}, {{4, 1, 2}}, {{4, 2, 5}}}},
    };
    for (GLenum point : {kCubic, kLinear}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "level " << r.level << (point == kCubic ? " cubic" : " linear"));
            Modes(0.0f, point);
            SwVertex out[kPnMaxSamples];
            PnIndexTable triples[81];
            uint32_t nv = 99, nt = 99;
            swPnTessellateTriangle(context(), r.level, &v0, &v1, &v2, out, triples, &nv, &nt);
            ASSERT_EQ(nv, r.samples.size());
            ASSERT_EQ(nt, r.triples.size());
            for (uint32_t i = 0; i < nv; ++i) {
                EXPECT_NEAR(out[i].object[0], r.samples[i].x, 1e-3f) << "sample " << i;
                EXPECT_NEAR(out[i].object[1], r.samples[i].y, 1e-3f) << "sample " << i;
                EXPECT_NEAR(out[i].object[2], r.samples[i].z, 1e-3f) << "sample " << i;
                EXPECT_EQ(out[i].object[3], 1.0f);
                EXPECT_EQ(out[i].faceColor, out[i].color);
            }
            for (uint32_t t = 0; t < nt; ++t)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(triples[t].v[k], r.triples[t].v[k]) << "triple " << t;
        }
    }
    // Corners come out as they went in, bent normals or not.
    const SwVertex b0 = Corner({1, 2, 3}, {0.6f, 0, 0.8f}), b1 = Corner({-4, 5, 6}, {0, 1, 0}),
                   b2 = Corner({7, -8, 9}, {0, 0, -1});
    Modes(0.0f);
    SwVertex out[kPnMaxSamples];
    PnIndexTable triples[81];
    uint32_t nv = 0, nt = 0;
    swPnTessellateTriangle(context(), 0, &b0, &b1, &b2, out, triples, &nv, &nt);
    ASSERT_EQ(nv, 3u);
    const SwVertex* expected[3] = {&b1, &b0, &b2};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[i].object[k], expected[i]->object[k]) << i;
}

// Through feedback: level 0 draws what the untessellated path draws; a flat
// triangle with plane normals stays in its plane at level 2, its edge
// samples where the cubic with inner control points at 0.3333 and 0.6667 of
// the edge puts them.
TEST_F(PnTess, FeedbackOfLevelZeroAndOfAFlatTriangle) {
    PixelSpace();
    static const auto draw = [] {
        glBegin(GL_TRIANGLES);
        glNormal3f(0, 0, 1);
        glVertex3f(20, 10, 0.5f);
        glVertex3f(620, 10, 0.5f);
        glVertex3f(20, 460, 0.5f);
        glEnd();
    };
    Modes(0.0f);
    const auto tessellated = Feedback(draw);
    glDisable(GL_PN_TRIANGLES_KVL);
    const auto plain = Feedback(draw);
    ASSERT_EQ(tessellated.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(tessellated[0].size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(tessellated[0][k].x, plain[0][k].x, 1e-3f);
        EXPECT_NEAR(tessellated[0][k].y, plain[0][k].y, 1e-3f);
        EXPECT_NEAR(tessellated[0][k].z, plain[0][k].z, 1e-6f);
    }
    glEnable(GL_PN_TRIANGLES_KVL);
    Modes(2.0f);
    const auto flat = Feedback(draw);
    ASSERT_EQ(flat.size(), 9u);
    // t along an edge of the cubic 0, 0.3333, 0.6667, 1.
    const auto along = [](double t) {
        const double s = 1.0 - t;
        return 3 * t * s * s * 0.3333 + 3 * t * t * s * 0.6667 + t * t * t;
    };
    auto has = [&](double x, double y) {
        for (const auto& p : flat)
            for (const P3& v : p)
                if (std::fabs(v.x - x) < 1e-3 && std::fabs(v.y - y) < 1e-3) return true;
        return false;
    };
    for (double t : {1.0 / 3.0, 2.0 / 3.0}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(has(20 + 600 * along(t), 10)) << "edge 0-1";
        EXPECT_TRUE(has(20, 10 + 450 * along(t))) << "edge 0-2";
        EXPECT_TRUE(has(620 - 600 * along(t), 10 + 450 * along(t))) << "edge 1-2";
    }
    EXPECT_FALSE(has(220, 10)) << "a third of edge 0-1 at exactly 1/3 means the constant was not used";
    for (const auto& p : flat)
        for (const P3& v : p) EXPECT_NEAR(v.z, plain[0][0].z, 1e-6f);
}

// The PN set takes triangles, strips and fans (strips alternating their
// winding), sequential and indexed; quads stay untessellated. The level is
// truncated: 2.9 tessellates as 2.
TEST_F(PnTess, SubTrianglesPerPrimitive) {
    PixelSpace();
    struct Row {
        const char* name;
        float level;
        void (*draw)();
        size_t polygons;
    };
    static const float quad[4][2] = {{100, 100}, {300, 100}, {300, 300}, {100, 300}};
    const Row rows[] = {
        {"triangle at 2.9", 2.9f,
         [] {
             glBegin(GL_TRIANGLES);
             for (int i = 0; i < 3; ++i) glVertex2fv(quad[i]);
             glEnd();
         },
         9},
        {"strip of 4 at 1", 1.0f,
         [] {
             glBegin(GL_TRIANGLE_STRIP);
             for (int i : {0, 1, 3, 2}) glVertex2fv(quad[i]);
             glEnd();
         },
         8},
        {"fan of 4 at 1", 1.0f,
         [] {
             glBegin(GL_TRIANGLE_FAN);
             for (int i : {0, 1, 2, 3}) glVertex2fv(quad[i]);
             glEnd();
         },
         8},
        {"indexed triangles at 1", 1.0f,
         [] {
             static const GLuint indices[6] = {0, 1, 2, 0, 2, 3};
             glEnableClientState(GL_VERTEX_ARRAY);
             glVertexPointer(2, GL_FLOAT, 0, quad);
             glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, indices);
             glDisableClientState(GL_VERTEX_ARRAY);
         },
         8},
        {"quad at 3", 3.0f,
         [] {
             glBegin(GL_QUADS);
             for (int i = 0; i < 4; ++i) glVertex2fv(quad[i]);
             glEnd();
         },
         2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Modes(r.level);
        const auto polygons = Feedback(r.draw);
        EXPECT_EQ(polygons.size(), r.polygons);
        // Counter-clockwise input: every sub-triangle keeps the front face.
        for (const auto& p : polygons) {
            ASSERT_EQ(p.size(), 3u);
            const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
            EXPECT_GT(area, 0.0f) << p[0].x << "," << p[0].y << " " << p[1].x << "," << p[1].y << " " << p[2].x << "," << p[2].y;
        }
        EXPECT_EQ(glGetError(), 0u);
    }
}

// Level 1 with V0 far right of the right plane: sub-triangle (V0, two
// halfway samples) lies wholly outside it and is dropped with its vertices
// untouched; the other three cross the plane and go to the clipped proc,
// which receives the OR of the test bits.
TEST_F(PnTess, WhollyOutsideSubTriangleIsDroppedUncompleted) {
    Grid();
    Modes(1.0f);
    glEnable(GL_LIGHTING);
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    glVertex2f(3.0f, 0.0f);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(-0.5f, 0.5f);
    glEnd();
    size_t plain = 0, clipped = 0;
    for (const auto& d : drawn()) {
        plain += d.kind == hlxtest::Drawn::kTriangle;
        if (d.kind == hlxtest::Drawn::kClippedTriangle) {
            ++clipped;
            EXPECT_EQ(d.orFlags & ~kSwRejectMask, 0u);
            EXPECT_NE(d.orFlags & kSwClipCodeMask, 0u);
        }
    }
    EXPECT_EQ(plain, 0u);
    EXPECT_EQ(clipped, 3u);
    const SwVertex& v0 = context()->pnScratch.vertices[3];
    EXPECT_NE(v0.flags & kSwClipCodeMask, 0u);
    EXPECT_EQ(v0.flags & (kSwValidFrontColor | kSwValidBackColor | kSwValidEye | kSwValidEyeNormal | kSwValidWindow), 0u)
        << "only its own sub-triangle uses V0";
    EXPECT_EQ(v0.flags & kSwSizeCodeMask, 3u << kSwSizeCodeShift);
    EXPECT_NE(v0.flags & kSwValidClip, 0u);
}

// Crossing sub-triangles are completed before the clipper: smooth shading
// lights all three vertices, flat shading only the provoking one (two-sided
// lighting keeps lit colours out of what every vertex needs).
TEST_F(PnTess, CrossingSubTrianglesLitByShadeModel) {
    context()->backend.pickTriangleProcs = [](GLContext* c) {
        swPickTriangleProcs(c);
        if (c->gl.renderMode == GL_RENDER) {
            c->sw.triangleProc = c->sw.firstTriangleProc = &hlxtest::RecordTriangle;
            c->sw.clippedTriangleProc = &SnapshotClipped;
        }
    };
    Grid();
    Modes(1.0f);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    constexpr uint32_t kLit = kSwValidFrontColor | kSwValidBackColor;
    for (GLenum shade : {GL_FLAT, GL_SMOOTH}) {
        SCOPED_TRACE(shade == GL_FLAT ? "flat" : "smooth");
        glShadeModel(shade);
        g_clippedFlags.clear();
        g_clippedProvoking.clear();
        glBegin(GL_TRIANGLES);
        glNormal3f(0, 0, 1);
        glVertex2f(3.0f, 0.0f);
        glVertex2f(-0.5f, -0.5f);
        glVertex2f(-0.5f, 0.5f);
        glEnd();
        ASSERT_EQ(g_clippedFlags.size(), 3u);
        for (size_t t = 0; t < g_clippedFlags.size(); ++t) {
            ASSERT_NE(g_clippedProvoking[t], nullptr) << "the provoking vertex is the third of the triple";
            for (int k = 0; k < 3; ++k) {
                const bool provoking = k == 2;
                const bool lit = (g_clippedFlags[t][k] & kLit) == kLit;
                if (shade == GL_SMOOTH || provoking) {
                    EXPECT_TRUE(lit) << t << " " << k;
                }
            }
        }
    }
    // Flat: in the first crossing sub-triangle (1, 0, 2) at level 1 neither
    // sample 1 nor sample 0 has been any earlier triple's provoking vertex.
    glShadeModel(GL_FLAT);
    g_clippedFlags.clear();
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    glVertex2f(3.0f, 0.0f);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(-0.5f, 0.5f);
    glEnd();
    ASSERT_FALSE(g_clippedFlags.empty());
    EXPECT_EQ(g_clippedFlags[0][0] & kLit, 0u);
    EXPECT_EQ(g_clippedFlags[0][1] & kLit, 0u);
    EXPECT_EQ(g_clippedFlags[0][2] & kLit, kLit);
}

// Mid-edge normals without a direction: two equal corners with opposite
// normals (a zero-length edge whose normal sum is zero), and every normal
// zero. Each sample's normal stays finite at every level, in both modes.
TEST_F(PnTess, NormalsStayFiniteWithoutADirection) {
    struct Row {
        const char* name;
        SwVertex v[3];
    };
    const Row rows[] = {
        {"equal corners, opposite normals",
         {Corner({1, 1, 0}, {0, 0, 1}), Corner({1, 1, 0}, {0, 0, -1}), Corner({0, 3, 0}, {0, 1, 0})}},
        {"opposite normals along an edge", {Corner({0, 0, 0}, {1, 0, 0}), Corner({2, 0, 0}, {-1, 0, 0}), Corner({0, 2, 0}, {0, 0, 1})}},
        {"zero normals", {Corner({0, 0, 0}, {0, 0, 0}), Corner({0, 0, 0}, {0, 0, 0}), Corner({0, 2, 0}, {0, 0, 0})}},
    };
    for (const Row& r : rows) {
        for (GLenum normal : {kQuadN, kLinearN}) {
            Modes(0.0f, kCubic, normal);
            for (int32_t level : {1, 2, 7}) {
                SCOPED_TRACE(testing::Message() << r.name << " level " << level << (normal == kQuadN ? " quadratic" : " linear"));
                SwVertex out[kPnMaxSamples];
                PnIndexTable triples[81];
                uint32_t nv = 0, nt = 0;
                swPnTessellateTriangle(context(), level, &r.v[0], &r.v[1], &r.v[2], out, triples, &nv, &nt);
                ASSERT_EQ(nv, static_cast<uint32_t>((level + 2) * (level + 3) / 2));
                for (uint32_t i = 0; i < nv; ++i)
                    for (int k = 0; k < 4; ++k) {
                        EXPECT_TRUE(std::isfinite(out[i].normal[k])) << "sample " << i;
                        EXPECT_TRUE(std::isfinite(out[i].object[k])) << "sample " << i;
                    }
            }
        }
    }
}

// The second stream's position and normal are interpolated linearly, so
// blending from stream 1 places the corners where the untessellated
// triangle has them: with unit 1 alone (weight 1, stream 1, identity
// matrices) the clip position is the stream-1 position.
TEST_F(PnTess, SecondStreamFollowsTheCorners) {
    Grid();
    Modes(1.0f);
    SwVertex v[3] = {Corner({0, 0, 0}, {0, 0, 1}), Corner({0.5f, 0, 0}, {0, 0, 1}), Corner({0, 0.5f, 0}, {0, 0, 1})};
    const float stream1[3][4] = {{-0.5f, -0.25f, 0.1f, 1}, {0.75f, -0.5f, 0.2f, 1}, {0.25f, 0.5f, -0.3f, 1}};
    const float normal1[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) v[i].blendObject[k] = stream1[i][k];
        for (int k = 0; k < 3; ++k) v[i].blendNormal[k] = normal1[i][k];
        v[i].weights[0] = 0.0f;
        v[i].weights[1] = 1.0f;
    }
    GLContext* c = context();
    SwVertex* out = c->pnScratch.vertices;
    PnIndexTable* triples = c->pnScratch.triples;
    uint32_t nv = 0, nt = 0;
    swPnTessellateTriangle(c, 1, &v[0], &v[1], &v[2], out, triples, &nv, &nt);
    ASSERT_EQ(nv, 6u);
    // Samples 0, 3, 5 are V1, V0, V2; sample 4 is halfway along edge 0-2.
    const int corner[3] = {3, 0, 5};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[corner[i]].blendObject[k], stream1[i][k]) << i;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[4].blendObject[k], 0.5f * (stream1[0][k] + stream1[2][k]), 1e-6f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[4].blendNormal[k], 0.5f * (normal1[0][k] + normal1[2][k]), 1e-6f);
    EXPECT_EQ(out[1].weights[1], 1.0f);

    const uint32_t enables = c->gl.enables, mask = c->transform.vertexUnitMask, source = c->transform.blendStreamSource[1];
    c->gl.enables |= kEnableVertexBlend;
    c->transform.vertexUnitMask = 0x3;
    c->transform.blendStreamSource[1] = 1;
    drawn().clear();
    swPnDrawTessellated(c, out, triples, nv, nt);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[corner[i]].clip[k], stream1[i][k]) << i;
    EXPECT_EQ(drawn().size(), 4u);
    c->gl.enables = enables;
    c->transform.vertexUnitMask = mask;
    c->transform.blendStreamSource[1] = source;
}

// A context whose scratch could not be had draws PN triangles as they are.
void* FailTheScratch(size_t size) {
    return size == kPnMaxSamples * sizeof(SwVertex) + alignof(SwVertex) ? nullptr : icdAllocZeroed(size);
}

class PnTessNoScratch : public HostPathTest {};

TEST_F(PnTessNoScratch, DrawsUntessellated) {
    const WindowSystemProcs saved = icdWindowSystemProcs;
    icdWindowSystemProcs.allocZeroed = &FailTheScratch;
    const bool started = StartHost();
    icdWindowSystemProcs = saved;
    ASSERT_TRUE(started);
    context()->ws.allocZeroed = saved.allocZeroed;
    EXPECT_EQ(context()->pnScratch.vertices, nullptr);
    context()->generation = 2;
    context()->options.optCurvexMode = 1;
    glEnable(GL_PN_TRIANGLES_KVL);
    auto pn = reinterpret_cast<PnF>(icdLookupProc("glPNTrianglesfKVL"));
    ASSERT_NE(pn, nullptr);
    pn(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, 3.0f);
    Grid();
    glBegin(GL_TRIANGLE_STRIP);
    for (int i : {10, 40, 70, 100}) GridVertex(i);
    glEnd();
    EXPECT_EQ(glGetError(), 0u);
    size_t triangles = 0;
    for (const auto& d : drawn()) triangles += d.kind == hlxtest::Drawn::kTriangle;
    EXPECT_EQ(triangles, 2u);
}

}  // namespace
