// glBegin/glEnd on the host path as the drawing procs see it: which points,
// segments and triangles each primitive mode forms (also across the batch's
// flushes), which vertex provokes a flat colour, and which edges the
// polygon-mode forms show.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "opengl/swpipe/prim_procs.h"
#include "opengl/swpipe/tests/host_path_fixture.h"

namespace {

using hlxtest::Drawn;
using Tuple = std::vector<int>;

// What OpenGL draws for n vertices of a mode, vertex numbers in order.
std::vector<Tuple> Expected(GLenum mode, int n) {
    std::vector<Tuple> out;
    switch (mode) {
    case GL_POINTS:
        for (int i = 0; i < n; ++i) out.push_back({i});
        break;
    case GL_LINES:
        for (int i = 0; i + 1 < n; i += 2) out.push_back({i, i + 1});
        break;
    case GL_LINE_STRIP:
        for (int i = 0; i + 1 < n; ++i) out.push_back({i, i + 1});
        break;
    case GL_LINE_LOOP:
        for (int i = 0; i + 1 < n; ++i) out.push_back({i, i + 1});
        if (n >= 2) out.push_back({n - 1, 0});
        break;
    case GL_TRIANGLES:
        for (int i = 0; i + 2 < n; i += 3) out.push_back({i, i + 1, i + 2});
        break;
    case GL_TRIANGLE_STRIP:  // every triangle wound as the first
        for (int i = 0; i + 2 < n; ++i) out.push_back(i % 2 ? Tuple{i + 1, i, i + 2} : Tuple{i, i + 1, i + 2});
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        for (int i = 2; i < n; ++i) out.push_back({0, i - 1, i});
        break;
    case GL_QUADS:
        for (int i = 0; i + 3 < n; i += 4) {
            out.push_back({i, i + 1, i + 3});
            out.push_back({i + 1, i + 2, i + 3});
        }
        break;
    case GL_QUAD_STRIP:
        for (int k = 0; 2 * k + 3 < n; ++k) {
            out.push_back({2 * k, 2 * k + 1, 2 * k + 3});
            out.push_back({2 * k + 2, 2 * k, 2 * k + 3});
        }
        break;
    }
    return out;
}

class Primitives : public hlxtest::HostPathTest {
protected:
    void SetUp() override {
        HostPathTest::SetUp();
        ASSERT_TRUE(StartHost());
        Grid();
    }
    void Draw(GLenum mode, int n) {
        drawn().clear();
        glBegin(mode);
        for (int i = 0; i < n; ++i) GridVertex(i);
        glEnd();
    }
    std::vector<Tuple> Tuples() {
        std::vector<Tuple> out;
        for (const Drawn& d : drawn()) {
            Tuple t;
            for (const auto& v : d.v) t.push_back(Index(v));
            out.push_back(t);
        }
        return out;
    }
    // The vertex number of each primitive's provoking vertex.
    std::vector<int> Provoking() {
        std::vector<int> out;
        for (const Drawn& d : drawn()) {
            int found = -1;
            for (size_t k = 0; k < d.vertices.size(); ++k)
                if (d.vertices[k] == d.provoking) found = Index(d.v[k]);
            out.push_back(found);
        }
        return out;
    }
    // The edges shown: (a, b) of each triangle with a's flag, (b, c) with
    // b's, (c, a) with c's; unordered vertex pairs.
    std::set<std::pair<int, int>> Edges() {
        std::set<std::pair<int, int>> out;
        for (const Drawn& d : drawn()) {
            for (size_t k = 0; k < 3 && d.v.size() == 3; ++k) {
                if (!d.v[k].edge) continue;
                const int a = Index(d.v[k]), b = Index(d.v[(k + 1) % 3]);
                out.insert({std::min(a, b), std::max(a, b)});
            }
        }
        return out;
    }
};

std::set<std::pair<int, int>> Outline(const std::vector<Tuple>& rings) {
    std::set<std::pair<int, int>> out;
    for (const Tuple& r : rings)
        for (size_t k = 0; k < r.size(); ++k) {
            const int a = r[k], b = r[(k + 1) % r.size()];
            out.insert({std::min(a, b), std::max(a, b)});
        }
    return out;
}

}  // namespace

