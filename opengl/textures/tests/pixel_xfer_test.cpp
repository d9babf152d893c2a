// The transfer descriptor's set-ups: store modes from the unpack and pack
// sets (or tight ones), a framebuffer rectangle as a copy's source, and the
// clipping of a read rectangle to the drawable on both row orders.
#include "opengl/textures/pixel_xfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "opengl/core/tests/core_fixture.h"

namespace {

// Checks how a transfer descriptor is filled from context state and then cut to the visible area.
// The fixtures put a drawable, a window bias, store modes, a zoom and a raster position into a
// bare context. The tests then call a set-up function, which copies that state into a descriptor,
// and for the clipping cases pass the same descriptor to a clip function that shrinks it in place.
// Context state therefore has to be in place before the set-up call. The origin is nonzero and
// differs between x and y, so a dropped bias or swapped axes would change the expected values.
constexpr int32_t kOriginX = 100, kOriginY = 200;
constexpr int32_t kWidth = 64, kHeight = 48;

// A context on a 64 x 48 drawable whose window coordinates start at (100, 200).
class PixelXfer : public testing::Test {
protected:
    // The bias is stored twice, as integers in the limits and as floats beside them, and both
    // copies have to agree with kOriginX and kOriginY because the expected positions are built
    // from those constants. The context keeps a pointer to the fixture's drawable, so later
    // changes to drawable_ are seen without setting it again.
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
    // Call this before the set-up under test: the row order decides the start row and the zoom
    // sign written into the descriptor, and a descriptor filled earlier keeps its old values.
    void TopDown(bool on) { drawable_.flipY = on ? 1 : 0; }

    BareContext c_;
    DrawablePrivate drawable_{};
};

}  // namespace

