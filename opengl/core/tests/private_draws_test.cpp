// The two private draws as the own immediate table receives them: separate
// index lists per attribute read as 12-byte triples whatever the arrays'
// stride and type, lists of disabled arrays left unread, wire faces with
// their edge flags and skip bit, the polygon modes around the wire draw; and
// both entries as the plug-in reaches them, by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/private_draws.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/proc_address.h"
#include "platform/opengl32/gl_exports.h"

namespace {

// One own-table call: its name and the values it carried.
struct Call {
    std::string what;
    std::vector<float> values;
    bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;

void RecBegin(GLenum mode) { g_calls.push_back({"begin", {static_cast<float>(mode)}}); }
void RecEnd() { g_calls.push_back({"end", {}}); }
void RecNormal(const GLfloat* v) { g_calls.push_back({"normal", {v[0], v[1], v[2]}}); }
void RecTexCoord(const GLfloat* v) { g_calls.push_back({"tex", {v[0], v[1]}}); }
void RecVertex(const GLfloat* v) { g_calls.push_back({"vertex", {v[0], v[1], v[2]}}); }
void RecEdgeFlag(GLboolean flag) { g_calls.push_back({"edge", {static_cast<float>(flag)}}); }
void RecPolygonMode(GLenum face, GLenum mode) {
    g_calls.push_back({"mode", {static_cast<float>(face), static_cast<float>(mode)}});
}

void Record(DispatchTable& t) {
    t.cells[kSlot_Begin] = dispCell(&RecBegin);
    t.cells[kSlot_End] = dispCell(&RecEnd);
    t.cells[kSlot_Normal3fv] = dispCell(&RecNormal);
    t.cells[kSlot_TexCoord2fv] = dispCell(&RecTexCoord);
    t.cells[kSlot_Vertex3fv] = dispCell(&RecVertex);
    t.cells[kSlot_EdgeFlag] = dispCell(&RecEdgeFlag);
    t.cells[kSlot_PolygonMode] = dispCell(&RecPolygonMode);
    g_calls.clear();
}

// Triple i of each array holds (100a + i, 100a + i + 0.25, 100a + i + 0.5)
// for array a: 1 positions, 2 normals, 3 texture coordinates.
float g_triples[3][8 * 3];

class HlxContext : public BareContext {
public:
    HlxContext() {
        GLContext* c = get();
        c->immediateTable = dispGenericTable;
        gcInitArrayState(c);
        Record(c->immediateTable);
        for (int a = 0; a < 3; ++a)
            for (int i = 0; i < 8; ++i)
                for (int k = 0; k < 3; ++k) g_triples[a][i * 3 + k] = 100.0f * (a + 1) + i + 0.25f * k;
        // Strides and types the draws must not consult.
        gcVertexPointer(4, GL_DOUBLE, 40, g_triples[0]);
        gcNormalPointer(GL_SHORT, 20, g_triples[1]);
        gcTexCoordPointer(4, GL_INT, 36, g_triples[2]);
        gcEnableClientState(GL_VERTEX_ARRAY);
    }
};

Call Position(int i) { return {"vertex", {100.0f + i, 100.25f + i, 100.5f + i}}; }
Call Normal(int i) { return {"normal", {200.0f + i, 200.25f + i, 200.5f + i}}; }
Call Tex(int i) { return {"tex", {300.0f + i, 300.25f + i}}; }
Call Edge(bool on) { return {"edge", {on ? 1.0f : 0.0f}}; }
Call Opened(GLenum mode) { return {"begin", {static_cast<float>(mode)}}; }
Call Mode(GLenum mode) { return {"mode", {static_cast<float>(GL_FRONT_AND_BACK), static_cast<float>(mode)}}; }
const Call kEnd{"end", {}};

const GLint kVertexList[3] = {4, 0, 7};
const GLint kNormalList[3] = {1, 6, 2};
const GLint kTexList[3] = {5, 5, 3};

}  // namespace

TEST(DrawElementsHlx, EachAttributeFollowsItsOwnIndexList) {
    struct Row {
        const char* name;
        bool normals, texCoords;
        GLsizei count;
        std::vector<Call> expected;
    };
    const Row rows[] = {
        {"normals and unit 0",
         true,
         true,
         3,
         {Opened(GL_TRIANGLES), Normal(1), Tex(5), Position(4), Normal(6), Tex(5), Position(0), Normal(2), Tex(3),
          Position(7), kEnd}},
        {"positions only", false, false, 2, {Opened(GL_TRIANGLES), Position(4), Position(0), kEnd}},
        {"unit 0 only", false, true, 1, {Opened(GL_TRIANGLES), Tex(5), Position(4), kEnd}},
        {"count 0", true, true, 0, {Opened(GL_TRIANGLES), kEnd}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HlxContext c;
        if (r.normals) gcEnableClientState(GL_NORMAL_ARRAY);
        if (r.texCoords) gcEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // A disabled array's list is never read: it may be null.
        gcDrawElementsHLX(GL_TRIANGLES, r.count, kVertexList, r.normals ? kNormalList : nullptr,
                          r.texCoords ? kTexList : nullptr);
        EXPECT_EQ(g_calls, r.expected);
    }
}

TEST(DrawWireTrianglesHlx, FacesSendTheirEdgeFlagsAndSkippedOnesNothing) {
    HlxContext c;
    const WireFace faces[3] = {{1, 2, 3, kWireFaceSkip | 0x7}, {4, 5, 6, 0x5}, {7, 0, 1, 0x2 | 0xF0}};
    gcDrawWireTrianglesHLX(3, faces, 8, g_triples[0]);
    const std::vector<Call> expected = {
        Mode(GL_LINE), Opened(GL_TRIANGLES), Edge(true),  Position(4), Edge(false), Position(5), Edge(true),
        Position(6),   Edge(false),         Position(7), Edge(true),  Position(0), Edge(false), Position(1),
        kEnd,          Mode(GL_FILL)};
    EXPECT_EQ(g_calls, expected);
    g_calls.clear();
    gcDrawWireTrianglesHLX(0, faces, 8, g_triples[0]);
    EXPECT_EQ(g_calls, (std::vector<Call>{Mode(GL_LINE), Opened(GL_TRIANGLES), kEnd, Mode(GL_FILL)}));
}

// The generation entries fall back on these, so both templates hold them;
// inside glNewList they draw at once.
TEST(PrivateDraws, BothTemplatesHoldTheGenericForms) {
    for (const DispatchTable* t : {&dispGenericTable, &dispCompileTable}) {
        EXPECT_EQ(t->cells[kSlot_DrawElementsHLX], dispCell(&gcDrawElementsHLX));
        EXPECT_EQ(t->cells[kSlot_DrawWireTrianglesHLX], dispCell(&gcDrawWireTrianglesHLX));
    }
}

namespace {

// A context made current inside the driver; the plug-in's pointers come
// from DrvGetProcAddress, as wglGetProcAddress hands them on.
class PrivateDrawsOnContext : public hlxtest::GlEntryTest {
protected:
    template <typename F>
    static F Proc(const char* name) {
        return reinterpret_cast<F>(icdLookupProc(name));
    }
};

using DrawElementsHlx = void (*)(GLenum, GLsizei, const GLint*, const GLint*, const GLint*);
using DrawWireTrianglesHlx = void (*)(GLsizei, const WireFace*, GLsizei, const GLfloat*);

}  // namespace

TEST_F(PrivateDrawsOnContext, ByNameTheCallsReachTheOwnTable) {
    ASSERT_TRUE(Start());
    const auto elements = Proc<DrawElementsHlx>("glDrawElementsHLX");
    const auto wire = Proc<DrawWireTrianglesHlx>("glDrawWireTrianglesHLX");
    ASSERT_NE(elements, nullptr);
    ASSERT_NE(wire, nullptr);
    for (float& f : g_triples[0]) f = 0;
    g_triples[0][3 * 2] = 9.0f;
    glVertexPointer(3, GL_FLOAT, 0, g_triples[0]);
    glEnableClientState(GL_VERTEX_ARRAY);
    Record(c()->immediateTable);
    const GLint list[2] = {2, 2};
    elements(GL_LINES, 2, list, nullptr, nullptr);
    const Call nine{"vertex", {9, 0, 0}};
    EXPECT_EQ(g_calls, (std::vector<Call>{Opened(GL_LINES), nine, nine, kEnd}));
    g_calls.clear();
    const WireFace face{2, 2, 2, 0x1};
    wire(1, &face, 3, g_triples[0]);
    EXPECT_EQ(g_calls, (std::vector<Call>{Mode(GL_LINE), Opened(GL_TRIANGLES), Edge(true), nine, Edge(false), nine,
                                          Edge(false), nine, kEnd, Mode(GL_FILL)}));
}

TEST_F(PrivateDrawsOnContext, WireDrawLeavesBothFacesFilled) {
    ASSERT_TRUE(Start());
    const auto wire = Proc<DrawWireTrianglesHlx>("glDrawWireTrianglesHLX");
    ASSERT_NE(wire, nullptr);
    glPolygonMode(GL_FRONT, GL_POINT);
    glPolygonMode(GL_BACK, GL_LINE);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const WireFace face{0, 1, 2, 0x7};
    wire(1, &face, 3, positions);
    GLint modes[2] = {-1, -1};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(modes[1], GL_FILL);
    EXPECT_EQ(glGetError(), 0u);
}
