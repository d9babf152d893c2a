// Evaluators through the exports: the map checks and their order, what an
// evaluation issues through the back-end table (a recording table here) and
// in which order, the values of the Bernstein sums and automatic normals as
// OpenGL defines them, the meshes' primitives and point order, the column
// cache past its 1,024 entries, the maps of a fresh context, their release
// and a redefinition the allocator cannot serve. Feedback shows that an
// evaluated vertex takes the path of the same glVertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/swpipe/evaluators.h"
#include "opengl/swpipe/tests/host_path_fixture.h"

namespace {

using hlxtest::GlEntryTest;

// ---------------------------------------------------------------------------
// The recording back-end table.

struct Call {
    char what;  // 'B' begin, 'E' end, 'C' colour, 'N' normal, 'T' texture coordinate, 'V' vertex
    int size;
    float v[4];
};
std::vector<Call> g_calls;
DispatchTable g_recording;
DispatchTable g_real;  // the context's own table: colours, normals and coordinates still reach the state

void RecordBegin(GLenum mode) { g_calls.push_back({'B', 1, {static_cast<float>(mode)}}); }
void RecordEnd() { g_calls.push_back({'E', 0, {}}); }
template <char What, int N, uint32_t Slot>
void RecordVector(const GLfloat* v) {
    Call c{What, N, {}};
    for (int k = 0; k < N; ++k) c.v[k] = v[k];
    g_calls.push_back(c);
    if (What != 'V') reinterpret_cast<void (*)(const GLfloat*)>(g_real.cells[Slot])(v);
}

std::string Kinds() {
    std::string s;
    for (const Call& c : g_calls) s += c.what;
    return s;
}
std::vector<Call> Only(char what) {
    std::vector<Call> out;
    for (const Call& c : g_calls)
        if (c.what == what) out.push_back(c);
    return out;
}

int g_validations;
void CountValidation(GLContext* c) {
    ++g_validations;
    c->beginState = kBeginOutsideValid;
}

class EvalIssue : public GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        g_real = c()->immediateTable;
        g_recording = c()->immediateTable;
        DispatchTable& t = g_recording;
        t.cells[kSlot_InternalBegin] = dispCell(&RecordBegin);
        t.cells[kSlot_End] = dispCell(&RecordEnd);
        t.cells[kSlot_Color4fv] = dispCell(&RecordVector<'C', 4, kSlot_Color4fv>);
        t.cells[kSlot_Normal3fv] = dispCell(&RecordVector<'N', 3, kSlot_Normal3fv>);
        t.cells[kSlot_TexCoord1fv] = dispCell(&RecordVector<'T', 1, kSlot_TexCoord1fv>);
        t.cells[kSlot_TexCoord2fv] = dispCell(&RecordVector<'T', 2, kSlot_TexCoord2fv>);
        t.cells[kSlot_TexCoord3fv] = dispCell(&RecordVector<'T', 3, kSlot_TexCoord3fv>);
        t.cells[kSlot_TexCoord4fv] = dispCell(&RecordVector<'T', 4, kSlot_TexCoord4fv>);
        t.cells[kSlot_Vertex3fv] = dispCell(&RecordVector<'V', 3, kSlot_Vertex3fv>);
        t.cells[kSlot_Vertex4fv] = dispCell(&RecordVector<'V', 4, kSlot_Vertex4fv>);
        c()->backendDispatch = &g_recording;
        c()->backend.validateState = &CountValidation;
        g_validations = 0;
        g_calls.clear();
    }
    static void ExpectVector(const Call& call, std::initializer_list<float> expected, float tolerance = 0.0f) {
        ASSERT_EQ(call.size, static_cast<int>(expected.size())) << call.what;
        int k = 0;
        for (float e : expected) {
            EXPECT_NEAR(call.v[k], e, tolerance) << call.what << " component " << k;
            ++k;
        }
    }
};

// A line from (0, 0, 0) to (1, 2, 3) on [0, 1].
constexpr GLfloat kLine[2][3] = {{0, 0, 0}, {1, 2, 3}};
GLfloat g_points[30 * 4 * 30];

// ---------------------------------------------------------------------------
// Checks.

