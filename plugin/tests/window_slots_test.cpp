// The window record as constructed, the slots that only keep or answer host
// words, the marker outlines and the host-coordinate slots.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/test_machine.h"
#include "plugin/build_config.h"
#include "plugin/capabilities.h"
#include "plugin/gfx_window.h"

namespace {

// Checks a GfxWindow record directly, mostly by setting its fields and calling its methods without
// making a real window. For outlines, a test points windowPolylineProc at a recorder, makes the
// draw call, then compares what gathered in the shared gOutlines list, which has to be emptied
// between draws. The remaining tests read fields or return values straight back, and the lighting
// cases at the end run without the fixture.
struct Outline {
    std::vector<IPoint3> points;
    int32_t closed;
};
std::vector<Outline> gOutlines;

// Stands in for the window's drawing procedure. That is a plain function pointer with no room for
// a test's own data, so results go to a global. Points are copied, so they stay comparable
// whatever the caller later does with its array.
void RecordOutline(GfxWindow*, int32_t count, const IPoint3* points, const Point3*, int32_t closed, const int32_t*) {
    gOutlines.push_back({{points, points + count}, closed});
}

class WindowSlots : public testing::Test {
protected:
    void SetUp() override { gOutlines.clear(); }
    // googletest builds a new fixture object for each test, so no machine state carries over from
    // one test to the next.
    platform::testing::TestMachine machine_;
};

TEST_F(WindowSlots, ConstructionLeavesTheRecordAtItsInitialValues) {
    GfxWindow w;
    EXPECT_EQ(w.lightCount, 8);
    EXPECT_EQ(w.depthWritesOn, 1);
    EXPECT_EQ(w.pointSize, 6);
    // Half of 65535: the window pass in text.cpp uses twice this value as the far plane of its
    // projection.
    EXPECT_FLOAT_EQ(w.depthScale, 32767.5f);
    EXPECT_FLOAT_EQ(w.clearColor[0], 0.5f);
    EXPECT_FLOAT_EQ(w.fillColor[1], 0.9f);
    EXPECT_FLOAT_EQ(w.textColor[2], 0.0f);
    EXPECT_FLOAT_EQ(w.opacity, 1.0f);
    EXPECT_EQ(w.scissorCache[0], -1);
    EXPECT_EQ(w.hostTag, -1);
    EXPECT_EQ(w.viewportRight, 10);
    EXPECT_EQ(w.viewportCache[3], 10);
    EXPECT_EQ(w.hostOption, 1);
    EXPECT_EQ(w.lineSmoothingApplied, 1u);
    EXPECT_EQ(w.reservedMinusOne, -1);
    EXPECT_EQ(w.hitDistance, kNoHitDistance);
    EXPECT_FLOAT_EQ(w.ambientLight[0], 0.3f);
    EXPECT_EQ(w.lastTiling[2], 1);
    EXPECT_FLOAT_EQ(w.fogAmount2, 1.0f);
    EXPECT_EQ(w.localViewer, 1);
    EXPECT_EQ(w.clearOnSwap, 1);
    EXPECT_EQ(w.ready, 0) << "ready only once the window and context exist";
    for (const TextureUnitRecord& u : w.units) {
        EXPECT_EQ(u.name, 0u);
        EXPECT_EQ(u.tileU, 1);
        EXPECT_EQ(u.colorOp, 255);
        EXPECT_EQ(u.alphaScale, 1);
    }
    // The constructor applies render flags 1 (wireframe) to the record only.
    EXPECT_EQ(w.GetRequestedFlags(), 1u);
    EXPECT_EQ(w.GetRenderFlags(), 1u);
    EXPECT_EQ(w.appliedFlags, 0u);
    EXPECT_NE(w.windowPolylineProc, nullptr);
    // The default camera and the initial viewport give a working transform.
    IPoint3 q{};
    EXPECT_EQ(w.TransformToWindow({0, 0, 0}, &q), 0u);
    // Truncation would give 4, so this also pins the rounding.
    EXPECT_EQ(q.x, 5);  // (10 - 0.51) / 2 = 4.745
}

TEST_F(WindowSlots, InterfaceAnswersAndHostWords) {
    // On the heap because Destroy(1) at the end, not the end of scope, disposes of it; neither
    // pointer may be used after that.
    auto* w = new GfxWindow;
    HostGraphicsWindow* host = w;
    EXPECT_EQ(host->ReservedQuery(3, nullptr), 0);
    EXPECT_EQ(host->ReservedConstant(), 100);
    EXPECT_EQ(host->GetInterfaceVersion(), 512);
    EXPECT_EQ(host->ReservedZero(), 0);
    // Only agreement between the two slots is required; the value itself is left open.
    EXPECT_EQ(host->GetReservedWord(), host->GetReservedWord2());
    host->SetHostTag(42);
    host->SetHostMode(7);
    host->SetHostOption(0);
    EXPECT_EQ(host->GetHostTag(), 42);
    EXPECT_EQ(host->GetHostMode(), 7);
    EXPECT_EQ(host->GetHostOption(), 0);
    int32_t out = 0;
    EXPECT_EQ(host->QueryBufferFlag(1, &out), 10);
    EXPECT_EQ(out, 10);
    EXPECT_EQ(host->SetBufferFlag(1, 0), 1);
    EXPECT_EQ(host->GetBufferFlag(1), 0);
    out = 0;
    EXPECT_EQ(host->QueryBufferFlag(1, &out), 0);
    EXPECT_EQ(out, 0);
    // The return value is 1 here as well as for a valid index, so it does not tell whether
    // anything was stored; reading index 5 back as 0 instead of 9 does.
    EXPECT_EQ(host->SetBufferFlag(5, 9), 1) << "an index out of range is ignored";
    EXPECT_EQ(host->GetBufferFlag(5), 0);
    EXPECT_EQ(host->GetTextureUnitCount(), CapabilityTable[kCapTextureUnits]);
    EXPECT_EQ(host->QueryCapability(14), 8);
    EXPECT_EQ(host->QueryCapability(19), 512);
    EXPECT_EQ(host->QueryCapability(4), 0);
    // Capability 4 follows this field at the time of the query, so the same question changes from
    // 0 to 1.
    w->zoomOn = 1;
    EXPECT_EQ(host->QueryCapability(4), 1) << "a zoomed window redraws on expose";
    EXPECT_EQ(host->QueryCapability(3), 0);
    // Just below and just past the valid indices. The answer 0 is also a legitimate one, as for
    // index 3, so a caller cannot tell the two apart.
    EXPECT_EQ(host->QueryCapability(-1), 0);
    EXPECT_EQ(host->QueryCapability(kCapabilityCount), 0);
    host->Destroy(1);
}

TEST_F(WindowSlots, MarkerOutlinesStayInsideTheViewport) {
    GfxWindow w;
    w.SetViewport(0, 0, 100, 80);
    w.windowPolylineProc = &RecordOutline;
    struct Case {
        int32_t type;
        IPoint3 at;
        // One inner list per expected call of the drawing procedure, in call order; point order
        // counts too.
        std::vector<std::vector<IPoint2>> outlines;
        int32_t closed;
    };
    // Limits are inclusive: x may reach 100 and y 80. Type 9 reaches 2 each way, so at (0, 0) its
    // corner (-2, -2) becomes (0, 0). Type 2 at (99, 1) would end at x 102 and is cut to 100. The
    // diagonals of type 4 at (1, 40) are not clamped per coordinate: the arm towards (-2, 37)
    // shrinks to the centre, which keeps the slope. Type 10 is lopsided, 3 to the low side but 2
    // to the high side at its slanted corners. Type 13 at y 80 draws rows 79, 80 and 81, the last
    // cut to 80. Type 15 draws nothing.
    const std::vector<Case> cases = {
        {9, {0, 0, 0}, {{{2, 0}, {0, 0}, {0, 2}, {2, 2}}}, 1},
        {1, {50, 40, 0}, {{{53, 37}, {47, 37}, {47, 43}, {53, 43}}}, 1},
        {2, {99, 1, 0}, {{{96, 1}, {100, 1}}, {{99, 0}, {99, 4}}}, 0},
        {4, {1, 40, 0}, {{{1, 40}, {4, 43}}, {{4, 37}, {1, 40}}}, 0},
        {7, {50, 40, 0}, {{{46, 35}, {54, 35}, {50, 44}}}, 1},
        {12, {50, 40, 0}, {{{48, 40}, {50, 42}, {52, 40}, {50, 38}}}, 1},
        {10, {50, 40, 0}, {{{47, 40}, {47, 42}, {50, 43}, {52, 42}, {53, 40}, {52, 37}, {50, 37}, {47, 37}}}, 1},
        {13, {0, 80, 0}, {{{1, 79}, {0, 79}}, {{1, 80}, {0, 80}}, {{1, 80}, {0, 80}}}, 0},
        {15, {50, 40, 0}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        // SetUp runs once per test, not per case, so the list is emptied here.
        gOutlines.clear();
        w.DrawWindowMarker(&c.at, c.type);
        ASSERT_EQ(gOutlines.size(), c.outlines.size());
        for (size_t i = 0; i < c.outlines.size(); ++i) {
            EXPECT_EQ(gOutlines[i].closed, c.closed);
            ASSERT_EQ(gOutlines[i].points.size(), c.outlines[i].size()) << "outline " << i;
            for (size_t k = 0; k < c.outlines[i].size(); ++k) {
                EXPECT_EQ(gOutlines[i].points[k].x, c.outlines[i][k].x) << "outline " << i << " point " << k;
                EXPECT_EQ(gOutlines[i].points[k].y, c.outlines[i][k].y) << "outline " << i << " point " << k;
            }
        }
    }
}

TEST_F(WindowSlots, HostListsOfAnyLengthAreTurnedUpsideDown) {
    GfxWindow w;
    w.SetViewport(0, 0, 300, 80);
    w.windowPolylineProc = &RecordOutline;
    // Longer than any list before: the scratch grows (and the closing point
    // the window procedures write behind the last still fits).
    std::vector<IPoint3> host(200);
    // y repeats every 7 points while z equals the index, so a reordered or dropped point shows up
    // in z.
    for (int32_t i = 0; i < 200; ++i) host[static_cast<size_t>(i)] = {i, i % 7, i};
    w.DrawHostPolyline(200, host.data(), nullptr, 1, nullptr);
    ASSERT_EQ(gOutlines.size(), 1u);
    ASSERT_EQ(gOutlines[0].points.size(), 200u);
    EXPECT_GE(w.scratch.capacity, 201);
    for (int32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(gOutlines[0].points[static_cast<size_t>(i)].y, 80 - i % 7);
        EXPECT_EQ(gOutlines[0].points[static_cast<size_t>(i)].z, i);
    }
    gOutlines.clear();
    const IPoint3 marker = {50, 10, 0};
    w.DrawHostMarker(&marker, 9);
    ASSERT_EQ(gOutlines.size(), 1u);
    // The flip comes before the outline is built: the centre moves to 70 and the first corner lies
    // 2 below it. Flipping a finished outline would give 80 - (10 - 2) = 72.
    EXPECT_EQ(gOutlines[0].points[0].y, 68);  // 80 - 10 - 2
}

TEST_F(WindowSlots, DamageCollectsRectanglesInsideTheWindow) {
    GfxWindow w;
    w.width = 100;
    w.height = 80;
    RECT r{};
    EXPECT_EQ(w.GetDamageRect(&r), 0);
    // The union is (-5, 5, 150, 90), which the 100 by 80 window cuts to (0, 5, 100, 80).
    const RECT a = {-5, 10, 30, 20}, b = {20, 5, 150, 90};
    w.AddDamageRect(&a);
    w.AddDamageRect(&b);
    ASSERT_EQ(w.GetDamageRect(&r), 1);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 80);
    // The whole window stays whole.
    w.AddDamageRect(nullptr);
    w.AddDamageRect(&a);
    // -1 marks the whole window as damaged; a smaller rectangle added later must not replace it,
    // and here ResetDamage ends that state.
    EXPECT_EQ(w.damageState, -1);
    w.ResetDamage();
    EXPECT_EQ(w.GetDamageRect(&r), 0);
}

}  // namespace