// Counts at, below and past the 48-vertex group: the flushes are invisible.
TEST_F(Primitives, EveryModeFormsWhatOpenGlDraws) {
    struct Row {
        GLenum mode;
        int n;
    };
    const Row rows[] = {
        {GL_POINTS, 1},          {GL_POINTS, 100},        {GL_LINES, 5},          {GL_LINES, 120},
        {GL_LINE_STRIP, 2},      {GL_LINE_STRIP, 97},     {GL_LINE_LOOP, 2},      {GL_LINE_LOOP, 48},
        {GL_LINE_LOOP, 49},      {GL_LINE_LOOP, 100},     {GL_TRIANGLES, 2},      {GL_TRIANGLES, 100},
        {GL_TRIANGLE_STRIP, 3},  {GL_TRIANGLE_STRIP, 50}, {GL_TRIANGLE_STRIP, 127}, {GL_TRIANGLE_FAN, 49},
        {GL_TRIANGLE_FAN, 120},  {GL_QUADS, 3},           {GL_QUADS, 7},          {GL_QUADS, 101},
        {GL_QUAD_STRIP, 3},      {GL_QUAD_STRIP, 100},    {GL_POLYGON, 3},        {GL_POLYGON, 2},
        {GL_POLYGON, 110},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", " << r.n << " vertices");
        Draw(r.mode, r.n);
        EXPECT_EQ(Tuples(), Expected(r.mode, r.n));
        EXPECT_EQ(gcGetError(), 0u);
    }
}

// Flat shading takes the colour of: a line's second vertex (the loop's
// closing segment: the first), a triangle's third, a quad's fourth, a
// polygon's first.
TEST_F(Primitives, TheProvokingVertexIsOpenGlsChoice) {
    struct Row {
        GLenum mode;
        int n;
        std::vector<int> provoking;
    };
    const Row rows[] = {
        {GL_LINES, 4, {1, 3}},
        {GL_LINE_STRIP, 3, {1, 2}},
        {GL_LINE_LOOP, 3, {1, 2, 0}},
        {GL_TRIANGLES, 6, {2, 5}},
        {GL_TRIANGLE_STRIP, 5, {2, 3, 4}},
        {GL_TRIANGLE_FAN, 4, {2, 3}},
        {GL_QUADS, 8, {3, 3, 7, 7}},
        {GL_QUAD_STRIP, 6, {3, 3, 5, 5}},
        {GL_POLYGON, 5, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode);
        Draw(r.mode, r.n);
        EXPECT_EQ(Provoking(), r.provoking);
    }
}

// In GL_LINE mode a polygon shows its outline: never the edges that split
// quads and polygons into triangles; strips and fans show every edge
// whatever the edge flags.
TEST_F(Primitives, LineModeShowsOutlinesNotDiagonals) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    struct Row {
        GLenum mode;
        int n;
        bool edgeFlag;
        std::vector<Tuple> rings;  // expected shown edges as closed rings
    };
    auto polygon = [](int n) {
        Tuple t;
        for (int i = 0; i < n; ++i) t.push_back(i);
        return t;
    };
    const Row rows[] = {
        {GL_QUADS, 4, true, {{0, 1, 2, 3}}},
        {GL_QUADS, 8, true, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
        {GL_QUAD_STRIP, 6, true, {{0, 1, 3, 2}, {2, 3, 5, 4}}},
        {GL_POLYGON, 3, true, {{0, 1, 2}}},
        {GL_POLYGON, 6, true, {polygon(6)}},
        {GL_POLYGON, 50, true, {polygon(50)}},
        {GL_POLYGON, 100, true, {polygon(100)}},
        {GL_TRIANGLE_STRIP, 5, false, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}},
        {GL_TRIANGLE_FAN, 5, false, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {GL_TRIANGLE_STRIP, 60, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", " << r.n << " vertices");
        glEdgeFlag(r.edgeFlag ? GL_TRUE : GL_FALSE);
        Draw(r.mode, r.n);
        std::vector<Tuple> rings = r.rings;
        if (r.mode == GL_TRIANGLE_STRIP && rings.empty())
            for (int i = 0; i + 2 < r.n; ++i) rings.push_back({i, i + 1, i + 2});
        EXPECT_EQ(Edges(), Outline(rings));
        // The procs put every flag back.
        const SwVertexBatch& b = context()->sw.batch;
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_EQ(b.vertices[i].flags & kSwFlagEdge, r.edgeFlag ? kSwFlagEdge : 0u) << "slot " << i;
    }
    glEdgeFlag(GL_TRUE);
}