TEST_F(PixelXfer, UnpackModesOrTightOnes) {
    PixelStoreModes& m = c_->textures.unpack;
    // The initializer is positional: swap bytes, lsb first, row length, skip rows, skip pixels,
    // alignment, image height, skip images. Row length and image height start at 0 to reach their
    // fallbacks, while the other values are nonzero so that ignoring them shows up.
    m = PixelStoreModes{1, 1, 0, 2, 3, 8, 0, 4};
    PixelXferDesc d{};
    d.width = 7;
    d.height = 5;
    // A 2D image has no third dimension: no skipped images, its own height.
    EXPECT_EQ(pixSetupUnpack(c_.get(), &d, false), 7);
    EXPECT_EQ(d.source.skipImages, 0);
    EXPECT_EQ(d.source.imageHeight, 5);
    // With a nonzero image height in the modes, a result of 5 can come only from the image being
    // 2D, not from the rule that 0 means the height.
    m.imageHeight = 9;
    pixSetupUnpack(c_.get(), &d, false);
    EXPECT_EQ(d.source.imageHeight, 5);
    m.imageHeight = 0;

    // Marking the transfer as a volume is what lets the third-dimension modes through: the same
    // skipped-images value of 4 that gave 0 above now arrives as 4.
    d.volume = 1;
    EXPECT_EQ(pixSetupUnpack(c_.get(), &d, false), 7) << "row length 0 means the width";
    // A reference, not a copy, so the checks after each later set-up call see the refilled
    // descriptor.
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

    // The modes still hold row length 12, image height 9 and nonzero skips here, so the tight
    // values below prove that the flag overrides them.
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
    // A decoy: a pack set-up that read the unpack modes would give a row length of 30 instead of
    // the width, 9.
    c_->textures.unpack.rowLength = 30;
    c_->textures.pack = PixelStoreModes{1, 0, 0, 6, 7, 2, 11, 1};
    PixelXferDesc d{};
    d.width = 9;
    d.height = 4;
    // A 2D image has no third dimension: no skipped images, its own height.
    pixSetupPack(c_.get(), &d);
    EXPECT_EQ(d.dest.skipImages, 0);
    EXPECT_EQ(d.dest.imageHeight, 4);

    d.volume = 1;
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
    // Bottom-up, y 10 becomes 200 + 10 = 210. Top-down, it counts back from the last buffer row:
    // 200 + 48 - 1 - 10 = 237. An RGBA pixel is four floats, 16 bytes, and a colour index is a
    // single float, 4 bytes.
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
        // Stale values planted on purpose: the set-up has to reset the skip and the base pointer,
        // which a zeroed descriptor could not show.
        d.source.skipRows = 3;
        d.source.base = reinterpret_cast<uint8_t*>(&d);
        c_->pixelTransfer.zoomX = 2.0f;
        c_->pixelTransfer.zoomY = -0.5f;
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
        EXPECT_FLOAT_EQ(d.zoomX, 2.0f) << "the context's zoom";
        EXPECT_FLOAT_EQ(d.zoomY, -0.5f);
        EXPECT_FLOAT_EQ(d.rasterX, 0.0f);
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
    // The buffer row of window y 0 on a top-down drawable: 200 + 48 - 1 = 247.
    const float top = kOriginY + kHeight - 1.0f;
    // Only what is cut before the first pixel read becomes a skip; what is cut at the far end just
    // shrinks the size. Left: x -4 with width 10 loses 4 columns, leaving 6 and a skip of 4.
    // Below: rows -5 to 2 lose 5, leaving 3 and a skip of 5. Above: rows 45 to 52 keep 45 to 47
    // with no skip. Top-down, y -5 would start at buffer row 252, so five rows go by before 247,
    // giving the same skip of 5.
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
        // A wrong verdict ends the whole test here, since the clipped fields mean nothing without
        // it. For a rejected rectangle the fields are not checked at all.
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

namespace {

// The draw path on the 64 x 48 drawable: the clip box is the drawable (or
// a scissor box), the window epsilon that of the bias.
class PixelDraw : public PixelXfer {
protected:
    // Runs the base set-up first, then adds what drawing needs. The epsilon of 1/2048 is a power
    // of two, so adding it to a raster position such as 220 is exact in a float and can be
    // compared with plain equality. The half-minus-epsilon value has to be derived from the same
    // epsilon.
    void SetUp() override {
        PixelXfer::SetUp();
        eps_ = std::ldexp(1.0f, -11);
        c_->windowEpsilon = eps_;
        c_->gl.conv.windowHalfMinusEpsilon = 0.5f - eps_;
        c_->swr.depthScale = 4294967295.0;
        Box(0, 0, kWidth, kHeight);
        c_->pixelTransfer.zoomX = c_->pixelTransfer.zoomY = 1.0f;
        Raster(10.0f, 20.0f);
    }
    // Takes edges in drawable coordinates and stores them with the bias added, as left, bottom,
    // right, top rather than as an origin and a size. Right and top are exclusive: the full
    // drawable becomes 100, 200, 164, 248.
    void Box(int32_t left, int32_t bottom, int32_t right, int32_t top) {
        int32_t* b = c_->view.scissorRect;
        b[0] = left + kOriginX;
        b[1] = bottom + kOriginY;
        b[2] = right + kOriginX;
        b[3] = top + kOriginY;
    }
    // The raster position at drawable (x, y).
    void Raster(float x, float y, float z = 0.0f) {
        c_->gl.raster.window[0] = x + kOriginX;
        c_->gl.raster.window[1] = y + kOriginY;
        c_->gl.raster.window[2] = z;
    }
    // Writes the zoom into the context before the set-up reads it, and starts from a zeroed
    // descriptor each time. The raster position is not a parameter, so call Raster first.
    PixelXferDesc DrawSetup(int32_t width, int32_t height, float zx, float zy) {
        c_->pixelTransfer.zoomX = zx;
        c_->pixelTransfer.zoomY = zy;
        PixelXferDesc d{};
        pixSetupDrawPixels(c_.get(), &d, width, height, GL_RGBA, GL_UNSIGNED_BYTE, &d);
        return d;
    }
    float eps_ = 0;
};

}  // namespace

TEST_F(PixelDraw, TheSetupTakesZoomStepsAndDepthFromTheContext) {
    struct Row {
        float zoomX;
        int32_t xStep;
        float zoomXStep;
    };
    // The integer step is only the direction, and zero counts as negative. The float step keeps
    // that sign but has a magnitude of at least 1: 0.5 gives 1, -0.25 gives -1, and 3 stays 3. The
    // zoom itself is kept unchanged.
    const Row rows[] = {{0.5f, 1, 1.0f}, {-0.25f, -1, -1.0f}, {3.0f, 1, 3.0f}, {-2.0f, -1, -2.0f},
                        {1.0f, 1, 1.0f}, {0.0f, -1, -1.0f}, {-1.0f, -1, -1.0f}};
    Raster(10.0f, 20.0f, 0.5f);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.zoomX);
        const PixelXferDesc d = DrawSetup(4, 4, r.zoomX, 1.0f);
        EXPECT_EQ(d.xStep, r.xStep);
        EXPECT_EQ(d.zoomXStep, r.zoomXStep);
        EXPECT_EQ(d.zoomX, r.zoomX);
    }
    const PixelXferDesc d = DrawSetup(4, 4, 1.0f, 1.0f);
    // 0.5 times 4294967295 is 2147483647.5, and the expected value drops the fraction.
    EXPECT_EQ(static_cast<uint32_t>(d.fragmentZ), 2147483647u) << "half of the 32-bit depth range";
    // Depths outside [0, 1], and a NaN one, are held to the range.
    for (const auto& [z, want] : {std::pair{-3.0f, 0u}, std::pair{7.0f, 0xFFFFFFFFu},
                                  std::pair{std::numeric_limits<float>::quiet_NaN(), 0u}}) {
        Raster(10.0f, 20.0f, z);
        EXPECT_EQ(static_cast<uint32_t>(DrawSetup(4, 4, 1.0f, 1.0f).fragmentZ), want) << z;
    }
    // The loop left a NaN depth in the context, so it is reset for the set-ups below. The checks
    // on d are unaffected, as d was filled before the loop.
    Raster(10.0f, 20.0f, 0.5f);
    EXPECT_FLOAT_EQ(d.rasterX, kOriginX + 10.0f);
    EXPECT_EQ(d.rasterY, kOriginY + 20.0f + eps_);
    EXPECT_EQ(d.dest.type, static_cast<GLenum>(GL_FLOAT));
    EXPECT_EQ(d.dest.elementBytes, 4u);
    EXPECT_EQ(d.dest.base, nullptr);

    TopDown(true);
    const PixelXferDesc t = DrawSetup(4, 4, 1.0f, 2.0f);
    EXPECT_EQ(t.zoomY, -2.0f) << "a top-down drawable draws down its buffer rows";
    EXPECT_EQ(t.yStep, -1);
    EXPECT_EQ(t.rasterY, kOriginY + 20.0f) << "no epsilon on a top-down drawable";

    c_->formatRecord.rgbaMode = 1;
    PixelXferDesc ci{};
    pixSetupDrawPixels(c_.get(), &ci, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, &ci);
    EXPECT_EQ(ci.dest.format, static_cast<GLenum>(GL_RGBA)) << "indices become colours in RGBA mode";
    c_->formatRecord.rgbaMode = 0;
    pixSetupDrawPixels(c_.get(), &ci, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, &ci);
    EXPECT_EQ(ci.dest.format, static_cast<GLenum>(GL_COLOR_INDEX));
}