struct CheckRow {
    const char* name;
    void (*call)();
    GLenum error;
};
const CheckRow kRejected[] = {
    {"order 31", [] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 31, g_points); }, GL_INVALID_VALUE},
    {"order 0", [] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 0, g_points); }, GL_INVALID_VALUE},
    {"double form, order 31", [] { glMap1d(GL_MAP1_VERTEX_3, 0, 1, 3, 31, nullptr); }, GL_INVALID_VALUE},
    {"u start = u end", [] { glMap1f(GL_MAP1_VERTEX_3, 2, 2, 3, 2, g_points); }, GL_INVALID_VALUE},
    {"stride 2 for three components", [] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 2, 2, g_points); }, GL_INVALID_VALUE},
    {"target before the 1D maps", [] { glMap1f(GL_MAP1_COLOR_4 - 1, 0, 1, 4, 2, g_points); }, GL_INVALID_ENUM},
    {"target after the 1D maps", [] { glMap1f(GL_MAP1_VERTEX_4 + 1, 0, 1, 4, 2, g_points); }, GL_INVALID_ENUM},
    {"2D target to glMap1f", [] { glMap1f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, g_points); }, GL_INVALID_ENUM},
    {"target checked before order and domain", [] { glMap1f(0, 1, 1, 0, 99, g_points); }, GL_INVALID_ENUM},
    {"1D target to glMap2f", [] { glMap2f(GL_MAP1_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, g_points); }, GL_INVALID_ENUM},
    {"v order 31", [] { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 93, 2, 0, 1, 3, 31, g_points); }, GL_INVALID_VALUE},
    {"u order 0", [] { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 6, 0, 0, 1, 3, 2, g_points); }, GL_INVALID_VALUE},
    {"v start = v end", [] { glMap2d(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 1, 1, 3, 2, nullptr); }, GL_INVALID_VALUE},
    {"u stride 2", [] { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 2, 2, 0, 1, 3, 2, g_points); }, GL_INVALID_VALUE},
    {"v stride 2", [] { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 2, 2, g_points); }, GL_INVALID_VALUE},
    {"glEvalMesh1 GL_FILL", [] { glEvalMesh1(GL_FILL, 0, 1); }, GL_INVALID_ENUM},
    {"glEvalMesh2 GL_POLYGON", [] { glEvalMesh2(GL_POLYGON, 0, 1, 0, 1); }, GL_INVALID_ENUM},
    {"1D grid of 0 segments", [] { glMapGrid1f(0, 0, 5); }, GL_INVALID_VALUE},
    {"2D grid of 0 segments in v", [] { glMapGrid2f(1, 0, 5, 0, 0, 5); }, GL_INVALID_VALUE},
    {"2D grid of -1 segments in u", [] { glMapGrid2d(-1, 0, 5, 1, 0, 5); }, GL_INVALID_VALUE},
};

// Inside glBegin/glEnd the check comes first, whatever else is wrong.
const CheckRow kInsideBegin[] = {
    {"glMap1f", [] { glMap1f(0, 0, 0, 0, 99, g_points); }, GL_INVALID_OPERATION},
    {"glMap2d", [] { glMap2d(GL_MAP2_NORMAL, 0, 1, 6, 2, 0, 1, 3, 2, nullptr); }, GL_INVALID_OPERATION},
    {"glMapGrid1f", [] { glMapGrid1f(3, 0, 5); }, GL_INVALID_OPERATION},
    {"glMapGrid2f", [] { glMapGrid2f(3, 0, 5, 3, 0, 5); }, GL_INVALID_OPERATION},
    {"glEvalMesh1 with a bad mode", [] { glEvalMesh1(GL_FILL, 0, 1); }, GL_INVALID_OPERATION},
    {"glEvalMesh2", [] { glEvalMesh2(GL_FILL, 0, 1, 0, 1); }, GL_INVALID_OPERATION},
};

