// The first generation's rectangle moves as the board receives them: the
// swap's copy in a block of its own, blits and textured copies in the
// context's buffer, the fill of a buffer rectangle with its window patches,
// and the cache flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "include/kvl_escape.h"
#include "opengl/gen1/blit.h"
#include "opengl/gen1/patch_list.h"
#include "opengl/gen1/pixels.h"
#include "opengl/gen1/tests/gen1_fixture.h"
#include "opengl/shell/drawable.h"
#include "opengl/shell/swap.h"
#include "platform/user/window.h"

namespace {

using hlxtest::Gen1Item;
using hlxtest::Gen1Stream;

uint32_t Pair16(uint32_t high, uint32_t low) { return high << 16 | low; }
float Float(uint32_t w) { return std::bit_cast<float>(w); }

std::vector<const Gen1Item*> Packets(const Gen1Stream& s, uint32_t opcode) {
    std::vector<const Gen1Item*> out;
    for (const Gen1Item& i : s.items)
        if (i.kind == Gen1Item::Packet && i.value == opcode) out.push_back(&i);
    return out;
}

class Gen1Blits : public hlxtest::Gen1Test {
protected:
    void SetUp() override {
        Gen1Test::SetUp();
        ASSERT_TRUE(StartGen1());
        d_ = c()->drawable;
        fake().setOverride(kQsSubmitBuffer, [this](const hlxtest::EscapeCall& call, void*, int) -> std::optional<int> {
            const auto r = call.inputAs<QsRequest>(16);
            if (const uint32_t* w = fake().bufferWords(r.buffer)) blocks_.emplace_back(w, w + r.bytes / 4);
            return std::nullopt;
        });
    }
    void TearDown() override {
        if (c() && b()) gen1ResetPatchList(c());
        Gen1Test::TearDown();
    }
    // A 32-bit surface at `offset`, 256 pixels a row.
    static SurfaceDesc Surface(uint32_t offset, RECT rect, int32_t tiling = 0) {
        SurfaceDesc s{};
        s.gpuOffset = offset;
        s.width = 256;
        s.height = 256;
        s.pitchBytes = 1024;
        s.pitchPixels = 256;
        s.surfaceKind = kSurface8888;
        s.tiling = tiling;
        s.rect = rect;
        return s;
    }
    void MoveTo(int x, int y) { ASSERT_TRUE(MoveWindow(window_, x, y, 640, 480, FALSE)); }
    std::vector<std::vector<uint32_t>> blocks_;
    DrawablePrivate* d_ = nullptr;
};

// A swap by copy: one block of its own holding the 2D blit from the back
// buffer to the window's buffer, the whole window in one packet.
TEST_F(Gen1Blits, SwapByCopyBlitsTheBackBufferInABlockOfItsOwn) {
    ASSERT_EQ(d_->copyRect, &gen1ScreenBlitRect);
    ASSERT_TRUE(d_->back && d_->color);
    for (DrawableBuffer* buffer : {d_->back, d_->color}) {
        buffer->surfaceKind = kSurface8888;
        buffer->bitsPerPixel = 32;
        buffer->bytesPerPixel = 4;
        buffer->width = 640;
        buffer->height = 480;
        buffer->pitchPixels = 640;
        buffer->pitchBytes = 2560;
        buffer->videoBacked = 1;
    }
    d_->back->gpuOffset = 0x200000;
    const uint32_t* mark = Mark();
    ASSERT_NE(icdSwapBuffersImpl(d_), 0u);
    EXPECT_EQ(Mark(), mark) << "nothing goes into the context's buffer";
    ASSERT_EQ(blocks_.size(), 1u);
    const Gen1Stream s = hlxtest::DecodeGen1(blocks_[0].data(), blocks_[0].size());
    ASSERT_EQ(s.errors(), 0u) << s.text();
    bool found = false;
    const uint32_t control = s.last(0x51B, &found);
    ASSERT_TRUE(found) << s.text();
    EXPECT_EQ(control & ~0x40000F08u, 0x12CC30F3u & ~0x40000F08u);
    EXPECT_EQ((control >> 8) & 15, gen1BlitFormatCode(d_->color->surfaceKind));
    EXPECT_EQ(s.last(0x56B), 0x200000u);
    EXPECT_EQ(s.last(0x56C), static_cast<uint32_t>(d_->back->pitchBytes));
    EXPECT_EQ(s.last(0x501), d_->color->gpuOffset);
    const auto blits = Packets(s, 0x1B);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0]->words[0], 0u) << "from the back buffer's corner";
    EXPECT_EQ(blits[0]->words[2], Pair16(static_cast<uint32_t>(d_->bufferWidth),
                                         static_cast<uint32_t>(d_->bufferHeight)));
}

