// The transfer descriptor's set-ups: store modes from the unpack and pack
// sets (or tight ones), a framebuffer rectangle as a copy's source, and the
// clipping of a read rectangle to the drawable on both row orders.
#include "opengl/textures/pixel_xfer.h"

#include <gtest/gtest.h>

#include "opengl/core/tests/core_fixture.h"

namespace {

constexpr int32_t kOriginX = 100, kOriginY = 200;
constexpr int32_t kWidth = 64, kHeight = 48;

// A context on a 64 x 48 drawable whose window coordinates start at (100, 200).
class PixelXfer : public testing::Test {
protected:
    void SetUp() override {
        drawable_.bufferWidth = kWidth;
        drawable_.bufferHeight = kHeight;
        c_->drawable = &drawable_;
        c_->limits.windowBiasX = kOriginX;
        c_->limits.windowBiasY = kOriginY;
        c_->windowBiasXf = kOriginX;
        c_->windowBiasYf = kOriginY;
        c_->formatRecord.rgbaMode = 1;
    }
    void TopDown(bool on) { drawable_.flipY = on ? 1 : 0; }

    BareContext c_;
    DrawablePrivate drawable_{};
};

}  // namespace

TEST_F(PixelXfer, UnpackModesOrTightOnes) {
    PixelStoreModes& m = c_->textures.unpack;
    m = PixelStoreModes{1, 1, 0, 2, 3, 8, 0, 4};
    PixelXferDesc d{};
    d.width = 7;
    d.height = 5;
    EXPECT_EQ(pixSetupUnpack(c_.get(), &d, false), 7) << "row length 0 means the width";
    const PixelImageSide& s = d.source;
    EXPECT_EQ(s.swapBytes, 1u);
    EXPECT_EQ(s.lsbFirst, 1u);
    EXPECT_EQ(s.skipRows, 2);
    EXPECT_EQ(s.skipPixels, 3);
    EXPECT_EQ(s.alignment, 8);
    EXPECT_EQ(s.skipImages, 4);
    EXPECT_EQ(s.imageHeight, 5) << "image height 0 means the height";

    m.rowLength = 12;
    m.imageHeight = 9;
    EXPECT_EQ(pixSetupUnpack(c_.get(), &d, false), 12);
    EXPECT_EQ(s.imageHeight, 9);

    EXPECT_EQ(pixSetupUnpack(c_.get(), &d, true), 7) << "a packed image ignores the modes";
    EXPECT_EQ(s.swapBytes, 0u);
    EXPECT_EQ(s.lsbFirst, 0u);
    EXPECT_EQ(s.skipRows, 0);
    EXPECT_EQ(s.skipPixels, 0);
    EXPECT_EQ(s.skipImages, 0);
    EXPECT_EQ(s.alignment, 1);
    EXPECT_EQ(s.imageHeight, 5);
    EXPECT_EQ(d.dest.alignment, 0) << "the other side is left alone";
}

TEST_F(PixelXfer, PackModesFillTheDestination) {
    c_->textures.unpack.rowLength = 30;
    c_->textures.pack = PixelStoreModes{1, 0, 0, 6, 7, 2, 11, 1};
    PixelXferDesc d{};
    d.width = 9;
    d.height = 4;
    pixSetupPack(c_.get(), &d);
    const PixelImageSide& s = d.dest;
    EXPECT_EQ(s.rowLength, 9) << "the unpack row length is no concern of a pack";
    EXPECT_EQ(s.imageHeight, 11);
    EXPECT_EQ(s.skipRows, 6);
    EXPECT_EQ(s.skipPixels, 7);
    EXPECT_EQ(s.skipImages, 1);
    EXPECT_EQ(s.alignment, 2);
    EXPECT_EQ(s.swapBytes, 1u);
    EXPECT_EQ(d.source.rowLength, 0);
}