TEST_F(EvalIssue, RejectedCallsNameTheirErrorAndChangeNothing) {
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &kLine[0][0]);
    glMapGrid1f(4, 1, 2);
    glMapGrid2f(5, 1, 2, 6, 3, 4);
    ASSERT_EQ(glGetError(), 0u);
    auto expectUnchanged = [] {
        GLint order = 0;
        GLfloat domain[2] = {}, coeff[6] = {};
        glGetMapiv(GL_MAP1_VERTEX_3, GL_ORDER, &order);
        glGetMapfv(GL_MAP1_VERTEX_3, GL_DOMAIN, domain);
        glGetMapfv(GL_MAP1_VERTEX_3, GL_COEFF, coeff);
        EXPECT_EQ(order, 2);
        EXPECT_EQ(domain[0], 0.0f);
        EXPECT_EQ(domain[1], 1.0f);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(coeff[k], kLine[k / 3][k % 3]) << k;
        GLint segments[2] = {};
        GLfloat grid[4] = {};
        glGetIntegerv(GL_MAP1_GRID_SEGMENTS, segments);
        glGetFloatv(GL_MAP1_GRID_DOMAIN, grid);
        EXPECT_EQ(segments[0], 4);
        EXPECT_EQ(grid[0], 1.0f);
        EXPECT_EQ(grid[1], 2.0f);
        glGetIntegerv(GL_MAP2_GRID_SEGMENTS, segments);
        glGetFloatv(GL_MAP2_GRID_DOMAIN, grid);
        EXPECT_EQ(segments[0], 5);
        EXPECT_EQ(segments[1], 6);
        EXPECT_EQ(grid[0], 1.0f);
        EXPECT_EQ(grid[1], 2.0f);
        EXPECT_EQ(grid[2], 3.0f);
        EXPECT_EQ(grid[3], 4.0f);
    };
    for (const CheckRow& r : kRejected) {
        SCOPED_TRACE(r.name);
        r.call();
        EXPECT_EQ(glGetError(), r.error);
        expectUnchanged();
    }
    for (const CheckRow& r : kInsideBegin) {
        SCOPED_TRACE(r.name);
        c()->beginState = kBeginInside;
        r.call();
        c()->beginState = kBeginOutsideValid;
        EXPECT_EQ(glGetError(), r.error);
        expectUnchanged();
    }
    EXPECT_TRUE(g_calls.empty()) << Kinds();

    // Another active texture unit refuses every target, and a bad one too.
    c()->gl.en.activeTexture = 1;
    for (GLenum target = GL_MAP1_COLOR_4; target <= GL_MAP1_VERTEX_4 + 1; ++target) {
        glMap1f(target, 0, 1, 4, 2, g_points);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << std::hex << target;
    }
    for (GLenum target = GL_MAP2_COLOR_4; target <= GL_MAP2_VERTEX_4 + 1; ++target) {
        glMap2f(target, 0, 1, 8, 2, 0, 1, 4, 2, g_points);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << std::hex << target;
    }
    c()->gl.en.activeTexture = 0;
    expectUnchanged();

    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 30, g_points);
    EXPECT_EQ(glGetError(), 0u) << "order 30 is the largest accepted";
    GLint order = 0;
    glGetMapiv(GL_MAP1_VERTEX_3, GL_ORDER, &order);
    EXPECT_EQ(order, 30);
}

// The grids belong to the evaluator attribute group; the maps do not.
TEST_F(EvalIssue, GridsAreSavedWithTheEvaluatorGroup) {
    glMapGrid1f(4, 1, 2);
    glMapGrid2f(5, 1, 2, 6, 3, 4);
    for (GLbitfield mask : {GLbitfield(GL_EVAL_BIT), GLbitfield(GL_LINE_BIT)}) {
        SCOPED_TRACE(mask);
        glPushAttrib(mask);
        glMapGrid1f(9, -1, 0);
        glMapGrid2f(8, -1, 0, 7, -2, 0);
        glPopAttrib();
        const bool restored = mask == GL_EVAL_BIT;
        GLint segments[2] = {};
        GLfloat domain[4] = {};
        glGetIntegerv(GL_MAP1_GRID_SEGMENTS, segments);
        glGetFloatv(GL_MAP1_GRID_DOMAIN, domain);
        EXPECT_EQ(segments[0], restored ? 4 : 9);
        EXPECT_EQ(domain[0], restored ? 1.0f : -1.0f);
        EXPECT_EQ(domain[1], restored ? 2.0f : 0.0f);
        glGetIntegerv(GL_MAP2_GRID_SEGMENTS, segments);
        glGetFloatv(GL_MAP2_GRID_DOMAIN, domain);
        EXPECT_EQ(segments[0], restored ? 5 : 8);
        EXPECT_EQ(segments[1], restored ? 6 : 7);
        EXPECT_EQ(domain[2], restored ? 3.0f : -2.0f);
        EXPECT_EQ(domain[3], restored ? 4.0f : 0.0f);
        glMapGrid1f(4, 1, 2);
        glMapGrid2f(5, 1, 2, 6, 3, 4);
    }
    EXPECT_EQ(glGetError(), 0u);
}

// ---------------------------------------------------------------------------
// What one evaluation issues.

