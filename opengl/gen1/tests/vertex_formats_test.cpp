// The first generation's vertex formats: the inline tables, the row key of
// the batch tables, and what a batch-format procedure leaves for the draw
// (format word, data words, draw count and each stream's layout), worked by
// hand from the format-bit table and the component-code tables.
#include "opengl/gen1/vertex_formats.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/shell/glcontext.h"

namespace {

TEST(InlineVertexFormats, EveryIndexFollowsItsBits) {
    for (uint32_t i = 0; i < kInlineEmitterIndices; ++i) {
        SCOPED_TRACE(i);
        const uint32_t units = std::popcount(i >> 2);
        EXPECT_EQ(hwInlineVertexWords[i], 8 + 3 * (i & 1) + ((i >> 1) & 1) + 3 * units);
        uint32_t format = 0x80000007;
        if (i & 0x1) format |= 0x10;
        if (i & 0x2) format |= 0x20;
        if (i & 0x4) format |= 0x4080;
        if (i & 0x8) format |= 0x300;
        if (i & 0x10) format |= 0xC00;
        EXPECT_EQ(hwInlineVertexFormat[i], format);
    }
    EXPECT_EQ(hwInlineVertexWords[0], 8u);
    EXPECT_EQ(hwInlineVertexFormat[0], 0x80000007u);
    EXPECT_EQ(hwInlineVertexWords[31], 21u);
    EXPECT_EQ(hwInlineVertexFormat[31], 0x80004FB7u);
}

// Key: B, S, C, N, L, T; the row 3 M + T with M = B + 2 (S + C + 2 (N + L)).
struct RowCase {
    Gen1FormatKey key;
    int32_t row;
};
constexpr RowCase kRows[] = {
    {{false, false, false, false, false, 0}, 0},
    {{false, false, false, false, false, 2}, 2},
    {{true, false, false, false, false, 0}, 3},
    {{false, true, false, false, false, 1}, 7},
    {{true, true, false, false, false, 2}, 11},
    {{false, false, false, true, false, 0}, 12},
    {{true, false, false, true, false, 1}, 16},
    {{false, false, true, true, false, 0}, 18},
    {{true, false, true, true, false, 2}, 23},
    {{false, false, false, true, true, 0}, 24},
    {{false, false, true, true, true, 0}, 30},
    {{true, false, true, true, true, 2}, 35},
    // A secondary colour beside normals has no row: the host path draws it.
    {{false, true, false, true, false, 0}, kGen1NoFormatRow},
    {{false, true, true, true, false, 1}, kGen1NoFormatRow},
    {{true, true, false, true, true, 2}, kGen1NoFormatRow},
};

TEST(BatchFormatRows, KeyFormulaAndTheStateWithoutARow) {
    for (const RowCase& c : kRows) {
        const Gen1FormatKey& k = c.key;
        SCOPED_TRACE(testing::Message() << "B" << k.blend << " S" << k.secondary << " C" << k.colorWithNormals
                                        << " N" << k.normals << " L" << k.twoSided << " T" << k.textureStreams);
        EXPECT_EQ(gen1BatchFormatRow(k), c.row);
    }
}

TEST(BatchFormatRows, TwoSidedRowsShareThePlainModesAndHoldNinetySixProcedures) {
    std::set<uintptr_t> distinct;
    for (uint32_t row = 0; row < kGen1FormatRows; ++row) {
        for (uint32_t mode = 0; mode < kHwPrimitiveModes; ++mode) {
            ASSERT_NE(gen1BatchFormatTable[row][mode], nullptr) << row << " " << mode;
            distinct.insert(reinterpret_cast<uintptr_t>(gen1BatchFormatTable[row][mode]));
        }
        if (row >= 24) {
            for (uint32_t mode = GL_POINTS; mode <= GL_TRIANGLES; ++mode)
                EXPECT_EQ(gen1BatchFormatTable[row][mode], gen1BatchFormatTable[row - 12][mode]) << row;
        }
    }
    EXPECT_EQ(distinct.size(), 96u);
}

// A context with the vertex buffer laid out and a batch of n vertices whose
// active list holds the given slots, in order.
class BatchFormat : public testing::Test {
protected:
    void SetUp() override {
        c_->gl.shadeModel = GL_SMOOTH;
        c_->gl.polygon.frontMode = c_->gl.polygon.backMode = GL_FILL;
        hwInitVertexBuffer(c_.get());
    }
    AttribArrayRecord& Stream(uint32_t slot) { return c_->vertexBuffer.records[kHwSetBatch][slot]; }
    // Links the list; normals and weights come preset with stride and size 3.
    void Batch(std::vector<uint32_t> slots, uint32_t n, GLenum mode) {
        AttribArrayRecord* previous = nullptr;
        for (uint32_t slot : slots) {
            AttribArrayRecord& r = Stream(slot);
            if (slot == kHwSlotNormal || slot == kHwSlotStreamNormal) r.hwStride = r.elementSize = 3;
            if (previous) previous->next = &r;
            else c_->vertexBuffer.activeList = &r;
            previous = &r;
        }
        previous->next = nullptr;
        c_->vertexBuffer.count = n;
        c_->vertexBuffer.mode = mode;
    }
    void Run(uint32_t row) { gen1BatchFormatTable[row][c_->vertexBuffer.mode](c_.get()); }
    const HwBatchResults& results() { return c_->hwBatch; }
    std::unique_ptr<GLContext> c_{new GLContext{}};
};

// Component codes: position 1 (three-component calls), 0 (two), 2 (four);
// colour 1 (glColor3f), 0 (no colour call).
TEST_F(BatchFormat, ColourAndPositionWidthsGiveFormatAndWords) {
    struct Case {
        const char* what;
        uint32_t positionCode, colorCode;
        uint32_t format, words;
        uint32_t colorStride, colorSize, colorCount;
    } const cases[] = {
        {"glColor3f, glVertex3f", 1, 1, 0x80000002, 18, 3, 3, 3},
        {"glVertex3f only", 1, 0, 0x80000006, 3 * 3 + 4, 0, 4, 1},
        {"glVertex2f only", 0, 0, 0x00000006, 2 * 3 + 4, 0, 4, 1},
        {"glColor4f, glVertex4f", 2, 2, 0x80000007, 24, 4, 4, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Batch({kHwSlotPosition, kHwSlotColor}, 3, GL_TRIANGLES);
        Stream(kHwSlotPosition).componentCode = k.positionCode;
        Stream(kHwSlotColor).componentCode = k.colorCode;
        c_->hwBatch.streamsDirty = 0;
        Run(0);
        EXPECT_EQ(results().batchVertexFormat, k.format);
        EXPECT_EQ(results().batchDataWords, k.words);
        EXPECT_EQ(results().batchDrawCount, 3u);
        EXPECT_EQ(results().streamsDirty, 1u);
        EXPECT_EQ(Stream(kHwSlotPosition).elementCount, 3u);
        EXPECT_EQ(Stream(kHwSlotColor).hwStride, k.colorStride);
        EXPECT_EQ(Stream(kHwSlotColor).elementSize, k.colorSize);
        EXPECT_EQ(Stream(kHwSlotColor).elementCount, k.colorCount);
    }
}

TEST_F(BatchFormat, TextureCodesPickWidthAndThirdCoordinate) {
    struct Case {
        uint32_t code;
        uint32_t stride, size, bits;
    } const cases[] = {
        {1, 2, 2, 0x80},     // glTexCoord2f only
        {3, 3, 3, 0x4080},   // glTexCoord2f and glTexCoord4f: s, t, q
        {2, 3, 3, 0x4080},
        {0, 0, 3, 0x4080},   // no call: the current value, once
        {6, 0, 3, 0x4080},   // the later generations' four-component setters
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        Batch({kHwSlotPosition, kHwSlotColor, kHwSlotTexture0}, 6, GL_TRIANGLES);
        Stream(kHwSlotPosition).componentCode = 1;
        Stream(kHwSlotColor).componentCode = 1;
        Stream(kHwSlotTexture0).componentCode = k.code;
        Run(1);
        EXPECT_EQ(results().batchVertexFormat, 0x80000002u | k.bits);
        EXPECT_EQ(Stream(kHwSlotTexture0).hwStride, k.stride);
        EXPECT_EQ(Stream(kHwSlotTexture0).elementSize, k.size);
        const uint32_t count = k.stride ? 6 : 1;
        EXPECT_EQ(Stream(kHwSlotTexture0).elementCount, count);
        EXPECT_EQ(results().batchDataWords, 6 * 3 + 6 * 3 + count * k.size);
    }
}

// Key: row, mode, n, shading, lighting; the draw count and the element
// counts of position, colour and normal that agree with it.
struct DrawCase {
    const char* what;
    uint32_t row;
    GLenum mode;
    uint32_t n;
    GLenum shade;
    bool lit;
    uint32_t draw;
    uint32_t positionCount, colorCount, normalCount;
};
const DrawCase kDraws[] = {
    {"unlit quads, one at a time, smooth", 0, GL_QUADS, 12, GL_SMOOTH, false, 4, 4, 4, 0},
    {"unlit quads, flat: one colour", 0, GL_QUADS, 12, GL_FLAT, false, 4, 4, 1, 0},
    {"lit quad strip of 10, smooth", 18, GL_QUAD_STRIP, 10, GL_SMOOTH, true, 10, 10, 10, 10},
    {"lit quad strip of 10, flat: 8 triangles", 18, GL_QUAD_STRIP, 10, GL_FLAT, true, 24, 24, 24, 24},
    {"lit quads, flat: two triangles, provoking values once", 18, GL_QUADS, 8, GL_FLAT, true, 6, 6, 1, 1},
    {"lit quads, smooth", 18, GL_QUADS, 8, GL_SMOOTH, true, 4, 4, 4, 4},
    // Texture generation's normals without lighting: flat quads stay quads,
    // their colour and normal one provoking element each.
    {"unlit flat quads in a normal row", 18, GL_QUADS, 8, GL_FLAT, false, 4, 4, 1, 1},
    {"unlit flat quad strip in a normal row", 18, GL_QUAD_STRIP, 10, GL_FLAT, false, 10, 10, 10, 10},
    {"two-sided fan of 5", 30, GL_TRIANGLE_FAN, 5, GL_SMOOTH, true, 9, 9, 9, 9},
    {"two-sided strip of 6", 30, GL_TRIANGLE_STRIP, 6, GL_SMOOTH, true, 12, 12, 12, 12},
    {"two-sided triangles unchanged", 30, GL_TRIANGLES, 6, GL_SMOOTH, true, 6, 6, 6, 6},
    {"two-sided quads", 30, GL_QUADS, 4, GL_SMOOTH, true, 6, 6, 6, 6},
    {"two-sided flat polygon of 5", 30, GL_POLYGON, 5, GL_FLAT, true, 9, 9, 1, 1},
    {"two-sided smooth polygon of 5", 30, GL_POLYGON, 5, GL_SMOOTH, true, 9, 9, 9, 9},
    {"two-sided flat quad strip of 6", 30, GL_QUAD_STRIP, 6, GL_FLAT, true, 12, 12, 12, 12},
};

TEST_F(BatchFormat, DrawCountsAndElementCountsAgree) {
    for (const DrawCase& k : kDraws) {
        SCOPED_TRACE(k.what);
        const bool normal = k.row >= 12;
        std::vector<uint32_t> slots = {kHwSlotPosition, kHwSlotColor};
        if (normal) slots.insert(slots.begin() + 1, kHwSlotNormal);
        Batch(slots, k.n, k.mode);
        Stream(kHwSlotPosition).componentCode = 1;
        Stream(kHwSlotColor).componentCode = 2;
        c_->gl.shadeModel = k.shade;
        c_->gl.enables = k.lit ? kEnableLighting : 0;
        Run(k.row);
        EXPECT_EQ(results().batchDrawCount, k.draw);
        EXPECT_EQ(Stream(kHwSlotPosition).elementCount, k.positionCount);
        EXPECT_EQ(Stream(kHwSlotColor).elementCount, k.colorCount);
        uint32_t words = 3 * k.positionCount + 4 * k.colorCount;
        if (normal) {
            EXPECT_EQ(Stream(kHwSlotNormal).elementCount, k.normalCount);
            words += 3 * k.normalCount;
        }
        EXPECT_EQ(results().batchDataWords, words);
        // Forcing a stride to 0 does not change what the format names.
        EXPECT_EQ(results().batchVertexFormat, 0x80000006u | (normal ? 0x40000u : 0u));
    }
}

// The single-element word: a constant stream, under flat shading in the
// lit rows' quads and quad strips, whatever the shading in two-sided rows.
TEST_F(BatchFormat, SingleElementWordMarksConstantStreams) {
    struct Case {
        uint32_t row;
        GLenum mode, shade;
        uint32_t expected;
    } const cases[] = {
        {18, GL_QUADS, GL_FLAT, 1},      {18, GL_QUADS, GL_SMOOTH, 0},      {18, GL_QUAD_STRIP, GL_FLAT, 1},
        {30, GL_POLYGON, GL_SMOOTH, 1},  {30, GL_TRIANGLE_FAN, GL_SMOOTH, 1}, {18, GL_TRIANGLES, GL_FLAT, 0},
        {0, GL_QUADS, GL_FLAT, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "row " << k.row << " mode " << k.mode << " shade " << std::hex << k.shade);
        Batch({kHwSlotPosition, kHwSlotNormal, kHwSlotColor}, 8, k.mode);
        Stream(kHwSlotPosition).componentCode = 1;
        Stream(kHwSlotColor).componentCode = 0;  // constant colour
        c_->gl.shadeModel = k.shade;
        c_->gl.enables = kEnableLighting;
        Run(k.row);
        EXPECT_EQ(Stream(kHwSlotColor).singleElement, k.expected);
        EXPECT_EQ(Stream(kHwSlotNormal).singleElement, 0u) << "the normal has a stride";
        EXPECT_EQ(Stream(kHwSlotPosition).singleElement, 0u);
    }
}

// Both faces outlined, a two-sided strip goes as its edge list.
TEST_F(BatchFormat, OutlinedTwoSidedStripUploadsItsEdges) {
    Batch({kHwSlotPosition, kHwSlotNormal, kHwSlotColor}, 6, GL_TRIANGLE_STRIP);
    Stream(kHwSlotPosition).componentCode = 1;
    Stream(kHwSlotColor).componentCode = 1;
    c_->gl.enables = kEnableLighting;
    c_->gl.polygon.frontMode = c_->gl.polygon.backMode = GL_LINE;
    Run(30);
    EXPECT_EQ(results().batchDrawCount, 6u);
    for (uint32_t slot : {kHwSlotPosition, kHwSlotNormal, kHwSlotColor})
        EXPECT_EQ(Stream(slot).elementCount, 4u * 6 - 6) << slot;
    // One face filled: the triangle list of the strip.
    c_->gl.polygon.backMode = GL_FILL;
    Run(30);
    EXPECT_EQ(results().batchDrawCount, 12u);
    EXPECT_EQ(Stream(kHwSlotPosition).elementCount, 12u);
}

TEST_F(BatchFormat, BlendRowsKeepTheWeightCount) {
    Batch({kHwSlotPosition, kHwSlotWeights, kHwSlotColor}, 3, GL_TRIANGLES);
    Stream(kHwSlotPosition).componentCode = 1;
    Stream(kHwSlotColor).componentCode = 1;
    Stream(kHwSlotWeights).hwStride = Stream(kHwSlotWeights).elementSize = 2;
    c_->hwBatch.batchVertexFormat = 0x10000 | 0x40;  // two weights, and a stale bit
    Run(3);
    EXPECT_EQ(results().batchVertexFormat, 0x80010002u);
    EXPECT_EQ(results().batchDataWords, 9u + 6 + 9);
    // A row without blending builds the word afresh.
    c_->hwBatch.batchVertexFormat = 0x10000;
    Batch({kHwSlotPosition, kHwSlotColor}, 3, GL_TRIANGLES);
    Run(0);
    EXPECT_EQ(results().batchVertexFormat, 0x80000002u);
}

// A generated third texture coordinate in this batch or the last one has
// the per-unit enables written again; the byte for this batch is used up.
TEST_F(BatchFormat, GeneratedThirdCoordinateRenewsTheEnables) {
    static int updates;
    updates = 0;
    c_->hwBatch.updateTexThirdCoord = [](GLContext*) { ++updates; };
    Batch({kHwSlotPosition, kHwSlotColor, kHwSlotTexture0}, 3, GL_TRIANGLES);
    struct Step {
        uint8_t generated;
        int updates;
        uint8_t last;
    } const steps[] = {{1, 1, 1}, {0, 2, 0}, {0, 2, 0}, {1, 3, 1}};
    for (const Step& s : steps) {
        c_->hwVertex.texRCoord = s.generated;
        Run(1);
        EXPECT_EQ(updates, s.updates);
        EXPECT_EQ(c_->hwBatch.texThirdLastBatch, s.last);
        EXPECT_EQ(c_->hwVertex.texRCoord, 0u);
    }
    // Rows without texture streams leave it alone.
    c_->hwVertex.texRCoord = 1;
    Run(0);
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(c_->hwVertex.texRCoord, 1u);
}

TEST(FormatBits, TableRowsByWidth) {
    struct Case {
        uint32_t slot, width, bits;
    } const cases[] = {
        {kHwSlotPosition, 2, 0},          {kHwSlotPosition, 3, 0x80000000}, {kHwSlotPosition, 4, 0x80000001},
        {kHwSlotColor, 1, 0x8},           {kHwSlotColor, 0, 0x6},           {kHwSlotSecondaryColor, 1, 0x40},
        {kHwSlotSecondaryColor, 3, 0x10}, {kHwSlotTexture0 + 1, 3, 0x300},  {kHwSlotTexture0 + 2, 2, 0x400},
        {kHwSlotTexture0 + 3, 3, 0},      {kHwSlotStreamPosition, 4, 0x38000000},
        {kHwSlotStreamNormal, 3, 0x40000000}, {kHwSlotWeights, 4, 0},   {kHwSlotNormal, 0, 0x40000},
    };
    for (const auto& k : cases) EXPECT_EQ(hwFormatBitTable[k.slot][k.width], k.bits) << k.slot << " " << k.width;
}

}  // namespace
