// The immediate-mode vertex buffer: its layout, the end-of-primitive trims
// and the line-loop close.
#include <gtest/gtest.h>

#include "opengl/core/tests/core_fixture.h"
#include "opengl/hw/vertex_buffer.h"
#include "opengl/shell/glcontext.h"

namespace {

// Pointers become integers so that the differences taken below are byte counts, not counts of
// floats.
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

TEST(VertexBufferLayout, ArraysFollowOneAnotherInBlockOrder) {
    BareContext c;
    hwInitVertexBuffer(c.get());
    HwVertexBuffer& b = c->vertexBuffer;
    EXPECT_EQ(b.batchLimit, 72u);
    EXPECT_EQ(b.count, 0u);
    for (uint32_t a = 1; a < kHwAttribArrays; ++a) {
        SCOPED_TRACE(a);
        // Entry a - 1 decides the step, so arrays 0 to kHwVec4Arrays - 1 take 73 entries of four
        // floats (1168 bytes) and the later ones 73 single words (292 bytes). 73 is the batch
        // limit of 72 plus one more entry.
        const uintptr_t step = a <= kHwVec4Arrays ? 73 * 16 : 73 * 4;
        EXPECT_EQ(Address(b.arrays[a]) - Address(b.arrays[a - 1]), step);
    }
    EXPECT_EQ(Address(b.arrays[kHwArrayTexture0 + 7]) - Address(b.arrays[kHwArrayTexture0]), 7u * 1168);
    // ASSERT stops at the first wrong index instead of reporting every one after it.
    for (uint32_t i = 0; i < kHwIdentityIndices; ++i) ASSERT_EQ(b.identity[i], i);
    EXPECT_EQ(b.activeList, &b.records[kHwSetBatch][0]);
    EXPECT_EQ(b.clientList, &b.records[kHwSetClientArrays][0]);
    for (uint32_t k = 0; k < kHwPrimitiveModes; ++k) EXPECT_EQ(b.trims[k], hwTrimTable[k]);
    // Set-up does not put hwCloseLineLoop here; the next test stores it in this slot by hand and
    // expects a second set-up to take it out again.
    EXPECT_EQ(b.trims[GL_LINE_LOOP], &hwTrimLineStrip) << "as built, a loop trims as a strip";
}

// Set-up run again on a used buffer starts it over: nothing of the last
// primitive or of the last path selection survives.
TEST(VertexBufferLayout, ASecondSetUpResetsTheBuffer) {
    // Only the row's non-null address matters: it lets the later nullptr checks show that both row
    // pointers were reset.
    static const HwBatchProc kRow[1] = {};
    BareContext c;
    hwInitVertexBuffer(c.get());
    HwVertexBuffer& b = c->vertexBuffer;
    b.count = 40;
    b.mode = GL_LINE_LOOP;
    b.loopStartSaved = 1;
    b.positionColorOnly = 1;
    b.renderOption = 3;
    b.pathFlags[0] = b.pathFlags[1] = 1;
    b.formatRow = b.renderRow = kRow;
    b.trims[GL_LINE_LOOP] = &hwCloseLineLoop;
    b.records[kHwSetBatch][0].elementCount = 9;
    hwInitVertexBuffer(c.get());
    EXPECT_EQ(b.count, 0u);
    EXPECT_EQ(b.mode, 0u);
    EXPECT_EQ(b.loopStartSaved, 0u);
    EXPECT_EQ(b.positionColorOnly, 0u);
    EXPECT_EQ(b.renderOption, 0u);
    EXPECT_EQ(b.pathFlags[0] | b.pathFlags[1], 0u);
    EXPECT_EQ(b.formatRow, nullptr);
    EXPECT_EQ(b.renderRow, nullptr);
    EXPECT_EQ(b.trims[GL_LINE_LOOP], hwTrimTable[GL_LINE_LOOP]);
    EXPECT_EQ(b.records[kHwSetBatch][0].elementCount, 0u);
}

TEST(VertexBufferLayout, RecordsStartAsTheirSetsRequire) {
    BareContext c;
    hwInitVertexBuffer(c.get());
    HwVertexBuffer& b = c->vertexBuffer;
    for (uint32_t set = 0; set < kHwAttribSets; ++set) {
        for (uint32_t slot = 0; slot < kHwAttribSlots; ++slot) {
            const AttribArrayRecord& r = b.records[set][slot];
            ASSERT_EQ(r.slot, slot);
            ASSERT_EQ(r.componentCode, 0u);
            ASSERT_EQ(r.next, nullptr);
            // Only the records of the current-value set carry this flag, in every slot.
            ASSERT_EQ(r.currentValue, set == kHwSetCurrent ? 1u : 0u);
        }
    }
    // strideByCode and sizeByCode are tables indexed by component code. A slot may have none, as
    // texture unit 6 shows, so the pointer must be tested before it is indexed.
    const AttribArrayRecord* batch = b.records[kHwSetBatch];
    EXPECT_EQ(batch[kHwSlotColor].strideByCode[1], 3u);
    EXPECT_EQ(batch[kHwSlotColor].sizeByCode[0], 4u);
    EXPECT_EQ(batch[kHwSlotTexture0 + 5].strideByCode[2], 3u);
    EXPECT_EQ(batch[kHwSlotTexture0 + 6].strideByCode, nullptr) << "units 6 and 7 have no tables";
    EXPECT_EQ(batch[kHwSlotPosition].strideByCode[0], 2u);
    EXPECT_EQ(batch[kHwSlotNormal].strideByCode[1], 3u);

    // These records point straight at the context's current values rather than at copies, so a
    // later change of colour or normal is seen without touching the record. The stride is the byte
    // size of the value: 16 for a four-float colour, 4 for the single shininess.
    const AttribArrayRecord* current = b.records[kHwSetCurrent];
    EXPECT_EQ(current[kHwSlotColor].data, c->gl.currentColor);
    EXPECT_EQ(current[kHwSlotNormal].data, c->gl.cur.normal);
    EXPECT_EQ(current[kHwSlotTexture0 + 2].data, c->gl.currentTexCoord[2]);
    EXPECT_EQ(current[kHwSlotBackShininess].data, &c->gl.backMaterial.shininess);
    EXPECT_EQ(current[kHwSlotBackShininess].sourceStride, 4u);
    EXPECT_EQ(current[kHwSlotColor].sourceStride, 16u);
    EXPECT_EQ(current[kHwSlotColor].elementCount, 1u);
    EXPECT_EQ(current[kHwSlotPosition].elementSize, 4u);
    EXPECT_EQ(current[kHwSlotSecondaryColor].elementSize, 3u);
    EXPECT_EQ(b.records[kHwSetClientArrays][kHwSlotNormal].elementSize, 3u);
    EXPECT_EQ(b.records[kHwSetArrayPaths][12].elementSize, 4u);
}

// Vertices left at glEnd -> what the trim keeps, or nothing to draw.
TEST(VertexBufferTrims, EachModeDropsAnIncompleteLastPrimitive) {
    struct Row {
        GLenum mode;
        uint32_t count;
        bool draws;
        // Checked for refused rows too: a trim that answers false leaves the count as it was, so
        // one vertex of GL_LINES stays 1.
        uint32_t kept;
    };
    // Separate primitives round down to a whole multiple (7 triangle vertices keep 6, 9 quad
    // vertices keep 8) and a quad strip to an even count (5 keeps 4). Strips, fans and polygons
    // keep everything once they reach their minimum.
    const Row rows[] = {
        {GL_POINTS, 0, false, 0},        {GL_POINTS, 1, true, 1},
        {GL_LINES, 1, false, 1},         {GL_LINES, 5, true, 4},
        {GL_LINE_STRIP, 1, false, 1},    {GL_LINE_STRIP, 2, true, 2},
        {GL_LINE_LOOP, 2, true, 2},      {GL_TRIANGLES, 2, false, 2},
        {GL_TRIANGLES, 7, true, 6},      {GL_TRIANGLE_STRIP, 2, false, 2},
        {GL_TRIANGLE_STRIP, 3, true, 3}, {GL_TRIANGLE_FAN, 5, true, 5},
        {GL_QUADS, 3, false, 3},         {GL_QUADS, 9, true, 8},
        {GL_QUAD_STRIP, 3, false, 3},    {GL_QUAD_STRIP, 5, true, 4},
        {GL_POLYGON, 2, false, 2},       {GL_POLYGON, 72, true, 72},
    };
    // No context and no array storage stand behind this buffer, so the table's trims must get by
    // without either.
    HwVertexBuffer b{};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", " << r.count << " vertices");
        b.count = r.count;
        EXPECT_EQ(hwTrimTable[r.mode](&b), r.draws);
        EXPECT_EQ(b.count, r.kept);
    }
}