TEST_F(EvalIssue, ColourMapAloneIssuesTheColourThenPutsTheCurrentOneBack) {
    const GLfloat ramp[2][4] = {{0, 0, 0, 0}, {1, 0.5f, 0.25f, 1}};
    glMap1f(GL_MAP1_COLOR_4, 0, 1, 4, 2, &ramp[0][0]);
    glEnable(GL_MAP1_COLOR_4);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glNormal3f(0, 1, 0);
    GLfloat current[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, current);  // brings the current values up to date
    const std::vector<float> unlit(c()->gl.colorCopy, c()->gl.colorCopy + 4);
    g_calls.clear();
    glEvalCoord1f(0.5f);
    ASSERT_EQ(Kinds(), "CC") << "the evaluated colour, no vertex, then the current colour again";
    ExpectVector(g_calls[0], {0.5f, 0.25f, 0.125f, 0.5f});
    ExpectVector(g_calls[1], {0.25f, 0.5f, 0.75f, 1.0f});
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(current[0], 0.25f);
    EXPECT_EQ(current[1], 0.5f);
    EXPECT_EQ(current[2], 0.75f);
    EXPECT_EQ(current[3], 1.0f);
    EXPECT_EQ(std::vector<float>(c()->gl.colorCopy, c()->gl.colorCopy + 4), unlit);
    EXPECT_EQ(c()->gl.cur.normal[1], 1.0f);
}

// The order of the issued values: 1D colour, coordinate, normal, vertex;
// 2D the normal first; the first enabled of the four coordinate maps from
// the widest; the current colour always last.
TEST_F(EvalIssue, ValuesAreIssuedInTheirOrder) {
    for (GLenum map : {GL_MAP1_COLOR_4, GL_MAP1_NORMAL, GL_MAP1_TEXTURE_COORD_2, GL_MAP1_TEXTURE_COORD_3,
                       GL_MAP1_VERTEX_3, GL_MAP2_COLOR_4, GL_MAP2_NORMAL, GL_MAP2_TEXTURE_COORD_1,
                       GL_MAP2_TEXTURE_COORD_4, GL_MAP2_VERTEX_4})
        glEnable(map);
    glEvalCoord1f(0.5f);
    EXPECT_EQ(Kinds(), "CTNVC");
    EXPECT_EQ(g_calls[1].size, 3) << "TEXTURE_COORD_3 before TEXTURE_COORD_2";
    EXPECT_EQ(g_calls[3].size, 3);
    g_calls.clear();
    glEvalCoord2f(0.5f, 0.5f);
    EXPECT_EQ(Kinds(), "NCTVC");
    EXPECT_EQ(g_calls[2].size, 4) << "TEXTURE_COORD_4 before TEXTURE_COORD_1";
    EXPECT_EQ(g_calls[3].size, 4) << "VERTEX_4";
    ExpectVector(g_calls[3], {0, 0, 0, 1});
    ExpectVector(g_calls[0], {0, 0, 1});
}

// Automatic normals are the normalised cross product of the surface's
// partial derivatives; for a four-component vertex of the surface its
// projection (x/w, y/w, z/w) has. The normal map is not read.
TEST_F(EvalIssue, AutomaticNormalsAreThoseOfTheSurface) {
    glEnable(GL_AUTO_NORMAL);
    glEnable(GL_MAP2_NORMAL);
    glEvalCoord2f(0.5f, 0.5f);
    EXPECT_TRUE(g_calls.empty()) << "only a normal map: nothing, " << Kinds();

    struct Row {
        const char* name;
        GLenum target;
        GLfloat corners[2][2][4];  // [u][v], bilinear
        float u, v;
        float normal[3];
    };
    const float r2 = 1.0f / std::sqrt(2.0f), r6 = 1.0f / std::sqrt(6.0f);
    const Row rows[] = {
        // (s, t, s t): derivatives (1, 0, t) and (0, 1, s).
        {"saddle", GL_MAP2_VERTEX_3, {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 1}}}, 0.5f, 0.5f,
         {-r6, -r6, 2 * r6}},
        // (s, t, 1, 1 + s) projects to (s, t, 1) / (1 + s): at s = t = 0
        // the derivatives are (1, 0, -1) and (0, 1, 0).
        {"rational", GL_MAP2_VERTEX_4, {{{0, 0, 1, 1}, {0, 1, 1, 1}}, {{1, 0, 1, 2}, {1, 1, 1, 2}}}, 0, 0,
         {r2, 0, r2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        glMap2f(r.target, 0, 1, 8, 2, 0, 1, 4, 2, &r.corners[0][0][0]);
        glEnable(r.target);
        g_calls.clear();
        glEvalCoord2f(r.u, r.v);
        ASSERT_EQ(Kinds(), "NV");
        ExpectVector(g_calls[0], {r.normal[0], r.normal[1], r.normal[2]}, 1e-5f);
        glDisable(r.target);
    }
}