TEST_F(PixelXfer, AFramebufferSourceIsARectangleOfFloatSpans) {
    struct Row {
        bool topDown, rgba;
        float readY;
        GLenum format;
        uint32_t pixelBytes;
    };
    const Row rows[] = {
        {false, true, kOriginY + 10.0f, GL_RGBA, 16},
        {true, true, kOriginY - 10.0f + kHeight - 1.0f, GL_RGBA, 16},
        {false, false, kOriginY + 10.0f, GL_COLOR_INDEX, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "top-down " << r.topDown << " rgba " << r.rgba);
        TopDown(r.topDown);
        c_->formatRecord.rgbaMode = r.rgba;
        PixelXferDesc d{};
        d.source.skipRows = 3;
        d.source.base = reinterpret_cast<uint8_t*>(&d);
        pixSetupFramebufferSource(c_.get(), &d, 5, 10, 20, 15);
        EXPECT_FLOAT_EQ(d.readX, kOriginX + 5.0f);
        EXPECT_FLOAT_EQ(d.readY, r.readY);
        EXPECT_EQ(d.width, 20);
        EXPECT_EQ(d.height, 15);
        const PixelImageSide& s = d.source;
        EXPECT_EQ(s.format, r.format);
        EXPECT_EQ(s.type, static_cast<GLenum>(GL_FLOAT));
        EXPECT_EQ(s.elementBytes, 4u);
        EXPECT_EQ(s.pixelBytes, r.pixelBytes);
        EXPECT_EQ(s.base, nullptr);
        EXPECT_EQ(s.byteAligned, 0u);
        EXPECT_EQ(s.rowLength, 20);
        EXPECT_EQ(s.imageHeight, 15);
        EXPECT_EQ(s.alignment, 1);
        EXPECT_EQ(s.skipRows, 0);
        EXPECT_FLOAT_EQ(d.zoomX, 1.0f);
        EXPECT_FLOAT_EQ(d.zoomY, 1.0f);
    }
}

TEST_F(PixelXfer, ReadRectanglesAreClippedToTheDrawable) {
    // Window rectangles as glReadPixels or glCopyTexImage would give them.
    struct Row {
        const char* name;
        bool topDown;
        int32_t x, y, width, height;
        bool any;
        int32_t clippedWidth, clippedHeight, skipPixels, skipRows;
        float readX, readY;
    };
    const float top = kOriginY + kHeight - 1.0f;
    const Row rows[] = {
        {"inside, bottom-up", false, 2, 3, 10, 10, true, 10, 10, 0, 0, kOriginX + 2.0f, kOriginY + 3.0f},
        {"sticks out left", false, -4, 0, 10, 2, true, 6, 2, 4, 0, kOriginX, kOriginY},
        {"sticks out right", false, 60, 0, 10, 2, true, 4, 2, 0, 0, kOriginX + 60.0f, kOriginY},
        {"wider than the drawable", false, -1, 0, 70, 1, true, 64, 1, 1, 0, kOriginX, kOriginY},
        {"below, bottom-up", false, 0, -5, 2, 8, true, 2, 3, 0, 5, kOriginX, kOriginY},
        {"above, bottom-up", false, 0, 45, 2, 8, true, 2, 3, 0, 0, kOriginX, kOriginY + 45.0f},
        {"left of it", false, -20, 0, 10, 2, false, 0, 0, 0, 0, 0, 0},
        {"below it", false, 0, -20, 2, 10, false, 0, 0, 0, 0, 0, 0},
        {"right of it", false, 70, 0, 2, 2, false, 0, 0, 0, 0, 0, 0},
        {"inside, top-down", true, 2, 3, 10, 10, true, 10, 10, 0, 0, kOriginX + 2.0f, top - 3.0f},
        // Top-down rows are read downwards in buffer rows, from the window's top.
        {"above, top-down", true, 0, 45, 2, 8, true, 2, 3, 0, 0, kOriginX, top - 45.0f},
        {"below, top-down", true, 0, -5, 2, 8, true, 2, 3, 0, 5, kOriginX, top},
        {"below it, top-down", true, 0, -20, 2, 10, false, 0, 0, 0, 0, 0, 0},
        {"above it, top-down", true, 0, 60, 2, 10, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TopDown(r.topDown);
        PixelXferDesc d{};
        pixSetupFramebufferSource(c_.get(), &d, r.x, r.y, r.width, r.height);
        d.dest.skipPixels = 0;
        d.dest.skipRows = 0;
        ASSERT_EQ(pixClipReadRect(c_.get(), &d), r.any);
        if (!r.any) continue;
        EXPECT_EQ(d.width, r.clippedWidth);
        EXPECT_EQ(d.height, r.clippedHeight);
        EXPECT_EQ(d.dest.skipPixels, r.skipPixels) << "client pixels outside keep their places";
        EXPECT_EQ(d.dest.skipRows, r.skipRows);
        EXPECT_FLOAT_EQ(d.readX, r.readX);
        EXPECT_FLOAT_EQ(d.readY, r.readY);
    }
}
