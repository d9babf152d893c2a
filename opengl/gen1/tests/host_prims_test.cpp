// Host-pipeline groups and primitives drawn by the chip: how each mode's
// vertices are cut into inline packets (the 576-vertex limit, overlaps,
// fan hubs, closed loops, whole quads), whose colour flat shading sends,
// and the single point, line and triangle packets.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <numeric>
#include <string>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/gen1/host_prims.h"
#include "opengl/gen1/tests/inline_test_support.h"
#include "opengl/shell/glcontext.h"

namespace {

using hlxtest::Gen1HostTest;
using hlxtest::Gen1Item;
using hlxtest::HostVertices;

std::vector<int> Span(int from, int to) {  // from .. to inclusive
    std::vector<int> out(static_cast<size_t>(to - from + 1));
    std::iota(out.begin(), out.end(), from);
    return out;
}
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Expected {
    uint32_t control;
    std::vector<int> vertices;
};

struct GroupCase {
    const char* name;
    GLenum mode;
    uint32_t count;
    uint32_t batchFlags;
    std::vector<Expected> packets;
};

class HostPrims : public Gen1HostTest {
protected:
    SwVertexBatch batch{};
    std::vector<Gen1Item> Draw(HostVertices& v, GLenum mode, uint32_t first, uint32_t count, uint32_t flags) {
        batch.vertices = v.v.data();
        batch.firstVertex = first;
        batch.drawCount = count;
        batch.batchFlags = flags;
        batch.mode = mode;
        uint32_t* mark = Fresh();
        gen1SwDrawProcs[mode](c(), &batch);
        last = Since(mark);
        return Inline(last);
    }
    void Check(const std::vector<Gen1Item>& got, const std::vector<Expected>& want) {
        ASSERT_EQ(got.size(), want.size()) << last.text();
        for (size_t k = 0; k < want.size(); ++k) {
            SCOPED_TRACE("packet " + std::to_string(k));
            EXPECT_EQ(got[k].format, 0x80000007u);
            EXPECT_EQ(got[k].control, want[k].control);
            EXPECT_EQ(hlxtest::Positions(got[k], 8), want[k].vertices);
        }
    }
    hlxtest::Gen1Stream last;
};

TEST_F(HostPrims, GroupsAreCutIntoPacketsByMode) {
    const GroupCase cases[] = {
        {"999 triangles", GL_TRIANGLES, 999, 0, {{0x2400174, Span(0, 575)}, {0x1A70174, Span(576, 998)}}},
        {"1000-vertex strip", GL_TRIANGLE_STRIP, 1000, 0, {{0x2400176, Span(0, 575)}, {0x1AA0176, Span(574, 999)}}},
        {"577-vertex line strip", GL_LINE_STRIP, 577, 0, {{0x2400173, Span(0, 575)}, {0x20173, {575, 576}}}},
        // Each fan packet repeats the hub ahead of up to 576 rim vertices.
        {"fan of 600", GL_TRIANGLE_FAN, 600, 0,
         {{0x2410175, Join({0}, Span(1, 576))}, {0x190175, Join({0}, Span(576, 599))}}},
        {"loop of 4", GL_LINE_LOOP, 4, 0, {{0x50173, {0, 1, 2, 3, 0}}}},
        // A continuing group carries the loop's first vertex in slot 0.
        {"loop continued, ending", GL_LINE_LOOP, 4, kSwBatchContinuing, {{0x40173, {1, 2, 3, 0}}}},
        {"loop continued, going on", GL_LINE_LOOP, 4, kSwBatchContinuing | kSwBatchFlushing, {{0x30173, {1, 2, 3}}}},
        {"loop going on", GL_LINE_LOOP, 4, kSwBatchFlushing, {{0x40173, {0, 1, 2, 3}}}},
        {"loop continued, too short", GL_LINE_LOOP, 2, kSwBatchContinuing, {}},
        {"7 quads' worth", GL_QUADS, 7, 0, {{0x40175, {0, 1, 2, 3}}}},
        {"two quads", GL_QUADS, 8, 0, {{0x40175, {0, 1, 2, 3}}, {0x40175, {4, 5, 6, 7}}}},
        {"quad strip of 5", GL_QUAD_STRIP, 5, 0, {{0x40176, {0, 1, 2, 3}}}},
        {"polygon", GL_POLYGON, 4, 0, {{0x40175, {0, 1, 2, 3}}}},
        {"3 lines' worth", GL_LINES, 3, 0, {{0x20172, {0, 1}}}},
        {"one point", GL_POINTS, 1, 0, {{0x10171, {0}}}},
        {"2 triangle vertices", GL_TRIANGLES, 2, 0, {}},
        {"3 quad vertices", GL_QUADS, 3, 0, {}},
    };
    HostVertices v(1000);
    for (const GroupCase& k : cases) {
        SCOPED_TRACE(k.name);
        Check(Draw(v, k.mode, 0, k.count, k.batchFlags), k.packets);
    }
}

// The run starts at the batch's first vertex; an index list names vertices
// relative to it.
TEST_F(HostPrims, RunsAndIndexListsStartAtTheFirstVertex) {
    HostVertices v(12);
    Check(Draw(v, GL_TRIANGLES, 5, 3, 0), {{0x30174, {5, 6, 7}}});

    batch.vertices = v.v.data();
    batch.firstVertex = 4;
    batch.batchFlags = 0;
    const uint32_t indices[] = {2, 0, 1, 3, 5, 4, 7};  // the seventh makes no triangle
    uint32_t* mark = Fresh();
    gen1SwDrawIndexedProcs[GL_TRIANGLES](c(), &batch, 7, indices);
    last = Since(mark);
    Check(Inline(last), {{0x60174, {6, 4, 5, 7, 9, 8}}});

    const uint32_t loop[] = {3, 1, 0};
    mark = Fresh();
    gen1SwDrawIndexedProcs[GL_LINE_LOOP](c(), &batch, 3, loop);
    last = Since(mark);
    Check(Inline(last), {{0x40173, {7, 5, 4, 7}}});
}

// Flat shading where the chip's triangles would take the wrong vertex's
// colour: quads take their fourth, quad-strip pairs the second vertex of
// the pair that follows, polygons their first. Everything else sends each
// vertex's own.
TEST_F(HostPrims, FlatShadingColoursOfQuadsStripsAndPolygons) {
    struct Case {
        GLenum mode;
        uint32_t count;
        std::vector<int> colors;  // by packet, in order
    };
    const Case cases[] = {
        {GL_QUADS, 8, {3, 3, 3, 3, 7, 7, 7, 7}},
        {GL_QUAD_STRIP, 6, {3, 3, 5, 5, 4, 5}},
        {GL_POLYGON, 5, {0, 0, 0, 0, 0}},
        {GL_TRIANGLE_STRIP, 4, {0, 1, 2, 3}},
    };
    HostVertices v(8);
    c()->gl.shadeModel = GL_FLAT;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.mode));
        std::vector<int> got;
        for (const Gen1Item& p : Draw(v, k.mode, 0, k.count, 0)) got = Join(got, hlxtest::Colors(p, 8));
        EXPECT_EQ(got, k.colors);
    }
    c()->gl.shadeModel = GL_SMOOTH;
    std::vector<int> smooth;
    for (const Gen1Item& p : Draw(v, GL_QUADS, 0, 8, 0)) smooth = Join(smooth, hlxtest::Colors(p, 8));
    EXPECT_EQ(smooth, Span(0, 7));
}

