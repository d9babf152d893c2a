// Text: the glyph cache's records, the set-up, glyph, scissor and opaque
// packets word for word on hand-made glyphs, the driver's picture against
// the engine's software text on DejaVu glyphs, and the cases the engine
// draws.
#include "display/driver/text.h"

#include "display/driver/bitblt.h"
#include "display/driver/rotation.h"
#include "display/driver/swap_clients.h"
#include "display/driver/tests/draw_fixture.h"
#include "platform/board/board.h"
#include "platform/core/win32.h"
#include "platform/user/gdi_text.h"

namespace hlxq::testing {
namespace {

// A glyph image of hand-made rows (bit 7 the leftmost pixel).
struct Image {
    Image(int32_t cx, int32_t cy, POINTL origin, std::vector<uint8_t> rows) {
        bytes.assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(rows.size(), 4), 0);
        auto* g = reinterpret_cast<GLYPHBITS*>(bytes.data());
        g->ptlOrigin = origin;
        g->sizlBitmap = {cx, cy};
        std::memcpy(g->aj, rows.data(), rows.size());
        def.pgb = g;
    }
    std::vector<uint8_t> bytes;
    GLYPHDEF def{};
};

// A 10 x 4 image whose ink is columns 2-8 of rows 1-3.
Image InkedA() { return Image(10, 4, {1, -4}, {0x00, 0x00, 0x3C, 0x00, 0x24, 0x80, 0x3C, 0x00}); }
// A blank 1 x 1 image: a space.
Image Space() { return Image(1, 1, {0, -1}, {0x00}); }
// A full 2 x 2 block.
Image Block() { return Image(2, 2, {0, -2}, {0xC0, 0xC0}); }
// A full n x n square.
Image Square(int32_t n) {
    std::vector<uint8_t> rows(size_t(n) * size_t((n + 7) / 8), 0);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            rows[size_t(y) * size_t((n + 7) / 8) + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return Image(n, n, {0, -n}, rows);
}

class Text : public DrawTest {
protected:
    void TearDown() override {
        if (font_.pvConsumer) DrvDestroyFont(&font_);
        for (STROBJ* s : strings_) eng::DeleteString(s);
        for (FONTOBJ* f : fonts_) eng::DeleteFont(f);
        DrawTest::TearDown();
    }
    BOOL Draw(STROBJ* str, FONTOBJ* font, CLIPOBJ* pco, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back,
              SURFOBJ* target = nullptr) {
        POINTL org{0, 0};
        auto hook = reinterpret_cast<PFN_DrvTextOut>(eng::Hook(INDEX_DrvTextOut));
        return hook(target ? target : Screen(), str, font, pco, nullptr, opaque, fore, back, &org,
                    R2_COPYPEN << 8 | R2_COPYPEN);
    }
    // A string of hand-made glyphs at their positions.
    STROBJ* Hand(std::vector<std::pair<HGLYPH, Image*>> glyphs, std::vector<POINTL> at, RECTL background) {
        pos_.clear();
        for (size_t i = 0; i < glyphs.size(); ++i) pos_.push_back({glyphs[i].first, &glyphs[i].second->def, at[i]});
        hand_ = {};
        hand_.cGlyphs = uint32_t(pos_.size());
        hand_.rclBkGround = background;
        hand_.pgp = pos_.data();
        return &hand_;
    }
    // A cache made by this program's copy of the driver code, whose memory
    // services must be bound as the loaded driver's are.
    GlyphCache* NewCache() {
        BindRqmServices();
        return pCreateGlyphCache(Pdev());
    }
    uint32_t SetUpControl(uint32_t form) { return (Pdev()->ulBltControl & 0xF8FFDFFF) | 0xCC1002 | form | 8; }
    FONTOBJ* Font(int32_t px, const char* file = nullptr) {
        FONTOBJ* f = eng::CreateFont(px, file);
        EXPECT_NE(f, nullptr) << "DejaVu at " << px << " px";
        if (f) fonts_.push_back(f);
        return f;
    }
    STROBJ* String(FONTOBJ* f, const std::string& text, POINTL baseline, eng::StringOptions o = {}) {
        return strings_.emplace_back(eng::CreateString(f, text, baseline, o));
    }

    FONTOBJ font_{};
    STROBJ hand_{};
    std::vector<GLYPHPOS> pos_;
    std::vector<STROBJ*> strings_;
    std::vector<FONTOBJ*> fonts_;
};

constexpr uint32_t kPacked = 0x3000000, kBytePadded = 0x4000000;
const std::set<uint32_t> kTextOps = {0x94, 0x19, 0x1E, 0x9A};

// A rotation code kept while turning is switched off must not turn cached
// bits: InkedA stays 7 x 3 with its unturned stream; only with turning on
// is the size word exchanged (3 wide, 7 high).
TEST_F(Text, CacheTurnsBitsOnlyForATurnedDesktop) {
    struct Case {
        const char* what;
        bool noRotation;
        uint32_t sizeWord;
    };
    const Case cases[] = {{"turning off", true, 0x00030007u}, {"turning on", false, 0x00070003u}};
    PDEV* pdev = Pdev();
    const auto saved = std::to_array(pdev->RotationTable);
    const uint32_t caps = pdev->flCaps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pdev->RotationTable[kRotCode] = 1;
        pdev->RotationTable[kRotMono] = reinterpret_cast<uintptr_t>(&vRotMonoQ1);
        pdev->flCaps = c.noRotation ? caps | kCapsNoRotation : caps & ~kCapsNoRotation;
        GlyphCache* cache = NewCache();
        ASSERT_NE(cache, nullptr);
        Image a = InkedA();
        const GLYPHPOS gp{0x41, &a.def, {0, 0}};
        GlyphEntry* e = pCacheGlyph(pdev, cache, &gp);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->sizeWord, c.sizeWord);
        if (c.noRotation) {
            EXPECT_EQ(e->bits()[0], 0x00C027F1u);
        }
        vFreeGlyphCache(cache);
    }
    std::copy(saved.begin(), saved.end(), std::begin(pdev->RotationTable));
    pdev->flCaps = caps;
}