// The control word: the copy's raster operation, the source's linear flag
// in bit 3, the destination's format code in bits 8-11, and bit 30 (no
// clip word) unless the source brings its clip word in 0x5B3.
TEST_F(Gen1Blits, ControlWordCarriesLinearityFormatAndClip) {
    struct Case {
        const char* name;
        int32_t kind, tiling;
        bool clip;
        uint32_t control;
    } const cases[] = {
        {"32-bit linear, unclipped", kSurface8888, 0, false, 0x12CC30F3u | 8 | 6 << 8 | 0x40000000},
        {"565 tiled", kSurface565, 1, false, 0x12CC30F3u | 4 << 8 | 0x40000000},
        {"4444 with a clip word", kSurface4444, 0, true, 0x12CC30F3u | 8 | 4 << 8},
        {"1555", kSurface1555, 0, false, 0x12CC30F3u | 8 | 4 << 8 | 0x40000000},
        {"8-bit alternate", kSurface8Alt, 0, false, 0x12CC30F3u | 8 | 7 << 8 | 0x40000000},
        {"overlay 8-bit", kSurfaceOverlay8, 2, false, 0x12CC30F3u | 2 << 8 | 0x40000000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SurfaceDesc source = Surface(0x100000, RECT{0, 0, 8, 8}, k.tiling);
        SurfaceDesc destination = Surface(0x300000, RECT{4, 4, 12, 12});
        source.surfaceKind = destination.surfaceKind = k.kind;
        source.useWriteMask = k.clip;
        source.writeMask = 0xFF000000u;
        CopyRequest r{&source, &destination, 0, nullptr};
        const uint32_t* mark = Mark();
        ASSERT_TRUE(gen1EmitBlit(c(), &r));
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        EXPECT_EQ(s.last(0x51B), k.control);
        bool clipWritten = false;
        EXPECT_EQ(s.last(0x5B3, &clipWritten), k.clip ? 0xFF000000u : 0u);
        EXPECT_EQ(clipWritten, k.clip);
        EXPECT_EQ(s.last(0x5C1), static_cast<uint32_t>(k.tiling) & 3);
        EXPECT_EQ(static_cast<size_t>(Mark() - mark), k.clip ? 18u : 16u);
    }
}

// A row-reversed blit of height h writes h packets of one row, source row
// i to destination row (bottom - i - 1); tall ones go in parts, each with
// the blit's registers again.
TEST_F(Gen1Blits, ReversedBlitWritesOneRowPacketPerRow) {
    for (const LONG h : {1, 5, 300}) {
        SCOPED_TRACE(h);
        SurfaceDesc source = Surface(0x100000, RECT{2, 10, 34, 10 + h});
        SurfaceDesc destination = Surface(0x300000, RECT{7, 20, 39, 20 + h});
        CopyRequest r{&source, &destination, gen1blit::kReverseRows, nullptr};
        const uint32_t* mark = Mark();
        ASSERT_TRUE(gen1EmitBlit(c(), &r));
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        const auto rows = Packets(s, 0x1B);
        ASSERT_EQ(rows.size(), static_cast<size_t>(h));
        for (LONG i = 0; i < h; ++i) {
            const auto u = static_cast<uint32_t>(i);
            ASSERT_EQ(rows[u]->words,
                      (std::vector<uint32_t>{Pair16(2, 10 + u), Pair16(7, static_cast<uint32_t>(20 + h - 1 - i)),
                                             Pair16(32, 1)}))
                << i;
        }
        if (h <= 256) {
            EXPECT_EQ(static_cast<size_t>(Mark() - mark), 12u + 4u * static_cast<size_t>(h)) << "no clip word: 12 words before the rows";
        }
    }
}

// On the screen a reversed copy goes in blocks of its own that each hold
// their rows: 300 rows as 256 and 44, every row once, in reversed order.
TEST_F(Gen1Blits, ReversedScreenBlitSplitsIntoBlocks) {
    SurfaceDesc source = Surface(0x100000, RECT{0, 0, 16, 300});
    SurfaceDesc destination = Surface(0x300000, RECT{0, 0, 16, 300});
    CopyRequest r{&source, &destination, gen1blit::kReverseRows, nullptr};
    ASSERT_TRUE(gen1ScreenBlitRect(d_, &r));
    ASSERT_EQ(blocks_.size(), 2u);
    std::vector<uint32_t> destinationRows;
    for (const auto& block : blocks_) {
        const Gen1Stream s = hlxtest::DecodeGen1(block.data(), block.size());
        ASSERT_EQ(s.errors(), 0u);
        EXPECT_EQ(s.last(0x501), 0x300000u) << "each block names its surfaces";
        for (const Gen1Item* p : Packets(s, 0x1B)) destinationRows.push_back(p->words[1] & 0xFFFF);
    }
    ASSERT_EQ(destinationRows.size(), 300u);
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(destinationRows[i], 299 - i) << i;
}

// The fill of a buffer rectangle: the fill control with the surface's
// format, the value, the two corners logged as a rectangle patch on an
// on-screen window and moved with it when the buffer goes out.
TEST_F(Gen1Blits, BufferFillLogsItsCornersAndFollowsTheWindow) {
    ASSERT_EQ(c()->backend.copyBufferRect, &gen1CopyBufferRect);
    MoveTo(100, 40);
    ASSERT_TRUE(gen1DrawableOnScreen(c()));
    gen1ResetPatchList(c());
    DrawableBuffer* buffer = d_->color;
    const int32_t rect[4] = {5, 6, 200, 100};
    uint32_t* mark = Mark();
    c()->backend.copyBufferRect(c(), d_, buffer, rect, 0x123456);
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    const uint32_t format = static_cast<uint32_t>(buffer->surfaceKind) & 15;
    EXPECT_EQ(s.last(0x51B), 0x12F030DAu | format << 8 | 0x40000000u) << "every channel written";
    EXPECT_EQ(s.last(0x51F), 0x123456u);
    EXPECT_EQ(s.last(0x501), buffer->gpuOffset);
    const auto fills = Packets(s, 0x11);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->words, (std::vector<uint32_t>{Pair16(6, 5), Pair16(100, 200)}));
    ASSERT_EQ(b()->patchListCursor - b()->patchListStart, 1);
    EXPECT_EQ(b()->patchListStart[0].kind, patch::kRectangle);
    // The window moved before the buffer went out: the corners follow.
    gen1ApplyWindowPatches(c(), 1);
    uint32_t* corners = mark + static_cast<ptrdiff_t>(fills[0]->at) + 1;
    EXPECT_EQ(corners[0], Pair16(46, 105));
    EXPECT_EQ(corners[1], Pair16(140, 300));

    // A colour mask leaves bit 30 clear; the always-patch word logs the
    // destination words as well.
    gen1ResetPatchList(c());
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    b()->alwaysPatch = 1;
    mark = Mark();
    c()->backend.copyBufferRect(c(), d_, buffer, rect, 0);
    b()->alwaysPatch = 0;
    EXPECT_EQ(Since(mark).last(0x51B), 0x12F030DAu | format << 8);
    ASSERT_EQ(b()->patchListCursor - b()->patchListStart, 2);
    EXPECT_EQ(b()->patchListStart[0].kind, patch::kBlitDestination);
    EXPECT_EQ(*b()->patchListStart[0].word, buffer->gpuOffset);
}

