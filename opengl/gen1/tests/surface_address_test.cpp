// Where a first-generation surface keeps a pixel, through the context's
// and the drawable's address words, and the depth buffer's copy by the 3D
// engine as the board receives it.
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/gen1/surface_address.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/hardware_lock.h"

namespace {

using hlxtest::Gen1Item;

class Gen1Addresses : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        d_ = c()->drawable;
    }
    // A surface at kBase of `bits` per pixel, `pitch` pixels a row, with
    // the tiling word given.
    DrawableBuffer Surface(int32_t bits, int32_t pitch, int32_t tiling) {
        DrawableBuffer s{};
        s.bitsPerPixel = bits;
        s.bytesPerPixel = bits / 8;
        s.pitchPixels = pitch;
        s.pitchBytes = pitch * bits / 8;
        s.tiling = tiling;
        s.address = base_;
        return s;
    }
    ptrdiff_t Context(const DrawableBuffer& s, int32_t x, int32_t y) {
        const auto* p = static_cast<uint8_t*>(
            c()->backend.pixelAddress(c(), &s, x + c()->limits.windowBiasX, y + c()->limits.windowBiasY));
        return p - base_;
    }
    ptrdiff_t Drawable(const DrawableBuffer& s, int32_t x, int32_t y) {
        return d_->pixelAddress(d_, &s, x, y) - base_;
    }
    uint8_t* const base_ = reinterpret_cast<uint8_t*>(uintptr_t{0x10000000});
    DrawablePrivate* d_ = nullptr;
};

// The context's layout: 64 (32-bit) or 128 (16-bit) pixels by eight rows a
// tile, tile pairs swapped on odd tile rows when a row holds an even
// number of tiles.
TEST_F(Gen1Addresses, ContextWordsAddressTheEightRowTiles) {
    struct Case {
        int32_t bits, pitch, tiling;
        uint8_t linearOverride;
        int32_t x, y;
        ptrdiff_t offset;
    } const cases[] = {
        {32, 128, 1, 0, 0, 0, 0},
        {32, 128, 1, 0, 5, 3, 20 + 3 * 256},
        {32, 128, 1, 0, 64, 0, 2048},
        // (0, 8): tile 2 x 1 + 0, swapped to 3.
        {32, 128, 1, 0, 0, 8, 3 * 2048},
        {32, 128, 1, 0, 64, 8, 2 * 2048},
        // Three tiles a row: no swap.
        {32, 192, 1, 0, 64, 8, 4 * 2048},
        {16, 256, 1, 0, 130, 9, 4 + 256 + 2 * 2048},
        // Not tiled, or tiled with the linear override: row by row.
        {32, 128, 0, 0, 3, 2, (2 * 128 + 3) * 4},
        {32, 128, 1, 1, 3, 2, (2 * 128 + 3) * 4},
        {32, 128, 1, 1, 0, 8, 8 * 128 * 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << "-bit pitch " << k.pitch << " tiling " << k.tiling << " override "
                                        << int(k.linearOverride) << " at " << k.x << ", " << k.y);
        DrawableBuffer s = Surface(k.bits, k.pitch, k.tiling);
        s.directAccess = k.linearOverride;
        EXPECT_EQ(Context(s, k.x, k.y), k.offset);
        EXPECT_EQ(c()->backend.drawPixelAddress, c()->backend.pixelAddress);
    }
}

// Every pixel of a tiled surface has its own element, inside the surface.
TEST_F(Gen1Addresses, TiledPixelsNeverShareAnElement) {
    for (int32_t bits : {16, 32}) {
        SCOPED_TRACE(bits);
        const int32_t pitch = bits == 16 ? 256 : 128, rows = 32;
        const DrawableBuffer s = Surface(bits, pitch, 1);
        std::set<ptrdiff_t> seen;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < pitch; ++x) {
                const ptrdiff_t at = Context(s, x, y);
                ASSERT_GE(at, 0);
                ASSERT_LT(at, ptrdiff_t{pitch} * rows * bits / 8);
                ASSERT_EQ(at % (bits / 8), 0);
                ASSERT_TRUE(seen.insert(at).second) << x << ", " << y;
            }
    }
}