// A triangle's own edge flags govern its edges in GL_LINE mode.
TEST_F(Primitives, TrianglesKeepTheirOwnEdgeFlags) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_TRIANGLES);
    GridVertex(0);
    glEdgeFlag(GL_FALSE);
    GridVertex(1);
    glEdgeFlag(GL_TRUE);
    GridVertex(2);
    glEnd();
    EXPECT_EQ(Edges(), (std::set<std::pair<int, int>>{{0, 1}, {0, 2}}));
}

// In the edged set every triangle starts the line stipple afresh, however
// many triangles a group holds: each outline begins at the pattern's first
// bit. The recorder notes the restart byte and then, as an outline drawn
// with a stipple would, marks the pattern as running.
thread_local std::vector<int> t_restart;
void NoteStipple(GLContext* c, const SwVertex*, const SwVertex*, const SwVertex*) {
    t_restart.push_back(c->sw.lineStippleRestart);
    c->sw.lineStippleRestart = 1;
}

TEST_F(Primitives, EdgedTrianglesEachRestartTheStipple) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    context()->backend.pickTriangleProcs = [](GLContext* c) {
        swPickTriangleProcs(c);
        c->sw.triangleProc = c->sw.firstTriangleProc = &NoteStipple;
    };
    struct Row {
        GLenum mode;
        int n;
        size_t triangles;
    };
    constexpr Row kRows[] = {
        {GL_TRIANGLES, 9, 3}, {GL_TRIANGLE_STRIP, 6, 4}, {GL_TRIANGLE_FAN, 6, 4},
        {GL_QUADS, 8, 4},     {GL_QUAD_STRIP, 6, 4},     {GL_POLYGON, 6, 4},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode);
        t_restart.clear();
        Draw(r.mode, r.n);
        EXPECT_EQ(t_restart, std::vector<int>(r.triangles, 0));
    }
}

// The fill set hands triangles on with the flags as given.
TEST_F(Primitives, FillModeDrawsQuadsAsTwoTriangles) {
    Draw(GL_QUADS, 4);
    ASSERT_EQ(drawn().size(), 2u);
    for (const Drawn& d : drawn()) EXPECT_EQ(d.kind, Drawn::kTriangle);
}

// The indexed twins form the same primitives from the index list's order,
// relative to the run start.
TEST_F(Primitives, IndexedProcsFollowTheIndexList) {
    SwVertexBatch& b = context()->sw.batch;
    const float left = context()->view.viewportCenter[0] - 64.0f;
    for (uint32_t i = 0; i < 12; ++i) {
        SwVertex& v = b.vertices[i];
        v = SwVertex{};
        v.window[0] = left + static_cast<float>(i) - 2.0f;  // vertex i stands for number i - 2
        v.flags = (2u << kSwSizeCodeShift) | kSwValidClip | kSwValidWindow | kSwValidFrontColor;
        v.faceColor = v.color;
    }
    b.firstVertex = 2;
    b.batchFlags = 0;
    struct Row {
        GLenum mode;
        std::vector<uint32_t> indices;
        std::vector<Tuple> expected;
    };
    const Row rows[] = {
        {GL_TRIANGLES, {5, 1, 3, 2, 0, 4, 7}, {{5, 1, 3}, {2, 0, 4}}},
        {GL_TRIANGLE_STRIP, {3, 1, 4, 0}, {{3, 1, 4}, {4, 1, 0}}},
        {GL_LINE_LOOP, {6, 2, 8}, {{6, 2}, {2, 8}, {8, 6}}},
        {GL_QUADS, {9, 8, 7, 6}, {{9, 8, 6}, {8, 7, 6}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode);
        drawn().clear();
        swFillIndexedProcs[r.mode](context(), &b, static_cast<uint32_t>(r.indices.size()), r.indices.data());
        EXPECT_EQ(Tuples(), r.expected);
    }
}