// Line groups set the stipple's mode first: GL_LINES always (restart per
// segment, bit 29), strips only when they begin.
TEST_F(HostPrims, LineGroupsSetTheStippleMode) {
    HostVertices v(4);
    c()->gl.enables |= kEnableLineStipple;
    c()->gl.line.stipplePattern = 0xF0F0;
    struct Case {
        GLenum mode;
        uint32_t flags;
        bool written;
        bool restartPerSegment;
    };
    const Case cases[] = {{GL_LINES, kSwBatchContinuing, true, true},
                          {GL_LINE_STRIP, 0, true, false},
                          {GL_LINE_STRIP, kSwBatchContinuing, false, false},
                          {GL_LINE_LOOP, 0, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.mode) + " flags " + std::to_string(k.flags));
        Draw(v, k.mode, 0, 4, k.flags);
        bool found = false;
        const uint32_t stipple = last.last(0x734, &found);
        EXPECT_EQ(found, k.written) << last.text();
        if (found) {
            EXPECT_EQ((stipple & 0x20000000u) != 0, k.restartPerSegment);
            EXPECT_LT(last.items.front().at, Inline(last).front().at) << "the mode goes ahead of the vertices";
        }
    }
}

TEST_F(HostPrims, SinglePrimitivesAreOnePacketEach) {
    HostVertices v(3);
    c()->sw.provoking = v[2];
    struct Case {
        const char* name;
        GLenum shade;
        uint32_t control;
        std::vector<int> colors;
    };
    const Case cases[] = {{"point", GL_FLAT, 0x10171, {0}},
                          {"line", GL_SMOOTH, 0x20172, {0, 1}},
                          {"flat triangle", GL_FLAT, 0x30174, {2, 2, 2}},
                          {"smooth triangle", GL_SMOOTH, 0x30174, {0, 1, 2}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c()->gl.shadeModel = k.shade;
        uint32_t* mark = Fresh();
        if (k.control == 0x10171) gen1DrawHostPoint(c(), v[0]);
        if (k.control == 0x20172) gen1DrawHostLine(c(), v[0], v[1]);
        if (k.control == 0x30174) gen1DrawHostTriangle(c(), v[0], v[1], v[2]);
        const uint32_t n = static_cast<uint32_t>(k.colors.size());
        EXPECT_EQ(mark[0], 0xC0002500u | ((8 * n + 1) << 16));
        const auto packets = Inline(Since(mark));
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].control, k.control);
        EXPECT_EQ(hlxtest::Positions(packets[0], 8), Span(0, static_cast<int>(n) - 1));
        EXPECT_EQ(hlxtest::Colors(packets[0], 8), k.colors);
    }
}

// A stippled line lifts the polygon stipple for itself and puts it back;
// the stipple pattern restarts only at the first line of a group.
TEST_F(HostPrims, StippledLinesRestartThePatternPerGroup) {
    HostVertices v(3);
    c()->gl.enables |= kEnableLineStipple;
    c()->gl.line.stipplePattern = 0xF0F0;
    shadow().enableControl = 0x5;
    c()->sw.lineStippleRestart = 0;
    uint32_t* mark = Fresh();
    gen1DrawHostLine(c(), v[0], v[1]);
    gen1DrawHostLine(c(), v[1], v[2]);
    const hlxtest::Gen1Stream s = Since(mark);
    std::vector<std::string> kinds;
    for (const Gen1Item& i : s.items)
        kinds.push_back(i.kind == Gen1Item::Inline ? "line" : hlxtest::Gen1RegisterName(i.reg) + "=" + std::to_string(i.value & 0xF));
    const std::vector<std::string> want = {"enableControl=4", "lineStipple=" + std::to_string(shadow().lineStipple & 0xF),
                                           "lineStipple2=0", "line", "enableControl=5",
                                           "enableControl=4", "line", "enableControl=5"};
    EXPECT_EQ(kinds, want) << s.text();
    EXPECT_EQ(shadow().enableControl, 0x5u);
}

}  // namespace