// The cache keeps a glyph trimmed to its ink and packed without fill bits:
// columns 2-8 of rows 1-3 of InkedA are 1111000 / 1001001 / 1111000, one
// 21-bit stream in one dword; the entry takes 36 + 4 bytes of its chunk.
TEST_F(Text, CachedGlyphIsItsInkPacked) {
    GlyphCache* cache = NewCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->bytesLeft, 0u);
    Image a = InkedA();
    const GLYPHPOS gp{0x41, &a.def, {0, 0}};
    GlyphEntry* e = pCacheGlyph(Pdev(), cache, &gp);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hg, 0x41u);
    EXPECT_EQ(e->x, 3);
    EXPECT_EQ(e->y, -3);
    EXPECT_EQ(e->cx, 7);
    EXPECT_EQ(e->cy, 3);
    EXPECT_EQ(e->sizeWord, 0x00030007u);
    EXPECT_EQ(e->dwords, 1u);
    EXPECT_EQ(e->bits()[0], 0x00C027F1u);
    EXPECT_EQ(cache->bytesLeft, 8100u - 8 - 40);
    EXPECT_EQ(pFindGlyph(cache, 0x41), e);
    EXPECT_EQ(pFindGlyph(cache, 0x141), nullptr);

    Image space = Space();
    const GLYPHPOS blank{0x20, &space.def, {0, 0}};
    GlyphEntry* s = pCacheGlyph(Pdev(), cache, &blank);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cx, 0) << "a space is cached with width 0";
    EXPECT_EQ(cache->bytesLeft, 8100u - 8 - 40 - 36);
    vFreeGlyphCache(cache);
}

// Handles that share their low byte share a bucket, in ascending order, and
// the list ends at the sentinel.
TEST_F(Text, BucketsKeepHandleOrder) {
    GlyphCache* cache = NewCache();
    ASSERT_NE(cache, nullptr);
    Image b = Block();
    for (HGLYPH hg : {0x305u, 0x05u, 0x205u, 0x105u, 0x06u}) {
        const GLYPHPOS gp{hg, &b.def, {0, 0}};
        ASSERT_NE(pCacheGlyph(Pdev(), cache, &gp), nullptr);
    }
    std::vector<HGLYPH> order;
    for (GlyphEntry* e = cache->buckets[5]; e != &cache->sentinel;
         e = reinterpret_cast<GlyphEntry*>(uintptr_t{e->next}))
        order.push_back(e->hg);
    EXPECT_EQ(order, (std::vector<HGLYPH>{0x05, 0x105, 0x205, 0x305}));
    EXPECT_EQ(cache->sentinel.hg, 0xFFFFFFFFu);
    EXPECT_EQ(cache->buckets[6]->hg, 0x06u);
    EXPECT_EQ(cache->buckets[7], &cache->sentinel);
    for (HGLYPH hg : {0x05u, 0x105u, 0x205u, 0x305u, 0x06u}) EXPECT_NE(pFindGlyph(cache, hg), nullptr) << hg;
    vFreeGlyphCache(cache);
}

// 64 x 64 glyphs take 36 + 4 x 128 = 548 bytes: 14 fill a chunk's 8,092
// bytes to 7,672, and the fifteenth starts a second chunk at its head.
TEST_F(Text, ChunksGrowWhenTheNextEntryDoesNotFit) {
    GlyphCache* cache = NewCache();
    ASSERT_NE(cache, nullptr);
    Image sq = Square(64);
    for (HGLYPH hg = 1; hg <= 14; ++hg) {
        const GLYPHPOS gp{hg, &sq.def, {0, 0}};
        ASSERT_NE(pCacheGlyph(Pdev(), cache, &gp), nullptr);
    }
    GlyphChunk* first = cache->chunks;
    EXPECT_EQ(first->next, 0u);
    EXPECT_EQ(cache->bytesLeft, 8092u - 14 * 548);
    const GLYPHPOS gp{15, &sq.def, {0, 0}};
    GlyphEntry* e = pCacheGlyph(Pdev(), cache, &gp);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(cache->chunks, first);
    EXPECT_EQ(cache->chunks->next, PtrToUlong32(first));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(e), reinterpret_cast<uint8_t*>(cache->chunks) + 8);
    EXPECT_EQ(cache->bytesLeft, 8092u - 548);
    vFreeGlyphCache(cache);
}

// A cached string: the set-up, then one glyph packet per inked glyph at its
// position plus the ink offset; the space is never sent.
TEST_F(Text, CachedStringPackets) {
    Image a = InkedA(), space = Space(), b = Block();
    STROBJ* str = Hand({{0x41, &a}, {0x20, &space}, {0x42, &b}}, {{100, 50}, {110, 50}, {115, 50}},
                       {100, 40, 120, 52});
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00ABCDEF));
    font_.cxMax = 10;
    Seed();
    Cp()->clearLog();
    ASSERT_TRUE(Draw(str, &font_, nullptr, nullptr, fore, nullptr));
    EXPECT_NE(font_.pvConsumer, nullptr) << "the cache hangs on the font";
    const std::vector<std::vector<uint32_t>> expected = {
        {0xC0059400, SetUpControl(kPacked), Po(), 0, 0x1FFF1FFF, 0x00ABCDEF, 0},
        {0xC0021900, 0x002F0067, 0x00030007, 0x00C027F1},
        {0xC0021900, 0x00300073, 0x00020002, 0x000000F0},
    };
    EXPECT_EQ(Packets(kTextOps), expected);
    EXPECT_EQ(ScreenPixel(105, 47), 0x00ABCDEFu);
    EXPECT_NE(ScreenPixel(105, 48), 0x00ABCDEFu) << "a blank pixel of the ink box";
}

// A cached 64 x 64 glyph needs (64 x 64 / 8) / 4 + 3 = 131 dwords; with a
// queue whose reservations hold 100, it goes from the engine's image a row
// a packet (64 packets of 2 + 1 dwords of bits), never from the packed
// cache bits, which no row split can send.
TEST_F(Text, CachedGlyphLargerThanAPacketGoesRowByRow) {
    Image big = Square(64);
    STROBJ* str = Hand({{0x51, &big}}, {{200, 300}}, {200, 236, 264, 300});
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00123456));
    font_.cxMax = 64;
    Pdev()->pQueue[0]->reserveLimit = 100;
    Seed();
    Cp()->clearLog();
    ASSERT_TRUE(Draw(str, &font_, nullptr, nullptr, fore, nullptr));
    size_t rows = 0;
    for (const auto& p : Packets({0x19}))
        if (p.size() == 5 && p[0] == 0xC0031900) ++rows;
    EXPECT_EQ(rows, 64u);
    EXPECT_EQ(ScreenPixel(200, 236), 0x00123456u);
    EXPECT_EQ(ScreenPixel(263, 299), 0x00123456u);
}

