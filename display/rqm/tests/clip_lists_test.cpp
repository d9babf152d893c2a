// A tracked window's two clip lists, rebuilt from the engine's region: the
// visible rectangles clipped to the surface, and the subtractive groups
// (a band rectangle, then at most G gaps, zero rectangles filling the
// rest) that must cover exactly the visible pixels.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "display/rqm/client_api.h"
#include "display/rqm/tests/scripted_window.h"
#include "display/rqm/window_tracking.h"

namespace rqm {
namespace {

class ClipLists : public ::testing::Test {
protected:
    void Build(RECTL client, std::vector<RECTL> region) { window_.Build(client, std::move(region)); }
    static std::vector<RqmClipRect> Rects(const RqmClipNode* n) {
        std::vector<RqmClipRect> out;
        for (; n; n = n->next) out.insert(out.end(), n->rects, n->rects + n->count);
        return out;
    }
    // The pixels the subtractive groups draw (groups of 3: no device, so the
    // other families' group size).
    static std::set<std::pair<int, int>> SubtractiveCover(const std::vector<RqmClipRect>& list) {
        std::set<std::pair<int, int>> cover;
        for (size_t g = 0; g + 3 <= list.size(); g += 3)
            for (int y = list[g].top; y < list[g].bottom; ++y)
                for (int x = list[g].left; x < list[g].right; ++x) {
                    bool gap = false;
                    for (size_t k = 1; k < 3; ++k) {
                        const RqmClipRect& h = list[g + k];
                        gap = gap || (x >= h.left && x < h.right && y >= h.top && y < h.bottom);
                    }
                    if (!gap) cover.insert({x, y});
                }
        return cover;
    }
    static std::set<std::pair<int, int>> Cover(const std::vector<RqmClipRect>& rects) {
        std::set<std::pair<int, int>> cover;
        for (const RqmClipRect& r : rects)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) cover.insert({x, y});
        return cover;
    }

    testing::ScriptedWindow window_;
    WNDOBJ& wo_ = window_.wndobj;
    RqmWindowRecord& w_ = window_.record;
};

bool Same(const RqmClipRect& a, const RqmClipRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct ListCase {
    const char* name;
    RECTL client;
    std::vector<RECTL> region;  // banded, as the engine enumerates it
    std::vector<RqmClipRect> subtractive;
    bool subtractivePreferred;
};

// With the other families' 3 rectangles per group (G = 2 gaps).
const ListCase kCases[] = {
    {"a hole in the middle",
     {0, 0, 100, 100},
     {{0, 0, 100, 40}, {0, 40, 40, 60}, {60, 40, 100, 60}, {0, 60, 100, 100}},
     {{0, 0, 100, 100}, {40, 40, 60, 60}, {0, 0, 0, 0}},
     true},
    {"three holes in one band close the group at G gaps",
     {0, 0, 100, 10},
     {{0, 0, 10, 10}, {20, 0, 40, 10}, {50, 0, 70, 10}, {80, 0, 100, 10}},
     {{0, 0, 100, 10}, {10, 0, 20, 10}, {40, 0, 100, 10}, {0, 0, 100, 10}, {0, 0, 50, 10}, {70, 0, 80, 10}},
     false},
    {"bands apart need a full-width gap",
     {0, 0, 100, 30},
     {{0, 0, 100, 10}, {0, 20, 100, 30}},
     {{0, 0, 100, 30}, {0, 10, 100, 20}, {0, 0, 0, 0}},
     false},
    {"rectangles are clipped to the client area, empty ones dropped; a tie keeps the visible list",
     {10, 10, 90, 90},
     {{0, 0, 100, 5}, {0, 5, 50, 50}, {60, 5, 100, 50}, {0, 50, 100, 100}},
     {{10, 10, 90, 90}, {50, 10, 60, 50}, {0, 0, 0, 0}},
     false},
};

TEST_F(ClipLists, SubtractiveGroupsCoverExactlyTheVisibleRectangles) {
    for (const ListCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Build(c.client, c.region);
        const std::vector<RqmClipRect> got = Rects(w_.subtractive);
        ASSERT_EQ(got.size(), c.subtractive.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], c.subtractive[i])) << i;
        EXPECT_EQ(SubtractiveCover(got), Cover(Rects(w_.visible)));
        EXPECT_EQ(w_.subtractive->preferred, c.subtractivePreferred ? 1u : 0u);
        EXPECT_EQ(w_.visible->preferred, c.subtractivePreferred ? 0u : 1u);
    }
}

// Nine separate bands, each needing its own group: 8 groups fill a node of
// 24, the ninth goes to a second node; 30 visible rectangles take two nodes.
TEST_F(ClipLists, LongListsChainNodes) {
    std::vector<RECTL> region;
    for (int k = 0; k < 9; ++k) region.push_back({10, 10 * k, 90, 10 * k + 5});
    Build({0, 0, 100, 90}, region);
    ASSERT_NE(w_.subtractive->next, nullptr);
    EXPECT_EQ(w_.subtractive->count, 24u);
    EXPECT_EQ(w_.subtractive->next->count, 3u);
    EXPECT_EQ(SubtractiveCover(Rects(w_.subtractive)), Cover(Rects(w_.visible)));

    region.clear();
    for (int k = 0; k < 30; ++k) region.push_back({0, k, 100, k + 1});
    Build({0, 0, 100, 30}, region);
    ASSERT_NE(w_.visible->next, nullptr);
    EXPECT_EQ(w_.visible->count, 24u);
    EXPECT_EQ(w_.visible->next->count, 6u);
}

// A client rectangle off the surface empties the first list and leaves the
// subtractive list as it was; a single rectangle needs no subtractive list.
TEST_F(ClipLists, OffSurfaceAndSimpleRegions) {
    Build({0, 0, 100, 100}, {{0, 0, 100, 40}, {0, 40, 40, 60}, {60, 40, 100, 60}, {0, 60, 100, 100}});
    const std::vector<RqmClipRect> before = Rects(w_.subtractive);
    Build({2000, 2000, 2100, 2100}, {{2000, 2000, 2100, 2100}});
    EXPECT_EQ(w_.visible->count, 0u);
    EXPECT_EQ(Rects(w_.subtractive).size(), before.size());

    wo_.coClient.iDComplexity = DC_RECT;
    wo_.coClient.rclBounds = {50, 50, 2000, 70};
    Build({0, 0, 1500, 100}, {});
    ASSERT_EQ(w_.visible->count, 1u);
    EXPECT_TRUE(Same(w_.visible->rects[0], {50, 50, 1280, 70})) << "clipped to the surface";
    EXPECT_EQ(w_.visible->preferred, 1u);

    wo_.coClient.rclBounds = {1300, 0, 1400, 10};
    Build({0, 0, 1500, 100}, {});
    EXPECT_EQ(w_.visible->count, 0u) << "a rectangle beside the surface";
}

}  // namespace
}  // namespace rqm
