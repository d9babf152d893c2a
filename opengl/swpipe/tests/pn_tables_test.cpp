// The PN set-up's tables: counts by level, the sub-triangles of the grid,
// the barycentric weights with their edge rule, the sample records of the
// four mode pairs, one build per slot, the refused allocation and the
// release with the context.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "include/gl_kvl.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/proc_address.h"
#include "opengl/shell/tests/context_fixture.h"
#include "opengl/swpipe/pn_tables.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;
using PnF = void (*)(GLenum, GLfloat);

constexpr GLenum kCubic = GL_PN_TRIANGLES_POINT_MODE_CUBIC_KVL, kLinearP = GL_PN_TRIANGLES_POINT_MODE_LINEAR_KVL;
constexpr GLenum kQuad = GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_KVL, kLinearN = GL_PN_TRIANGLES_NORMAL_MODE_LINEAR_KVL;

// The context's allocator and free callbacks, counted: every block the
// set-up takes and its size, a size that is refused, every block freed.
struct Heap {
    void* (*realAlloc)(size_t) = nullptr;
    void (*realFree)(void*) = nullptr;
    std::vector<std::pair<void*, size_t>> taken;
    std::set<void*> freed;
    size_t refusedSize = 0;
    int refusals = 0;
};
Heap& heap() {
    static Heap h;
    return h;
}
void* CountingAlloc(size_t size) {
    if (size == heap().refusedSize) {
        ++heap().refusals;
        return nullptr;
    }
    void* p = heap().realAlloc(size);
    heap().taken.push_back({p, size});
    return p;
}
void CountingFree(void* p) {
    heap().freed.insert(p);
    heap().realFree(p);
}

class PnTables : public GlEntryTest {
protected:
    void SetUp() override {
        GlEntryTest::SetUp();
        ASSERT_TRUE(Start());
        pnf = reinterpret_cast<PnF>(icdLookupProc("glPNTrianglesfKVL"));
        ASSERT_TRUE(pnf);
        heap() = Heap{};
        heap().realAlloc = c()->ws.allocZeroed;
        heap().realFree = c()->ws.free;
        c()->ws.allocZeroed = &CountingAlloc;
        c()->ws.free = &CountingFree;
    }
    void TearDown() override {
        if (c()) {
            c()->ws.allocZeroed = heap().realAlloc;
            c()->ws.free = heap().realFree;
        }
        GlEntryTest::TearDown();
    }
    // As the generation's PN group procedure runs it: the set-up, then the
    // dirty bits cleared.
    void SetUpLevel(float level, GLenum point = kCubic, GLenum normal = kQuad) {
        pnf(GL_PN_TRIANGLES_TESSELATION_LEVEL_KVL, level);
        pnf(GL_PN_TRIANGLES_POINT_MODE_KVL, static_cast<float>(point));
        pnf(GL_PN_TRIANGLES_NORMAL_MODE_KVL, static_cast<float>(normal));
        ASSERT_EQ(glGetError(), 0u);
        swPnSetupTessLevel(c());
        c()->pnDirtyBits = 0;
    }
    const PnTessState& s() { return c()->pnTess; }
    uint32_t Floats() { return s().pointSelector ? 12 : s().normalSelector ? 8 : 4; }
    // The three corner weights of sample i of the current table.
    std::array<float, 3> W(int32_t i) {
        const float* r = s().sampleTable + i * Floats();
        if (Floats() == 12) return {r[3], r[7], r[11]};
        return {r[0], r[1], r[2]};
    }
    PnF pnf = nullptr;
};