// The same string uncached (a font wider than 64, or the capability bit):
// the whole-plane scissor, then each image with byte-padded rows, its width
// rounded up to 8.
TEST_F(Text, UncachedStringPackets) {
    struct Case {
        const char* what;
        uint32_t cxMax;
        uint32_t caps;
        int32_t backgroundTop = 40;
    };
    const Case cases[] = {
        {"font 65 wide", 65, 0}, {"text cache off", 10, 0x1000000}, {"background 65 high", 10, 0, 52 - 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image a = InkedA(), space = Space(), b = Block();
        STROBJ* str = Hand({{0x41, &a}, {0x20, &space}, {0x42, &b}}, {{100, 50}, {110, 50}, {115, 50}},
                           {100, c.backgroundTop, 120, 52});
        BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00123456));
        FONTOBJ font{};
        font.cxMax = c.cxMax;
        const uint32_t caps = Pdev()->flCaps;
        Pdev()->flCaps |= c.caps;
        Cp()->clearLog();
        ASSERT_TRUE(Draw(str, &font, nullptr, nullptr, fore, nullptr));
        Pdev()->flCaps = caps;
        EXPECT_EQ(font.pvConsumer, nullptr);
        const std::vector<std::vector<uint32_t>> expected = {
            {0xC0059400, SetUpControl(kBytePadded), Po(), 0, 0x1FFF1FFF, 0x00123456, 0},
            {0xC0011E00, 0, 0x1FFF1FFF},
            {0xC0031900, 0x002E0065, 0x00040010, 0x003C0000, 0x003C8024},
            {0xC0021900, 0x0031006E, 0x00010008, 0},
            {0xC0021900, 0x00300073, 0x00020008, 0x0000C0C0},
        };
        EXPECT_EQ(Packets(kTextOps), expected);
    }
}

// A clip of three rectangles: each glyph that touches a rectangle (edges
// count) is drawn once per rectangle behind that rectangle's scissor; a
// rectangle no glyph touches gets no scissor; the scissor goes back to the
// whole plane at the end.
TEST_F(Text, ThreeRectangleClipScissorsEachTouchingGlyph) {
    Image a = InkedA(), b = Block();
    STROBJ* str = Hand({{0x41, &a}, {0x42, &b}}, {{100, 50}, {115, 50}}, {100, 40, 120, 52});
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00FF00FF));
    font_.cxMax = 10;
    eng::SetClipRects(clip_, {{90, 30, 104, 60}, {104, 30, 200, 44}, {110, 44, 200, 60}});
    Seed();
    Cp()->clearLog();
    ASSERT_TRUE(Draw(str, &font_, clip_, nullptr, fore, nullptr));
    const std::vector<uint32_t> glyphA = {0xC0021900, 0x002F0067, 0x00030007, 0x00C027F1};
    const std::vector<uint32_t> glyphB = {0xC0021900, 0x00300073, 0x00020002, 0x000000F0};
    const std::vector<std::vector<uint32_t>> expected = {
        {0xC0059400, SetUpControl(kPacked), Po(), 0, 0x1FFF1FFF, 0x00FF00FF, 0},
        {0xC0011E00, 0x001E005A, 0x003C0068}, glyphA,
        {0xC0011E00, 0x002C006E, 0x003C00C8}, glyphA, glyphB,
        {0xC0011E00, 0, 0x1FFF1FFF},
    };
    EXPECT_EQ(Packets(kTextOps), expected);
    EXPECT_EQ(ScreenPixel(103, 47), 0x00FF00FFu) << "inside the first rectangle";
    EXPECT_NE(ScreenPixel(104, 47), 0x00FF00FFu) << "in no rectangle";
    EXPECT_EQ(ScreenPixel(115, 48), 0x00FF00FFu);
}

// The opaque rectangle: one rectangle whole, or one rectangle per clip
// piece it meets in one multi-rectangle packet.
TEST_F(Text, OpaqueRectanglePackets) {
    Image b = Block();
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00FFFFFF));
    BRUSHOBJ* back = Keep(eng::CreateSolidBrush(0x00000080));
    const uint32_t control = (Pdev()->ulBltControl & ~0x20u) | 0xF00002;
    font_.cxMax = 2;
    RECTL opaque{10, 20, 60, 40};
    struct Case {
        const char* what;
        std::vector<RECTL> clip;  // empty: none
        std::vector<uint32_t> packet;
    };
    const Case cases[] = {
        {"no clip", {}, {0xC0049A00, control, Po(), 0x80, 0x000A0014, 0x00320014}},
        {"two pieces and one outside",
         {{0, 0, 30, 25}, {40, 0, 100, 25}, {0, 100, 100, 120}},
         {0xC0069A00, control, Po(), 0x80, 0x000A0014, 0x00140005, 0x00280014, 0x00140005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        STROBJ* str = Hand({{0x42, &b}}, {{12, 30}}, {10, 20, 60, 40});
        if (!c.clip.empty()) eng::SetClipRects(clip_, c.clip);
        Cp()->clearLog();
        ASSERT_TRUE(Draw(str, &font_, c.clip.empty() ? nullptr : clip_, &opaque, fore, back));
        const auto packets = Packets({0x9A});
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0], c.packet);
    }
}

// The driver's picture equals the engine's software text on the same
// screen, for DejaVu glyphs through every routine.
TEST_F(Text, MatchesTheSoftwareText) {
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00F0E040));
    BRUSHOBJ* back = Keep(eng::CreateSolidBrush(0x00102030));
    FONTOBJ* small = Font(13);
    FONTOBJ* mono = Font(15, "DejaVuSansMono.ttf");
    FONTOBJ* large = Font(90);
    ASSERT_TRUE(small && mono && large);
    EXPECT_GT(large->cxMax, 64u) << "the large font is drawn uncached";
    EXPECT_LE(small->cxMax, 64u);
    struct Case {
        const char* what;
        FONTOBJ* font;
        std::string text;
        POINTL at;
        eng::StringOptions options;
        bool opaque;
        std::vector<RECTL> clip;
        uint32_t caps;
    };
    const Case cases[] = {
        {"cached, opaque", small, "Notes - Pictures: agggga", {40, 60}, {}, true, {}, 0},
        {"cached, three-rectangle clip", small, "Clipped by three rectangles", {300, 200}, {}, false,
         {{300, 185, 340, 205}, {350, 185, 420, 195}, {330, 205, 500, 230}}, 0},
        {"cached, rectangle clip, fixed pitch", mono, "fixed pitch 0123", {600, 300}, {9, 0}, true,
         {{610, 285, 700, 305}}, 0},
        {"cached, batches", small, "in batches of three", {100, 400}, {0, 3}, false, {}, 0},
        {"uncached 65-wide font", large, "Wg", {200, 600}, {}, true, {}, 0},
        {"uncached, clipped", large, "Ab", {700, 600}, {}, false, {{690, 520, 760, 640}, {780, 560, 900, 700}},
         0},
        {"the engine draws it", small, "fallback", {900, 100}, {}, true, {}, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seed();
        auto reference = Snapshot();
        STROBJ* str = String(c.font, c.text, c.at, c.options);
        ASSERT_NE(str, nullptr);
        RECTL opaque = str->rclBkGround;
        CLIPOBJ* pco = nullptr;
        if (!c.clip.empty()) {
            eng::SetClipRects(clip_, c.clip);
            pco = clip_;
        }
        POINTL org{0, 0};
        ASSERT_TRUE(EngTextOut(reference->so, str, c.font, pco, nullptr, c.opaque ? &opaque : nullptr, fore, back,
                               &org, R2_COPYPEN * 0x101));
        const uint32_t caps = Pdev()->flCaps;
        Pdev()->flCaps |= c.caps;
        eng::ClearCallLog();
        ASSERT_TRUE(Draw(str, c.font, pco, c.opaque ? &opaque : nullptr, fore, back));
        Pdev()->flCaps = caps;
        EXPECT_EQ(eng::CallLogHas("EngTextOut"), c.caps != 0);
        ExpectScreenEquals(*reference);
    }
}

