// What validation derives for the pixel-rectangle paths: the read colour
// record, which conversions a transfer needs, the colour a source format's
// missing components take (in the colour buffer's units, through the
// colour maps when they are on), and when pixels may be stored directly.
#include "opengl/textures/pixel_state.h"

#include <gtest/gtest.h>

#include <limits>

#include "opengl/core/enables.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/textures.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

// A 5:6:5 colour buffer: limits 31, 63, 31, and 255 for the missing alpha.
SurfaceShape Rgb565() {
    SurfaceShape s;
    s.colorBits = 16;
    s.doubleBuffer = true;
    return s;
}

struct Ready {
    RasterContext r{Rgb565()};
    Ready() { pixSetTransferDefaults(r.get()); }
    PixelTransferState& t() { return r->pixelTransfer; }
    const PixelDerivedState& Derive() {
        pixValidatePixelState(r.get());
        return r->pixelDerived;
    }
};

TEST(PixelState, ReadBufferSelectsTheReadRecord) {
    Ready p;
    SwRasterState& s = p.r->swr;
    struct Row {
        GLenum readBuffer;
        SwColorBuffer* before;
        SwColorBuffer* after;
    };
    const Row rows[] = {
        {GL_BACK, &s.front, &s.back},
        {GL_FRONT, &s.back, &s.front},
        {GL_AUX0, &s.extra, &s.extra},  // no record of its own: left as it was
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.readBuffer);
        p.r->readBuffer = row.readBuffer;
        s.read = row.before;
        p.Derive();
        EXPECT_EQ(s.read, row.after);
    }
}