// Counts by level, as n = L + 1 gives them; the fraction of the level is
// dropped. Every index table covers the triangle exactly once with the
// input's winding: n² sub-triangles of area 1/(2n²) in barycentric (W1, W2)
// space, every one counter-clockwise like (corner 0, corner 1, corner 2).
TEST_F(PnTables, CountsAndSubTrianglesByLevel) {
    const int32_t samples[] = {3, 6, 10, 15, 21, 28, 36, 45};
    const int32_t indices[] = {3, 12, 27, 48, 75, 108, 147, 192};
    for (int32_t L = 0; L < 8; ++L) {
        SCOPED_TRACE(L);
        SetUpLevel(static_cast<float>(L) + (L < 7 ? 0.75f : 0.0f));
        ASSERT_EQ(s().level, L);
        const int32_t n = L + 1;
        EXPECT_EQ(s().level, L);
        EXPECT_EQ(s().segments, n);
        EXPECT_EQ(s().sampleCount, samples[L]);
        EXPECT_EQ(s().triangleCount, n * n);
        EXPECT_EQ(s().indexCount, indices[L]);
        ASSERT_NE(s().indexTable, nullptr);
        EXPECT_EQ(s().indexTable, s().indexTables[L]);
        // Sample number -> (k, j) of the grid, row by row.
        std::vector<std::pair<int32_t, int32_t>> at;
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t k = 0; k <= n - j; ++k) at.push_back({k, j});
        ASSERT_EQ(static_cast<int32_t>(at.size()), samples[L]);
        std::set<uint32_t> used;
        for (int32_t t = 0; t < n * n; ++t) {
            const PnIndexTable& tri = s().indexTable[t];
            for (uint32_t v : tri.v) {
                ASSERT_LT(v, at.size());
                used.insert(v);
            }
            const auto [k0, j0] = at[tri.v[0]];
            const auto [k1, j1] = at[tri.v[1]];
            const auto [k2, j2] = at[tri.v[2]];
            EXPECT_EQ((k1 - k0) * (j2 - j0) - (k2 - k0) * (j1 - j0), 1) << "triple " << t;
        }
        EXPECT_EQ(static_cast<int32_t>(used.size()), samples[L]);
        // One table of 12n² bytes.
        EXPECT_NE(std::find(heap().taken.begin(), heap().taken.end(),
                            std::make_pair(static_cast<void*>(s().indexTable), size_t(12 * n * n))),
                  heap().taken.end());
    }
}

