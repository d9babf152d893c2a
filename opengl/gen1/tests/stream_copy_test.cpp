// Each stream copy against an index model: the elements it must write, in
// order, worked out by hand for a small count; the model turns them into
// words at every element size the table holds.
#include "opengl/gen1/stream_copy.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGuard = 0xDEADBEEF;
constexpr uint32_t kElements = 16;

// Word w of element k, in a vertex-buffer layout (16-byte entries).
uint32_t Value(uint32_t k, uint32_t w) { return 0x1000u * (k + 1) + w; }

struct Source {
    uint32_t words[kElements * 4];
    Source() {
        for (uint32_t k = 0; k < kElements; ++k)
            for (uint32_t w = 0; w < 4; ++w) words[4 * k + w] = Value(k, w);
    }
};

// The words a copy of these elements writes at `size`; the texture kind's
// three-word form takes s, t and q (words 0, 1, 3).
std::vector<uint32_t> Model(const std::vector<uint32_t>& elements, uint32_t size, bool stq) {
    std::vector<uint32_t> out;
    for (uint32_t k : elements) {
        if (stq && size == 3) {
            for (uint32_t w : {0u, 1u, 3u}) out.push_back(Value(k, w));
        } else {
            for (uint32_t w = 0; w < size; ++w) out.push_back(Value(k, w));
        }
    }
    return out;
}

std::string Show(const std::vector<uint32_t>& words) {
    std::string s;
    for (uint32_t w : words) s += " " + std::to_string(w >> 12 ? (w >> 12) - 1 : w) + "." + std::to_string(w & 0xF);
    return s;
}