// Drawing text leaves the connected-display word of controller 0 alone:
// the pointer still moves on the hardware cursor afterwards.
TEST_F(Text, InstanceWordAndPointerSurviveText) {
    ASSERT_NE(Pdev()->pInstanceWord, nullptr);
    eng::PointerShape arrow;
    arrow.width = arrow.height = 32;
    arrow.andPlane.assign(4 * 32, 0x00);
    arrow.xorPlane.assign(4 * 32, 0xFF);
    ASSERT_EQ(eng::SetPointerShape(0, &arrow, 10, 10), SPS_ACCEPT_NOEXCLUDE);
    *Pdev()->pInstanceWord |= 1;
    const uint32_t word = *Pdev()->pInstanceWord;
    Image b = Block();
    STROBJ* str = Hand({{0x42, &b}}, {{12, 30}}, {10, 20, 20, 40});
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00FFFFFF));
    font_.cxMax = 2;
    ASSERT_TRUE(Draw(str, &font_, nullptr, nullptr, fore, nullptr));
    EXPECT_EQ(*Pdev()->pInstanceWord, word);
    eng::MovePointer(0, 200, 150);
    EXPECT_EQ(platform::board::CurrentBoard()->peekRegister(0x264 / 4), 0x80000000u | 200u << 16 | 150u);
}

// Forgetting a font frees its cache once; a font without one is left alone.
TEST_F(Text, DestroyFontFreesTheCacheOnce) {
    FONTOBJ none{};
    DrvDestroyFont(&none);
    EXPECT_EQ(none.pvConsumer, nullptr);
    Image b = Block();
    STROBJ* str = Hand({{0x42, &b}}, {{12, 30}}, {10, 20, 20, 40});
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00FFFFFF));
    font_.cxMax = 2;
    ASSERT_TRUE(Draw(str, &font_, nullptr, nullptr, fore, nullptr));
    ASSERT_NE(font_.pvConsumer, nullptr);
    DrvDestroyFont(&font_);
    EXPECT_EQ(font_.pvConsumer, nullptr);
    DrvDestroyFont(&font_);
}

// An opaque rectangle over 40 clip pieces (3 wide, 5 apart): the first
// reservation is min(72, 4 x 40 + 4) = 72 dwords, and a packet holds its
// head (4) and 33 rectangles, since a 34th would leave nothing of it; the
// other 7 take a reservation of min(72, 4 x 7 + 4) = 32, one packet of 18
// dwords. Every piece is filled, the gaps between them are not.
TEST_F(Text, OpaqueRectanglesSplitWhenTheReservationRunsOut) {
    Image b = Block();
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00FFFFFF));
    BRUSHOBJ* back = Keep(eng::CreateSolidBrush(0x00000080));
    const uint32_t control = (Pdev()->ulBltControl & ~0x20u) | 0xF00002;
    font_.cxMax = 2;
    RECTL opaque{0, 20, 200, 40};
    std::vector<RECTL> pieces;
    for (int32_t k = 0; k < 40; ++k) pieces.push_back({5 * k, 0, 5 * k + 3, 100});
    eng::SetClipRects(clip_, pieces);
    STROBJ* str = Hand({{0x42, &b}}, {{50, 30}}, {0, 20, 200, 40});
    Pdev()->pQueue[0]->reserveLimit = 72;
    Seed();
    Cp()->clearLog();
    ASSERT_TRUE(Draw(str, &font_, clip_, &opaque, fore, back));
    std::vector<std::vector<uint32_t>> expected = {{0xC0449A00, control, Po(), 0x80},
                                                   {0xC0109A00, control, Po(), 0x80}};
    for (uint32_t k = 0; k < 40; ++k) {
        std::vector<uint32_t>& packet = expected[k < 33 ? 0 : 1];
        packet.push_back(5 * k << 16 | 20);
        packet.push_back(3u << 16 | 20);
    }
    EXPECT_EQ(Packets({0x9A}), expected);
    for (int32_t k = 0; k < 40; ++k) {
        EXPECT_EQ(ScreenPixel(5 * k, 39), 0x80u) << k;
        EXPECT_EQ(ScreenPixel(5 * k + 2, 20), 0x80u) << k;
        EXPECT_NE(ScreenPixel(5 * k + 3, 39), 0x80u) << k;
    }
}

// A cached string longer than its budget: 100 glyphs of 1 + 3 dwords with
// a budget of max(256, min(800, 300)) = 300 dwords take two reservations;
// every glyph is sent once and lands.
TEST_F(Text, CachedStringRollsOverToANewReservation) {
    Image b = Block();
    std::vector<std::pair<HGLYPH, Image*>> glyphs;
    std::vector<POINTL> at;
    for (int32_t i = 0; i < 100; ++i) {
        glyphs.push_back({0x42, &b});
        at.push_back({10 + 3 * i, 60});
    }
    STROBJ* str = Hand(glyphs, at, {10, 58, 310, 60});
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00C0FFEE));
    font_.cxMax = 2;
    Pdev()->pQueue[0]->reserveLimit = 300;
    Seed();
    Cp()->clearLog();
    ASSERT_TRUE(Draw(str, &font_, nullptr, nullptr, fore, nullptr));
    const auto packets = Packets({0x19});
    ASSERT_EQ(packets.size(), 100u);
    for (int32_t i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[size_t(i)], (std::vector<uint32_t>{0xC0021900, 58u << 16 | uint32_t(10 + 3 * i), 0x00020002,
                                                              0x000000F0}));
        EXPECT_EQ(ScreenPixel(10 + 3 * i, 58), 0x00C0FFEEu);
        EXPECT_EQ(ScreenPixel(11 + 3 * i, 59), 0x00C0FFEEu);
    }
}

