// Lines and markers on the window's context: batches stay balanced and the
// transparency state comes back as the window applied it.
#include <gtest/gtest.h>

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

}  // namespace