// Order 1 is its point everywhere; other orders extrapolate past the domain.
TEST_F(EvalIssue, OrderOneIsItsPointAndOthersExtrapolate) {
    const GLfloat point[3] = {2, 3, 4};
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 1, point);
    glEnable(GL_MAP1_VERTEX_3);
    for (float u : {-5.0f, 0.3f, 7.0f}) glEvalCoord1f(u);
    ASSERT_EQ(Kinds(), "VVV");
    for (const Call& v : g_calls) ExpectVector(v, {2, 3, 4});

    // The line on [2, 4]: u = 5 is t = 1.5, u = 1 is t = -0.5.
    glMap1f(GL_MAP1_VERTEX_3, 2, 4, 3, 2, &kLine[0][0]);
    g_calls.clear();
    glEvalCoord1f(5.0f);
    glEvalCoord1d(1.0);
    ASSERT_EQ(Kinds(), "VV");
    ExpectVector(g_calls[0], {1.5f, 3.0f, 4.5f});
    ExpectVector(g_calls[1], {-0.5f, -1.0f, -1.5f});
}

// A fresh context's maps are GL's defaults: a white colour curve and the
// normal (0, 0, 1) over the whole square.
TEST_F(EvalIssue, FreshMapsAreTheDefaults) {
    glEnable(GL_MAP1_COLOR_4);
    glEnable(GL_MAP2_NORMAL);
    glEvalCoord1f(0.7f);
    for (float u : {0.0f, 0.5f, 1.0f})
        for (float v : {0.0f, 0.25f, 1.0f}) glEvalCoord2f(u, v);
    ASSERT_EQ(Kinds(), "CC" + std::string(9, 'N'));
    ExpectVector(g_calls[0], {1, 1, 1, 1});
    for (size_t i = 2; i < g_calls.size(); ++i) ExpectVector(g_calls[i], {0, 0, 1});
}

// Bernstein values of degree n - 1 and their derivatives without the factor
// n - 1: d/dt B(j, n-1) = (n - 1) (B(j-1, n-2) - B(j, n-2)).
TEST(BernsteinBasis, ValuesAndDerivativesAtAQuarter) {
    struct Row {
        int32_t order;
        std::vector<float> values, deriv;
    };
    const Row rows[] = {
        {1, {1}, {0}},
        {2, {0.75f, 0.25f}, {-1, 1}},
        // Degree 2 at 1/4: 9/16, 6/16, 1/16; degree 3: 27/64, 27/64, 9/64, 1/64.
        {4, {27 / 64.0f, 27 / 64.0f, 9 / 64.0f, 1 / 64.0f}, {-9 / 16.0f, 3 / 16.0f, 5 / 16.0f, 1 / 16.0f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.order);
        float values[kEvalMaxOrder] = {}, deriv[kEvalMaxOrder] = {}, plain[kEvalMaxOrder] = {};
        swBernsteinBasisDeriv(r.order, 0.25f, values, deriv);
        swBernsteinBasis(r.order, 0.25f, plain);
        for (int32_t j = 0; j < r.order; ++j) {
            EXPECT_FLOAT_EQ(values[j], r.values[j]) << j;
            EXPECT_FLOAT_EQ(plain[j], r.values[j]) << j;
            EXPECT_FLOAT_EQ(deriv[j], r.deriv[j]) << j;
        }
    }
}

// The list side packs an application's points densely (components
// innermost, then v, then u) and replays them whole, after the same checks
// with the application's own strides.
TEST_F(EvalIssue, PackedPointsReplayAfterTheSameChecks) {
    // Two by three points of two components, u stride 9, v stride 3, doubles.
    double source[2 * 9] = {};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 2; ++k) source[i * 9 + j * 3 + k] = 100 * i + 10 * j + k;
    float packed[12] = {};
    swCopyMapPoints2d(2, 2, 3, 9, 3, source, packed);
    for (int n = 0; n < 12; ++n) EXPECT_EQ(packed[n], 100 * (n / 6) + 10 * (n / 2 % 3) + n % 2) << n;
    float line[4] = {};
    const float sparse[7] = {1, 2, -1, -1, -1, 3, 4};
    swCopyMapPoints1f(2, 2, 5, sparse, line);
    EXPECT_EQ(std::vector<float>(line, line + 4), (std::vector<float>{1, 2, 3, 4}));

    swMap2Internal(c(), GL_MAP2_TEXTURE_COORD_2, 0, 1, 9, 2, 0, 1, 1, 3, packed);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE)) << "the application's v stride 1";
    swMap2Internal(c(), GL_MAP2_TEXTURE_COORD_2, 0, 1, 9, 2, 0, 1, 3, 3, packed);
    EXPECT_EQ(glGetError(), 0u);
    GLfloat coeff[12] = {};
    glGetMapfv(GL_MAP2_TEXTURE_COORD_2, GL_COEFF, coeff);
    EXPECT_EQ(std::vector<float>(coeff, coeff + 12), std::vector<float>(packed, packed + 12));
    c()->gl.en.activeTexture = 1;
    swMap1Internal(c(), GL_MAP1_TEXTURE_COORD_2, 0, 1, 2, 2, line);
    c()->gl.en.activeTexture = 0;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