// An uncached glyph larger than one packet (72 x 72: 72 rows of 9 bytes,
// 162 dwords, with a limit of 100) goes a row a packet: 3 dwords of bits,
// size word 0x10000 | 72, y one further each time.
TEST_F(Text, UncachedGlyphLargerThanAPacketGoesRowByRow) {
    Image big = Square(72);
    STROBJ* str = Hand({{0x51, &big}}, {{200, 300}}, {200, 228, 272, 300});
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00123456));
    FONTOBJ font{};
    font.cxMax = 72;
    Pdev()->pQueue[0]->reserveLimit = 100;
    Seed();
    Cp()->clearLog();
    ASSERT_TRUE(Draw(str, &font, nullptr, nullptr, fore, nullptr));
    const auto packets = Packets({0x19});
    ASSERT_EQ(packets.size(), 72u);
    for (uint32_t row = 0; row < 72; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(packets[row], (std::vector<uint32_t>{0xC0041900, (228 + row) << 16 | 200, 0x10048, 0xFFFFFFFF,
                                                        0xFFFFFFFF, 0xFF}));
    }
    EXPECT_EQ(ScreenPixel(200, 228), 0x00123456u);
    EXPECT_EQ(ScreenPixel(271, 299), 0x00123456u);
    EXPECT_NE(ScreenPixel(272, 299), 0x00123456u);
}

// A device bitmap the driver has moved to system memory is the engine's:
// the string is drawn on its DIB and nothing reaches the ring.
TEST_F(Text, DeviceBitmapInSystemMemoryIsTheEngines) {
    auto create = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(eng::Hook(INDEX_DrvCreateDeviceBitmap));
    const uint32_t handle = create(Pdev(), SIZEL{64, 32}, BMF_32BPP);
    ASSERT_NE(handle, 0u);
    SURFOBJ* so = EngLockSurface(handle);
    auto* ds = static_cast<DeviceSurface*>(so->dhsurf);
    auto assertMode = reinterpret_cast<PFN_DrvAssertMode>(eng::Hook(INDEX_DrvAssertMode));
    ASSERT_EQ(assertMode(Pdev(), FALSE), TRUE);
    ASSERT_EQ(assertMode(Pdev(), TRUE), TRUE);
    ASSERT_TRUE(ds->flags & kDsSystem) << "evicted by the mode switch";
    const auto* dib = static_cast<const SURFOBJ*>(ds->storage);
    Image b = Block();
    STROBJ* str = Hand({{0x42, &b}}, {{12, 30}}, {12, 28, 14, 30});
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00FEDCBA));
    font_.cxMax = 2;
    Cp()->clearLog();
    eng::ClearCallLog();
    ASSERT_TRUE(Draw(str, &font_, nullptr, nullptr, fore, nullptr, so));
    EXPECT_TRUE(eng::CallLogHas("EngTextOut"));
    EXPECT_TRUE(Packets(kTextOps).empty());
    auto pixel = [&](int32_t x, int32_t y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(dib->pvScan0) + y * dib->lDelta)[x];
    };
    EXPECT_EQ(pixel(12, 28), 0x00FEDCBAu);
    EXPECT_EQ(pixel(13, 29), 0x00FEDCBAu);
    EXPECT_EQ(font_.pvConsumer, nullptr) << "no cache for the engine's text";
    EngUnlockSurface(so);
    reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(eng::Hook(INDEX_DrvDeleteDeviceBitmap))(ds);
    EngDeleteSurface(handle);
}

// While a swap client flips pages, text on the primary outside its window
// is also drawn on the second page, by the engine; text inside the window
// is not. The primary gets the 2D engine's text either way.
TEST_F(Text, SecondPageGetsTextOutsideTheSwapWindow) {
    HSURF pageHandle = EngCreateBitmap(kWidth, 64, kWidth * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* page = EngLockSurface(pageHandle);
    SwapClientRecord client{};
    client.rectCount = 1;
    Image b = Block();
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00ABCDEF));
    font_.cxMax = 2;
    struct Case {
        const char* what;
        RECT window;
        bool mirrored;
    } const cases[] = {{"inside the window", {0, 0, 640, 480}, false}, {"outside", {100, 100, 640, 480}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(page->pvScan0, 0, size_t(kWidth) * 4 * 64);
        client.rects[0] = c.window;
        Pdev()->pSwapClients = &client;
        Pdev()->cSwapClients = 1;
        Pdev()->psoSwapShadow = page;
        STROBJ* str = Hand({{0x42, &b}}, {{20, 32}}, {20, 30, 22, 32});
        eng::ClearCallLog();
        const BOOL drawn = Draw(str, &font_, nullptr, nullptr, fore, nullptr);
        Pdev()->psoSwapShadow = nullptr;
        Pdev()->cSwapClients = 0;
        Pdev()->pSwapClients = nullptr;
        ASSERT_TRUE(drawn);
        EXPECT_EQ(eng::CallLogHas("EngTextOut"), c.mirrored);
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(page->pvScan0) + 30 * page->lDelta);
        EXPECT_EQ(row[20], c.mirrored ? 0x00ABCDEFu : 0u);
        EXPECT_EQ(ScreenPixel(20, 30), 0x00ABCDEFu);
    }
    EngUnlockSurface(page);
    EngDeleteSurface(pageHandle);
}

// A target whose block the memory manager described as type 2 is the
// engine's while flCaps2 bit 0x2000 is set: the string goes to EngTextOut
// and the ring gets no text packet; without the bit the 2D engine draws it.
TEST_F(Text, TypeTwoTargetsAreTheEnginesWhenTheCapsSaySo) {
    auto create = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(eng::Hook(INDEX_DrvCreateDeviceBitmap));
    const uint32_t handle = create(Pdev(), SIZEL{64, 32}, BMF_32BPP);
    ASSERT_NE(handle, 0u);
    SURFOBJ* so = EngLockSurface(handle);
    auto* ds = static_cast<DeviceSurface*>(so->dhsurf);
    ASSERT_TRUE(ds->flags & kDsVideo);
    auto* block = static_cast<OffscreenBlock*>(ds->storage);
    const uint32_t flags = block->flags, caps2 = Pdev()->flCaps2;
    block->flags |= kObTypeBit9;
    Image b = Block();
    STROBJ* str = Hand({{0x42, &b}}, {{12, 30}}, {12, 28, 14, 30});
    BRUSHOBJ* fore = Keep(eng::CreateSolidBrush(0x00FEDCBA));
    font_.cxMax = 2;
    for (bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "caps bit set" : "caps bit clear");
        Pdev()->flCaps2 = engine ? caps2 | 0x2000 : caps2 & ~0x2000u;
        Idle();
        std::memset(block->cpu + 28 * block->pitch, 0, 2 * block->pitch);
        Cp()->clearLog();
        eng::ClearCallLog();
        EXPECT_TRUE(Draw(str, &font_, nullptr, nullptr, fore, nullptr, so));
        EXPECT_EQ(eng::CallLogHas("EngTextOut"), engine);
        EXPECT_EQ(Packets({0x19}).size(), engine ? 0u : 1u);
        uint32_t v;
        std::memcpy(&v, block->cpu + 29 * block->pitch + 4 * 13, 4);
        EXPECT_EQ(v, 0x00FEDCBAu);
    }
    Pdev()->flCaps2 = caps2;
    block->flags = flags;
    EngUnlockSurface(so);
    reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(eng::Hook(INDEX_DrvDeleteDeviceBitmap))(ds);
    EngDeleteSurface(handle);
}

