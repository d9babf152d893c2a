// The pixel-transfer stages and lookup tables: scale and bias held to the
// channel's full scale, the colour maps' nearest entry, the default colour
// of missing components, index shift and offset (the stencil shift held
// to the stencil bits, the index tables not), the index maps, depth, and
// what the tables do without memory.
#include "opengl/textures/pixel_transfer_stages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/tests/raster_fixture.h"
#include "opengl/textures/pixel_transfer.h"

namespace {

using hlxtest::RasterContext;
using hlxtest::SurfaceShape;

void* FailingAlloc(size_t, size_t) { return nullptr; }

// A 32-bit colour buffer with alpha: every channel's full scale is 255.
SurfaceShape Argb() {
    SurfaceShape s;
    s.alpha = true;
    s.separateStencil = true;
    return s;
}

struct Transfer {
    RasterContext r{Argb()};
    Transfer() {
        pixSetTransferDefaults(r.get());
        r->formatRecord.stencilBits = 8;
    }
    // Frees the maps and tables the test gave the context.
    ~Transfer() { pixFreePixelMaps(r.get()); }
    PixelTransferState& t() { return r->pixelTransfer; }
    template <typename T>
    void Map(uint32_t k, const std::vector<T>& v) {
        PixelMap& m = t().maps[k];
        if (m.table != pixDefaultMapTable()) r->ws.free(m.table);
        m.table = r->ws.alloc(v.size(), 4);
        std::memcpy(m.table, v.data(), v.size() * 4);
        m.size = static_cast<int32_t>(v.size());
    }
    void FloatMap(uint32_t k, std::vector<float> v) { Map(k, v); }
    void IntMap(uint32_t k, std::vector<int32_t> v) { Map(k, v); }
    std::vector<float> Run(PixSpanProc stage, std::vector<float> in, GLenum destFormat = GL_RGBA, size_t out = 0) {
        pixValidatePixelState(r.get());
        PixelXferDesc d{};
        d.width = static_cast<int32_t>(out ? out / (destFormat == GL_RGBA ? 4 : 1) : in.size());
        d.dest.format = destFormat;
        std::vector<float> o(out ? out : in.size() * 4);
        stage(r.get(), &d, in.data(), o.data());
        return o;
    }
};

void ExpectNear(const std::vector<float>& got, const std::vector<float>& expected, float within = 1e-3f) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], within) << i;
}

}  // namespace

TEST(PixelTransferStages, ScaleAndBiasHeldToFullScale) {
    Transfer x;
    x.t().redScale = 2.0f;
    x.t().redBias = 0.25f;
    // Two RGBA pixels: red 0.5 and 0.2.
    const std::vector<float> out = x.Run(&pixTransferRGBA, {0.5f, 0.0f, 0.0f, 1.0f, 0.2f, 1.0f, 0.5f, 0.0f}, GL_RGBA, 8);
    ExpectNear(out, {255.0f, 0.0f, 0.0f, 255.0f, 0.65f * 255.0f, 255.0f, 127.5f, 0.0f});
}

TEST(PixelTransferStages, ColourMapTakesTheNearestEntry) {
    Transfer x;
    x.t().mapColor = 1;
    x.FloatMap(6, {0.0f, 1.0f});
    const std::vector<float> out = x.Run(&pixTransferRed, {0.49f, 0.5f, -3.0f});
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[4], 255.0f);
    EXPECT_EQ(out[8], 0.0f) << "below the map: entry 0";
}

// Components a format lacks: green and blue 0, alpha full, each through
// the transfer of its default (alpha bias -1 takes alpha to 0).
TEST(PixelTransferStages, MissingComponentsTakeTheTransferredDefault) {
    Transfer x;
    x.t().blueScale = 1.0001f;  // a transfer in force, off the values checked
    ExpectNear(x.Run(&pixTransferRed, {1.0f}), {255.0f, 0.0f, 0.0f, 255.0f});
    x.t().alphaBias = -1.0f;
    ExpectNear(x.Run(&pixTransferRed, {1.0f}), {255.0f, 0.0f, 0.0f, 0.0f});
    ExpectNear(x.Run(&pixTransferBGR, {0.0f, 0.5f, 1.0f}, GL_RGBA, 4), {255.0f, 127.5f, 0.0f, 0.0f});
    ExpectNear(x.Run(&pixTransferLuminanceAlpha, {0.5f, 1.0f}, GL_RGBA, 4), {127.5f, 127.5f, 127.5f, 0.0f}, 0.02f);
    ExpectNear(x.Run(&pixTransferLuminanceAlphaPair, {0.5f, 1.0f}, GL_RGBA, 4), {127.5f, 0.0f, 0.0f, 0.0f});
    ExpectNear(x.Run(&pixTransferABGR, {1.0f, 0.5f, 0.25f, 0.75f}, GL_RGBA, 4), {191.25f, 63.75f, 127.5f, 0.0f}, 0.02f);
}