// The read-buffer copy's blit names each surface by one offset-pitch word
// (pitch / 64 in bits 22-29, offset / 1024 below, tiling in bits 30-31) and
// leaves alone a surface no such word can name; the corner on a surface the
// window shares with the screen follows the window through the patch list.
TEST_F(Gen1Blits, PixelCopyBlitNamesSurfacesByOffsetPitchWords) {
    struct Case {
        uint32_t offset;
        int32_t pitch, tiling;
        bool taken;
        uint32_t word;
    };
    constexpr Case kCases[] = {
        {0x30000000, 2560, 1, true, 0x4A0C0000}, {0x00100400, 64, 2, true, 0x80400401},
        {0x30000000, 16320, 3, true, 0xFFCC0000}, {0x30000040, 2560, 0, false, 0},
        {0x30000000, 2592, 0, false, 0},          {0x30000000, 16384, 0, false, 0},
    };
    SurfaceDesc destination = Surface(0x300000, RECT{20, 30, 60, 50});
    for (const Case& k : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.offset << " " << std::dec << k.pitch);
        SurfaceDesc source = Surface(k.offset, RECT{5, 7, 25, 17}, k.tiling);
        source.pitchBytes = k.pitch;
        uint32_t* mark = Mark();
        EXPECT_EQ(gen1CopyPixelsBlit(c(), &source, &destination), k.taken);
        const Gen1Stream s = Since(mark);
        if (!k.taken) {
            EXPECT_TRUE(s.items.empty()) << s.text();
            continue;
        }
        ASSERT_EQ(s.errors(), 0u) << s.text();
        EXPECT_EQ(s.last(0x51B), 0x52CC36FBu);
        EXPECT_EQ(s.last(0x50A), k.word);
        EXPECT_EQ(s.last(0x50B), 0x04000C00u);
        const auto blits = Packets(s, 0x1B);
        ASSERT_EQ(blits.size(), 1u);
        EXPECT_EQ(blits[0]->words, (std::vector<uint32_t>{Pair16(5, 7), Pair16(20, 30), Pair16(20, 10)}));
    }

    MoveTo(100, 40);
    gen1ResetPatchList(c());
    SurfaceDesc screen = Surface(0x30000000, RECT{5, 7, 25, 17});
    screen.screenRelative = 1;
    uint32_t* mark = Mark();
    ASSERT_TRUE(gen1CopyPixelsBlit(c(), &screen, &destination));
    const Gen1Stream s = Since(mark);
    const auto blits = Packets(s, 0x1B);
    ASSERT_EQ(blits.size(), 1u);
    ASSERT_EQ(b()->patchListCursor - b()->patchListStart, 1);
    EXPECT_EQ(b()->patchListStart[0].kind, patch::kCoordinatePair);
    gen1ApplyWindowPatches(c(), 1);
    const uint32_t* corners = mark + static_cast<ptrdiff_t>(blits[0]->at) + 1;
    EXPECT_EQ(corners[0], Pair16(105, 47));
    EXPECT_EQ(corners[1], Pair16(20, 30)) << "the destination is the drawable's own";
}