// Colour indices are processed for GL_MAP_COLOR, in an RGBA context, or with
// a shift or offset; stencil indices for GL_MAP_STENCIL or a shift or offset;
// depths for a scale or bias other than the identity.
TEST(PixelState, TransferNeedsFollowTheirParameters) {
    struct Row {
        const char* name;
        bool colorIndex;
        void (*set)(PixelTransferState&);
        uint8_t index, stencil, depth;
    };
    const Row rows[] = {
        {"RGBA defaults", false, [](PixelTransferState&) {}, 1, 0, 0},
        {"colour-index defaults", true, [](PixelTransferState&) {}, 0, 0, 0},
        {"map colour", true, [](PixelTransferState& t) { t.mapColor = 1; }, 1, 0, 0},
        {"map stencil", true, [](PixelTransferState& t) { t.mapStencil = 1; }, 0, 1, 0},
        {"index shift", true, [](PixelTransferState& t) { t.indexShift = 1; }, 1, 1, 0},
        {"index offset", true, [](PixelTransferState& t) { t.indexOffset = -2; }, 1, 1, 0},
        {"depth scale", true, [](PixelTransferState& t) { t.depthScale = 2.0f; }, 0, 0, 1},
        {"depth bias", true, [](PixelTransferState& t) { t.depthBias = 0.5f; }, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ready p;
        p.r->formatRecord.colorIndexMode = row.colorIndex ? 1 : 0;
        row.set(p.t());
        p.r->pixelDerived.cachedConversions[0] = p.r->pixelDerived.cachedConversions[1] = 1;
        const PixelDerivedState& d = p.Derive();
        EXPECT_EQ(d.indexProcessing, row.index);
        EXPECT_EQ(d.stencilProcessing, row.stencil);
        EXPECT_EQ(d.depthProcessing, row.depth);
        const uint8_t cached = row.index ? 0 : 1;
        EXPECT_EQ(d.cachedConversions[0], cached) << "index processing drops the cached conversions";
        EXPECT_EQ(d.cachedConversions[1], cached);
    }
}

TEST(PixelState, DefaultColourWithoutAndWithColourTransfer) {
    struct Row {
        const char* name;
        void (*set)(PixelTransferState&);
        uint8_t on;
        float colour[4];
    };
    const Row rows[] = {
        {"identity: opaque black", [](PixelTransferState&) {}, 0, {0, 0, 0, 255}},
        {"a scale alone turns it on", [](PixelTransferState& t) { t.redScale = 2.0f; }, 1, {0, 0, 0, 255}},
        {"biases, alpha bias plus alpha scale, clamped to [0, 1]",
         [](PixelTransferState& t) {
             t.redBias = 0.5f;
             t.greenBias = 0.25f;
             t.blueBias = 2.0f;
             t.alphaBias = 0.25f;
             t.alphaScale = 0.5f;
         },
         1, {15.5f, 15.75f, 31.0f, 191.25f}},
        {"negative bias clamps to 0", [](PixelTransferState& t) { t.greenBias = -1.0f; }, 1, {0, 0, 0, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ready p;
        row.set(p.t());
        const PixelDerivedState& d = p.Derive();
        EXPECT_EQ(d.colorTransfer, row.on);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(d.defaultColor[i], row.colour[i]) << i;
    }
}

// With GL_MAP_COLOR each component goes through its X_TO_X map at entry
// (size - 1) x value + 0.5, truncated and held inside the map.
TEST(PixelState, DefaultColourThroughTheColourMaps) {
    Ready p;
    float red[4] = {0.0f, 0.1f, 0.2f, 0.3f};
    float green[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    float alpha[2] = {0.25f, 0.75f};
    PixelTransferState& t = p.t();
    t.mapColor = 1;
    t.maps[6] = PixelMap{4, red};
    t.maps[7] = PixelMap{4, green};
    t.maps[9] = PixelMap{2, alpha};
    t.redBias = 0.5f;     // entry 2
    t.greenBias = -1.0f;  // entry 0 after holding
    t.blueBias = 0.7f;    // the default one-entry map: 0
    // alpha: bias 0 + scale 1 = 1, entry 1
    const PixelDerivedState& d = p.Derive();
    EXPECT_EQ(d.colorTransfer, 1);
    EXPECT_FLOAT_EQ(d.defaultColor[0], 0.2f * 31.0f);
    EXPECT_FLOAT_EQ(d.defaultColor[1], 0.9f * 63.0f);
    EXPECT_FLOAT_EQ(d.defaultColor[2], 0.0f);
    EXPECT_FLOAT_EQ(d.defaultColor[3], 0.75f * 255.0f);
    t.greenBias = 5.0f;  // past the last entry: held at entry 3
    EXPECT_FLOAT_EQ(p.Derive().defaultColor[1], 0.6f * 63.0f);
    // Biases are kept unclamped: one far past any index, and NaN, are held
    // before the map is indexed.
    t.greenBias = 3e9f;
    t.alphaBias = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(p.Derive().defaultColor[1], 0.6f * 63.0f);
    EXPECT_FLOAT_EQ(p.Derive().defaultColor[3], 0.25f * 255.0f);
    t.mapColor = 0;
    EXPECT_FLOAT_EQ(p.Derive().defaultColor[3], 0.0f) << "NaN without the maps reads 0";
}

// Pixels are stored directly only with no per-fragment test, a single
// colour buffer drawn, dithering on, and no blending, fog or texturing.
TEST(PixelState, DirectColourWritesOnlyWithoutFragmentWork) {
    struct Row {
        const char* name;
        void (*set)(RasterContext&);
        uint8_t direct;
    };
    const Row rows[] = {
        {"nothing in the way", [](RasterContext&) {}, 1},
        {"back buffer", [](RasterContext& r) { r->drawBuffer = GL_BACK; }, 1},
        {"alpha test", [](RasterContext& r) { r.Enable(kEnableAlphaTest); }, 0},
        {"stencil test", [](RasterContext& r) { r.Enable(kEnableStencilTest); }, 0},
        {"depth test", [](RasterContext& r) { r.Enable(kEnableDepthTest); }, 0},
        {"no draw buffer", [](RasterContext& r) { r->drawBuffer = GL_NONE; }, 0},
        {"front and back", [](RasterContext& r) { r->drawBuffer = GL_FRONT_AND_BACK; }, 0},
        {"dither off", [](RasterContext& r) { r.Disable(kEnableDither); }, 0},
        {"blend", [](RasterContext& r) { r.Enable(kEnableBlend); }, 0},
        {"fog", [](RasterContext& r) { r.Enable(kEnableFog); }, 0},
        {"a unit samples", [](RasterContext& r) { r->textures.samples[1] = 1; }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ready p;
        p.r->drawBuffer = GL_FRONT;
        p.r.Enable(kEnableDither);
        row.set(p.r);
        EXPECT_EQ(p.Derive().directColorWrite, row.direct);
    }
}

}  // namespace