// The drawable's word: the test board (0x4C41) lays tiled surfaces out in
// 256-byte by 8-row tiles, micro-tiled ones in row pairs.
TEST_F(Gen1Addresses, DrawableWordUsesTheVariantLayout) {
    ASSERT_EQ(d_->pixelAddress, &gen1SurfacePixelAddress);
    struct Case {
        int32_t tiling;
        uint8_t linearOverride;
        int32_t x, y;
        ptrdiff_t offset;
    } const cases[] = {
        // 512-byte rows: two tiles a row, swapped on odd tile rows.
        {1, 0, 0, 8, 3 * 2048},
        {1, 0, 70, 3, 3 * 256 + 24 + 2048},
        // Column 20 of row 3 in a row pair: 16 | 4 | 32 = 52, row 1 of 1024-byte rows.
        {3, 0, 5, 3, 256 + 52},
        {1, 1, 3, 2, 2 * 512 + 12},
        {0, 0, 3, 2, 2 * 512 + 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "tiling " << k.tiling << " at " << k.x << ", " << k.y);
        DrawableBuffer s = Surface(32, 128, k.tiling);
        s.directAccess = k.linearOverride;
        EXPECT_EQ(Drawable(s, k.x, k.y), k.offset);
    }
    EXPECT_EQ(gen1MicroTileColumn(20, 3), 52u);
    // 768-byte rows have bit 8 set: no swap.
    EXPECT_EQ(gen1MacroTileAddress(base_, 768, 0, 8) - base_, 3 * 2048);
    // The screen word takes window coordinates.
    const DrawableBuffer s = Surface(32, 128, 1);
    const auto* p = static_cast<uint8_t*>(
        c()->backend.screenPixelAddress(c(), &s, 70 + c()->limits.windowBiasX, 3 + c()->limits.windowBiasY));
    EXPECT_EQ(p - base_, 3 * 256 + 24 + 2048);
}

// Boards outside the variant list keep the older blocks of 32 x 16
// (16-bit) and 16 x 16 (32-bit) pixels.
TEST_F(Gen1Addresses, OtherBoardsUseTheOlderBlocks) {
    d_->device.deviceIdentity = 0x4C50;
    struct Case {
        int32_t bits, x, y;
        ptrdiff_t offset;
    } const cases[] = {
        {16, 9, 10, 1186},
        {32, 9, 10, 3140},
        {32, 40, 20, 4736},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << "-bit at " << k.x << ", " << k.y);
        EXPECT_EQ(Drawable(Surface(k.bits, 64, 1), k.x, k.y), k.offset);
    }
}

float Float(uint32_t w) { return std::bit_cast<float>(w); }

// The depth buffer copied by the 3D engine: each submitted block as the
// board received it.
class Gen1ScreenCopy : public Gen1Addresses {
protected:
    void SetUp() override {
        Gen1Addresses::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(d_->depth);
        DrawableBuffer& z = *d_->depth;
        z.bitsPerPixel = 32;
        z.bytesPerPixel = 4;
        z.pitchBytes = 2560;
        z.width = 640;
        z.height = 480;
        z.gpuOffset = 0x100000;
        z.tiling = 0;
        z.videoBacked = 1;
        fake().setOverride(kQsSubmitBuffer, [this](const hlxtest::EscapeCall& call, void*, int) -> std::optional<int> {
            const auto r = call.inputAs<QsRequest>(16);
            if (const uint32_t* w = fake().bufferWords(r.buffer)) blocks_.emplace_back(w, w + r.bytes / 4);
            return std::nullopt;
        });
    }
    std::vector<std::vector<uint32_t>> blocks_;
};