// On a turned display every glyph must fit one packet turned and packed: a
// string whose second glyph would not goes whole to the engine and the ring
// gets nothing; one whose glyphs all fit is drawn by the 2D engine.
class TurnedText : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        ChangeMiniportInfo([](kvl::MiniportInfo& info) { info.rotationAngle = 1; });
        ASSERT_NO_FATAL_FAILURE(BringUp());
        ASSERT_EQ(Pdev()->RotationTable[kRotCode], 1u);
    }
    // The loaded driver's hooks (its caches live in its memory).
    static BOOL TextOut(SURFOBJ* pso, STROBJ* str, FONTOBJ* font, CLIPOBJ* pco, RECTL* opaque, BRUSHOBJ* fore,
                        BRUSHOBJ* back) {
        POINTL org{0, 0};
        auto hook = reinterpret_cast<PFN_DrvTextOut>(eng::Hook(INDEX_DrvTextOut));
        return hook(pso, str, font, pco, nullptr, opaque, fore, back, &org, R2_COPYPEN * 0x101);
    }
    static void DestroyFont(FONTOBJ* font) {
        reinterpret_cast<PFN_DrvDestroyFont>(eng::Hook(INDEX_DrvDestroyFont))(font);
    }
};

TEST_F(TurnedText, EveryGlyphIsCheckedAgainstTheLimit) {
    auto* cp = platform::board::CurrentCommandProcessor();
    auto* ds = static_cast<DeviceSurface*>(Pdev()->primary);
    const auto* block = static_cast<const OffscreenBlock*>(ds->storage);
    SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);
    EngUnlockSurface(screen);
    BRUSHOBJ* fore = eng::CreateSolidBrush(0x00FFFFFF);
    struct Case {
        const char* what;
        int32_t second;  // the second glyph's side
        bool engine;
    };
    // 64 x 64 turned: (4096 / 8 + 3) / 4 + 3 = 131 dwords > 100;
    // 16 x 16: 8 + 3 = 11.
    const Case cases[] = {{"second glyph too large", 64, true}, {"all fit", 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image first = Block(), second = Square(c.second);
        GLYPHPOS pos[2] = {{1, &first.def, {100, 50}}, {2, &second.def, {110, 120}}};
        STROBJ str{};
        str.cGlyphs = 2;
        str.rclBkGround = {100, 40, 180, 130};
        str.pgp = pos;
        FONTOBJ font{};
        font.cxMax = 64;
        Pdev()->pQueue[0]->reserveLimit = 100;
        ASSERT_TRUE(cp->waitIdle());
        cp->clearLog();
        eng::ClearCallLog();
        ASSERT_TRUE(TextOut(screen, &str, &font, nullptr, nullptr, fore, nullptr));
        ASSERT_TRUE(cp->waitIdle());
        size_t text = 0;
        for (const auto& p : cp->packets())
            if (p.header >> 30 == 3 && ((p.header >> 8) & 0xFF) == 0x19) ++text;
        EXPECT_EQ(text, c.engine ? 0u : 2u);
        EXPECT_EQ(eng::CallLogHas("EngTextOut"), c.engine);
        // Logical (x, y) of the W x H surface lies at (H - 1 - y, x).
        uint32_t v = 0;
        std::memcpy(&v, block->cpu + ptrdiff_t(100) * block->pitch + 4 * (ds->cy - 1 - 48), 4);
        EXPECT_EQ(v & 0xFFFFFF, 0xFFFFFFu) << "the first glyph's top-left pixel";
        DestroyFont(&font);
    }
    eng::DeleteBrush(fore);
}

// A glyph whose turned bits cannot be made (no buffer for the turn) leaves
// the string to the engine: the call succeeds and the text is on the
// screen, whether the font is cached (64 wide) or not (65).
TEST_F(TurnedText, GlyphsThatCannotBeTurnedAreDrawnByTheEngine) {
    auto* cp = platform::board::CurrentCommandProcessor();
    auto* ds = static_cast<DeviceSurface*>(Pdev()->primary);
    const auto* block = static_cast<const OffscreenBlock*>(ds->storage);
    SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);
    EngUnlockSurface(screen);
    BRUSHOBJ* fore = eng::CreateSolidBrush(0x00FFFFFF);
    struct Case {
        const char* what;
        uint32_t cxMax;
        int32_t x;
    };
    const Case cases[] = {{"cached", 64, 100}, {"uncached", 65, 140}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image glyph = Block();
        GLYPHPOS pos[1] = {{1, &glyph.def, {c.x, 50}}};
        STROBJ str{};
        str.cGlyphs = 1;
        str.rclBkGround = {c.x, 40, c.x + 10, 60};
        str.pgp = pos;
        FONTOBJ font{};
        font.cxMax = c.cxMax;
        ASSERT_TRUE(cp->waitIdle());
        eng::ClearCallLog();
        eng::Settings().allocMemFailTag = 0x4E525447;  // the turn buffer's tag
        const BOOL drawn = TextOut(screen, &str, &font, nullptr, nullptr, fore, nullptr);
        eng::Settings().allocMemFailTag = 0;
        EXPECT_TRUE(drawn);
        ASSERT_TRUE(cp->waitIdle());
        EXPECT_TRUE(eng::CallLogHas("EngTextOut"));
        // Logical (x, y) of the W x H surface lies at (H - 1 - y, x).
        uint32_t v = 0;
        std::memcpy(&v, block->cpu + ptrdiff_t(c.x) * block->pitch + 4 * (ds->cy - 1 - 48), 4);
        EXPECT_EQ(v & 0xFFFFFF, 0xFFFFFFu) << "the glyph's top-left pixel";
        DestroyFont(&font);
    }
    eng::DeleteBrush(fore);
}