// ---------------------------------------------------------------------------
// Meshes.

// The bilinear map (s, t, 0) on the unit square: a vertex shows its (u, v).
constexpr GLfloat kSquare[2][2][3] = {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}};

TEST_F(EvalIssue, MeshesIssueTheirPrimitivesInGridOrder) {
    glMap2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, &kSquare[0][0][0]);
    glEnable(GL_MAP2_VERTEX_3);
    glMapGrid2f(2, 0, 1, 2, 0, 1);
    auto uv = [](const Call& c) { return std::to_string(c.v[0]) + "," + std::to_string(c.v[1]); };
    auto points = [&](std::initializer_list<std::pair<float, float>> list) {
        std::vector<std::string> out;
        for (auto [u, v] : list) out.push_back(std::to_string(u) + "," + std::to_string(v));
        return out;
    };
    auto seen = [&] {
        std::vector<std::string> out;
        for (const Call& c : Only('V')) out.push_back(uv(c));
        return out;
    };

    // Each strip runs down the columns, j = 2, 1, 0, near row then far row.
    glEvalMesh2(GL_FILL, 0, 2, 0, 2);
    EXPECT_EQ(Kinds(), "B" + std::string(6, 'V') + "EB" + std::string(6, 'V') + "E");
    EXPECT_EQ(g_calls[0].v[0], static_cast<float>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(seen(), points({{0, 1}, {0.5f, 1}, {0, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0.5f, 0},
                              {0.5f, 1}, {1, 1}, {0.5f, 0.5f}, {1, 0.5f}, {0.5f, 0}, {1, 0}}));

    // i1 = i2: one strip along v at u(i1) and nothing else.
    g_calls.clear();
    glEvalMesh2(GL_LINE, 1, 1, 0, 2);
    EXPECT_EQ(Kinds(), "BVVVE");
    EXPECT_EQ(g_calls[0].v[0], static_cast<float>(GL_LINE_STRIP));
    EXPECT_EQ(seen(), points({{0.5f, 1}, {0.5f, 0.5f}, {0.5f, 0}}));

    // One row of lines: per grid point up, down to it and across, then the
    // far row along v.
    g_calls.clear();
    glEvalMesh2(GL_LINE, 0, 1, 0, 1);
    EXPECT_EQ(Kinds(), "BVVVEBVVEBVVE");
    EXPECT_EQ(seen(), points({{0, 0.5f}, {0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}}));

    g_calls.clear();
    glEvalMesh2(GL_POINT, 1, 2, 0, 1);
    EXPECT_EQ(g_calls[0].v[0], static_cast<float>(GL_POINTS));
    EXPECT_EQ(seen(), points({{0.5f, 0}, {0.5f, 0.5f}, {1, 0}, {1, 0.5f}}));

    // 1D: u(i) on [1, 2] in 3 steps, the last exactly u end; nothing between
    // Begin and End when i1 > i2.
    glMap1f(GL_MAP1_VERTEX_3, 0, 4, 3, 2, &kLine[0][0]);
    glEnable(GL_MAP1_VERTEX_3);
    glMapGrid1f(3, 1, 2);
    g_calls.clear();
    glEvalMesh1(GL_LINE, 0, 3);
    ASSERT_EQ(Kinds(), "BVVVVE");
    EXPECT_EQ(g_calls[0].v[0], static_cast<float>(GL_LINE_STRIP));
    const float step = (2.0f - 1.0f) / 3.0f;
    const float us[4] = {1.0f, 1.0f + step, 1.0f + 2.0f * step, 2.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(g_calls[1 + i].v[0], us[i] / 4.0f) << i;
    g_calls.clear();
    glEvalMesh1(GL_POINT, 2, 1);
    EXPECT_EQ(Kinds(), "BE");
    EXPECT_EQ(glGetError(), 0u);
}

// Past the 1,024 kept columns the meshes evaluate again, and every vertex,
// colour and coordinate is the one glEvalCoord2f gives at that grid point.
TEST_F(EvalIssue, WideMeshesMatchSingleEvaluationsPastTheColumnCache) {
    GLfloat cubic[4][4][3];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            cubic[i][j][0] = static_cast<float>(i) - 0.3f * static_cast<float>(j * j);
            cubic[i][j][1] = static_cast<float>(j) + 0.2f * static_cast<float>(i);
            cubic[i][j][2] = ((i + j) & 1) ? 1.0f : -0.5f;
        }
    const GLfloat colours[2][2][4] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 1, 0}}};
    glMap2f(GL_MAP2_VERTEX_3, 0, 1, 12, 4, 0, 1, 3, 4, &cubic[0][0][0]);
    glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 4, 2, &colours[0][0][0]);
    glEnable(GL_MAP2_VERTEX_3);
    glEnable(GL_MAP2_COLOR_4);
    glEnable(GL_AUTO_NORMAL);
    constexpr int kColumns = 1100;  // j = 0 .. 1099
    glMapGrid2f(2, 0, 1, kColumns - 1, 0, 1);
    // The grid's parameters as OpenGL defines them: start + i × (end −
    // start) / n, the product rounded before the division (j × (1/1,099)
    // differs from it in the last place at many columns).
    auto u = [](int i) { return i == 2 ? 1.0f : static_cast<float>(i) * 1.0f / 2.0f; };
    auto v = [](int j) {
        return j == kColumns - 1 ? 1.0f : static_cast<float>(j) * 1.0f / static_cast<float>(kColumns - 1);
    };
    auto direct = [&](const std::vector<std::pair<int, int>>& grid) {
        g_calls.clear();
        for (auto [i, j] : grid) glEvalCoord2f(u(i), v(j));
        return g_calls;
    };
    // Each vertex with the colour and normal in force when it is issued (a
    // replayed point issues them in another order than an evaluation).
    struct Taken {
        Call vertex, colour, normal;
    };
    auto taken = [](const std::vector<Call>& calls) {
        std::vector<Taken> out;
        Call colour{}, normal{};
        for (const Call& c : calls) {
            if (c.what == 'C') colour = c;
            if (c.what == 'N') normal = c;
            if (c.what == 'V') out.push_back({c, colour, normal});
        }
        return out;
    };
    auto same = [&](const std::vector<Call>& mesh, const std::vector<Call>& single) {
        const std::vector<Taken> a = taken(mesh), b = taken(single);
        ASSERT_EQ(a.size(), b.size());
        for (size_t n = 0; n < a.size(); ++n) {
            SCOPED_TRACE(n);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(a[n].vertex.v[k], b[n].vertex.v[k]) << k;
                EXPECT_EQ(a[n].colour.v[k], b[n].colour.v[k]) << k;
                EXPECT_EQ(a[n].normal.v[k], b[n].normal.v[k]) << k;
            }
        }
    };

    std::vector<std::pair<int, int>> fill;
    for (int i = 0; i < 2; ++i)
        for (int j = kColumns - 1; j >= 0; --j) {
            fill.push_back({i, j});
            fill.push_back({i + 1, j});
        }
    g_calls.clear();
    glEvalMesh2(GL_FILL, 0, 2, 0, kColumns - 1);
    const std::vector<Call> mesh = g_calls;
    same(mesh, direct(fill));

    std::vector<std::pair<int, int>> lines;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < kColumns; ++j) {
            if (j < kColumns - 1) lines.push_back({i, j + 1});
            lines.push_back({i, j});
            lines.push_back({i + 1, j});
        }
    for (int j = kColumns - 1; j >= 0; --j) lines.push_back({2, j});
    g_calls.clear();
    glEvalMesh2(GL_LINE, 0, 2, 0, kColumns - 1);
    const std::vector<Call> lineMesh = g_calls;
    same(lineMesh, direct(lines));
}