TEST(VertexBufferLineLoop, ClosesWithTheFirstVertexFromTheSpareEntryWhenSplit) {
    BareContext c;
    hwInitVertexBuffer(c.get());
    HwVertexBuffer& b = c->vertexBuffer;
    // Writes v, v + 1, v + 2 and v + 3 into one entry, so a value read back tells both which entry
    // it came from and which word it was.
    auto mark = [&](uint32_t array, uint32_t entry, float v) {
        for (int k = 0; k < 4; ++k) b.arrays[array][4 * entry + k] = v + static_cast<float>(k);
    };
    const uint32_t arrays[] = {kHwArrayPosition, kHwArrayColor, kHwArrayNormal, kHwArrayTexture0 + 2,
                               kHwArrayStreamNormal};
    for (uint32_t a : arrays) {
        mark(a, 0, 10.0f);
        mark(a, kHwSpareEntry, 20.0f);
    }
    // With loopStartSaved clear, entry 0 is copied to entry 3, the first free one, whose word 1
    // becomes 10 + 1 = 11.
    b.count = 3;
    EXPECT_TRUE(hwCloseLineLoop(&b));
    EXPECT_EQ(b.count, 4u);
    for (uint32_t a : arrays) EXPECT_EQ(b.arrays[a][4 * 3 + 1], 11.0f) << "array " << a << " from entry 0";
    EXPECT_EQ(b.arrays[kHwArrayNormal][4 * 3 + 3], 0.0f) << "a normal's fourth word is not copied";

    // The flag moves the source to the spare entry, so entry 58 gets 20 + 1 = 21 in word 1. The
    // close also clears the flag, which the next case relies on to read entry 0 again.
    b.count = 58;
    b.loopStartSaved = 1;
    EXPECT_TRUE(hwCloseLineLoop(&b));
    EXPECT_EQ(b.count, 59u);
    EXPECT_EQ(b.loopStartSaved, 0u);
    for (uint32_t a : arrays) EXPECT_EQ(b.arrays[a][4 * 58 + 1], 21.0f) << "array " << a << " from the spare";

    b.count = 40;
    b.positionColorOnly = 1;
    EXPECT_TRUE(hwCloseLineLoop(&b));
    EXPECT_EQ(b.arrays[kHwArrayColor][4 * 40], 10.0f);
    // Entry 40 was never marked, so zero shows that the normal was left alone.
    EXPECT_EQ(b.arrays[kHwArrayNormal][4 * 40], 0.0f) << "only position and colour are buffered";

    // One vertex makes no line, so nothing is appended. The flag must still be cleared, or the
    // next loop would close with this loop's saved vertex.
    b.count = 1;
    b.loopStartSaved = 1;
    EXPECT_FALSE(hwCloseLineLoop(&b));
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(b.loopStartSaved, 0u) << "read and cleared either way";
}
