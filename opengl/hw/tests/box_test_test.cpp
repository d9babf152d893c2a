// The bounding-box test: 0 inside, 1 all corners outside one plane, 2
// anything else; the x87 and SSE forms agree on every box.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <random>

#include "opengl/core/matrix_math.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/hw/box_test.h"
#include "opengl/shell/blockcopy.h"

namespace {

// A context whose combined matrix the test sets. The entry lives on the heap
// beside the context: the optimiser takes the address of a member stored
// into the context for a pointer to a local that outlives it.
struct BoxContext : BareContext {
    BoxContext() {
        gcMatrixIdentity(&entry.matrix);
        gcMatrixIdentity(&entry.combined);
        (*this)->transform.modelviewStacks[0].top = &entry;
    }
    std::unique_ptr<MatrixStackEntry> held = std::make_unique<MatrixStackEntry>();
    MatrixStackEntry& entry = *held;
};

struct BoxCase {
    const char* what;
    HwBox box;
    uint32_t expected;
};

const BoxCase kIdentityBoxes[] = {
    {"(+-0.5)^3", {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, kHwBoxInside},
    {"touching the planes is inside", {{-1, -1, -1}, {1, 1, 1}}, kHwBoxInside},
    {"z in [2, 3]", {{-0.5f, -0.5f, 2}, {0.5f, 0.5f, 3}}, kHwBoxOutside},
    {"x in [-3, -2]", {{-3, 0, 0}, {-2, 0.5f, 0.5f}}, kHwBoxOutside},
    {"x in [-2, 2]", {{-2, -0.5f, -0.5f}, {2, 0.5f, 0.5f}}, kHwBoxStraddling},
    {"around the whole volume", {{-5, -5, -5}, {5, 5, 5}}, kHwBoxStraddling},
};

}  // namespace

TEST(BoundingBox, IdentityMatrixBothForms) {
    BoxContext c;
    for (const BoxCase& k : kIdentityBoxes) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(hwTestBoundingBox(c.get(), &k.box), k.expected);
        EXPECT_EQ(hwTestBoundingBoxSse(c.get(), &k.box), k.expected);
    }
}

// Turned 45 degrees about z, the box lies beyond the corner x = y = w of the
// volume: some corners are beyond x > w only, some beyond y > w only, none
// inside. It misses the volume and still straddles.
TEST(BoundingBox, OutsideDifferentPlanesOnlyStraddles) {
    BoxContext c;
    const float h = 0.70710678f;
    float* m = c.entry.combined.m;
    m[0] = h, m[1] = h, m[4] = -h, m[5] = h;
    const HwBox box = {{1.63f, -0.64f, -0.5f}, {2.9f, 0.64f, 0.5f}};
    EXPECT_EQ(hwTestBoundingBox(c.get(), &box), kHwBoxStraddling);
    EXPECT_EQ(hwTestBoundingBoxSse(c.get(), &box), kHwBoxStraddling);
}

TEST(BoundingBox, BehindTheEyeThroughAPerspective) {
    BoxContext c;
    ASSERT_TRUE(gcFrustumMatrix(&c.entry.combined, -1, 1, -1, 1, 1, 100));
    const HwBox behind = {{-1, -1, 5}, {1, 1, 6}};        // eye looks down -z
    const HwBox ahead = {{-0.1f, -0.1f, -6}, {0.1f, 0.1f, -5}};
    const HwBox aroundEye = {{-1, -1, -1}, {1, 1, 1}};
    for (HwBoxTestProc test : {&hwTestBoundingBox, &hwTestBoundingBoxSse}) {
        EXPECT_EQ(test(c.get(), &behind), kHwBoxOutside);
        EXPECT_EQ(test(c.get(), &ahead), kHwBoxInside);
        EXPECT_EQ(test(c.get(), &aroundEye), kHwBoxStraddling);
    }
}

TEST(BoundingBox, SseAgreesWithX87OnRandomBoxes) {
    BoxContext c;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f), element(-2.0f, 2.0f);
    uint32_t seen[3] = {};
    for (int matrix = 0; matrix < 20; ++matrix) {
        for (float& e : c.entry.combined.m) e = element(rng);
        for (int n = 0; n < 2000; ++n) {
            HwBox box;
            for (int a = 0; a < 3; ++a) {
                float p = coord(rng), q = coord(rng);
                box.min[a] = p < q ? p : q;
                box.max[a] = p < q ? q : p;
            }
            const uint32_t x87 = hwTestBoundingBox(c.get(), &box);
            ASSERT_EQ(hwTestBoundingBoxSse(c.get(), &box), x87) << "matrix " << matrix << " box " << n;
            ++seen[x87];
        }
    }
    for (uint32_t r = 0; r < 3; ++r) EXPECT_GT(seen[r], 0u) << "result " << r << " never drawn";
}

TEST(BoundingBox, TheCpuPicksTheForm) {
    EXPECT_EQ(hwSelectBoxTest(kCpuSse), &hwTestBoundingBoxSse);
    EXPECT_EQ(hwSelectBoxTest(0), &hwTestBoundingBox);
}