TEST(PixelTransferStages, IndexShiftOffsetAndMaps) {
    Transfer x;
    x.t().indexShift = 2;
    x.t().indexOffset = 1;
    EXPECT_EQ(x.Run(&pixTransferIndex, {3.0f}, GL_COLOR_INDEX, 1)[0], 13.0f);
    x.t().indexShift = -1;
    x.t().indexOffset = 0;
    EXPECT_EQ(x.Run(&pixTransferIndex, {7.0f}, GL_COLOR_INDEX, 1)[0], 3.0f);

    // Through I_TO_I, masked by its size.
    x.t().indexShift = 0;
    x.t().mapColor = 1;
    x.IntMap(0, {10, 11, 12, 13});
    EXPECT_EQ(x.Run(&pixTransferIndex, {6.0f}, GL_COLOR_INDEX, 1)[0], 12.0f);
    // An RGBA destination takes the I_TO_x maps in full scale.
    x.FloatMap(2, {0.0f, 1.0f});
    x.FloatMap(5, {0.5f, 0.25f});
    ExpectNear(x.Run(&pixTransferIndex, {3.0f}, GL_RGBA, 4), {255.0f, 0.0f, 0.0f, 63.75f});
}

// The stencil shift is taken modulo 32 and held to the 8 stencil bits.
TEST(PixelTransferStages, StencilShiftAndMap) {
    EXPECT_EQ(pixEffectiveIndexShift(40, 8), 8);
    EXPECT_EQ(pixEffectiveIndexShift(33, 8), 1);
    EXPECT_EQ(pixEffectiveIndexShift(-40, 8), -40);
    Transfer x;
    x.t().indexShift = 40;
    EXPECT_EQ(x.Run(&pixTransferStencil, {1.0f}, GL_STENCIL_INDEX, 1)[0], 256.0f);
    x.t().indexShift = 33;
    EXPECT_EQ(x.Run(&pixTransferStencil, {1.0f}, GL_STENCIL_INDEX, 1)[0], 2.0f);
    x.t().indexShift = INT32_MIN;  // a right shift by 0 modulo 32
    EXPECT_EQ(x.Run(&pixTransferStencil, {5.0f}, GL_STENCIL_INDEX, 1)[0], 5.0f);
    x.t().indexShift = 0;
    x.t().mapStencil = 1;
    x.IntMap(1, {7, 9});
    EXPECT_EQ(x.Run(&pixTransferStencil, {3.0f}, GL_STENCIL_INDEX, 1)[0], 9.0f);
}

TEST(PixelTransferStages, DepthScaleAndBias) {
    Transfer x;
    x.t().depthScale = 0.5f;
    x.t().depthBias = 0.75f;
    EXPECT_EQ(x.Run(&pixTransferDepth, {1.0f, 0.0f}, GL_DEPTH_COMPONENT, 2), (std::vector<float>{1.0f, 0.75f}));
}

// The byte tables give what the stages give for the same bytes.
TEST(PixelTransferStages, TablesMatchTheStages) {
    Transfer x;
    x.t().redScale = 2.0f;
    x.t().greenBias = 0.25f;
    x.t().indexShift = 2;
    x.t().indexOffset = 1;
    pixValidatePixelState(x.r.get());
    PixelLookupTables& tables = x.r->pixelDerived.tables;
    ASSERT_TRUE(pixBuildRgbaModifyTables(x.r.get(), &tables));
    EXPECT_TRUE(tables.rgbaTablesValid);
    EXPECT_NEAR(tables.modRed[100], 200.0f, 1e-3f);
    EXPECT_EQ(tables.modRed[200], 255.0f);
    EXPECT_NEAR(tables.modGreen[0], 63.75f, 1e-3f);
    ASSERT_TRUE(pixBuildIndexModifyTable(x.r.get(), &tables));
    EXPECT_EQ(tables.modIndex[3], 13.0f);
    x.t().indexShift = 40;  // the index tables take the shift modulo 32 only
    ASSERT_TRUE(pixBuildIndexModifyTable(x.r.get(), &tables));
    EXPECT_EQ(tables.modIndex[1], 257.0f);
    x.t().indexShift = 0;
    x.t().indexOffset = 0;
    x.FloatMap(3, {0.0f, 0.5f});
    ASSERT_TRUE(pixBuildIndexToRgbaTables(x.r.get(), &tables));
    EXPECT_EQ(tables.indexGreen[3], 127.5f);
    EXPECT_EQ(tables.indexGreen[4], 0.0f);
}

// Without memory a builder records GL_OUT_OF_MEMORY once and leaves no
// table; the stage gives the pixels the table would have.
TEST(PixelTransferStages, TablesWithoutMemoryLeaveTheStages) {
    Transfer x;
    x.t().redScale = 2.0f;
    pixValidatePixelState(x.r.get());
    GLContext* c = x.r.get();
    PixelLookupTables& tables = c->pixelDerived.tables;
    c->pendingError = 0;
    auto alloc = c->ws.alloc;
    c->ws.alloc = &FailingAlloc;
    EXPECT_FALSE(pixBuildRgbaModifyTables(c, &tables));
    EXPECT_FALSE(pixBuildIndexModifyTable(c, &tables));
    c->ws.alloc = alloc;
    EXPECT_EQ(c->pendingError, GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(tables.modRed, nullptr);
    EXPECT_EQ(tables.modAlpha, nullptr);
    EXPECT_EQ(tables.modIndex, nullptr);
    EXPECT_FALSE(tables.rgbaTablesValid);
    const std::vector<float> staged = x.Run(&pixTransferRGB, {100 / 255.0f, 0.0f, 1.0f}, GL_RGBA, 4);
    ASSERT_TRUE(pixBuildRgbaModifyTables(c, &tables));
    EXPECT_NEAR(staged[0], tables.modRed[100], 1e-3f);
    EXPECT_NEAR(staged[2], tables.modBlue[255], 1e-3f);
}
