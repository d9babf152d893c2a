// Inline host vertices: every emitter's layout against the layout rule
// (what follows position and colour, in which order), and the triangle
// procedures of polygon modes GL_POINT and GL_LINE: which vertices they
// send, in which order, under which draw control.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/gen1/inline_emit.h"
#include "opengl/gen1/tests/inline_test_support.h"
#include "opengl/gen1/vertex_formats.h"
#include "opengl/shell/glcontext.h"

namespace {

using hlxtest::Gen1HostTest;
using hlxtest::Gen1Item;
using hlxtest::HostVertices;

// The words vertex `v` of HostVertices must arrive as under emitter index
// `index`: position, colour, then secondary colour, fog and units 0-2 by the
// index's bits; `third` names each unit's third word (2 r, 3 q); in the
// alternative half the unit-2 slot carries unit 0's r, 0 and unit 0's q.
std::vector<float> Layout(const SwVertex& v, uint32_t index, const uint8_t third[3], bool alternative) {
    std::vector<float> out(v.clip, v.clip + 4);
    out.insert(out.end(), v.color, v.color + 4);
    if (index & 1) out.insert(out.end(), v.secondaryColor, v.secondaryColor + 3);
    if (index & 2) out.push_back(v.fog);
    for (uint32_t u = 0; u < 3; ++u) {
        if (!(index & (4u << u))) continue;
        if (u == 2 && alternative) {
            out.insert(out.end(), {v.texCoord[0][2], 0.0f, v.texCoord[0][3]});
            continue;
        }
        out.insert(out.end(), {v.texCoord[u][0], v.texCoord[u][1], v.texCoord[u][third[u]]});
    }
    return out;
}

class InlineEmit : public Gen1HostTest {
protected:
    std::vector<float> Run(Gen1VertexEmitter emit, const SwVertex* v) {
        uint32_t* mark = Fresh();
        emit(c(), v, v->faceColor);
        std::vector<float> out;
        for (const uint32_t* w = mark; w < c()->cb.cursor; ++w) out.push_back(hlxtest::WordFloat(*w));
        return out;
    }
};

TEST_F(InlineEmit, EveryEmitterWritesItsIndexsLayout) {
    HostVertices v(3);
    const uint8_t third[3] = {3, 2, 3};  // unit 1 sends r, the others q
    for (uint32_t u = 0; u < 3; ++u) b()->texThirdCoord[u] = third[u];
    for (uint32_t index = 0; index < 32; ++index) {
        SCOPED_TRACE("index " + std::to_string(index));
        const std::vector<float> got = Run(gen1VertexEmitterTable[index], v[2]);
        EXPECT_EQ(got, Layout(v.v[2], index, third, false));
        EXPECT_EQ(got.size(), hwInlineVertexWords[index]);
    }
    // The alternative half: only indices with units 0 and 2 are filled.
    for (uint32_t index = 0; index < 32; ++index) {
        SCOPED_TRACE("alternative " + std::to_string(index));
        const Gen1VertexEmitter emit = gen1VertexEmitterTable[kGen1AlternativeHalf + index];
        const bool filled = (index >= 0x14 && index <= 0x17) || index >= 0x1C;
        ASSERT_EQ(emit != nullptr, filled);
        if (filled) {
            EXPECT_EQ(Run(emit, v[1]), Layout(v.v[1], index, third, true));
        }
    }
}

// The two ends of the table as the packets announce them.
TEST_F(InlineEmit, LayoutOfTheContextsIndex) {
    struct Row {
        uint32_t index;
        uint32_t words, format;
    };
    const Row rows[] = {{0, 8, 0x80000007}, {31, 21, 0x80004FB7}, {5, 14, 0x80004097}};
    for (const Row& r : rows) {
        b()->emitterIndex = r.index;
        const Gen1InlineLayout l = gen1InlineLayout(c());
        EXPECT_EQ(l.words, r.words) << r.index;
        EXPECT_EQ(l.format, r.format) << r.index;
        EXPECT_EQ(l.emit, gen1VertexEmitterTable[r.index]) << r.index;
    }
    // An empty member of the alternative half falls back on the main half's.
    b()->emitterHalf = gen1VertexEmitterTable + kGen1AlternativeHalf;
    b()->emitterIndex = 3;
    EXPECT_EQ(gen1InlineLayout(c()).emit, gen1VertexEmitterTable[3]);
    b()->emitterIndex = 0x1D;
    EXPECT_EQ(gen1InlineLayout(c()).emit, gen1VertexEmitterTable[kGen1AlternativeHalf + 0x1D]);
}

using TriangleProc = void (*)(GLContext*, const SwVertex*, const SwVertex*, const SwVertex*);

struct EdgeCase {
    const char* name;
    TriangleProc proc;
    bool flagA, flagB, flagC;
    uint32_t control;             // 0: nothing written
    std::vector<int> vertices;    // a = 0, b = 1, c = 2
};

TEST_F(InlineEmit, TrianglesSendTheirFlaggedEdges) {
    const EdgeCase cases[] = {
        {"points a and c", &gen1TrianglePoints, true, false, true, 0x60179, {0, 1, 2, 2, 0, 1}},
        {"points none", &gen1TrianglePoints, false, false, false, 0, {}},
        {"groups all", &gen1TriangleEdgesGrouped, true, true, true, 0x9017A, {0, 1, 2, 1, 2, 0, 2, 0, 1}},
        {"groups none", &gen1TriangleEdgesGrouped, false, false, false, 0, {}},
        {"pairs all", &gen1TriangleEdgePairs, true, true, true, 0x60172, {0, 1, 1, 2, 2, 0}},
        {"pairs b", &gen1TriangleEdgePairs, false, true, false, 0x20172, {1, 2}},
    };
    for (const EdgeCase& k : cases) {
        SCOPED_TRACE(k.name);
        HostVertices v(3);
        const bool flags[3] = {k.flagA, k.flagB, k.flagC};
        for (uint32_t i = 0; i < 3; ++i) v.at(i)->flags = flags[i] ? kSwFlagEdge : 0;
        uint32_t* mark = Fresh();
        k.proc(c(), v[0], v[1], v[2]);
        const hlxtest::Gen1Stream s = Since(mark);
        const auto packets = Inline(s);
        if (!k.control) {
            EXPECT_EQ(c()->cb.cursor, mark) << s.text();
            continue;
        }
        ASSERT_EQ(packets.size(), 1u) << s.text();
        const uint32_t count = static_cast<uint32_t>(k.vertices.size());
        EXPECT_EQ(mark[0], 0xC0002500u | ((8 * count + 1) << 16));
        EXPECT_EQ(packets[0].format, 0x80000007u);
        EXPECT_EQ(packets[0].control, k.control);
        EXPECT_EQ(hlxtest::Positions(packets[0], 8), k.vertices);
    }
}

// Flat shading: every vertex of every group carries the provoking vertex's
// colour and secondary colour; smooth, each its own.
TEST_F(InlineEmit, FlatShadingSendsTheProvokingColour) {
    HostVertices v(3);
    b()->emitterIndex = 1;  // with the secondary colour
    c()->sw.provoking = v[1];
    for (GLenum model : {GL_FLAT, GL_SMOOTH}) {
        c()->gl.shadeModel = model;
        uint32_t* mark = Fresh();
        gen1TrianglePoints(c(), v[0], v[1], v[2]);
        const auto packets = Inline(Since(mark));
        ASSERT_EQ(packets.size(), 1u);
        const std::vector<int> want = model == GL_FLAT ? std::vector<int>(9, 1) : std::vector<int>{0, 1, 2, 1, 2, 0, 2, 0, 1};
        EXPECT_EQ(hlxtest::Colors(packets[0], 11), want) << model;
        for (size_t k = 0; k < 9; ++k)
            EXPECT_EQ(hlxtest::WordFloat(packets[0].words[11 * k + 8]), 2000.0f + static_cast<float>(want[k]));
    }
}

// Line groups under smooth lines and polygon stipple: the chip gets the
// smoothing on and the stipple off for the triangle, then back at rest with
// bit 24 left set.
TEST_F(InlineEmit, LineGroupsChangeEnableControlForTheTriangle) {
    HostVertices v(3);
    c()->gl.enables |= kEnableLineSmooth | kEnablePolygonStipple;
    shadow().enableControl = 0x1;
    uint32_t* mark = Fresh();
    gen1TriangleEdgesGrouped(c(), v[0], v[1], v[2]);
    const hlxtest::Gen1Stream s = Since(mark);
    ASSERT_GE(s.items.size(), 3u) << s.text();
    EXPECT_EQ(s.items[0].kind, Gen1Item::Write);
    EXPECT_EQ(s.items[0].reg, 0x70Eu);
    EXPECT_EQ(s.items[0].value, 0x3000000u);
    EXPECT_EQ(s.items[1].kind, Gen1Item::Inline);
    EXPECT_EQ(s.items[2].reg, 0x70Eu);
    EXPECT_EQ(s.items[2].value, 0x1000001u);
    EXPECT_EQ(shadow().enableControl, 0x1000001u);

    // Smooth polygons as well: only the stipple is lifted.
    c()->gl.enables |= kEnablePolygonSmooth;
    shadow().enableControl = 0x1;
    mark = Fresh();
    gen1TriangleEdgesGrouped(c(), v[0], v[1], v[2]);
    const std::vector<std::pair<uint32_t, uint32_t>> writes = Since(mark).writes();
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{0x70E, 0x0}, {0x70E, 0x1}};
    EXPECT_EQ(writes, want);
}

}  // namespace
