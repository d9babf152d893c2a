// Attribute gather: the index render-path selection computes from the GL
// state, and exactly which words of the vertex buffer's arrays the chosen
// routine writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "opengl/core/enables.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/hw/gather.h"

namespace {

constexpr float kUntouched = -77.0f;

// Three texture units, distinct current values, a buffer with 3 vertices
// stored and every array word set to kUntouched.
struct GatherContext : BareContext {
    GatherContext() {
        GLContext* c = get();
        c->limits.maxTextureUnits = 3;
        hwInitVertexBuffer(c);
        HwVertexBuffer& b = c->vertexBuffer;
        for (auto& array : b.vec4Arrays)
            for (auto& entry : array)
                for (float& w : entry) w = kUntouched;
        for (auto& array : b.wordArrays)
            for (float& w : array) w = kUntouched;
        b.count = 3;
        GcState& g = c->gl;
        for (int k = 0; k < 4; ++k) {
            g.currentColor[k] = 0.1f + k;
            g.currentSecondaryColor[k] = 10.1f + k;
            g.cur.normal[k] = 20.1f + k;
            g.currentWeights[k] = 30.1f + k;
            c->gl.streamPositions[1][k] = 40.1f + k;
            for (int u = 0; u < 8; ++u) g.currentTexCoord[u][k] = 100.0f * (u + 1) + k;
        }
        for (int k = 0; k < 3; ++k) c->gl.streamNormals[1][k] = 50.1f + k;
    }
    void textured(uint32_t unit, uint32_t targets) { get()->gl.en.textureEnables[unit] = targets; }
    // The routine for the state, run once.
    uint32_t gather() {
        GLContext* c = get();
        hwListEnabledUnits(c);
        const uint32_t index = hwGatherIndex(c);
        if (hwGatherTable[index]) hwGatherTable[index](c, &c->gl);
        return index;
    }
    // Bit w set when word w of array a's entry 3 was written.
    uint32_t written(uint32_t a) {
        const HwVertexBuffer& b = get()->vertexBuffer;
        uint32_t mask = 0;
        const uint32_t words = a < kHwVec4Arrays ? 4 : 1;
        for (uint32_t w = 0; w < words; ++w)
            if (b.arrays[a][words * 3 + w] != kUntouched) mask |= 1u << w;
        return mask;
    }
    const float* entry(uint32_t a) { return get()->vertexBuffer.arrays[a] + 4 * 3; }
};

struct Written {
    uint32_t array, words;
};

void ExpectOnly(GatherContext& c, std::vector<Written> expected) {
    for (uint32_t a = 0; a < kHwAttribArrays; ++a) {
        uint32_t words = 0;
        for (const Written& w : expected)
            if (w.array == a) words = w.words;
        EXPECT_EQ(c.written(a), words) << "array " << a;
    }
}

}  // namespace

namespace {

struct StateCase {
    const char* what;
    uint32_t enables;
    uint32_t unit0;
    uint32_t index;
    std::vector<Written> writes;
};

const StateCase kStates[] = {
    {"lighting off, no textures", 0, 0, 1, {{kHwArrayColor, 0xF}}},
    {"lighting, unit 0 textured", kEnableLighting, kTexEnable2D, 6, {{kHwArrayNormal, 0x7}, {kHwArrayTexture0, 0xF}}},
    {"colour material with lighting", kEnableLighting | kEnableColorMaterial, 0, 3,
     {{kHwArrayColor, 0xF}, {kHwArrayNormal, 0x7}}},
    {"colour sum, lighting off, unit 0 textured", kEnableColorSum, kTexEnable2D, 17,
     {{kHwArrayColor, 0xF}, {kHwArraySecondaryColor, 0xF}, {kHwArrayTexture0, 0xF}}},
    {"colour sum with lighting: no secondary colour", kEnableLighting | kEnableColorSum, 0, 2,
     {{kHwArrayNormal, 0x7}}},
};

}  // namespace

TEST(Gather, StateChoosesTheGroups) {
    for (const StateCase& k : kStates) {
        SCOPED_TRACE(k.what);
        GatherContext c;
        c->gl.enables |= k.enables;
        c.textured(0, k.unit0);
        EXPECT_EQ(c.gather(), k.index);
        ExpectOnly(c, k.writes);
    }
    GatherContext c;
    c->gl.enables |= kEnableLighting;
    c.textured(0, kTexEnable2D);
    c.gather();
    EXPECT_EQ(c.entry(kHwArrayNormal)[2], 22.1f);
    EXPECT_EQ(c.entry(kHwArrayTexture0)[3], 103.0f);
}