// A glyph the cache cannot hold (63 x 1024 of ink, 8,100 bytes with its
// head) goes from the engine's image. In a clipped string its rectangle is
// its image with the width rounded up to 8 before the turn: at (100, 76)
// it spans x 100-164, so a clip rectangle from x = 164 touches it (edges
// inclusive) and one from 165 does not. Turned (code 1, H = 1280) the
// glyph lies at (180, 100) and the clip (164, 500, 200, 600) at
// (680, 164, 780, 200).
TEST_F(TurnedText, ImageGlyphTouchesTheClipRoundedBeforeTheTurn) {
    auto* cp = platform::board::CurrentCommandProcessor();
    SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);
    EngUnlockSurface(screen);
    BRUSHOBJ* fore = eng::CreateSolidBrush(0x00FFFFFF);
    std::vector<uint8_t> rows(8 * 1024, 0xFF);
    for (size_t y = 0; y < 1024; ++y) rows[y * 8 + 7] = 0xFE;
    Image tall(63, 1024, {0, -1024}, rows);
    GLYPHPOS pos[1] = {{7, &tall.def, {100, 1100}}};
    STROBJ str{};
    str.cGlyphs = 1;
    str.rclBkGround = {100, 1036, 163, 1100};
    str.pgp = pos;
    FONTOBJ font{};
    font.cxMax = 64;
    CLIPOBJ* clip = EngCreateClip();
    Pdev()->pQueue[0]->reserveLimit = 4096;
    struct Case {
        int32_t left;
        bool drawn;
    } const cases[] = {{164, true}, {165, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        eng::SetClipRects(clip, {{c.left, 500, 200, 600}});
        ASSERT_TRUE(cp->waitIdle());
        cp->clearLog();
        eng::ClearCallLog();
        ASSERT_TRUE(TextOut(screen, &str, &font, clip, nullptr, fore, nullptr));
        ASSERT_TRUE(cp->waitIdle());
        EXPECT_FALSE(eng::CallLogHas("EngTextOut"));
        EXPECT_TRUE(cp->faults().empty());
        std::vector<std::vector<uint32_t>> text;
        for (const auto& p : cp->packets())
            if (p.header >> 30 == 3 && (((p.header >> 8) & 0xFF) == 0x19 || ((p.header >> 8) & 0xFF) == 0x1E)) {
                text.push_back({p.header});
                const size_t n = std::min<size_t>(2, p.words.size());
                text.back().insert(text.back().end(), p.words.begin(), p.words.begin() + ptrdiff_t(n));
            }
        std::vector<std::vector<uint32_t>> want;
        if (c.drawn) {
            want.push_back({0xC0011E00, 164u << 16 | 680, 200u << 16 | 780});
            want.push_back({2017u << 16 | 0xC0001900, 100u << 16 | 180, 63u << 16 | 1024});
        }
        want.push_back({0xC0011E00, 0, 0x1FFF1FFF});
        EXPECT_EQ(text, want);
        DestroyFont(&font);
    }
    EngDeleteClip(clip);
    eng::DeleteBrush(fore);
}

// Text on a quarter-turned display is the unturned text turned: logical
// (x, y) of the W x H surface at (H - 1 - y, x), for cached, clipped,
// opaque and uncached strings.
TEST_F(TurnedText, MatchesTheSoftwareTextTurned) {
    auto* cp = platform::board::CurrentCommandProcessor();
    auto* ds = static_cast<DeviceSurface*>(Pdev()->primary);
    const auto* block = static_cast<const OffscreenBlock*>(ds->storage);
    SURFOBJ* screen = EngLockSurface(eng::Display(0)->surface);
    EngUnlockSurface(screen);
    const int32_t W = ds->cx, H = ds->cy;
    HSURF logicalSurface = EngCreateBitmap(W, H, W * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* logical = EngLockSurface(logicalSurface);
    BRUSHOBJ* fore = eng::CreateSolidBrush(0x00E0C020);
    BRUSHOBJ* back = eng::CreateSolidBrush(0x00203040);
    FONTOBJ* small = eng::CreateFont(13);
    FONTOBJ* large = eng::CreateFont(80);
    CLIPOBJ* clip = EngCreateClip();
    ASSERT_TRUE(small && large && clip);
    struct Case {
        const char* what;
        FONTOBJ* font;
        std::string text;
        POINTL at;
        bool opaque;
        std::vector<RECTL> clip;
    };
    const Case cases[] = {
        {"cached", small, "Turned text: Notes", {40, 60}, false, {}},
        {"cached, opaque, three rectangles", small, "Clipped and opaque", {200, 200}, true,
         {{200, 185, 240, 205}, {250, 185, 300, 195}, {230, 205, 400, 230}}},
        {"uncached", large, "Wg", {300, 400}, true, {}},
        {"uncached, clipped", large, "Ab", {100, 500}, false, {{90, 420, 150, 540}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(cp->waitIdle());
        for (uint32_t y = 0; y < block->height; ++y)
            std::memset(block->cpu + size_t(y) * block->pitch, 0, block->pitch);
        auto* pixels = static_cast<uint8_t*>(logical->pvScan0);
        for (int32_t y = 0; y < H; ++y) std::memset(pixels + ptrdiff_t(y) * logical->lDelta, 0, size_t(W) * 4);
        STROBJ* str = eng::CreateString(c.font, c.text, c.at);
        ASSERT_NE(str, nullptr);
        RECTL opaque = str->rclBkGround;
        CLIPOBJ* pco = nullptr;
        if (!c.clip.empty()) {
            eng::SetClipRects(clip, c.clip);
            pco = clip;
        }
        POINTL org{0, 0};
        ASSERT_TRUE(EngTextOut(logical, str, c.font, pco, nullptr, c.opaque ? &opaque : nullptr, fore, back, &org,
                               R2_COPYPEN * 0x101));
        eng::ClearCallLog();
        ASSERT_TRUE(TextOut(screen, str, c.font, pco, c.opaque ? &opaque : nullptr, fore, back));
        EXPECT_FALSE(eng::CallLogHas("EngTextOut")) << "drawn by the 2D engine";
        ASSERT_TRUE(cp->waitIdle());
        EXPECT_TRUE(cp->faults().empty());
        size_t mismatches = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                uint32_t want, got;
                std::memcpy(&want, pixels + ptrdiff_t(y) * logical->lDelta + 4 * x, 4);
                std::memcpy(&got, block->cpu + ptrdiff_t(x) * block->pitch + 4 * (H - 1 - y), 4);
                if (want != got && ++mismatches <= 3)
                    ADD_FAILURE() << "logical (" << x << ", " << y << "): " << std::hex << got << " instead of "
                                  << want;
            }
        EXPECT_EQ(mismatches, 0u);
        eng::DeleteString(str);
    }
    EngDeleteClip(clip);
    eng::DeleteFont(small);
    eng::DeleteFont(large);
    eng::DeleteBrush(fore);
    eng::DeleteBrush(back);
    EngUnlockSurface(logical);
    EngDeleteSurface(logicalSurface);
}

}  // namespace
}  // namespace hlxq::testing