// The textured copy: a flipped copy takes the flipped unit word and reads
// the source rows bottom-up; with kRestoreState the shadow's words follow.
TEST_F(Gen1Blits, TexturedCopyFlipsThroughCoordinatesAndRestoresState) {
    SurfaceDesc source = Surface(0x100000, RECT{0, 0, 128, 64});
    source.height = 64;
    SurfaceDesc destination = Surface(0x300000, RECT{10, 20, 138, 84});
    CopyRequest r{&source, &destination, gen1blit::kReverseRows | gen1blit::kRestoreState, nullptr};
    const uint32_t enable = shadow().enableControl;
    const uint32_t unitWord = shadow().unit[0][0];
    const uint32_t* mark = Mark();
    ASSERT_TRUE(gen1EmitTexturedBlit(c(), nullptr, &r));
    const Gen1Stream s = Since(mark);
    ASSERT_EQ(s.errors(), 0u) << s.text();
    std::vector<uint32_t> unit0, enables;
    for (const auto& [reg, value] : s.writes()) {
        if (reg == 0x715) unit0.push_back(value);
        if (reg == 0x70E) enables.push_back(value);
    }
    ASSERT_EQ(unit0.size(), 2u);
    EXPECT_EQ(unit0[0], 0x19000003u);
    EXPECT_EQ(unit0[1], unitWord) << "put back";
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ(enables[0], 0x1010u);
    EXPECT_EQ(enables[1], enable);
    EXPECT_EQ(s.last(0x9BC), 0u) << "no clip word: clipping off";
    // Format word: code 6, power-of-two sizes, log2 256 = 8 and log2 64 = 6.
    bool found = false;
    for (const auto& [reg, value] : s.writes())
        if (reg == 0x716 && !found) {
            EXPECT_EQ(value, 6u | 0x40u | 8u << 8 | 6u << 12);
            found = true;
        }
    EXPECT_TRUE(found);
    // The quad: the first corner (10, 20) reads the source's last row.
    const Gen1Item* quad = nullptr;
    for (const Gen1Item& i : s.items)
        if (i.kind == Gen1Item::Inline) quad = &i;
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->words.size(), 20u);
    EXPECT_EQ(Float(quad->words[0]), 10.0f);
    EXPECT_EQ(Float(quad->words[1]), 20.0f);
    EXPECT_EQ(Float(quad->words[4]), 1.0f) << "t of the top corner is the source's bottom";
    EXPECT_EQ(Float(quad->words[10]), 138.0f);
    EXPECT_EQ(Float(quad->words[11]), 84.0f);
    EXPECT_EQ(Float(quad->words[13]), 0.5f) << "s of the right edge: 128 of 256";
    EXPECT_EQ(Float(quad->words[14]), 0.0f);
}

