// Blends, gradients, stretches and colour-keyed copies on the primary: the
// board's pixels against the engine's software forms where the board draws,
// the packets where it only logs them, and which calls the engine draws.
#include <cstring>
#include <vector>

#include "display/driver/alpha.h"
#include "display/driver/gradient.h"
#include "display/driver/hal_image.h"
#include "display/driver/key_copy.h"
#include "display/driver/offscreen.h"
#include "display/driver/stretch.h"
#include "display/driver/tests/draw_fixture.h"
#include "platform/user/gdi.h"

namespace hlxq::testing {
namespace {

// The bit pattern of a float, as the packets carry vertex coordinates: F(40) is 0x42200000. memcpy
// reads the bits without breaking the aliasing rules.
uint32_t F(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Shared by the tests below: it makes source bitmaps, takes engine-side copies of them, and reads
// the packet log back as counts, single register writes or a whole set-up stream. The log keeps
// growing until clearLog(), so a test clears it just before the driver call it wants to inspect.
class Periphery : public DrawTest {
protected:
    // Frees what VideoBitmap made. The driver's handle has to be read from the surface first,
    // because EngDeleteSurface takes the SURFOBJ away; then the driver's hook frees its side and
    // the engine its own. The base teardown comes last, so the hook is still called on the fixture
    // as the test left it.
    void TearDown() override {
        for (uint32_t h : bitmaps_) {
            SURFOBJ* so = EngLockSurface(h);
            void* dhsurf = so ? so->dhsurf : nullptr;
            if (so) EngUnlockSurface(so);
            if (dhsurf) reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(eng::Hook(INDEX_DrvDeleteDeviceBitmap))(dhsurf);
            EngDeleteSurface(h);
        }
        DrawTest::TearDown();
    }
    // A device bitmap in video memory, filled with a pattern in which every
    // ninth pixel is `key`.
    SURFOBJ* VideoBitmap(int32_t cx, int32_t cy, uint32_t key = 0x00123456) {
        uint32_t h = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(eng::Hook(INDEX_DrvCreateDeviceBitmap))(
            Pdev(), SIZEL{cx, cy}, BMF_32BPP);
        EXPECT_NE(h, 0u);
        // Recorded before the checks below, so that TearDown frees the bitmap even when they fail.
        bitmaps_.push_back(h);
        SURFOBJ* so = EngLockSurface(h);
        // The pointer stays in use after the unlock and is what the caller gets. It is good until
        // TearDown deletes the surface, so a test must not keep it longer.
        EngUnlockSurface(so);
        const OffscreenBlock* b = pVideoBlock(so);
        EXPECT_NE(b, nullptr);
        if (!b) return so;
        // The processor writes straight into video memory, so drawing still queued on the board
        // has to finish first.
        Idle();
        for (int32_t y = 0; y < cy; ++y)
            for (int32_t x = 0; x < cx; ++x) {
                // Pixels other than the key have the top bit set at the sizes used here (up to 64
                // x 48), because the product of x stays below 0x80000000. With the default key,
                // (0, 0) holds 0x00123456, (1, 0) holds 0x81020305 and (0, 1) holds 0x80030507.
                // The varied top byte makes a compare of all 32 bits differ from one of the colour
                // bits.
                const uint32_t v = (x + y) % 9 == 0 ? key : (uint32_t(x) * 0x01020305u) ^ (uint32_t(y) * 0x30507u) ^ 0x80000000u;
                // The pitch is in bytes and a pixel takes four of them.
                std::memcpy(b->cpu + ptrdiff_t(y) * b->pitch + 4 * x, &v, 4);
            }
        return so;
    }
    // An engine bitmap holding a copy of a video bitmap.
    std::unique_ptr<ScreenCopy> HostCopy(SURFOBJ* video) {
        // Waits for the board before reading video memory. The copy shows the bitmap as it is now,
        // so take it after the last change to the source. The tests hand it to the engine as the
        // source of the reference picture.
        Idle();
        const OffscreenBlock* b = pVideoBlock(video);
        return std::make_unique<ScreenCopy>(int32_t(b->width), int32_t(b->height), b->cpu, int32_t(b->pitch));
    }
    // How many packets with this opcode were logged since the last clearLog(). The 3D rectangles
    // come as 0x25 on the short set-up and 0x35 on the long one, so tests that expect no 3D
    // drawing add up both.
    size_t Count(uint32_t opcode) { return Packets({opcode}).size(); }
    // Type-0 writes of one register since the log was cleared.
    std::vector<uint32_t> Writes(uint32_t reg) {
        Idle();
        std::vector<uint32_t> out;
        for (const platform::board::CpPacket& p : Cp()->packets()) {
            if (p.header >> 30 != 0) continue;
            // A type-0 header has the first register in its low 15 bits and the number of
            // registers less one in bits 16 to 29. 0x5070E therefore covers six registers, 0x70E
            // to 0x713, and a write of 0x712 is found as the fifth word of its body.
            const uint32_t first = p.header & 0x7FFF, n = ((p.header >> 16) & 0x3FFF) + 1;
            // The last test keeps the index inside the logged body, should that hold fewer words
            // than the header announces.
            if (reg >= first && reg < first + n && reg - first < p.words.size()) out.push_back(p.words[reg - first]);
        }
        return out;
    }
    // The words of a set-up's type-0 packets, `dwords` dwords in all,
    // headers included: from its 0x5C5, 0x57D, 0x5C8 opening (the queue's
    // own header writes the same three, then another 0x5C5).
    std::vector<uint32_t> Stream(uint32_t first, size_t dwords) {
        Idle();
        std::vector<platform::board::CpPacket> all;
        for (const platform::board::CpPacket& p : Cp()->packets())
            if (p.header >> 30 == 0) all.push_back(p);
        std::vector<uint32_t> out;
        for (size_t i = 0; i + 1 < all.size() && out.empty(); ++i) {
            // Register 0 stands for a packet past the end, so the look-ahead is in range near the
            // end of the log, and a set-up that ends there still matches. The fourth packet is
            // what tells a set-up from the queue's own header.
            auto reg = [&](size_t k) { return k < all.size() ? all[k].header & 0x7FFF : 0u; };
            if (reg(i) != first || reg(i + 1) != 0x57D || reg(i + 2) != 0x5C8 || reg(i + 3) == first) continue;
            // Whole packets are appended until there are enough dwords. The result has exactly
            // `dwords` entries only if a packet ends there; a shorter log or a packet running
            // across the mark gives another size, which is what the callers' size checks catch.
            for (size_t k = i; k < all.size() && out.size() < dwords; ++k) {
                out.push_back(all[k].header);
                out.insert(out.end(), all[k].words.begin(), all[k].words.end());
            }
        }
        return out;
    }
    // Rebinds the blend, gradient and stretch routines for another family.
    void Family(uint32_t family) {
        // The init routines get nothing but the PDEV, so the family has to be in place before they
        // run. An ASSERT here leaves only this helper, hence the ASSERT_NO_FATAL_FAILURE around
        // the calls. The family stays set until the next call, also from one case of a loop to the
        // next.
        Pdev()->ulFamily = family;
        ASSERT_TRUE(bInitBlendRoutines(Pdev()));
        ASSERT_TRUE(bInitGradient(Pdev()));
        ASSERT_TRUE(bInitStretch(Pdev()));
    }
    // Surface handles from VideoBitmap, owned by the fixture until TearDown.
    std::vector<uint32_t> bitmaps_;
};

// ---- colour-keyed copies ----

TEST_F(Periphery, KeyedCopyMatchesTheEngineThroughEveryClipRectangle) {
    Seed();
    SURFOBJ* src = VideoBitmap(64, 48);
    auto srcCopy = HostCopy(src);
    std::vector<RECTL> strips;
    // Columns 100 to 150 all lie within the target's 90 to 154, so each strip clips to something
    // and must yield a packet of its own. Rows are cut by both: the strips cover 100 to 160, the
    // target 110 to 158.
    for (int32_t i = 0; i < 51; ++i) strips.push_back({100 + i, 100, 101 + i, 160});  // one column each
    eng::SetClipRects(clip_, strips);
    auto reference = Snapshot();
    RECTL d{90, 110, 154, 158}, s{0, 0, 64, 48};
    // The engine draws into a copy of the seeded screen, from the host copy of the source and
    // through the same clip, so the comparison covers the pixels outside the strips and the keyed
    // ones that must stay.
    ASSERT_TRUE(EngTransparentBlt(reference->so, srcCopy->so, clip_, nullptr, &d, &s, 0x00123456, 0));
    Cp()->clearLog();
    ASSERT_TRUE(DrvTransparentBlt(Screen(), src, clip_, nullptr, &d, &s, 0x00123456, 0));
    ExpectScreenEquals(*reference);

    EXPECT_EQ(Writes(kRegCompareMask), std::vector<uint32_t>{0xFFFFFF}) << "32 bits compare the colour bits only";
    const auto packets = Packets({kOpKeyCopy});
    ASSERT_EQ(packets.size(), 51u);
    // The PDEV's control word with bits 28 and 30 cleared and the bits of the keyed copy put in.
    const uint32_t control = (Pdev()->ulBltControl & 0xAFFFFFFF) | 0x02CC000B;
    // The first strip's packet. Its clip corners have y in the high half and the far corner
    // excluded: 0x00640064 is (100, 100), 0x00A00065 is (101, 160). The target corner and the size
    // have x in the high half instead: 0x005A006E is x 90, y 110, and 0x00400030 is 64 wide, 48
    // high. Each packet has the whole target and leaves the cutting to the clip.
    EXPECT_EQ(packets[0], (std::vector<uint32_t>{0xC00A9C00, control, pVideoBlock(src)->pitchOffset, Po(), 0x00640064,
                                                 0x00A00065, 0x01000004, 0x00123456, 0, 0, 0x005A006E, 0x00400030}));
    EXPECT_EQ(Packets({0x1E}).back(), (std::vector<uint32_t>{0xC0011E00, 0, 0x1FFF1FFF}));
}

// Calls the driver has to pass on: it still returns TRUE and the screen matches the engine's
// result, but no keyed-copy packet is sent.
TEST_F(Periphery, KeyedCopiesTheBoardCannotDoGoToTheEngine) {
    Seed();
    SURFOBJ* src = VideoBitmap(64, 48);
    auto srcCopy = HostCopy(src);
    XLATEOBJ* table = eng::CreateTableXlate(std::vector<uint32_t>(256, 7));
    struct Case {
        const char* what;
        RECTL d;
        bool host;
        XLATEOBJ* pxlo;
        uint32_t caps;
    };
    const Case cases[] = {
        {"a stretch", {300, 300, 400, 380}, false, nullptr, 0},
        {"a host source", {300, 300, 364, 348}, true, nullptr, 0},
        {"the hook switched off", {500, 300, 564, 348}, false, nullptr, kCapsNoTransparentBlt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, because the screen already holds what the cases before it
        // drew.
        auto reference = Snapshot();
        RECTL d = c.d, s{0, 0, 64, 48};
        ASSERT_TRUE(EngTransparentBlt(reference->so, srcCopy->so, nullptr, c.pxlo, &d, &s, 0x00123456, 0));
        // The flag is raised for the driver's call alone, so the next case starts with the hook as
        // it was.
        Pdev()->flCaps |= c.caps;
        Cp()->clearLog();
        ASSERT_TRUE(DrvTransparentBlt(Screen(), c.host ? srcCopy->so : src, nullptr, c.pxlo, &d, &s, 0x00123456, 0));
        Pdev()->flCaps &= ~c.caps;
        ExpectScreenEquals(*reference);
        EXPECT_EQ(Count(kOpKeyCopy), 0u);
        // The compare mask is untouched as well: the call is turned away before any state for a
        // keyed copy is written.
        EXPECT_TRUE(Writes(kRegCompareMask).empty());
    }
    eng::DeleteXlate(table);
}

// ---- stretches ----

TEST_F(Periphery, StretchesMatchTheEngineOrGoToIt) {
    SURFOBJ* src = VideoBitmap(40, 30);
    auto srcCopy = HostCopy(src);
    struct Case {
        const char* what;
        RECTL d, s;
        uint32_t mode;
        bool host;
        bool board;  // drawn by the 3D engine
    };
    const Case cases[] = {
        {"growing, black on white", {300, 200, 400, 275}, {0, 0, 40, 30}, BLACKONWHITE, false, true},
        {"growing from a part", {50, 600, 173, 651}, {7, 3, 31, 29}, COLORONCOLOR, false, true},
        {"shrinking, colour on colour", {600, 200, 630, 220}, {0, 0, 40, 30}, COLORONCOLOR, false, true},
        {"shrinking, black on white", {700, 200, 730, 220}, {0, 0, 40, 30}, BLACKONWHITE, false, false},
        {"halftone", {800, 200, 880, 260}, {0, 0, 40, 30}, HALFTONE, false, false},
        {"mirrored target", {980, 300, 900, 360}, {0, 0, 40, 30}, COLORONCOLOR, false, false},
        {"host source", {300, 500, 380, 560}, {0, 0, 40, 30}, COLORONCOLOR, true, false},
    };
    // Bands of ten rows from 190 to 700 without gaps, so together they cover every target in the
    // table and cut nothing off. What changes is the number of rectangles the driver has to walk,
    // not the picture.
    std::vector<RECTL> bands;
    for (int32_t y = 0; y < 51; ++y) bands.push_back({0, 190 + 10 * y, kWidth, 200 + 10 * y});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seed();
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(clipped ? "51 clip bands" : "no clip");
            if (clipped) eng::SetClipRects(clip_, bands);
            CLIPOBJ* pco = clipped ? clip_ : nullptr;
            auto reference = Snapshot();
            RECTL d = c.d, s = c.s;
            ASSERT_TRUE(EngStretchBlt(reference->so, srcCopy->so, nullptr, pco, nullptr, nullptr, nullptr, &d, &s,
                                      nullptr, c.mode));
            Cp()->clearLog();
            ASSERT_TRUE(DrvStretchBlt(Screen(), c.host ? srcCopy->so : src, nullptr, pco, nullptr, nullptr, nullptr, &d,
                                      &s, nullptr, c.mode));
            ExpectScreenEquals(*reference);
            // One rectangle for each clip rectangle, including those that miss the target: rows
            // 200 to 275 touch only 8 of the 51 bands, yet 51 are expected. Anyone who skips empty
            // intersections in the driver must change this count.
            EXPECT_EQ(Count(0x25), !c.board ? 0u : clipped ? 51u : 1u);
        }
    }
}

// Pins the exact words of a stretch to twice the size: the set-up, the rectangle, its clip and the
// finish. The expected values are built from the two blocks, so they hold wherever the bitmap was
// placed.
TEST_F(Periphery, StretchSetupAndRectangleWords) {
    SURFOBJ* src = VideoBitmap(40, 30);
    const OffscreenBlock* s = pVideoBlock(src);
    const OffscreenBlock* p = Primary();
    Cp()->clearLog();
    // The target's pitch word says when the desktop is macro-tiled.
    const uint32_t macro = (p->flags & kObMacroTiled) ? 0x10000 : 0;
    RECTL d{300, 200, 380, 260}, sr{0, 0, 40, 30};
    eng::SetClipRects(clip_, {{310, 210, 320, 250}});
    ASSERT_TRUE(DrvStretchBlt(Screen(), src, nullptr, clip_, nullptr, nullptr, nullptr, &d, &sr, nullptr, COLORONCOLOR));
    // Set-up B: one register per packet, the target's format field 0x1800
    // (32 bpp), texture format 6 | 0x80, pitch field (pitch / 64 * 64) - 32.
    const std::vector<uint32_t> setup = Stream(0x5C5, 50);
    // Register and value pairs in the order they are sent. A pitchOffset has the offset in 1 KB
    // units in its low 22 bits, so shifting left by 10 drops the pitch and gives bytes. The pitch
    // sits above it in units of 64 bytes: for 0x04000123, shifting right by 16 and masking gives
    // 0x400, that is 1024 bytes. 29 and 39 are the source's last row and column.
    const uint32_t expected[25][2] = {
        {0x5C5, 15},           {0x57D, 0},     {0x5C8, 0x40000},   {0x70E, 0x1010},       {0xB31, 0},
        {0x705, 0},            {0x70F, 0x1800}, {0x710, p->pitchOffset << 10}, {0x712, p->pitchPixels | macro}, {0x9B0, 0},
        {0x711, (p->height - 1) << 16 | (p->width - 1)}, {0x713, 0x1800001F}, {0x715, 0x91000000}, {0x716, 0x86},
        {0xB02, 0},            {0x717, s->pitchOffset << 10}, {0x741, 29u << 16 | 39u},
        {0x742, ((s->pitchOffset >> 16) & 0x3FC0) - 32}, {0xBC0, 0x2800}, {0xBC1, 0x10000}, {0xBC2, 0x2800},
        {0xBC3, 0x10000},      {0x82C, 0x1100}, {0x822, 0},         {0x823, 2},
    };
    ASSERT_EQ(setup.size(), 50u);
    for (size_t i = 0; i < 25; ++i) {
        // The header of a packet for a single register equals the register number, since its count
        // and type bits are zero. Comparing the whole header therefore also shows that no
        // registers were merged into one packet.
        EXPECT_EQ(setup[2 * i], expected[i][0]) << i;
        EXPECT_EQ(setup[2 * i + 1], expected[i][1]) << std::hex << expected[i][0];
    }
    // Three corners, each as x, y, u, v: top right, top left, bottom left; the fourth follows from
    // them. The source coordinates are in pixels, 0 to 40 and 0 to 30. The corners are those of
    // the whole target, and only the clip registers narrow the drawing.
    EXPECT_EQ(Packets({0x25}), (std::vector<std::vector<uint32_t>>{
                                   {0xC00D2500, 0x80, 0x30138, F(380), F(200), F(40), F(0), F(300), F(200), F(0), F(0),
                                    F(300), F(260), F(0), F(30)}}));
    // Both corners are inclusive here, with y in the high half: the clip rectangle (310, 210) to
    // (320, 250) ends at 319 and 249. The keyed copy's clip words exclude the far corner.
    EXPECT_EQ(Writes(0x736), std::vector<uint32_t>{210u << 16 | 310});
    EXPECT_EQ(Writes(0x737), std::vector<uint32_t>{249u << 16 | 319});
    // The set-up wrote 0x2800 to this register, so only the last write tells whether the stretch
    // put its closing value there.
    EXPECT_EQ(Writes(0xBC2).back(), 0x1000u) << "the finish";
}

// ---- blends ----

TEST_F(Periphery, BlendsWithoutTheImageAreTheEngines) {
    SURFOBJ* src = VideoBitmap(40, 30);
    auto srcCopy = HostCopy(src);
    struct Case {
        const char* what;
        RECTL d;
        uint8_t alpha, format;
    };
    const Case cases[] = {
        {"constant alpha, stretched", {200, 200, 300, 260}, 128, 0},
        {"constant alpha, same size", {400, 200, 440, 230}, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seed();
        auto reference = Snapshot();
        RECTL d = c.d, s{0, 0, 40, 30};
        BLENDOBJ blend{{AC_SRC_OVER, 0, c.alpha, c.format}};
        ASSERT_TRUE(EngAlphaBlend(reference->so, srcCopy->so, nullptr, nullptr, &d, &s, &blend));
        Cp()->clearLog();
        ASSERT_TRUE(DrvAlphaBlend(Screen(), src, nullptr, nullptr, &d, &s, &blend));
        ExpectScreenEquals(*reference);
        EXPECT_EQ(Count(0x35) + Count(0x25), 0u);
    }
}

// The packets of a constant-alpha blend, then of a per-pixel one, on the set-up that packs
// consecutive registers into a packet.
TEST_F(Periphery, BlendOnTheLongSetupFamily) {
    ASSERT_NO_FATAL_FAILURE(Family(8));
    SURFOBJ* src = VideoBitmap(40, 30);
    const OffscreenBlock* s = pVideoBlock(src);
    const OffscreenBlock* p = Primary();
    RECTL d{100, 50, 140, 80}, sr{0, 0, 40, 30};
    BLENDOBJ blend{{AC_SRC_OVER, 0, 0x80, 0}};
    Cp()->clearLog();
    ASSERT_TRUE(DrvAlphaBlend(Screen(), src, nullptr, nullptr, &d, &sr, &blend));
    const std::vector<uint32_t> setup = Stream(0x5C5, 58);
    ASSERT_EQ(setup.size(), 58u);
    // A macro-tiled desktop: 4 in the target offset, 0x10000 in its pitch.
    const bool macro = p->flags & kObMacroTiled;
    // Skips the first eight dwords of the stream. The header 0x5070E then announces six registers
    // from 0x70E on, so the size goes to 0x711 and the pitch to 0x712; the short set-up writes the
    // same two registers in the opposite order.
    EXPECT_EQ(std::vector<uint32_t>(setup.begin() + 8, setup.begin() + 15),
              (std::vector<uint32_t>{0x5070E, 0x1010, 0x1801, p->pitchOffset << 10 | (macro ? 4 : 0),
                                     (p->height - 1) << 16 | (p->width - 1), p->pitchPixels | (macro ? 0x10000 : 0),
                                     0x1800001F}));
    EXPECT_EQ(Writes(0x716), std::vector<uint32_t>{0xC6});
    EXPECT_EQ(Writes(0x717), std::vector<uint32_t>{s->pitchOffset << 10});
    // The constant alpha 0x80 arrives in the top byte of the word.
    EXPECT_EQ(Writes(0x71A), std::vector<uint32_t>{0x80000000});
    EXPECT_EQ(Writes(0x742), std::vector<uint32_t>{s->pitch - 32});
    EXPECT_EQ(Writes(0xBC0), (std::vector<uint32_t>{0x2800, 0}));
    EXPECT_EQ(Writes(0x820), (std::vector<uint32_t>{0, 0x240000}));
    // The same three corners as in the stretch's packet, but this opcode has one word less ahead
    // of them: 13 words after the header instead of 14.
    EXPECT_EQ(Packets({0x35}), (std::vector<std::vector<uint32_t>>{
                                   {0xC00C3500, 0x30138, F(140), F(50), F(40), F(0), F(100), F(50), F(0), F(0),
                                    F(100), F(80), F(0), F(30)}}));

    // Per-pixel alpha: 71 dwords of state, the target as second texture.
    blend.BlendFunction = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    Cp()->clearLog();
    ASSERT_TRUE(DrvAlphaBlend(Screen(), src, nullptr, nullptr, &d, &sr, &blend));
    EXPECT_EQ(Stream(0x5C5, 71).size(), 71u);
    EXPECT_EQ(Writes(0x71C), std::vector<uint32_t>{0x1000086});
    EXPECT_EQ(Writes(0x823), std::vector<uint32_t>{18});
    const auto rect = Packets({0x35});
    ASSERT_EQ(rect.size(), 1u);
    // The header, one word, and three corners of six floats: 1 + 1 + 18 = 20. Each corner has a
    // second pair of texture coordinates.
    EXPECT_EQ(rect[0].size(), 20u);
    EXPECT_EQ(rect[0][0], 0xC0123500u);
    // The first corner: target position, source position, then the target position again, because
    // the second texture is the target itself and has to be read at the pixel being drawn.
    EXPECT_EQ(std::vector<uint32_t>(rect[0].begin() + 2, rect[0].begin() + 8),
              (std::vector<uint32_t>{F(140), F(50), F(40), F(0), F(140), F(50)}));
}

// Limits at which the driver changes its way: a right edge of 2047 is still drawn by the board,
// 2048 is not. Per-pixel alpha needs the long set-up.
TEST_F(Periphery, BlendEdgeCases) {
    ASSERT_NO_FATAL_FAILURE(Family(8));
    Seed();
    SURFOBJ* src = VideoBitmap(40, 30);
    auto host = HostCopy(src);
    struct Case {
        const char* what;
        RECTL d, s;
        uint8_t alpha, format;
        bool hostSource;
        uint32_t family;
        bool drawsNothing;  // TRUE and the screen as it was
        size_t blends;      // 0x35 and 0x25 rectangles written
    };
    const Case cases[] = {
        {"16 x 1 per-pixel probe from a host bitmap", {0, 0, 16, 1}, {0, 0, 16, 1}, 255, AC_SRC_ALPHA, true, 8, true, 0},
        {"right edge 2048 falls back", {1200, 10, 2048, 20}, {0, 0, 40, 30}, 100, 0, false, 8, false, 0},
        {"right edge 2047 is drawn", {1200, 10, 2047, 20}, {0, 0, 40, 30}, 100, 0, false, 8, false, 1},
        {"per-pixel alpha on the short set-up", {300, 300, 340, 330}, {0, 0, 40, 30}, 255, AC_SRC_ALPHA, false, 5, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Family(c.family));
        auto before = Snapshot();
        RECTL d = c.d, s = c.s;
        BLENDOBJ blend{{AC_SRC_OVER, 0, c.alpha, c.format}};
        Cp()->clearLog();
        // Cleared for every case, so the check after the loop sees only the calls of the last one.
        // The short set-up case has to stay at the end of the table.
        eng::ClearCallLog();
        const BOOL drawn = DrvAlphaBlend(Screen(), c.hostSource ? host->so : src, nullptr, nullptr, &d, &s, &blend);
        if (c.drawsNothing) {
            EXPECT_TRUE(drawn);
            ExpectScreenEquals(*before);
        }
        EXPECT_EQ(Count(0x35) + Count(0x25), c.blends);
    }
    // The short set-up's per-pixel blend is the engine's on the caller's own
    // surfaces, whose bits it reaches through the driver's copies.
    EXPECT_TRUE(eng::CallLogHas("EngAlphaBlend"));
}

TEST_F(Periphery, OpaqueBlendFromAHostBitmapIsACopyFromItsCorner) {
    Seed();
    SURFOBJ* src = VideoBitmap(40, 30);
    auto host = HostCopy(src);
    auto reference = Snapshot();
    // With alpha 255 and no per-pixel alpha, source-over is a copy. It takes the target's size
    // from the source's upper left corner, so of the source rectangle only columns 3 to 22 and
    // rows 4 to 13 are read. A scaled blend would give other pixels than this reference.
    RECTL copied{500, 400, 520, 410};
    POINTL corner{3, 4};
    ASSERT_TRUE(EngCopyBits(reference->so, host->so, nullptr, nullptr, &copied, &corner));
    RECTL d{500, 400, 520, 410}, s{3, 4, 43, 34};  // twice the size: still a plain copy
    BLENDOBJ blend{{AC_SRC_OVER, 0, 255, 0}};
    ASSERT_TRUE(DrvAlphaBlend(Screen(), host->so, nullptr, nullptr, &d, &s, &blend));
    ExpectScreenEquals(*reference);
}

// Needs no board: the request is worked out from two hand-made blocks, and the PDEV is null.
TEST(BlendSetupHal, RequestWordsFromTheBlocks) {
    OffscreenBlock src{}, dst{};
    src.flags = kObMacroTiled, src.pitchOffset = 0x04000123, src.pitchPixels = 256, src.height = 64, src.formatCode = 6;
    dst.flags = kObMicroTiled, dst.pitchOffset = 0x14000400, dst.pitchPixels = 1280, dst.height = 1024, dst.formatCode = 4;
    HalBlendRequest r;
    ASSERT_TRUE(bBlendSetupHal(nullptr, &src, &dst, {AC_SRC_OVER, 0, 0x40, AC_SRC_ALPHA}, &r));
    // The request opens with its own size, 28 words or 112 bytes. Ten words for the source follow,
    // then ten for the target, each with the byte offset first, then the macro and micro tiling
    // flags, and pitch, height and format at the end. 0x04000123 gives 0x123 << 10 because the
    // pitch bits above the offset are dropped. The constant alpha 0x40 is word 22.
    const uint32_t expected[28] = {112, 0x123u << 10, 1, 0, 0, 0, 0, 0, 256, 64, 6, 0x400u << 10, 0, 1, 0, 0, 0, 0,
                                   1280, 1024, 4, 1, 0x40, 0, 0, 1, 0, 0};
    uint32_t words[28];
    std::memcpy(words, &r, sizeof words);
    for (int i = 0; i < 28; ++i) EXPECT_EQ(words[i], expected[i]) << "offset " << 4 * i;
    src.formatCode = 2;  // 8 bpp: no texture format
    EXPECT_FALSE(bBlendSetupHal(nullptr, &src, &dst, {AC_SRC_OVER, 0, 0x40, 0}, &r));
}

TEST_F(Periphery, BlendBatchesFitTheirReservation) {
    struct Case {
        uint32_t budget, perRect, rects;
    };
    // In every row the result is one less than the whole rectangles the budget would hold: 1300 /
    // 26 is 50 and gives 49, 72 / 26 is 2 and gives 1. The room of one rectangle stays free.
    const Case cases[] = {{1300, 26, 49}, {1000, 20, 49}, {850, 17, 49}, {600, 12, 49}, {72, 26, 1}};
    for (const Case& c : cases) EXPECT_EQ(ulBatchRects(c.budget, c.perRect), c.rects) << c.budget << " / " << c.perRect;
}

// ---- gradients ----

TRIVERTEX V(int32_t x, int32_t y, uint16_t r, uint16_t g, uint16_t b) { return {x, y, r, g, b, 0}; }

TEST_F(Periphery, GradientPacketsOnTheLongSetupFamily) {
    ASSERT_NO_FATAL_FAILURE(Family(8));
    // The second vertex above and left of the first: the horizontal mode
    // keeps colours with x and exchanges the y coordinates.
    TRIVERTEX v[2] = {V(300, 40, 0xFF00, 0x8000, 0x0000), V(100, 90, 0x0000, 0x0000, 0xFF00)};
    GRADIENT_RECT mesh{0, 1};
    RECTL extents{100, 40, 300, 90};
    Cp()->clearLog();
    ASSERT_TRUE(DrvGradientFill(Screen(), nullptr, nullptr, v, 2, &mesh, 1, &extents, nullptr, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(Stream(0x5C5, 41).size(), 41u);
    EXPECT_EQ(Writes(0x70F), std::vector<uint32_t>{0x1834});
    EXPECT_EQ(Writes(0x823), std::vector<uint32_t>{0});
    // A = (100, 40) blue, C = (300, 90) orange; B' = (A.x, C.y) in A's colour.
    EXPECT_EQ(Packets({0x35}), (std::vector<std::vector<uint32_t>>{
                                   {0xC0093500, 0x30138, F(100), F(40), 0xFF0000FF, F(100), F(90), 0xFF0000FF, F(300),
                                    F(90), 0xFFFF8000}}));
    // Without a clip object the extents serve as the clip, again with an inclusive far corner: 300
    // x 90 ends at 299, 89.
    EXPECT_EQ(Writes(0x736), std::vector<uint32_t>{40u << 16 | 100});
    EXPECT_EQ(Writes(0x737), std::vector<uint32_t>{89u << 16 | 299});
}

// The limit of 2047 for the right edge holds for gradients too. At 32 bpp they also need the long
// set-up, or the image when the family is 44.
TEST_F(Periphery, GradientsTheBoardDoesNotDrawAreTheEngines) {
    struct Case {
        const char* what;
        uint32_t family;
        int32_t right;
        bool board;
    };
    const Case cases[] = {
        {"lower-right x 2047", 8, 2047, true},
        {"lower-right x 2048", 8, 2048, false},
        {"32 bpp on the short set-up", 5, 600, false},
        {"the image's family without an image", 44, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Family(c.family));
        Seed();
        TRIVERTEX v[2] = {V(10, 300, 0x1200, 0x3400, 0x5600), V(c.right, 400, 0xFE00, 0xDC00, 0xBA00)};
        GRADIENT_RECT mesh{0, 1};
        RECTL extents{10, 300, c.right, 400};
        auto reference = Snapshot();
        // Only the cases the engine should draw get a reference and a comparison of pixels; the
        // board's case is judged by its single rectangle.
        if (!c.board) {
            ASSERT_TRUE(EngGradientFill(reference->so, nullptr, nullptr, v, 2, &mesh, 1, &extents, nullptr,
                                        GRADIENT_FILL_RECT_V));
        }
        Cp()->clearLog();
        ASSERT_TRUE(DrvGradientFill(Screen(), nullptr, nullptr, v, 2, &mesh, 1, &extents, nullptr,
                                    GRADIENT_FILL_RECT_V));
        EXPECT_EQ(Count(0x35) + Count(0x25), c.board ? 1u : 0u);
        if (!c.board) {
            ExpectScreenEquals(*reference);
        }
    }
}

// No width in the first pair, no height in the second. The extents are a full 100 x 100, so it is
// the corners that make the driver draw nothing, and it reports success all the same.
TEST_F(Periphery, DegenerateGradientsDrawNothing) {
    ASSERT_NO_FATAL_FAILURE(Family(8));
    GRADIENT_RECT mesh{0, 1};
    RECTL extents{0, 0, 100, 100};
    for (auto [a, b] : {std::pair{V(5, 5, 0, 0, 0), V(5, 50, 0, 0, 0)}, std::pair{V(5, 5, 0, 0, 0), V(50, 5, 0, 0, 0)}}) {
        TRIVERTEX v[2] = {a, b};
        Cp()->clearLog();
        EXPECT_TRUE(DrvGradientFill(Screen(), nullptr, nullptr, v, 2, &mesh, 1, &extents, nullptr, GRADIENT_FILL_RECT_H));
        EXPECT_TRUE(Packets({0x35, 0x25}).empty());
    }
}


// ---- from the desktop ----

TEST_F(Periphery, DesktopCallsReachTheHooks) {
    Cp()->clearLog();
    client_.run([] {
        HDC screen = GetDC(0);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
        HBRUSH brush = CreateSolidBrush(0x00336699);
        SelectObject(memory, bitmap);
        SelectObject(memory, brush);
        EXPECT_TRUE(PatBlt(memory, 0, 0, 32, 32, PATCOPY));
        // The call returns the mode that was set before, which is BLACKONWHITE on a fresh DC.
        EXPECT_EQ(SetStretchBltMode(screen, COLORONCOLOR), int(BLACKONWHITE));
        EXPECT_TRUE(StretchBlt(screen, 100, 100, 64, 64, memory, 0, 0, 32, 32, SRCCOPY));
        // The key is white and the bitmap is one solid colour, so no pixel is keyed out and the
        // last one, (231, 131), must be copied.
        EXPECT_TRUE(TransparentBlt(screen, 200, 100, 32, 32, memory, 0, 0, 32, 32, 0x00FFFFFF));
        EXPECT_TRUE(AlphaBlend(screen, 300, 100, 32, 32, memory, 0, 0, 32, 32, {AC_SRC_OVER, 0, 128, 0}));
        TRIVERTEX v[2] = {{400, 100, 0xFF00, 0, 0, 0}, {500, 132, 0, 0, 0xFF00, 0}};
        GRADIENT_RECT mesh{0, 1};
        EXPECT_TRUE(GradientFill(screen, v, 2, &mesh, 1, GRADIENT_FILL_RECT_H));
        // The DC goes first, since a bitmap or brush cannot be deleted while it is selected into
        // one.
        DeleteDC(memory);
        DeleteObject(bitmap);
        DeleteObject(brush);
        ReleaseDC(0, screen);
    });
    EXPECT_EQ(Count(0x25), 1u) << "the stretch";
    EXPECT_EQ(Count(kOpKeyCopy), 1u) << "the keyed copy";
    // A COLORREF has red in its low byte, the screen has blue there: 0x00336699 shows as
    // 0x00996633. (163, 163) is the last pixel of the 64 x 64 stretch.
    EXPECT_EQ(ScreenPixel(163, 163), 0x00996633u);
    EXPECT_EQ(ScreenPixel(231, 131), 0x00996633u);
    EXPECT_EQ(ScreenPixel(400, 100), 0x00FF0000u) << "the gradient's first column";
}

// ---- the image's blends and gradients (family 44) ----

// The image draws once its DirectDraw side has its context for the PDEV.
class ImagePeriphery : public Periphery {
protected:
    // Binds the routines for family 44 but leaves the image without its context, so that each test
    // chooses whether to call InitImage. The record is cleared last, so counts start at zero after
    // the set-up.
    void SetUp() override {
        Periphery::SetUp();
        ASSERT_NO_FATAL_FAILURE(Family(44));
        eng::ClearImageRecord();
    }
    void InitImage() {
        auto info = reinterpret_cast<decltype(&DrvGetDirectDrawInfo)>(eng::Hook(INDEX_DrvGetDirectDrawInfo));
        DD_HALINFO hal{};
        uint32_t heaps = 0, fourCC = 0;
        // Asks for the heap and fourCC counts only, with null for both lists. The call matters
        // here for its side effect: afterwards the PDEV holds the image's context.
        ASSERT_TRUE(info(Pdev(), &hal, &heaps, nullptr, &fourCC, nullptr));
        ASSERT_NE(Pdev()->pvHalContext, nullptr);
    }
    // Five clip rectangles, more than one image call takes.
    void FiveRects() {
        eng::SetClipRects(clip_, {{200, 200, 230, 215}, {240, 200, 290, 215}, {200, 220, 260, 240},
                                  {270, 225, 300, 250}, {205, 245, 260, 259}});
    }
};

TEST_F(ImagePeriphery, BlendsAreTheImagesPixels) {
    ASSERT_NO_FATAL_FAILURE(InitImage());
    SURFOBJ* src = VideoBitmap(40, 30);
    auto srcCopy = HostCopy(src);
    struct Case {
        const char* what;
        RECTL d;
        uint8_t alpha;
        bool clipped;
        size_t calls;  // image calls: three clip rectangles a call
    };
    const Case cases[] = {
        {"stretched, no clip", {200, 200, 300, 260}, 128, false, 1},
        {"same size", {400, 200, 440, 230}, 200, false, 1},
        {"stretched through five clip rectangles", {200, 200, 300, 260}, 77, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.clipped) FiveRects();
        CLIPOBJ* pco = c.clipped ? clip_ : nullptr;
        Seed();
        auto reference = Snapshot();
        RECTL d = c.d, s{0, 0, 40, 30};
        BLENDOBJ blend{{AC_SRC_OVER, 0, c.alpha, 0}};
        ASSERT_TRUE(EngAlphaBlend(reference->so, srcCopy->so, pco, nullptr, &d, &s, &blend));
        // Cleared between the engine's drawing and the driver's, so that only the driver's image
        // calls are counted.
        eng::ClearImageRecord();
        ASSERT_TRUE(DrvAlphaBlend(Screen(), src, pco, nullptr, &d, &s, &blend));
        EXPECT_EQ(eng::ImageCalls("vGDI3DAlphaBlt"), c.calls);
        ExpectScreenEquals(*reference);
    }
}

// Rectangles in both directions and a triangle, each compared with the engine's pixels. The first
// case gives its corners lower left and upper right, so the driver has to sort them before it
// draws.
TEST_F(ImagePeriphery, GradientsAreTheImagesPixels) {
    ASSERT_NO_FATAL_FAILURE(InitImage());
    struct Case {
        const char* what;
        uint32_t mode;
        std::vector<TRIVERTEX> v;
        bool clipped;
    };
    const Case cases[] = {
        {"horizontal, corners given lower-left first", GRADIENT_FILL_RECT_H,
         {V(10, 400, 0x1200, 0x3400, 0x5600), V(300, 300, 0xFE00, 0xDC00, 0xBA00)}, false},
        {"vertical", GRADIENT_FILL_RECT_V, {V(20, 500, 0xFF00, 0, 0), V(420, 700, 0, 0x8000, 0xFF00)}, false},
        {"vertical through five clip rectangles", GRADIENT_FILL_RECT_V,
         {V(190, 190, 0xFF00, 0xFF00, 0), V(310, 262, 0, 0x4000, 0xFF00)}, true},
        {"triangle", GRADIENT_FILL_TRIANGLE,
         {V(600, 100, 0xFF00, 0, 0), V(900, 180, 0, 0xFF00, 0), V(650, 400, 0, 0, 0xFF00)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.clipped) FiveRects();
        CLIPOBJ* pco = c.clipped ? clip_ : nullptr;
        // The vertex arrays are passed as writable, so engine and driver get a copy each and
        // neither can alter what the other draws.
        std::vector<TRIVERTEX> v = c.v, mine = c.v;
        GRADIENT_RECT rect{0, 1};
        GRADIENT_TRIANGLE triangle{0, 1, 2};
        void* mesh = c.mode == GRADIENT_FILL_TRIANGLE ? static_cast<void*>(&triangle) : static_cast<void*>(&rect);
        // Starts inside out, so the first vertex replaces all four sides and the rest widen them.
        // The corners (10, 400) and (300, 300) give {10, 300, 300, 400}.
        RECTL extents{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const TRIVERTEX& t : v)
            extents = {std::min(extents.left, t.x), std::min(extents.top, t.y), std::max(extents.right, t.x),
                       std::max(extents.bottom, t.y)};
        Seed();
        auto reference = Snapshot();
        ASSERT_TRUE(EngGradientFill(reference->so, pco, nullptr, v.data(), uint32_t(v.size()), mesh, 1, &extents,
                                    nullptr, c.mode));
        eng::ClearImageRecord();
        ASSERT_TRUE(DrvGradientFill(Screen(), pco, nullptr, mine.data(), uint32_t(mine.size()), mesh, 1, &extents,
                                    nullptr, c.mode));
        // A single call even with five clip rectangles, where the blend needs two.
        EXPECT_EQ(eng::ImageCalls("vGDI3DGradientFill"), 1u);
        ExpectScreenEquals(*reference);
    }
}

// Bound by the escape alone, the image has no context for the PDEV: the
// engine draws.
TEST_F(ImagePeriphery, WithoutTheImagesContextTheEngineDraws) {
    ASSERT_EQ(Direct(kEscBindImage, nullptr, 0, nullptr, 0), 1);
    ASSERT_EQ(Pdev()->pvHalContext, nullptr);
    SURFOBJ* src = VideoBitmap(40, 30);
    auto srcCopy = HostCopy(src);
    Seed();
    auto reference = Snapshot();
    RECTL d{200, 200, 300, 260}, s{0, 0, 40, 30};
    BLENDOBJ blend{{AC_SRC_OVER, 0, 99, 0}};
    // Blend and gradient go into one reference, in the order the driver will draw them. One
    // comparison at the end then covers both.
    ASSERT_TRUE(EngAlphaBlend(reference->so, srcCopy->so, nullptr, nullptr, &d, &s, &blend));
    TRIVERTEX v[2] = {V(500, 300, 0xFF00, 0, 0), V(700, 400, 0, 0, 0xFF00)};
    GRADIENT_RECT mesh{0, 1};
    RECTL extents{500, 300, 700, 400};
    ASSERT_TRUE(EngGradientFill(reference->so, nullptr, nullptr, v, 2, &mesh, 1, &extents, nullptr,
                                GRADIENT_FILL_RECT_H));
    eng::ClearImageRecord();
    ASSERT_TRUE(DrvAlphaBlend(Screen(), src, nullptr, nullptr, &d, &s, &blend));
    ASSERT_TRUE(DrvGradientFill(Screen(), nullptr, nullptr, v, 2, &mesh, 1, &extents, nullptr, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(eng::ImageCalls("vGDI3DAlphaBlt") + eng::ImageCalls("vGDI3DGradientFill"), 0u);
    ExpectScreenEquals(*reference);
}

// ---- a turned primary ----

class TurnedPeriphery : public Periphery {
protected:
    // Goes straight to DisplayDriverTest::SetUp, because the rotation has to be in the miniport's
    // answer before BringUp starts the driver. What the drawing tests need beyond that, the clip
    // object and an idle board, is therefore set up here.
    void SetUp() override {
        DisplayDriverTest::SetUp();
        ChangeMiniportInfo([](kvl::MiniportInfo& info) { info.rotationAngle = 1; });
        ASSERT_NO_FATAL_FAILURE(BringUp());
        clip_ = EngCreateClip();
        Idle();
        H = Pdev()->primary->cy;
    }
    int32_t H = 0;  // the logical height
};

TEST_F(TurnedPeriphery, VerticalGradientTurnsHorizontalWithAnEdgeLine) {
    ASSERT_NO_FATAL_FAILURE(Family(8));
    // U blue at the top, L red at the bottom. A quarter turn moves the
    // corners to U' = (H - L.y - 1, U.x) in L's colour and L' = (H - U.y - 1,
    // L.x) in U's; the rectangle stops short of the far column, which the
    // line draws in U's colour.
    TRIVERTEX v[2] = {V(10, 300, 0, 0, 0xFF00), V(110, 400, 0xFF00, 0, 0)};
    GRADIENT_RECT mesh{0, 1};
    RECTL extents{10, 300, 110, 400};
    Cp()->clearLog();
    ASSERT_TRUE(DrvGradientFill(Screen(), nullptr, nullptr, v, 2, &mesh, 1, &extents, nullptr, GRADIENT_FILL_RECT_V));
    const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
    // The two columns of the turned corners, H - 400 - 1 and H - 300 - 1. Logical rows 300 to 399
    // lie in columns H - 301 down to H - 400, so the rectangle starts one column left of the
    // target and the clip below, from H - 400, cuts that column off.
    const float ax = float(H - 401), cx = float(H - 301);
    EXPECT_EQ(Packets({0x35}), (std::vector<std::vector<uint32_t>>{
                                   {0xC0093500, 0x30138, F(ax), F(10), red, F(ax), F(110), red, F(cx), F(110), blue}}));
    EXPECT_EQ(Writes(0x736), std::vector<uint32_t>{10u << 16 | uint32_t(H - 400)});
    const uint32_t control = (Pdev()->ulBltControl & ~0x20u) | 0xF0000A;
    const uint32_t column = uint32_t(H - 301);
    // The line runs down column H - 301, the target's last, from row 10 to row 110. Its packet has
    // its own clip corners, and here the far one is excluded: H - 300 and 110.
    EXPECT_EQ(Packets({0x95}), (std::vector<std::vector<uint32_t>>{
                                   {0xC0069500, control, Po(), 10u << 16 | uint32_t(H - 400), 110u << 16 | uint32_t(H - 300),
                                    0x0000FF, 10u << 16 | column, 110u << 16 | column}}));
    EXPECT_TRUE(Cp()->faults().empty());
}

// On the turned desktop (a quarter turn: logical (x, y) lies at (H - 1 - y,
// x) in memory) a video source laid out plainly (as a surface the external
// image made is) has no common placement with the target: blends, stretches
// and keyed copies between them are the engine's. The logical picture
// matches the engine's drawing; neither the 3D engine, the keyed copy nor the
// image draws. (A square device bitmap stands in for the plain source: its
// block is the same either way, so its layout bit alone decides.) On the
// long set-up family every one of the three has a board form.
TEST_F(TurnedPeriphery, APairWithOneTurnedBlockIsTheEngines) {
    ASSERT_NO_FATAL_FAILURE(Family(8));
    SURFOBJ* src = VideoBitmap(32, 32);
    auto* plain = const_cast<OffscreenBlock*>(pVideoBlock(src));
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(bRotatedBlock(Primary()));
    // Changed before any driver call, as this bit is what the test is about. The pixels stay as
    // they are.
    plain->flags &= ~kObRotated;
    auto srcCopy = HostCopy(src);
    const int32_t W = Pdev()->primary->cx;
    const OffscreenBlock* b = Primary();
    // Reads the screen back as the desktop sees it: logical (x, y) is taken from row x, column H -
    // 1 - y, so (0, 0) comes from the end of the first row in memory. The result has W pixels to a
    // row, which is how the engine's reference is laid out.
    auto logical = [&] {
        Idle();
        std::vector<uint32_t> pixels(size_t(W) * size_t(H));
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                std::memcpy(&pixels[size_t(y) * size_t(W) + size_t(x)], b->cpu + ptrdiff_t(x) * b->pitch + 4 * (H - 1 - y), 4);
        return pixels;
    };
    struct Case {
        const char* what;
        RECTL d;
    };
    const Case cases[] = {
        {"constant-alpha blend", {200, 100, 300, 160}},
        {"stretch", {400, 100, 480, 160}},
        {"keyed copy", {600, 100, 632, 132}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> before = logical();
        ScreenCopy reference(W, H, reinterpret_cast<const uint8_t*>(before.data()), W * 4);
        RECTL d = c.d, s{0, 0, 32, 32};
        BLENDOBJ blend{{AC_SRC_OVER, 0, 128, 0}};
        eng::ClearImageRecord();
        Cp()->clearLog();
        if (i == 0) {
            ASSERT_TRUE(EngAlphaBlend(reference.so, srcCopy->so, nullptr, nullptr, &d, &s, &blend));
            ASSERT_TRUE(DrvAlphaBlend(Screen(), src, nullptr, nullptr, &d, &s, &blend));
        } else if (i == 1) {
            ASSERT_TRUE(EngStretchBlt(reference.so, srcCopy->so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s,
                                      nullptr, COLORONCOLOR));
            ASSERT_TRUE(DrvStretchBlt(Screen(), src, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr,
                                      COLORONCOLOR));
        } else {
            ASSERT_TRUE(EngTransparentBlt(reference.so, srcCopy->so, nullptr, nullptr, &d, &s, 0x00123456, 0));
            ASSERT_TRUE(DrvTransparentBlt(Screen(), src, nullptr, nullptr, &d, &s, 0x00123456, 0));
        }
        const std::vector<uint32_t> after = logical();
        for (int32_t y = 0; y < H; ++y)
            if (std::memcmp(reference.row(y), &after[size_t(y) * size_t(W)], size_t(W) * 4) != 0) {
                // Only the first differing row is reported, to keep the output short.
                ADD_FAILURE() << "row " << y << " differs from the engine's";
                break;
            }
        EXPECT_EQ(Count(0x25) + Count(0x35) + Count(kOpKeyCopy), 0u);
        EXPECT_EQ(eng::ImageCalls("vGDI3DAlphaBlt"), 0u);
    }
    // Put back before TearDown hands the bitmap to the driver's delete hook, so that the block is
    // released with the layout it was given.
    plain->flags |= kObRotated;
}

// The budget the hook hands the draw routine, noted on the way through.
uint32_t gDrawBudget = 0;
// The driver's own routine, kept while NoteBudget sits in its slot. The slot holds a plain
// function pointer with no room for a context, which is why both values are globals.
decltype(PeripherySlots::pfnGradientDraw) gGradientDraw = nullptr;
void NoteBudget(PDEV* pdev, const OffscreenBlock* block, const GradientVertices& v, uint32_t budget, const RECTL* rects,
                uint32_t count, uint32_t mode, uint32_t kind) {
    gDrawBudget = budget;
    gGradientDraw(pdev, block, v, budget, rects, count, mode, kind);
}

// A rectangle with an edge line writes its scissor (5 dwords), its draw
// packet (11) and the line (8): the reservation the hook makes for it must
// hold all 24, not only the rectangle's 17.
TEST_F(TurnedPeriphery, TheEdgeLineFitsTheRectanglesReservation) {
    ASSERT_NO_FATAL_FAILURE(Family(8));
    PeripherySlots& slots = Pdev()->periphery;
    gGradientDraw = slots.pfnGradientDraw;
    slots.pfnGradientDraw = NoteBudget;
    TRIVERTEX v[2] = {V(10, 300, 0, 0, 0xFF00), V(110, 400, 0xFF00, 0, 0)};
    GRADIENT_RECT mesh{0, 1};
    RECTL extents{10, 300, 110, 400};
    Cp()->clearLog();
    gDrawBudget = 0;
    const BOOL drawn =
        DrvGradientFill(Screen(), nullptr, nullptr, v, 2, &mesh, 1, &extents, nullptr, GRADIENT_FILL_RECT_V);
    // Restored before the result is checked, so a failed draw does not leave the test's function
    // in the slot.
    slots.pfnGradientDraw = gGradientDraw;
    ASSERT_TRUE(drawn);
    size_t written = 0;
    for (uint32_t scissorOn : Writes(0x9BC)) written += scissorOn == 0x10000000 ? 2 : 0;
    written += 3 * Writes(0x736).size();
    for (const auto& packet : Packets({0x35, 0x95})) written += packet.size();
    EXPECT_EQ(written, 24u);
    // The budget may be larger than what was written but not smaller, or the line would run past
    // the reserved room.
    EXPECT_GE(gDrawBudget, written);
}

}  // namespace
}  // namespace hlxq::testing