namespace hlxq::testing {
namespace {

// GDI's text calls reach the text hook: an opaque TextOutA fills its cells
// with the background colour, a transparent one leaves them; ExtTextOutA
// fills its rectangle and keeps the glyphs inside it.
TEST_F(Text, DesktopTextReachesTheHook) {
    Seed();
    const uint32_t seeded = ScreenPixel(100, 100);
    Cp()->clearLog();
    SIZE extent{};
    client_.run([&] {
        HDC screen = GetDC(0);
        EXPECT_EQ(SetTextColor(screen, 0x0000FF), 0u) << "black text at first";
        EXPECT_EQ(SetBkColor(screen, 0x00FF00), 0x00FFFFFFu) << "on white";
        EXPECT_TRUE(TextOutA(screen, 20, 20, "Notes", 5));
        EXPECT_EQ(SetBkMode(screen, TRANSPARENT), OPAQUE);
        EXPECT_TRUE(TextOutA(screen, 100, 100, "Pictures", 8));
        EXPECT_TRUE(GetTextExtentPoint32A(screen, "Pictures", 8, &extent));
        const RECT box{300, 300, 330, 320};
        EXPECT_TRUE(ExtTextOutA(screen, 300, 300, ETO_OPAQUE | ETO_CLIPPED, &box, "Wide text past the box", 22,
                                nullptr));
        const INT dx[2] = {5, 5};
        EXPECT_FALSE(ExtTextOutA(screen, 0, 0, 0, nullptr, "ab", 2, dx));
        ReleaseDC(0, screen);
    });
    EXPECT_FALSE(Packets({0x19}).empty()) << "the glyphs went to the board";
    EXPECT_EQ(ScreenPixel(20, 20), 0x0000FF00u) << "the opaque cell's corner";
    EXPECT_EQ(ScreenPixel(100, 100), seeded) << "a transparent cell's corner";
    EXPECT_GT(extent.cx, 40);
    EXPECT_GT(extent.cy, 12);
    EXPECT_EQ(ScreenPixel(300, 300), 0x0000FF00u);
    EXPECT_EQ(ScreenPixel(329, 319), 0x0000FF00u);
    EXPECT_NE(ScreenPixel(331, 305), 0x0000FF00u) << "nothing right of the box";
    bool ink = false;
    for (int32_t y = 300; y < 320; ++y)
        for (int32_t x = 300; x < 330; ++x) ink |= ScreenPixel(x, y) == 0x00FF0000u;
    EXPECT_TRUE(ink) << "red glyphs inside the box";
    for (int32_t y = 295; y < 325; ++y) EXPECT_NE(ScreenPixel(332, y), 0x00FF0000u) << y;
}

// Two displays: the engine realises a font for each PDEV it draws on, so
// each PDEV's glyph cache hangs on a font object of its own and goes with
// that PDEV, before the PDEV does.
class TwoDisplayText : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(BringUp(2));
        fore_ = eng::CreateSolidBrush(0x00E0C020);
        font_ = eng::CreateFont(13);
        ASSERT_TRUE(fore_ && font_);
        str_ = eng::CreateString(font_, "Notes", {40, 60});
        ASSERT_NE(str_, nullptr);
    }
    void TearDown() override {
        if (str_) eng::DeleteString(str_);
        if (font_) eng::DeleteFont(font_);
        if (fore_) eng::DeleteBrush(fore_);
        DisplayDriverTest::TearDown();
    }
    // Text as GDI sends it to display `index`, through the engine.
    void Draw(uint32_t index) {
        SURFOBJ* so = EngLockSurface(eng::Display(index)->surface);
        ASSERT_NE(so, nullptr);
        eng::ClearCallLog();
        EXPECT_TRUE(eng::TextOutSurface(so, str_, font_, nullptr, nullptr, fore_, nullptr, R2_COPYPEN * 0x101));
        EXPECT_FALSE(eng::CallLogHas("EngTextOut")) << "drawn by the 2D engine";
        EngUnlockSurface(so);
    }
    static const GlyphCache* CacheOn(const FONTOBJ* realised) {
        return realised ? static_cast<const GlyphCache*>(realised->pvConsumer) : nullptr;
    }
    BRUSHOBJ* fore_ = nullptr;
    FONTOBJ* font_ = nullptr;
    STROBJ* str_ = nullptr;
};

// Drawn on display 0, then on display 1, then display 0 goes: deleting the
// font must not free a cache through the PDEV that went.
TEST_F(TwoDisplayText, DeletingAFontAfterTheFirstDisplayWentFreesOnlyLiveCaches) {
    Draw(0);
    Draw(1);
    eng::DisableDisplay(0);
    eng::DeleteFont(font_);
    font_ = nullptr;
    // The display left keeps drawing text with a font made now.
    font_ = eng::CreateFont(13);
    ASSERT_NE(font_, nullptr);
    eng::DeleteString(str_);
    str_ = eng::CreateString(font_, "Notes", {40, 60});
    Draw(1);
}

// A font drawn on two displays keeps two caches, each made from its own
// PDEV; a display that goes frees its cache before its PDEV, and leaves the
// other display's cache as it was.
TEST_F(TwoDisplayText, EachDisplayKeepsItsOwnCacheFreedWithItsPdev) {
    void* const pdev0 = eng::Display(0)->pdev;
    void* const pdev1 = eng::Display(1)->pdev;
    Draw(0);
    Draw(1);
    const FONTOBJ* on0 = eng::RealisedFont(font_, pdev0);
    const FONTOBJ* on1 = eng::RealisedFont(font_, pdev1);
    ASSERT_TRUE(on0 && on1);
    EXPECT_NE(on0, on1);
    ASSERT_TRUE(CacheOn(on0) && CacheOn(on1));
    EXPECT_NE(CacheOn(on0), CacheOn(on1));
    EXPECT_EQ(CacheOn(on0)->pdev, pdev0);
    EXPECT_EQ(CacheOn(on1)->pdev, pdev1);
    EXPECT_EQ(font_->pvConsumer, nullptr) << "the font object GDI holds carries no driver data";

    eng::ClearCallLog();
    char destroyed[40];
    std::snprintf(destroyed, sizeof destroyed, "DrvDestroyFont(0x%X)", PtrToUlong32(on0));
    const GlyphCache* kept = CacheOn(on1);
    eng::DisableDisplay(0);
    const std::vector<std::string> log = eng::CallLog();
    const auto destroy = std::find(log.begin(), log.end(), destroyed);
    const auto disable = std::find(log.begin(), log.end(), "DrvDisablePDEV(display 0)");
    ASSERT_NE(destroy, log.end()) << LogText();
    ASSERT_NE(disable, log.end()) << LogText();
    EXPECT_LT(destroy, disable) << "the cache goes before its PDEV";
    EXPECT_EQ(eng::RealisedFont(font_, pdev0), nullptr);
    EXPECT_EQ(eng::RealisedFont(font_, pdev1), on1);
    EXPECT_EQ(CacheOn(on1), kept);
    Draw(1);
    EXPECT_EQ(CacheOn(eng::RealisedFont(font_, pdev1)), kept) << "display 1 draws from its cache still";
}

}  // namespace
}  // namespace hlxq::testing