// With kRestoreState every register the copy set is back at the shadow's
// value when the copy ends, so what is drawn after it in the same buffer
// sees the state it validated. Only the cache flush, the wait and the clip
// enable (held in no shadow) are left as the copy wrote them.
TEST_F(Gen1Blits, TexturedCopyPutsBackEveryRegisterItSet) {
    const RegisterShadow saved = shadow();
    RegisterShadow& w = shadow();
    // Values no copy writes, each register its own.
    w.enableControl = 0xA000070E;
    w.rbControl = 0xA000070F;
    w.colorOffset = 0xA0000710;
    w.scissorMax = 0xA0000711;
    w.colorPitch = 0xA0000712;
    w.setupControl = 0xA0000713;
    w.setupControl2 = 0xA0000714;
    for (uint32_t k = 0; k < 5; ++k) w.unit[0][k] = 0xA0000715 + k;
    w.unitExtra[0][0] = 0xA0000774;
    w.unitExtra[0][1] = 0xA0000775;
    w.scissorMin = 0xA00009B0;
    w.colorWriteMask = 0xA0000761;
    for (const bool clip : {false, true}) {
        SCOPED_TRACE(clip ? "destination with its clip word" : "destination without");
        SurfaceDesc source = Surface(0x100000, RECT{0, 0, 100, 60});
        source.width = 100;
        source.height = 60;
        SurfaceDesc destination = Surface(0x300000, RECT{10, 20, 110, 80});
        destination.useWriteMask = clip;
        destination.writeMask = 0x00FFFFFF;
        CopyRequest r{&source, &destination, gen1blit::kRestoreState, nullptr};
        const uint32_t* mark = Mark();
        ASSERT_TRUE(gen1EmitTexturedBlit(c(), nullptr, &r));
        const Gen1Stream s = Since(mark);
        ASSERT_EQ(s.errors(), 0u) << s.text();
        std::vector<uint32_t> expected = {0x70E, 0x70F, 0x710, 0x711, 0x712, 0x713, 0x714, 0x715,
                                          0x716, 0x717, 0x718, 0x719, 0x774, 0x775, 0x9B0};
        if (clip) expected.push_back(0x761);
        std::vector<uint32_t> written;
        for (const auto& [reg, value] : s.writes()) {
            if (reg == 0xC97 || reg == 0x5C8 || reg == 0x9BC) continue;
            if (std::find(written.begin(), written.end(), reg) == written.end()) written.push_back(reg);
        }
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected) << s.text();
        for (const uint32_t reg : expected)
            EXPECT_EQ(s.last(reg), 0xA0000000u | reg) << std::hex << reg;
    }
    shadow() = saved;
}

// The cache flush: the depth offset again, then both caches; nothing with
// the fast paths off.
TEST_F(Gen1Blits, RenderCacheFlushWritesTheThreeWords) {
    ASSERT_EQ(c()->backend.flushRenderCaches, &gen1FlushRenderCaches);
    shadow().depthOffset = 0x4000;
    uint32_t* mark = Mark();
    gen1FlushRenderCaches(c());
    EXPECT_EQ(std::vector<uint32_t>(mark, Mark()), (std::vector<uint32_t>{0x709, 0x4000, 0xC95, 5, 0xC97, 15}));
    c()->options.fastPathsOff = 1;
    mark = Mark();
    gen1FlushRenderCaches(c());
    c()->options.fastPathsOff = 0;
    EXPECT_EQ(Mark(), mark);
}

}  // namespace
