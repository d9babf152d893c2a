// Triangle batches, polygons, strips and segment batches, drawn on the
// window's context and read back from the back buffer.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/build_config.h"
#include "plugin/tests/plugin_fixture.h"

namespace {

using plugintest::PluginWindowTest;

class TriangleWindow : public PluginWindowTest {
protected:
    void Prepare(uint32_t flags) {
        w_->SetViewport(0, 0, kWidth, kHeight);
        w_->SetRenderFlags(flags);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 1, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    std::vector<int> Pixel(int x, int y) {
        uint8_t p[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    float CurrentAlpha() {
        GLfloat c[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, c);
        return c[3];
    }
};

// Covers the middle of the viewport (object space is clip space here).
const Point3 kBig[3] = {{-0.9f, -0.9f, 0}, {0.9f, -0.9f, 0}, {0, 0.9f, 0}};

TEST_F(TriangleWindow, VertexColoursDrawUnlitWithTheOpacity) {
    InHost([&] {
        Prepare(kFlagVertexColors);
        const Point3 red[3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
        w_->opacity = 0.5f;
        w_->StartTriangles();
        w_->DrawTriangleColored(kBig, red);
        w_->EndTriangles();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << "vertex colours without 0x800 draw unlit";
        EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(Pixel(2, kHeight - 2), (std::vector<int>{0, 0, 255})) << "outside the triangle";
        // Below 0.95 the version-5 host's colours carry the opacity.
        EXPECT_FLOAT_EQ(CurrentAlpha(), kTriangleColorsWithOpacity ? 0.5f : 1.0f);
        w_->opacity = 1.0f;
        glColor4f(0, 0, 0, 0.25f);
        w_->StartTriangles();
        w_->DrawTriangleColored(kBig, red);
        w_->EndTriangles();
        // Opaque: the colour goes without an alpha, which OpenGL reads as 1.
        EXPECT_FLOAT_EQ(CurrentAlpha(), 1.0f);
    });
}

TEST_F(TriangleWindow, StripsAndPolygonsChooseTheirLighting) {
    InHost([&] {
        Prepare(0);
        const Point3 left[4] = {{-1, -1, 0}, {0, -1, 0}, {-1, 1, 0}, {0, 1, 0}};
        glColor3f(0, 1, 0);
        w_->DrawTriangleStrip(4, left, nullptr, nullptr, 0);
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << "a strip without normals draws unlit";
        EXPECT_EQ(Pixel(kWidth / 4, kHeight / 2), (std::vector<int>{0, 255, 0}));
        EXPECT_EQ(Pixel(3 * kWidth / 4, kHeight / 2), (std::vector<int>{0, 0, 255}));
        // Polygons are lit: with no light on, only the scene's ambient reaches them.
        const Point3 right[4] = {{0.1f, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0.1f, 1, 0}};
        const Point3 up[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        w_->DrawPolygon(4, right, up, nullptr, 0);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        const std::vector<int> lit = Pixel(3 * kWidth / 4, kHeight / 2);
        EXPECT_LT(lit[2], 128) << "the polygon did not cover the clear colour";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST_F(TriangleWindow, BatchesStayBalancedWhateverTheCodes) {
    InHost([&] {
        Prepare(kFlagEdgeStyles);
        const Point3 pair[2] = {{-0.5f, 0, 0}, {0.5f, 0, 0}};
        w_->StartSegments();
        for (int32_t code : {1, 2, 3, 0, 2}) w_->DrawSegment(pair, code);
        w_->EndSegments();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "a segment batch left OpenGL inside or outside glBegin";
        EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
        const int32_t visible[3] = {1, 0, 1};
        w_->StartTriangles();
        w_->DrawWireTriangle(kBig, visible);
        w_->DrawWireTriangle(kBig, nullptr);
        w_->EndTriangles();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // While hit testing the batch slots make no OpenGL call at all.
        w_->SetRenderFlags(kFlagHitTest);
        w_->StartTriangles();
        w_->DrawTriangleColored(kBig, nullptr);
        w_->EndTriangles();
        w_->EndSegments();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

}  // namespace