TEST_F(Gen1ScreenCopy, CopiesTheRectangleWithTheThreeCorners) {
    ASSERT_EQ(d_->surfaceBlit, &gen1ScreenCopyRect);
    const RECT rect{10, 20, 700, 100};
    d_->surfaceBlit(d_, &rect);
    ASSERT_EQ(blocks_.size(), 1u);
    const std::vector<uint32_t>& b = blocks_[0];
    const hlxtest::Gen1Stream s = hlxtest::DecodeGen1(b.data(), b.size());
    ASSERT_EQ(s.errors(), 0u) << s.text();
    EXPECT_EQ(s.last(0x70B), 0xA0000074u);
    EXPECT_EQ(s.last(0x70A), 2560u);
    // A 32-bit depth source over itself: code 4 and the same-surface form.
    EXPECT_EQ(s.last(0x70F), (4u << 10) + 258);
    EXPECT_EQ(s.last(0x70D), 0u);
    EXPECT_EQ(s.last(0x711), (480u << 16) | 640u);
    EXPECT_EQ(s.last(0x713), 0x1800001Eu);
    EXPECT_EQ(s.last(0x714), 0x4010000u);
    EXPECT_EQ(s.last(0x758), 0x100000u);
    // The packet: format, control, (left, bottom), (left, top), (right,
    // top) with the right edge held to the drawable's 640.
    size_t at = 0;
    while (at < b.size() && b[at] != 0xC0162500u) ++at;
    ASSERT_LT(at + 24, b.size());
    EXPECT_EQ(b[at + 1], 0x80000006u);
    EXPECT_EQ(b[at + 2], 0x30138u);
    const float corners[3][2] = {{10, 100}, {10, 20}, {640, 20}};
    for (int v = 0; v < 3; ++v) {
        const uint32_t* p = &b[at + 3 + 7 * v];
        EXPECT_EQ(Float(p[0]), corners[v][0]) << v;
        EXPECT_EQ(Float(p[1]), corners[v][1]) << v;
        const float rest[5] = {0.0f, 0.5f, 0.5f, 0.5f, 1.0f};
        for (int k = 0; k < 5; ++k) EXPECT_EQ(Float(p[2 + k]), rest[k]) << v << " " << k;
    }
    // Always closed by the destination offset and the cache flush.
    const std::vector<uint32_t> tail(b.end() - 4, b.end());
    EXPECT_EQ(tail, (std::vector<uint32_t>{0x709, 0x100000, 0xC95, 5}));
}

TEST_F(Gen1ScreenCopy, DepthByDestinationAndTheWindowOffsetOfAnotherSurface) {
    DrawableBuffer source = *d_->depth;
    source.screenFormat = 1;
    source.depthBits = 16;
    source.tiling = 1;
    d_->owner->origin = POINT{100, 50};
    struct Case {
        int32_t bits;
        uint32_t format;
    } const cases[] = {{16, 0xA0000070}, {24, 0xA0000072}, {32, 0xA0000074}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bits);
        blocks_.clear();
        DrawableBuffer destination = *d_->depth;
        destination.bitsPerPixel = k.bits;
        const RECT rect{0, 0, 8, 8};
        EXPECT_EQ(gen1CopySurfaceRect(d_, &source, &destination, &rect), 0u);
        ASSERT_EQ(blocks_.size(), 1u);
        const hlxtest::Gen1Stream s = hlxtest::DecodeGen1(blocks_[0].data(), blocks_[0].size());
        EXPECT_EQ(s.last(0x70B), k.format);
        EXPECT_EQ(s.last(0x70F), 770u) << "16-bit code 0 from another kind of surface";
        EXPECT_EQ(s.last(0x70D), (0xFCEu << 16) | 0xF9Cu);
        EXPECT_EQ(s.last(0x712), 0x10000u) << "the source is tiled";
    }
}

// Busy answers are asked again within the shell's bound; any other
// refusal is the copy's answer, with nothing submitted.
TEST_F(Gen1ScreenCopy, BusyServiceIsRetriedWithinTheBound) {
    const RECT rect{0, 0, 16, 16};
    fake().answerNext(kQsAllocBuffer, {kQsMemBusy, kQsMemBusy});
    EXPECT_EQ(gen1CopySurfaceRect(d_, d_->depth, d_->depth, &rect), 0u);
    EXPECT_EQ(blocks_.size(), 1u);

    blocks_.clear();
    const uint32_t savedWait = icdHardwareWaitMs;
    icdHardwareWaitMs = 20;
    fake().setStatus(kQsAllocBuffer, kQsMemBusy);
    EXPECT_EQ(gen1CopySurfaceRect(d_, d_->depth, d_->depth, &rect), kQsMemBusy);
    fake().setStatus(kQsAllocBuffer, kQsUnavailable);
    EXPECT_EQ(gen1CopySurfaceRect(d_, d_->depth, d_->depth, &rect), kQsUnavailable);
    icdHardwareWaitMs = savedWait;
    fake().clearOverrides();
    EXPECT_TRUE(blocks_.empty());
}

}  // namespace
