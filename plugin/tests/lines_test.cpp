// Lines and markers on the window's context: batches stay balanced and the
// transparency state comes back as the window applied it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "plugin/default_state.h"
#include "plugin/lines.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;

TEST(MarkerGlyphs, RowsGoBottomUpInTwoBytes) {
    const uint8_t* dot = MarkerGlyph(0);
    ASSERT_NE(dot, nullptr);
    for (int row = 6; row <= 8; ++row) {
        EXPECT_EQ(dot[row * 2], 0x01) << row;
        EXPECT_EQ(dot[row * 2 + 1], 0x80) << row;
    }
    EXPECT_EQ(dot[5 * 2 + 1], 0x00);
    const uint8_t* large = MarkerGlyph(5);
    EXPECT_EQ(large[0], 0xFF);
    EXPECT_EQ(large[1], 0xFE);
    EXPECT_EQ(large[31], 0x00) << "the top row of the large box is empty";
    EXPECT_EQ(MarkerGlyph(7)[6], 0x1F) << "the triangle's base is its fourth row from the bottom";
    EXPECT_EQ(MarkerGlyph(13), nullptr);
    EXPECT_EQ(MarkerGlyph(-1), nullptr);
}

class LineWindow : public PluginWindowTest {
protected:
    void Prepare(uint32_t flags) {
        w_->SetViewport(0, 0, kWidth, kHeight);
        w_->SetRenderFlags(flags);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // as the window's default state has it
    }
    float PointSize() {
        GLfloat v = 0;
        glGetFloatv(GL_POINT_SIZE, &v);
        return v;
    }
};

const Point3 kAt = {0, 0, 0};

TEST_F(LineWindow, MarkerBatchesOpenCloseAndRestore) {
    InHost([&] {
        Prepare(kFlagZBuffer);
        w_->StartMarkers();
        EXPECT_EQ(w_->markerBatch, 1);
        w_->DrawMarker(&kAt, 13);
        w_->DrawMarker(&kAt, 13);
        w_->DrawMarker(&kAt, 1);  // a glyph ends the batch
        EXPECT_EQ(w_->markerBatch, -1);
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST)) << "restored between the batches";
        w_->DrawMarker(&kAt, 14);  // and the next point opens a new one
        EXPECT_EQ(w_->markerBatch, 1);
        w_->DrawMarker(&kAt, 15);  // no such marker
        w_->EndMarkers();
        EXPECT_EQ(w_->markerBatch, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_FLOAT_EQ(PointSize(), 4);
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
        // A single point outside a batch is a batch of its own.
        w_->DrawMarker(&kAt, 13);
        EXPECT_EQ(w_->markerBatch, 0);
        EXPECT_FLOAT_EQ(PointSize(), 6);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST_F(LineWindow, PointsGiveBackBlendedTransparency) {
    InHost([&] {
        Prepare(0x20000 | kFlagZBuffer);
        w_->SetTransparency(0x60000);
        ASSERT_TRUE(glIsEnabled(GL_BLEND));
        w_->DrawMarker(&kAt, 14);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), GL_LESS);
        w_->StartMarkers();
        w_->DrawMarker(&kAt, 3);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), GL_LESS);
        w_->EndMarkers();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST_F(LineWindow, PolylinesOfEveryCodeStayBalanced) {
    const Point3 pts[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    const Point3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const int32_t codes[4] = {1, 2, 1, 0};
    const IPoint3 window[4] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}, {10, 50, 0}};
    InHost([&] {
        for (uint32_t flags : {0u, kFlagEdgeStyles, kFlagLit | kFlagEdgeStyles}) {
            SCOPED_TRACE(flags);
            Prepare(flags);
            for (int32_t closed : {0, 1}) {
                w_->DrawPolyline(4, pts, nullptr, closed, codes);
                w_->DrawPolyline(4, pts, nullptr, closed, nullptr);
                w_->DrawShadedPolyline(4, pts, normals, closed, codes);
                w_->DrawWindowPolyline(4, window, nullptr, closed | 0x100, codes);
                w_->DrawWindowPolyline(4, window, nullptr, closed, nullptr);
                w_->DrawWindowPolyline(2, window, nullptr, 0, &codes[1]);
                w_->DrawHostPolyline(4, window, nullptr, closed, codes);
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
            EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
            EXPECT_EQ(Integer(GL_MODELVIEW_STACK_DEPTH), 1);
            EXPECT_EQ(Integer(GL_PROJECTION_STACK_DEPTH), 1);
        }
    });
}

// What coded polylines put on the screen, white on black: a solid edge
// (code 1) is drawn whole, an edge of another code not at all, and with edge
// styles a stippled edge (code 2: pattern 0x1818) in part.
class CodedLines : public LineWindow {
protected:
    enum Expect { kDark, kSolid, kStippled };
    // The back buffer, red channel, y up.
    void Read() {
        frame_.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame_.data());
    }
    bool Lit(int x, int y) {
        return x >= 0 && y >= 0 && x < kWidth && y < kHeight &&
               frame_[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4] > 128;
    }
    // Walks the middle 80% of the edge from a to b (window pixels, y up) a
    // pixel at a time along its major axis, looking one pixel to either side
    // across it: a solid edge lights every step, a stippled one between a
    // tenth and a half of them (the pattern lights 4 pixels of 16).
    void ExpectEdge(const IPoint3& a, const IPoint3& b, Expect expect) {
        const int dx = b.x - a.x, dy = b.y - a.y, n = std::max(std::abs(dx), std::abs(dy));
        const bool alongX = std::abs(dx) >= std::abs(dy);
        int lit = 0, steps = 0;
        for (int k = n / 10; k <= n - n / 10; ++k, ++steps) {
            const int x = a.x + dx * k / n, y = a.y + dy * k / n;
            bool any = false;
            for (int d = -1; d <= 1; ++d) any = any || (alongX ? Lit(x, y + d) : Lit(x + d, y));
            lit += any;
        }
        switch (expect) {
        case kDark: EXPECT_EQ(lit, 0); break;
        case kSolid: EXPECT_EQ(lit, steps); break;
        case kStippled:
            EXPECT_GT(lit * 10, steps);
            EXPECT_LT(lit * 2, steps);
            break;
        }
    }
    std::vector<uint8_t> frame_;
};