TEST_F(PixelDraw, DrawRectanglesAreClippedToTheClipBox) {
    struct Row {
        const char* name;
        float x, y;
        int32_t width, height;
        float zx, zy;
        bool any;
        // Columns and rows count drawable pixels, while remainingW and remainingH count source
        // pixels, so at zoom 2 four source pixels cover eight columns. The defaults serve the
        // rejected cases, which list nothing after the verdict.
        int32_t startCol = 0, endCol = 0, columns = 0, startRow = 0, rows = 0, remainingW = 0, remainingH = 0,
                skipPixels = 0, skipRows = 0;
    };
    // Source pixels are picked at column centres. At zoom 2 from x -3, column 0 has its centre 3.5
    // from the raster, and 3.5 / 2 = 1.75 falls in pixel 1: skip 1, three left. At zoom 0.5 the
    // first column gives 0.5 / 0.5 = 1, again pixel 1, but the epsilon puts the first row just
    // under 1, in pixel 0. Mirrored columns start one left of the raster and end exclusively: from
    // 10, four columns run 9 to 6 with an end of 5.
    const Row rows[] = {
        {"inside", 10, 20, 4, 3, 1, 1, true, 10, 14, 4, 20, 3, 4, 3, 0, 0},
        {"starts left of the box", -3, 20, 8, 2, 1, 1, true, 0, 5, 5, 20, 2, 5, 2, 3, 0},
        {"starts below the box", 10, -2, 2, 5, 1, 1, true, 10, 12, 2, 0, 3, 2, 3, 0, 2},
        {"ends right of the box", 60, 20, 10, 1, 1, 1, true, 60, 64, 4, 20, 1, 4, 1, 0, 0},
        {"zoom 2 ends inside", 10, 20, 4, 2, 2, 2, true, 10, 18, 8, 20, 4, 4, 2, 0, 0},
        {"zoom 2 starts left", -3, 20, 4, 1, 2, 1, true, 0, 5, 5, 20, 1, 3, 1, 1, 0},
        // The first column's centre lies in the second source pixel; the
        // rows' epsilon keeps the first row and cuts the last.
        {"zoom 0.5", 10, 20, 8, 8, 0.5f, 0.5f, true, 10, 14, 4, 20, 4, 7, 7, 1, 0},
        {"mirrored left of the raster", 10, 20, 4, 1, -1, 1, true, 9, 5, 4, 20, 1, 4, 1, 0, 0},
        {"mirrored past the box's left", 2, 20, 4, 1, -1, 1, true, 1, -1, 2, 20, 1, 2, 1, 0, 0},
        {"mirrored rows", 10, 20, 1, 3, 1, -1, true, 10, 11, 1, 19, 3, 1, 3, 0, 0},
        {"entirely right of the box", 70, 20, 4, 1, 1, 1, false},
        {"entirely left of the box", -10, 20, 4, 1, 1, 1, false},
        {"zoom 0 in x", 10, 20, 4, 1, 0, 1, false},
        {"zoom 0 in y", 10, 20, 4, 1, 1, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Raster(r.x, r.y);
        PixelXferDesc d = DrawSetup(r.width, r.height, r.zx, r.zy);
        d.source.skipPixels = d.source.skipRows = 0;
        ASSERT_EQ(pixClipDrawRect(c_.get(), &d), r.any);
        if (!r.any) continue;
        // The descriptor keeps columns and rows in biased window coordinates, while the table is
        // relative to the drawable. A mirrored end of -1 is therefore stored as 99.
        EXPECT_EQ(d.startCol - kOriginX, r.startCol);
        EXPECT_EQ(d.endCol - kOriginX, r.endCol);
        EXPECT_EQ(d.columns, r.columns);
        EXPECT_EQ(d.startRow - kOriginY, r.startRow);
        EXPECT_EQ(d.rows, r.rows);
        EXPECT_EQ(d.width, r.remainingW);
        EXPECT_EQ(d.height, r.remainingH);
        EXPECT_EQ(d.source.skipPixels, r.skipPixels) << "the client image is read from the right column";
        EXPECT_EQ(d.source.skipRows, r.skipRows);
    }
}

TEST_F(PixelDraw, TheReadSetupFlipsTopDownRowsAndTakesThePackModes) {
    // Another decoy: the pack row length stays 0, so the result has to be the width of 7 and not
    // 30.
    c_->textures.unpack.rowLength = 30;
    c_->textures.pack.skipPixels = 2;
    // Only the address is compared. Four bytes could not hold a 7 x 2 RGB image, so a test that
    // really transfers pixels needs a larger buffer.
    uint8_t client[4]{};
    for (bool topDown : {false, true}) {
        TopDown(topDown);
        PixelXferDesc d{};
        pixSetupReadPixels(c_.get(), &d, 3, 5, 7, 2, GL_RGB, GL_UNSIGNED_BYTE, client);
        EXPECT_FLOAT_EQ(d.readX, kOriginX + 3.0f);
        // For y 5 this is 200 + 5 = 205 bottom-up and 200 - 5 + 48 - 1 = 242 top-down.
        EXPECT_FLOAT_EQ(d.readY, topDown ? kOriginY - 5.0f + kHeight - 1.0f : kOriginY + 5.0f);
        EXPECT_EQ(d.dest.rowLength, 7) << "the pack row length of 0 means the width";
        EXPECT_EQ(d.dest.skipPixels, 2);
        EXPECT_EQ(d.dest.base, client);
        EXPECT_EQ(d.dest.format, static_cast<GLenum>(GL_RGB));
        EXPECT_EQ(d.source.type, static_cast<GLenum>(GL_FLOAT));
        EXPECT_EQ(d.zoomX, 1.0f);
    }
}