TEST_F(EvalIssue, MeshesValidatePendingStateFirst) {
    c()->beginState = kBeginNeedsValidation;
    glEvalMesh1(GL_POINT, 0, 0);
    EXPECT_EQ(g_validations, 1);
    EXPECT_EQ(c()->beginState, kBeginOutsideValid);
    EXPECT_EQ(Kinds(), "BE");
    c()->validation.dirtyGroups = 0x2;
    glEvalMesh2(GL_POINT, 0, 0, 0, 0);
    EXPECT_EQ(g_validations, 2) << "a pending dirty word validates again";
    EXPECT_NE(c()->validation.dirtyGroups2 & kDirtyFullRevalidate, 0u);
}

// ---------------------------------------------------------------------------
// Storage.

std::vector<void*> g_freed;
void (*g_realFree)(void*) = nullptr;
void CountingFree(void* block) {
    g_freed.push_back(block);
    g_realFree(block);
}
void* NoBlock(size_t, size_t) { return nullptr; }

// A redefinition the allocator cannot serve: GL_OUT_OF_MEMORY, and the map
// keeps its order, domain and points.
TEST_F(EvalIssue, FailedRedefinitionKeepsTheOldCurve) {
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &kLine[0][0]);
    glEnable(GL_MAP1_VERTEX_3);
    auto* realAlloc = c()->ws.alloc;
    c()->ws.alloc = &NoBlock;
    glMap1f(GL_MAP1_VERTEX_3, 5, 6, 3, 30, g_points);
    c()->ws.alloc = realAlloc;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    GLint order = 0;
    GLfloat domain[2] = {};
    glGetMapiv(GL_MAP1_VERTEX_3, GL_ORDER, &order);
    glGetMapfv(GL_MAP1_VERTEX_3, GL_DOMAIN, domain);
    EXPECT_EQ(order, 2);
    EXPECT_EQ(domain[1], 1.0f);
    glEvalCoord1f(0.5f);
    ASSERT_EQ(Kinds(), "V");
    ExpectVector(g_calls[0], {0.5f, 1.0f, 1.5f});
}