// Runs `proc` over the 16-byte source and checks its words, its end
// pointer and that nothing past them was written.
void Check(StreamCopyProc proc, uint32_t count, uint32_t stride, const std::vector<uint32_t>& expected) {
    static const Source source;
    std::vector<uint32_t> out(expected.size() + 8, kGuard);
    uint32_t* end = proc(out.data(), source.words, count, stride);
    ASSERT_EQ(end - out.data(), static_cast<ptrdiff_t>(expected.size()));
    std::vector<uint32_t> got(out.begin(), out.begin() + static_cast<ptrdiff_t>(expected.size()));
    EXPECT_EQ(got, expected) << "got" << Show(got) << "\nwant" << Show(expected);
    for (size_t i = expected.size(); i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "word " << i;
}

struct Kind {
    const char* name;
    const StreamCopyTable* table;
    bool flat;
    bool stq;
};
const Kind kKinds[] = {
    {"position", &hwPositionCopyTable, false, false},   {"weights", &hwWeightCopyTable, false, false},
    {"colour", &hwColorCopyTable, false, false},        {"flat colour", &hwColorFlatCopyTable, true, false},
    {"normal", &hwNormalCopyTable, false, false},       {"flat normal", &hwNormalFlatCopyTable, true, false},
    {"texture", &hwTexCoordCopyTable, false, true},
};

// Key: family base and count; the elements a smooth table writes, and
// those a flat colour or normal table writes instead.
struct FamilyCase {
    uint32_t base;
    uint32_t count;
    std::vector<uint32_t> smooth;
    std::vector<uint32_t> flat;
};
const FamilyCase kFamilies[] = {
    {kCopyQuadOrder, 4, {0, 1, 3, 2}, {3}},
    {kCopyQuadOrder, 1, {0}, {3}},
    {kCopyFanTriangles, 3, {0, 1, 2, 0, 2, 3, 0, 3, 4}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
    {kCopyStripTriangles, 4, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
    {kCopyStripTriangles, 3, {0, 1, 2, 2, 1, 3, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
    {kCopyQuadTriangles, 1, {0, 1, 3, 1, 2, 3}, {3}},
    {kCopyQuadStripTriangles, 4, {0, 1, 3, 2, 0, 3, 2, 3, 5, 4, 2, 5}, {3, 3, 3, 3, 3, 3, 5, 5, 5, 5, 5, 5}},
    {kCopyQuadStripTriangles, 3, {0, 1, 3, 2, 0, 3, 2, 3, 5}, {3, 3, 3, 3, 3, 3, 5, 5, 5}},
    {kCopyPolygonTriangles, 3, {1, 2, 0, 2, 3, 0, 3, 4, 0}, {0}},
    {kCopySingle, 7, {0}, {0}},
};

// Which element sizes each kind holds beyond the plain and quad-strip
// batch copies.
std::vector<uint32_t> Sizes(const Kind& k) {
    const std::string n = k.name;
    if (n == "position") return {2, 3, 4};
    if (n == "weights") return {1, 2, 3, 4};
    if (n == "texture") return {2, 3};
    if (n.find("colour") != std::string::npos) return {3, 4};
    return {3};
}

TEST(StreamCopy, ExpansionsWriteTheModelsElementsAtEverySize) {
    for (const Kind& kind : kKinds) {
        for (const FamilyCase& f : kFamilies) {
            for (uint32_t size : Sizes(kind)) {
                SCOPED_TRACE(testing::Message() << kind.name << " entry " << f.base + size << " count " << f.count);
                StreamCopyProc proc = kind.table->entries[f.base + size];
                ASSERT_NE(proc, nullptr);
                Check(proc, f.count, 16, Model(kind.flat ? f.flat : f.smooth, size, kind.stq));
            }
        }
    }
}

// Sizes a kind cannot have are empty, so a wrong size is seen at once.
TEST(StreamCopy, SizesAKindCannotHaveAreEmpty) {
    for (const Kind& kind : kKinds) {
        const std::vector<uint32_t> sizes = Sizes(kind);
        for (uint32_t base : {kCopyQuadOrder, kCopyFanTriangles, kCopyStripTriangles, kCopyQuadTriangles,
                              kCopyQuadStripTriangles, kCopyPolygonTriangles, kCopySingle}) {
            for (uint32_t size = 1; size <= 4; ++size) {
                const bool held = std::find(sizes.begin(), sizes.end(), size) != sizes.end();
                EXPECT_EQ(kind.table->entries[base + size] != nullptr, held)
                    << kind.name << " entry " << base + size;
            }
        }
    }
    // Packed colours take only the plain and quad-strip batch copies.
    for (const StreamCopyTable* t : {&hwColorCopyTable, &hwColorFlatCopyTable}) {
        EXPECT_NE(t->entries[kCopyPlain + 1], nullptr);
        EXPECT_NE(t->entries[kCopyQuadStripBatch + 1], nullptr);
        EXPECT_EQ(t->entries[kCopyPlain + 2], nullptr);
    }
    EXPECT_EQ(hwPositionCopyTable.entries[kCopyPlain + 1], nullptr);
    EXPECT_EQ(hwTexCoordCopyTable.entries[kCopyPlain + 4], nullptr);
}

// A flat quad strip drawn as a strip: each chip triangle ends on its quad's
// provoking vertex (p3 for the first quad, then p5, p7, ...).
TEST(StreamCopy, FlatQuadStripBatchRepeatsTheProvokingElements) {
    struct Case {
        uint32_t count;
        std::vector<uint32_t> elements;
    } const cases[] = {
        {1, {3}}, {4, {3, 3, 3, 3}}, {6, {3, 3, 3, 3, 5, 5}}, {10, {3, 3, 3, 3, 5, 5, 7, 7, 9, 9}},
    };
    for (const Case& c : cases) {
        for (uint32_t size : {1u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << "count " << c.count << " size " << size);
            Check(hwColorFlatCopyTable.entries[kCopyQuadStripBatch + size], c.count, 16, Model(c.elements, size, false));
        }
        SCOPED_TRACE(testing::Message() << "normal, count " << c.count);
        Check(hwNormalFlatCopyTable.entries[kCopyQuadStripBatch + 3], c.count, 16, Model(c.elements, 3, false));
    }
}

// One weight per vertex sits in a 16-byte entry like every other batch
// attribute: a quad's weights arrive in strip order, not the words of one entry.
TEST(StreamCopy, OneWordQuadOrderReadsWholeEntries) {
    Check(hwWeightCopyTable.entries[kCopyQuadOrder + 1], 4, 4, {Value(0, 0), Value(1, 0), Value(3, 0), Value(2, 0)});
}

// Plain copies read at the source stride: packed or spread, the element's
// words arrive and the rest of each entry does not.
TEST(StreamCopy, PlainCopiesFollowTheStride) {
    struct Case {
        const char* what;
        StreamCopyProc proc;
        uint32_t stride;
        uint32_t size;
        bool stq;
    } const cases[] = {
        {"3 words packed", hwPositionCopyTable.entries[kCopyPlain + 3], 12, 3, false},
        {"3 words of 16", hwPositionCopyTable.entries[kCopyPlain + 3], 16, 3, false},
        {"4 words of 20", hwPositionCopyTable.entries[kCopyPlain + 4], 20, 4, false},
        {"2 words packed", hwPositionCopyTable.entries[kCopyPlain + 2], 8, 2, false},
        {"1 word of 8", hwWeightCopyTable.entries[kCopyPlain + 1], 8, 1, false},
        {"colour word of 4", hwColorCopyTable.entries[kCopyPlain + 1], 4, 1, false},
        {"s t q of 16", hwTexCoordCopyTable.entries[kCopyPlain + 3], 16, 3, true},
        {"s t q of 20", hwTexCoordCopyTable.entries[kCopyPlain + 3], 20, 3, true},
        {"quad-strip batch, 4 of 16", hwNormalCopyTable.entries[kCopyQuadStripBatch + 3], 16, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Elements laid at the stride, each holding its own words.
        std::vector<uint32_t> bytes(5 * c.stride / 4 + 4, kGuard);
        std::vector<uint32_t> expected;
        for (uint32_t k = 0; k < 5; ++k) {
            for (uint32_t w = 0; w < 4 && k * c.stride / 4 + w < bytes.size(); ++w) bytes[k * c.stride / 4 + w] = Value(k, w);
            if (c.stq) {
                for (uint32_t w : {0u, 1u, 3u}) expected.push_back(Value(k, w));
            } else {
                for (uint32_t w = 0; w < c.size; ++w) expected.push_back(Value(k, w));
            }
        }
        // A packed stride overlaps the next element's words: it has those.
        if (c.stride == c.size * 4) {
            expected.clear();
            for (uint32_t i = 0; i < 5 * c.size; ++i) expected.push_back(bytes[i]);
        }
        std::vector<uint32_t> out(expected.size() + 4, kGuard);
        uint32_t* end = c.proc(out.data(), bytes.data(), 5, c.stride);
        ASSERT_EQ(end - out.data(), static_cast<ptrdiff_t>(expected.size()));
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(expected.size())), expected);
        for (size_t i = expected.size(); i < out.size(); ++i) EXPECT_EQ(out[i], kGuard);
    }
}

// Key: primitive mode and count; the edge elements of polygon mode GL_LINE.
struct EdgeCase {
    GLenum mode;
    uint32_t count;
    std::vector<uint32_t> elements;
};
const EdgeCase kEdges[] = {
    {GL_TRIANGLES, 2, {0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3}},
    // 5 vertices: 4n - 6 = 14 elements.
    {GL_TRIANGLE_STRIP, 3, {0, 1, 1, 2, 2, 0, 1, 3, 3, 2, 3, 4, 4, 2}},
    {GL_TRIANGLE_FAN, 3, {0, 1, 1, 2, 2, 0, 2, 3, 3, 0, 3, 4, 4, 0}},
    {GL_QUADS, 9, {0, 1, 2, 3, 0}},
    // Two quads: 6q + 2 = 14 elements.
    {GL_QUAD_STRIP, 2, {0, 1, 1, 3, 3, 2, 2, 0, 3, 5, 5, 4, 4, 2}},
    {GL_POLYGON, 4, {0, 1, 2, 3, 0}},
};

TEST(StreamCopy, EdgeTablesListEveryEdgeOnce) {
    for (const EdgeCase& e : kEdges) {
        const PolygonModeCopyRows& rows = hwEdgeCopyTable[e.mode - GL_TRIANGLES];
        for (uint32_t size = 1; size <= 4; ++size) {
            SCOPED_TRACE(testing::Message() << "mode " << e.mode << " size " << size);
            Check(rows[kEdgeRowPerVertex][size], e.count, 16, Model(e.elements, size, false));
            Check(rows[kEdgeRowSingle][size], e.count, 16, Model({0}, size, false));
        }
        for (uint32_t size : {2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "texture, mode " << e.mode << " size " << size);
            // Never r: the third word of a texture edge vertex is q.
            Check(rows[kEdgeRowTexture][size], e.count, 16, Model(e.elements, size, true));
            Check(rows[kEdgeRowTextureSingle][size], e.count, 16, Model({0}, size, true));
        }
        EXPECT_EQ(rows[kEdgeRowTexture][1], nullptr);
        EXPECT_EQ(rows[kEdgeRowTexture][4], nullptr);
    }
}

TEST(StreamCopy, PointTableSendsEveryVertexOnce) {
    for (uint32_t size = 1; size <= 4; ++size) {
        SCOPED_TRACE(size);
        Check(hwPointCopyTable[kEdgeRowPerVertex][size], 5, 16, Model({0, 1, 2, 3, 4}, size, false));
        Check(hwPointCopyTable[kEdgeRowSingle][size], 5, 16, Model({0}, size, false));
    }
    Check(hwPointCopyTable[kEdgeRowTexture][3], 3, 16, Model({0, 1, 2}, 3, true));
    Check(hwPointCopyTable[kEdgeRowTexture][2], 3, 16, Model({0, 1, 2}, 2, false));
    Check(hwPointCopyTable[kEdgeRowTextureSingle][3], 3, 16, Model({0}, 3, true));
}

}  // namespace