TEST(Gather, CubeMapFormKeepsTheThirdCoordinateInWordThree) {
    GatherContext c;
    c.textured(0, kTexEnable2D);
    c.textured(1, kTexEnableCubeMap);
    EXPECT_EQ(c.gather(), 81u);
    ExpectOnly(c, {{kHwArrayColor, 0xF}, {kHwArrayTexture0, 0xB}, {kHwArrayTexture0 + 1, 0xB}});
    EXPECT_EQ(c.entry(kHwArrayTexture0 + 1)[3], 202.0f) << "r of the cube-mapped unit";
    EXPECT_EQ(c.entry(kHwArrayTexture0)[3], 103.0f) << "q of the other unit";
}

TEST(Gather, BlendingWithTwoStreamsAndLighting) {
    GatherContext c;
    c->gl.enables |= kEnableLighting | kEnableVertexBlend;
    c->gatherState.blendStreams = 2;
    EXPECT_EQ(c.gather(), 2u + 24 * 2);
    ExpectOnly(c, {{kHwArrayNormal, 0x7},
                   {kHwArrayWeights, 0xF},
                   {kHwArrayStreamPosition, 0xF},
                   {kHwArrayStreamNormal, 0x7}});
    EXPECT_EQ(c.entry(kHwArrayStreamNormal)[2], 52.1f);
    c->gatherState.blendStreams = 1;
    EXPECT_EQ(c.gather(), 2u + 24);
}

// Colour sum with lighting off while a unit generates its coordinates on the
// host (which needs normals): no routine in the table of record, a routine
// of exactly these groups here.
TEST(Gather, SecondaryColourWithNormalsHasARoutine) {
    GatherContext c;
    c->gl.enables |= kEnableColorSum;
    c.textured(0, kTexEnable2D | kTexEnableGenS);
    EXPECT_EQ(c.gather(), 1u + 2 + 4 + 12);
    ExpectOnly(c, {{kHwArrayColor, 0xF},
                   {kHwArraySecondaryColor, 0xF},
                   {kHwArrayNormal, 0x7},
                   {kHwArrayTexture0, 0xF}});

    // The same unit generating on the chip needs no normal.
    c->gatherState.hwGenUnits = 1;
    EXPECT_EQ(hwGatherIndex(c.get()), 1u + 4 + 12);
}

TEST(Gather, Unit0Texture3DMode) {
    GatherContext c;
    c.textured(0, kTexEnable3D);
    EXPECT_EQ(c.gather(), kHwGatherUnit0Texture3D);
    const float* unit2 = c.entry(kHwArrayTexture0 + 2);
    EXPECT_EQ(unit2[0], 102.0f);
    EXPECT_EQ(unit2[1], 0.0f);
    EXPECT_EQ(unit2[2], kUntouched);
    EXPECT_EQ(unit2[3], 103.0f);
    EXPECT_EQ(c.written(kHwArrayTexture0), 0xBu);
    EXPECT_EQ(c->vertexBuffer.records[kHwSetBatch][kHwSlotTexture0].componentCode, 2u);
    EXPECT_EQ(c->vertexBuffer.records[kHwSetBatch][kHwSlotTexture0 + 2].componentCode, 2u);
}

TEST(Gather, OnlyTheEmptyCombinationHasNoRoutine) {
    for (uint32_t i = 0; i < kHwGatherEntries; ++i) {
        const uint32_t base = i % 12;
        const bool routine = i == kHwGatherUnit0Texture3D || (base & 3) != 0 || base >= 4;
        EXPECT_EQ(hwGatherTable[i] != nullptr, routine) << i;
    }
    // Secondary colour is never gathered without the colour.
    EXPECT_EQ(hwGatherTable[2 + 12], hwGatherTable[2]);
    // The cube-map block differs only where coordinates are copied.
    EXPECT_EQ(hwGatherTable[1 + 72], hwGatherTable[1]);
    EXPECT_NE(hwGatherTable[5 + 72], hwGatherTable[5]);
}