namespace {

// Each component is selfIllumination * diffuse + ambient light * ambient, limited to 0..1. First
// case, x: 0.5 * 0.4 + 0.3 * 1 = 0.5. In the last case the factor 3 is not limited beforehand: y
// is 3 * 0.1 + 0.3 = 0.6, while x reaches 1.8 and is cut to 1. The factor -1 gives -1, raised to
// 0.
TEST(LightVertexOnTheCpu, AmbientAndEmissionOnlyClampedToOne) {
    GfxWindow w;
    struct Case {
        float selfIllumination;
        Point3 diffuse, ambient;
        Point3 expected;
    };
    // Ambient light (0.3, 0.3, 0.3) from construction.
    const Case cases[] = {
        {0.5f, {0.4f, 0.8f, 0.2f}, {1, 0, 0.5f}, {0.5f, 0.4f, 0.25f}},
        {0, {1, 1, 1}, {1, 1, 1}, {0.3f, 0.3f, 0.3f}},
        {-1, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
        {3, {0.5f, 0.1f, 1}, {1, 1, 1}, {1, 0.6f, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selfIllumination);
        w.material.selfIllumination = c.selfIllumination;
        w.material.diffuse = c.diffuse;
        w.material.ambient = c.ambient;
        // Starts outside the result range, so a component left unwritten fails the comparison.
        Point3 out{-1, -1, -1};
        w.LightVertex({0, 0, 0}, {0, 0, 1}, &out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-6);
        EXPECT_NEAR(out.y, c.expected.y, 1e-6);
        EXPECT_NEAR(out.z, c.expected.z, 1e-6);
    }
}

}  // namespace