// A redefinition lets the old block go; destroying the context frees the
// eighteen blocks the maps hold then, each once.
TEST_F(EvalIssue, DestroyingTheContextFreesEveryMapsBlock) {
    g_realFree = c()->ws.free;
    c()->ws.free = &CountingFree;
    g_freed.clear();
    void* oldLine = c()->eval.points1[7];
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 4, g_points);
    glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 4, 2, g_points);
    EXPECT_EQ(glGetError(), 0u);
    ASSERT_EQ(g_freed.size(), 2u);
    EXPECT_EQ(g_freed[0], oldLine);
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < kEvalTargetCount; ++i) {
        blocks.push_back(c()->eval.points1[i]);
        blocks.push_back(c()->eval.points2[i]);
    }
    g_freed.clear();
    platform::SetGlThreadDispatch(nullptr);
    c()->procs.loseCurrentProc(c(), false);
    current_ = false;
    icdDestroyBackendContext(&record_);
    for (void* block : blocks) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::count(g_freed.begin(), g_freed.end(), block), 1);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the host path, in feedback: an evaluated vertex is the vertex
// glVertex gives at the map's value.

namespace hlxtest {
namespace {

class EvalFeedback : public HostPathTest {
protected:
    std::vector<float> Feedback(void (*draw)()) {
        std::vector<float> buffer(64, -7.0f);
        glFeedbackBuffer(64, GL_3D_COLOR, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        const GLint n = glRenderMode(GL_RENDER);
        buffer.resize(n < 0 ? 0 : n);
        return buffer;
    }
};

// P0 .. P3 of a cubic on [1, 3]: at u = 2 (t = 0.5) the curve is
// (P0 + 3 P1 + 3 P2 + P3) / 8 = (0, 0.5, 0).
constexpr GLfloat kCubic[4][3] = {{-1, -1, 0}, {-0.5f, 1, 0.5f}, {0.5f, 1, -0.5f}, {1, -1, 0}};

TEST_F(EvalFeedback, CubicAtItsMiddleIsTheWeightedSumOfItsPoints) {
    ASSERT_TRUE(StartHost());
    Grid();
    glMap1f(GL_MAP1_VERTEX_3, 1, 3, 3, 4, &kCubic[0][0]);
    glEnable(GL_MAP1_VERTEX_3);
    const GLfloat red[2][4] = {{1, 0, 0, 1}, {1, 0, 0, 1}};
    glMap1f(GL_MAP1_COLOR_4, 1, 3, 4, 2, &red[0][0]);
    glEnable(GL_MAP1_COLOR_4);
    glColor4f(0, 0, 1, 1);
    const std::vector<float> evaluated = Feedback([] {
        glBegin(GL_POINTS);
        glEvalCoord1f(2.0f);
        glEnd();
    });
    GLfloat current[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(current[0], 0.0f);
    EXPECT_EQ(current[2], 1.0f) << "the current colour is the one before the evaluation";
    glDisable(GL_MAP1_COLOR_4);
    const std::vector<float> plain = Feedback([] {
        glColor4f(1, 0, 0, 1);
        glBegin(GL_POINTS);
        glVertex3f(0.0f, 0.5f, 0.0f);
        glEnd();
        glColor4f(0, 0, 1, 1);
    });
    ASSERT_EQ(evaluated.size(), 8u) << "one point: token, x, y, z, colour";
    EXPECT_EQ(evaluated, plain);
    EXPECT_EQ(glGetError(), 0u);
}

}  // namespace
}  // namespace hlxtest