TEST(Gather, MaterialGathersAndTheFillOfABatchUnderWay) {
    GatherContext c;
    GcState& g = c->gl;
    g.frontMaterial.ambient[0] = 1.5f;
    g.frontMaterial.emission[0] = 4.5f;
    g.frontMaterial.shininess = 64.0f;
    g.backMaterial.specular[0] = 7.5f;
    c->gatherState.base = hwGatherTable[1];
    hwGatherFrontMaterial(c.get(), &c->gl);
    EXPECT_EQ(c.written(kHwArrayColor), 0xFu);
    EXPECT_EQ(c.entry(kHwArrayFrontMaterial1)[0], 1.5f);
    EXPECT_EQ(c.entry(kHwArrayFrontMaterial4)[0], 4.5f);
    EXPECT_EQ(c->vertexBuffer.arrays[kHwArrayFrontShininess][3], 64.0f);
    EXPECT_EQ(c.written(kHwArrayBackMaterial1 + 2), 0u);
    hwGatherTwoSidedMaterial(c.get(), &c->gl);
    EXPECT_EQ(c.entry(kHwArrayBackMaterial1 + 2)[0], 7.5f);

    // Five vertices stored, then glMaterial: the five get what was current.
    c->vertexBuffer.count = 5;
    g.lightModelTwoSide = 0;
    hwFillBufferedAttributes(c.get());
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(c->vertexBuffer.arrays[kHwArrayFrontMaterial1][4 * i], 1.5f) << i;
        EXPECT_EQ(c->vertexBuffer.arrays[kHwArrayFrontShininess][i], 64.0f) << i;
    }
    EXPECT_EQ(c->vertexBuffer.arrays[kHwArrayFrontMaterial1][4 * 5], kUntouched);
    EXPECT_EQ(c->vertexBuffer.arrays[kHwArrayBackMaterial1 + 2][0], kUntouched) << "one-sided: front only";
    g.lightModelTwoSide = 1;
    hwFillBufferedAttributes(c.get());
    EXPECT_EQ(c->vertexBuffer.arrays[kHwArrayBackMaterial1 + 2][4 * 4], 7.5f);
}

namespace {

// The arrays the batch list names, in list order, from its head.
std::vector<uint32_t> LinkedArrays(GatherContext& c) {
    std::vector<uint32_t> arrays;
    const HwVertexBuffer& b = c->vertexBuffer;
    for (const AttribArrayRecord* r = b.activeList; r && arrays.size() <= kHwAttribSlots; r = r->next) {
        uint32_t a = 0;
        while (a < kHwAttribArrays && b.arrays[a] != r->data) ++a;
        arrays.push_back(a);
        EXPECT_EQ(r->sourceStride, 16u) << "array " << a;
        EXPECT_EQ(r, &b.records[kHwSetBatch][r->slot]) << "a batch record";
    }
    return arrays;
}

}  // namespace

// The list render-path selection links names the position array and then
// exactly the arrays the chosen routine writes, for every index (the
// listed units 0 and 2 where the routine walks the unit list).
TEST(Gather, TheBatchListNamesExactlyTheArraysTheRoutineFills) {
    for (uint32_t i = 0; i < kHwGatherEntries; ++i) {
        SCOPED_TRACE(testing::Message() << "index " << i);
        GatherContext c;
        HwGatherState& g = c->gatherState;
        g.unitCount = 2;
        g.units[0] = 0;
        g.units[1] = 2;
        g.cubeThirdWord[0] = 3;
        g.cubeThirdWord[1] = 2;
        if (hwGatherTable[i]) hwGatherTable[i](c.get(), &c->gl);
        std::vector<uint32_t> expected = {kHwArrayPosition};
        for (uint32_t a = 0; a < kHwAttribArrays; ++a)
            if (a != kHwArrayPosition && c.written(a)) expected.push_back(a);
        hwLinkBatchList(c.get(), i);
        std::vector<uint32_t> linked = LinkedArrays(c);
        std::sort(linked.begin() + 1, linked.end());
        EXPECT_EQ(linked, expected);
    }
}

// The list is in slot order and is built afresh: what a wider combination
// linked before is gone.
TEST(Gather, TheBatchListIsRebuiltInSlotOrder) {
    GatherContext c;
    c->gl.enables |= kEnableColorSum;
    c.textured(0, kTexEnable2D);
    hwLinkBatchList(c.get(), c.gather());
    const AttribArrayRecord* batch = c->vertexBuffer.records[kHwSetBatch];
    std::vector<uint32_t> slots;
    for (const AttribArrayRecord* r = c->vertexBuffer.activeList; r; r = r->next) slots.push_back(r->slot);
    EXPECT_EQ(slots, (std::vector<uint32_t>{kHwSlotPosition, kHwSlotColor, kHwSlotSecondaryColor, kHwSlotTexture0}));

    hwLinkBatchList(c.get(), 1);
    EXPECT_EQ(LinkedArrays(c), (std::vector<uint32_t>{kHwArrayPosition, kHwArrayColor}));
    EXPECT_EQ(batch[kHwSlotSecondaryColor].next, nullptr);
    EXPECT_EQ(batch[kHwSlotColor].next, nullptr) << "the list ends at the colour";
}
