// Fences as the user draws them: lassos of any shape and length, tested by
// the even-odd rule. Each point is asked through the hit road itself, as a
// one-point polyline against a crossing fence, which hits exactly when the
// point lies in the fence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/host3d/region.h"
#include "platform/testing/test_machine.h"
#include "plugin/gfx_window.h"

namespace {

class FenceContainment : public testing::Test {
protected:
    static constexpr int32_t kBottom = 100;
    void SetUp() override {
        w_.SetViewport(0, 0, 100, kBottom);
        w_.SetRenderFlags(kFlagHitTest);
    }
    // The host's fence: the points, then the first once more.
    void Set(std::vector<IPoint2> points) {
        points.push_back(points.front());
        fence_ = std::move(points);
        region_ = {};
        region_.type = kRegionFence;
        region_.crossing = 1;
        region_.epsilon = static_cast<int32_t>(fence_.size());
        region_.pts = fence_.data();
        w_.SetHitRegion(&region_);
    }
    bool Inside(int32_t x, int32_t y) {
        w_.ResetHit();
        const IPoint3 p = {x, kBottom - y, 0};  // window points run up, regions down
        w_.DrawWindowPolyline(1, &p, nullptr, 0, nullptr);
        return w_.GetHit() != 0;
    }
    // Every lattice point of the box against the shape's own description.
    void ExpectShape(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step,
                     const std::function<bool(int32_t, int32_t)>& inside) {
        int wrong = 0;
        for (int32_t y = y0; y <= y1; y += step)
            for (int32_t x = x0; x <= x1; x += step)
                if (Inside(x, y) != inside(x, y) && ++wrong <= 8)
                    ADD_FAILURE() << "(" << x << ", " << y << ") should be " << (inside(x, y) ? "in" : "out");
        EXPECT_EQ(wrong, 0);
    }

    platform::testing::TestMachine machine_;
    GfxWindow w_;
    HitRegion region_{};
    std::vector<IPoint2> fence_;
};

// A bar of 14 x 10 with `teeth` triangular teeth of height 10 on top, apexes
// at the odd x, drawn from the bar's right end back to the left: (0, 0)
// (W, 0) (W, 10) (W - 1, 20) (W - 2, 10) ... (1, 20) (0, 10), all scaled.
std::vector<IPoint2> SawTooth(int32_t teeth, int32_t scale) {
    const int32_t width = 2 * teeth;
    std::vector<IPoint2> p = {{0, 0}, {width * scale, 0}};
    for (int32_t x = width; x >= 0; --x) p.push_back({x * scale, (x % 2 ? 20 : 10) * scale});
    return p;
}

bool InSawTooth(int32_t teeth, int32_t scale, int32_t x, int32_t y) {
    const int32_t width = 2 * teeth * scale;
    if (x < 0 || x > width || y < 0 || y > 20 * scale) return false;
    if (y <= 10 * scale) return true;
    // In a tooth: within (20 s - y) / 10 of an apex.
    const int32_t apex = (x / (2 * scale)) * 2 * scale + scale;
    return std::abs(x - apex) * 10 <= 20 * scale - y;
}

// The notches between the teeth lie outside: (12, 16) is in the one
// between the apexes at 11 and 13.
TEST_F(FenceContainment, ASawToothHoldsItsTeethAndNotItsNotches) {
    for (int32_t scale : {1, 4}) {
        SCOPED_TRACE(scale);
        Set(SawTooth(7, scale));
        ASSERT_EQ(fence_.size(), 18u);
        EXPECT_FALSE(Inside(12 * scale, 16 * scale));
        EXPECT_TRUE(Inside(11 * scale, 16 * scale));
        ExpectShape(-2, -2, 14 * scale + 2, 20 * scale + 2, 1,
                    [&](int32_t x, int32_t y) { return InSawTooth(7, scale, x, y); });
    }
}

// Outlines walked pixel by pixel: every side a run of collinear points.
std::vector<IPoint2> Walked(const std::vector<IPoint2>& corners) {
    std::vector<IPoint2> p;
    for (size_t i = 0; i < corners.size(); ++i) {
        const IPoint2 a = corners[i], b = corners[(i + 1) % corners.size()];
        const int32_t n = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        for (int32_t k = 0; k < n; ++k) p.push_back({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
    }
    return p;
}

TEST_F(FenceContainment, LongStraightRunsLeaveNoHoles) {
    struct Case {
        const char* name;
        std::vector<IPoint2> corners;
        std::function<bool(int32_t, int32_t)> inside;
        int32_t right, bottom;
    };
    const Case cases[] = {
        {"a 300 x 100 box",
         {{0, 0}, {300, 0}, {300, 100}, {0, 100}},
         [](int32_t x, int32_t y) { return x >= 0 && x <= 300 && y >= 0 && y <= 100; },
         300,
         100},
        {"a U open at the top, walked the other way round",
         {{0, 0}, {0, 40}, {20, 40}, {20, 10}, {40, 10}, {40, 40}, {60, 40}, {60, 0}},
         [](int32_t x, int32_t y) {
             return x >= 0 && x <= 60 && y >= 0 && y <= 40 && (y <= 10 || x <= 20 || x >= 40);
         },
         60,
         40},
        {"a comb of five prongs",
         {{0, 0}, {90, 0}, {90, 60}, {80, 60}, {80, 20}, {60, 20}, {60, 60}, {50, 60}, {50, 20}, {40, 20},
          {40, 60}, {30, 60}, {30, 20}, {10, 20}, {10, 60}, {0, 60}},
         [](int32_t x, int32_t y) {
             if (x < 0 || x > 90 || y < 0 || y > 60) return false;
             return y <= 20 || x <= 10 || (x >= 30 && x <= 40) || (x >= 50 && x <= 60) || x >= 80;
         },
         90,
         60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(Walked(c.corners));
        ExpectShape(-2, -2, c.right + 2, c.bottom + 2, 1, c.inside);
    }
}

// 100,000 fence points (49,998 teeth): set at once without deep recursion,
// and each test looks at no more than the fence's edges.
TEST_F(FenceContainment, AHundredThousandPointFenceIsSetAndTested) {
    constexpr int32_t kTeeth = 49'998;
    Set(SawTooth(kTeeth, 1));
    ASSERT_EQ(fence_.size(), 100'000u);
    for (int32_t x = -1; x <= 2 * kTeeth + 1; x += 997)
        for (int32_t y : {-1, 0, 5, 10, 11, 15, 19, 20, 21}) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(Inside(x, y), InSawTooth(kTeeth, 1, x, y));
        }
    // Window mode: a segment inside the bar, and one reaching a notch.
    region_.crossing = 0;
    w_.ResetHit();
    const IPoint3 bar[] = {{3, kBottom - 2, 0}, {90'000, kBottom - 8, 0}};
    w_.DrawWindowPolyline(2, bar, nullptr, 0, nullptr);
    EXPECT_EQ(w_.GetHit(), 1);
    w_.ResetHit();
    const IPoint3 notch[] = {{52, kBottom - 9, 0}, {52, kBottom - 12, 0}};
    w_.DrawWindowPolyline(2, notch, nullptr, 0, nullptr);
    EXPECT_EQ(w_.GetHit(), 0);
}

}  // namespace