TEST_F(PnTables, TheFirstTwoLevelsExactly) {
    SetUpLevel(0.0f);
    EXPECT_EQ(s().indexTable[0].v[0], 0u);
    EXPECT_EQ(s().indexTable[0].v[1], 1u);
    EXPECT_EQ(s().indexTable[0].v[2], 2u);
    const std::array<float, 3> level0[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(W(i), level0[i]) << i;

    SetUpLevel(1.0f);
    const uint32_t triples[4][3] = {{0, 1, 3}, {1, 4, 3}, {1, 2, 4}, {3, 4, 5}};
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(s().indexTable[t].v[k], triples[t][k]) << t;
    const std::array<float, 3> level1[] = {{1, 0, 0}, {0.5f, 0.5f, 0}, {0, 1, 0},
                                           {0.5f, 0, 0.5f}, {0, 0.5f, 0.5f}, {0, 0, 1}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(W(i), level1[i]) << i;
}

// On an edge the smaller weight is i·u with u = 1/n as a float, the other
// 1 minus it; so the samples of an edge read the same from both ends, the
// way two triangles sharing it name them. Interior weights are t·u, k·u
// and the remainder. Every slot and level.
TEST_F(PnTables, WeightsFollowTheEdgeRule) {
    for (GLenum point : {kCubic, kLinearP}) {
        for (GLenum normal : {kQuad, kLinearN}) {
            for (int32_t L = 0; L < 8; ++L) {
                SCOPED_TRACE(testing::Message() << "level " << L << " point " << point << " normal " << normal);
                SetUpLevel(static_cast<float>(L), point, normal);
                const int32_t n = L + 1;
                const float u = 1.0f / static_cast<float>(n);
                auto sample = [n](int32_t j, int32_t k) { return k + j * (n + 1) - j * (j - 1) / 2; };
                for (int32_t j = 0; j <= n; ++j) {
                    for (int32_t k = 0; k <= n - j; ++k) {
                        const int32_t t = n - j - k;
                        const auto w = W(sample(j, k));
                        EXPECT_NEAR(w[0], static_cast<double>(t) / n, 1e-7);
                        EXPECT_NEAR(w[1], static_cast<double>(k) / n, 1e-7);
                        EXPECT_NEAR(w[2], static_cast<double>(j) / n, 1e-7);
                        if (t && k && j) {
                            EXPECT_EQ(w[0], t * u);
                            EXPECT_EQ(w[1], k * u);
                        }
                    }
                }
                // Edge 0-1 (j = 0), edge 0-2 (k = 0), edge 1-2 (t = 0): the
                // sample i steps from one end and the one i steps from the
                // other carry the same two weights, swapped.
                for (int32_t i = 1; i < n; ++i) {
                    const auto a = W(sample(0, i)), b = W(sample(0, n - i));
                    EXPECT_EQ(a[0], b[1]);
                    EXPECT_EQ(a[1], b[0]);
                    const auto c = W(sample(i, 0)), d = W(sample(n - i, 0));
                    EXPECT_EQ(c[0], d[2]);
                    EXPECT_EQ(c[2], d[0]);
                    const auto e = W(sample(i, n - i)), f = W(sample(n - i, i));
                    EXPECT_EQ(e[1], f[2]);
                    EXPECT_EQ(e[2], f[1]);
                    // The one of the pair nearer its corner is the product.
                    if (n - i > n / 2) EXPECT_EQ(a[1], i * u);
                    else EXPECT_EQ(a[0], (n - i) * u);
                }
            }
        }
    }
    // Level 2: the row-0 edge samples (2/3, 1/3, 0) and (1/3, 2/3, 0), 1/3
    // as 1·u and 2/3 as 1 − 1·u.
    SetUpLevel(2.0f, kLinearP, kLinearN);
    const float third = 1.0f * (1.0f / 3.0f);
    EXPECT_EQ(W(1), (std::array<float, 3>{1.0f - third, third, 0.0f}));
    EXPECT_EQ(W(2), (std::array<float, 3>{third, 1.0f - third, 0.0f}));
}

// The record words of each mode pair against their definitions, with h =
// W0·W1·W2 / 2; the slot 4L + normal selector + point selector and the
// record size 16, 32 or 48 bytes.
TEST_F(PnTables, SampleRecordsOfTheFourModePairs) {
    struct Row {
        GLenum point, normal;
        int32_t selectors;
        size_t bytes;
    };
    const Row rows[] = {
        {kLinearP, kLinearN, 0, 16}, {kCubic, kLinearN, 1, 48}, {kLinearP, kQuad, 2, 32}, {kCubic, kQuad, 3, 48}};
    for (const Row& r : rows) {
        for (int32_t L : {0, 2, 7}) {
            SCOPED_TRACE(testing::Message() << "selectors " << r.selectors << " level " << L);
            SetUpLevel(static_cast<float>(L), r.point, r.normal);
            EXPECT_EQ(s().sampleSlot, 4 * L + r.selectors);
            ASSERT_NE(s().sampleTable, nullptr);
            EXPECT_EQ(s().sampleTables[s().sampleSlot], s().sampleTable);
            EXPECT_NE(std::find(heap().taken.begin(), heap().taken.end(),
                                std::make_pair(static_cast<void*>(s().sampleTable), r.bytes * s().sampleCount)),
                      heap().taken.end());
            for (int32_t i = 0; i < s().sampleCount; ++i) {
                const float* w = s().sampleTable + i * r.bytes / 4;
                const auto [a, b, c] = W(i);
                const double h = 0.5 * a * b * c;
                std::vector<double> want;
                if (r.bytes == 16) want = {a, b, c, 0};
                if (r.bytes == 32) want = {a, b, c, 0, -2.0 * a * b, -2.0 * b * c, -2.0 * a * c, 0};
                if (r.bytes == 48) {
                    const bool quad = r.selectors == 3;
                    want = {a * a * c + h, a * b * b + h, b * c * c + h, a,
                            -(a * a * b + h), -(b * b * c + h), -(a * c * c + h), b,
                            quad ? -2.0 * a * b : 0, quad ? -2.0 * b * c : 0, quad ? -2.0 * a * c : 0, c};
                }
                for (size_t k = 0; k < want.size(); ++k) {
                    EXPECT_EQ(w[k], static_cast<float>(want[k])) << "sample " << i << " word " << k;
                }
            }
        }
    }
}

// Changing the modes or the level back and forth switches the current
// tables; no slot and no level is ever built twice.
TEST_F(PnTables, EachSlotIsBuiltOnce) {
    for (int round = 0; round < 3; ++round) {
        for (GLenum point : {kCubic, kLinearP, kCubic}) SetUpLevel(3.0f, point, kQuad);
        SetUpLevel(1.0f, kLinearP, kLinearN);
        SetUpLevel(3.0f, kLinearP, kQuad);
    }
    // Level 3 and level 1 index tables; slots 4·3 + 3, 4·3 + 2, 4·1 + 0.
    EXPECT_EQ(heap().taken.size(), 5u);
    std::set<void*> distinct;
    for (auto& [p, size] : heap().taken) distinct.insert(p);
    EXPECT_EQ(distinct.size(), 5u);
    for (int32_t slot : {15, 14, 4}) EXPECT_NE(s().sampleTables[slot], nullptr) << slot;
    EXPECT_EQ(s().sampleTable, s().sampleTables[14]);
    // Nothing dirty: nothing is rebuilt or switched.
    const size_t before = heap().taken.size();
    swPnSetupTessLevel(c());
    EXPECT_EQ(heap().taken.size(), before);
}

// A table that cannot be had leaves its current pointer null, raises
// GL_OUT_OF_MEMORY once and is built at the next set-up, even though the
// group procedure cleared the dirty bits in between.
TEST_F(PnTables, RefusedTableIsAskedForAgain) {
    heap().refusedSize = 12 * 16;  // index table of level 3
    SetUpLevel(3.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(s().indexTable, nullptr);
    EXPECT_EQ(s().indexTables[3], nullptr);
    EXPECT_NE(s().sampleTable, nullptr) << "the other table is unaffected";
    swPnSetupTessLevel(c());
    EXPECT_EQ(heap().refusals, 2);
    EXPECT_EQ(glGetError(), 0u) << "a retry that fails again stays quiet";
    heap().refusedSize = 0;
    swPnSetupTessLevel(c());
    ASSERT_NE(s().indexTable, nullptr);
    EXPECT_EQ(s().indexTable[0].v[2], 5u);  // (0, 1, n + 1) at n = 4
    EXPECT_EQ(glGetError(), 0u);

    // A refused sample table the same way.
    heap().refusedSize = 48 * 21;  // level 4, cubic points
    SetUpLevel(4.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(s().sampleTable, nullptr);
    heap().refusedSize = 0;
    swPnSetupTessLevel(c());
    EXPECT_NE(s().sampleTable, nullptr);
    EXPECT_EQ(s().sampleTable[3], 1.0f) << "sample 0 is corner 0";
}

// Destroying the context frees every table the set-up built.
TEST_F(PnTables, TheContextTakesItsTablesWithIt) {
    SetUpLevel(0.0f);
    SetUpLevel(5.0f, kLinearP, kLinearN);
    SetUpLevel(7.0f, kCubic, kLinearN);
    std::vector<void*> tables;
    for (auto& [p, size] : heap().taken) tables.push_back(p);
    ASSERT_EQ(tables.size(), 6u);
    context()->procs.loseCurrentProc(context(), false);
    current_ = false;
    platform::SetGlThreadDispatch(nullptr);
    ASSERT_TRUE(icdDestroyBackendContext(&record_));
    for (void* t : tables) EXPECT_TRUE(heap().freed.count(t)) << t;
}

}  // namespace