TEST_F(CodedLines, EdgesAreDrawnByTheirCodes) {
    // A path round three sides of a box, and a right triangle; object points
    // take the window's identity matrices onto the viewport.
    const IPoint3 path[4] = {{20, 20, 1}, {180, 20, 1}, {180, 140, 1}, {20, 140, 1}};
    const IPoint3 triangle[3] = {{20, 20, 1}, {180, 20, 1}, {180, 140, 1}};
    auto toObject = [](const IPoint3& p) {
        return Point3{2.0f * p.x / kWidth - 1, 2.0f * p.y / kHeight - 1, 0};
    };
    struct Case {
        const char* name;
        bool object;
        const IPoint3* points;
        int32_t count;
        int32_t closed;
        uint32_t flags;
        int32_t codes[3];
        Expect edges[3];
    };
    const Case cases[] = {
        {"open (1, 2, 1): two one-edge strips", false, path, 4, 0, 0, {1, 2, 1}, {kSolid, kDark, kSolid}},
        {"open (1, 2, 1) with edge styles", false, path, 4, 0, kFlagEdgeStyles, {1, 2, 1}, {kSolid, kStippled, kSolid}},
        {"open (1, 2, 1), edge by edge from the closed word", false, path, 4, 0x100, 0, {1, 2, 1},
         {kSolid, kStippled, kSolid}},
        {"open (2, 1, 0)", false, path, 4, 0, 0, {2, 1, 0}, {kDark, kSolid, kDark}},
        {"closed (1, 1, 1): one strip back to the first point", false, triangle, 3, 1, 0, {1, 1, 1},
         {kSolid, kSolid, kSolid}},
        {"closed (1, 1, 0)", false, triangle, 3, 1, 0, {1, 1, 0}, {kSolid, kSolid, kDark}},
        {"object space, open (1, 2, 1)", true, path, 4, 0, 0, {1, 2, 1}, {kSolid, kDark, kSolid}},
        {"object space, closed (1, 1, 1)", true, triangle, 3, 1, 0, {1, 1, 1}, {kSolid, kSolid, kSolid}},
    };
    InHost([&] {
        ApplyDefaultState(w_.get());  // the stipple pattern among it
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Prepare(c.flags);
            w_->SetColor(0, 1, 1, 1);
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (c.object) {
                // The host's array has room for the closing point.
                std::vector<Point3> points;
                for (int32_t i = 0; i < c.count; ++i) points.push_back(toObject(c.points[i]));
                points.push_back({});
                w_->DrawPolyline(c.count, points.data(), nullptr, c.closed, c.codes);
            } else {
                w_->DrawWindowPolyline(c.count, c.points, nullptr, c.closed, c.codes);
            }
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            Read();
            const int32_t edges = (c.closed & 0xFF) ? c.count : c.count - 1;
            for (int32_t e = 0; e < edges; ++e) {
                SCOPED_TRACE(e);
                ExpectEdge(c.points[e], c.points[(e + 1) % c.count], c.edges[e]);
            }
        }
    });
}

}  // namespace
