// Host transfers: uploads from engine bitmaps of every source format the
// driver takes, mono expansion and downloads, compared pixel for pixel with
// the engine's software form on a system copy; the host-data and
// colour-table packets checked word for word; the limits that send a call to
// the engine; and the CPU copy routines' plain and vector forms.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "display/driver/bitblt.h"
#include "display/driver/copy_routines.h"
#include "display/driver/host_transfer.h"
#include "display/driver/offscreen.h"
#include "display/driver/tests/driver_fixture.h"
#include "platform/board/command_processor.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

constexpr int32_t kWidth = 1280, kHeight = 1024;
constexpr uint32_t kControl32 = 0x520036F0;  // the 32-bpp primary's blit control word

// An engine bitmap of any format, its bits filled from a seed.
struct Bitmap {
    Bitmap(uint32_t format, int32_t cx, int32_t cy, uint32_t seed = 1) {
        static const uint32_t kBits[] = {0, 1, 4, 8, 16, 24, 32};
        const int32_t stride = ((cx * int32_t(kBits[format]) + 31) / 32) * 4;
        h = EngCreateBitmap(cx, cy, stride, format, BMF_TOPDOWN, nullptr);
        so = EngLockSurface(h);
        std::mt19937 rng(seed);
        auto* bits = static_cast<uint8_t*>(so->pvScan0);
        for (int32_t i = 0; i < stride * cy; ++i) bits[i] = uint8_t(rng());
    }
    ~Bitmap() {
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    uint8_t* row(int32_t y) const { return static_cast<uint8_t*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }
    HSURF h = 0;
    SURFOBJ* so = nullptr;
};

// A translation for a source format: a table for indexed sources, trivial
// for the device format.
XLATEOBJ* XlateFor(uint32_t format) {
    const uint32_t entries = format == BMF_1BPP ? 2 : format == BMF_4BPP ? 16 : format == BMF_8BPP ? 256 : 0;
    if (!entries) return eng::CreateTrivialXlate();
    std::vector<uint32_t> table(entries);
    for (uint32_t i = 0; i < entries; ++i) table[i] = (i * 0x00203A57u + 0x00110F03u) & 0x00FFFFFF;
    return eng::CreateTableXlate(table);
}

class HostTransfer : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(BringUp());
        clip_ = EngCreateClip();
        Idle();
        Seed();
    }
    void TearDown() override {
        for (XLATEOBJ* x : xlates_) eng::DeleteXlate(x);
        for (BRUSHOBJ* b : brushes_) eng::DeleteBrush(b);
        if (clip_) EngDeleteClip(clip_);
        DisplayDriverTest::TearDown();
    }
    const OffscreenBlock* Primary() { return static_cast<const OffscreenBlock*>(Pdev()->primary->storage); }
    SURFOBJ* Screen() {
        SURFOBJ* so = EngLockSurface(eng::Display(0)->surface);
        EngUnlockSurface(so);
        return so;
    }
    static board::CommandProcessor* Cp() { return board::CurrentCommandProcessor(); }
    static void Idle() { ASSERT_TRUE(Cp()->waitIdle()); }
    XLATEOBJ* Xlate(uint32_t format) { return xlates_.emplace_back(XlateFor(format)); }
    BRUSHOBJ* Solid(uint32_t colour) { return brushes_.emplace_back(eng::CreateSolidBrush(colour)); }
    // The type-3 packets of one opcode since the log was cleared, header first.
    static std::vector<std::vector<uint32_t>> Packets(uint32_t opcode) {
        Idle();
        std::vector<std::vector<uint32_t>> out;
        for (const board::CpPacket& p : Cp()->packets())
            if (p.header >> 30 == 3 && ((p.header >> 8) & 0xFF) == opcode) {
                out.push_back({p.header});
                out.back().insert(out.back().end(), p.words.begin(), p.words.end());
            }
        return out;
    }
    BOOL Blt(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL r, POINTL at, ROP4 rop4,
             BRUSHOBJ* brush = nullptr) {
        auto hook = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
        POINTL origin{0, 0};
        return hook(trg, src, nullptr, pco, pxlo, &r, &at, nullptr, brush, &origin, rop4);
    }
    void Seed() {
        const OffscreenBlock* b = Primary();
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t v = (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u);
                std::memcpy(b->cpu + ptrdiff_t(y) * b->pitch + 4 * x, &v, 4);
            }
    }
    // The primary as it is now, in an engine bitmap the reference draws on.
    std::unique_ptr<Bitmap> Snapshot() {
        Idle();
        auto copy = std::make_unique<Bitmap>(BMF_32BPP, kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            std::memcpy(copy->row(y), Primary()->cpu + ptrdiff_t(y) * Primary()->pitch, kWidth * 4);
        return copy;
    }
    void ExpectScreenEquals(const Bitmap& reference) {
        Idle();
        EXPECT_TRUE(Cp()->faults().empty());
        for (int32_t y = 0; y < kHeight; ++y) {
            const uint8_t* screen = Primary()->cpu + ptrdiff_t(y) * Primary()->pitch;
            if (std::memcmp(reference.row(y), screen, kWidth * 4) == 0) continue;
            for (int32_t x = 0; x < kWidth; ++x)
                if (std::memcmp(reference.row(y) + 4 * x, screen + 4 * x, 4) != 0) {
                    ADD_FAILURE() << "first difference at (" << x << ", " << y << ")";
                    return;
                }
        }
    }
    uint32_t Pixel(int32_t x, int32_t y) {
        uint32_t v;
        std::memcpy(&v, Primary()->cpu + ptrdiff_t(y) * Primary()->pitch + 4 * x, 4);
        return v;
    }
    void SetLimit(uint32_t dwords) { Pdev()->pQueue[0]->reserveLimit = dwords; }

    std::vector<XLATEOBJ*> xlates_;
    std::vector<BRUSHOBJ*> brushes_;
    CLIPOBJ* clip_ = nullptr;
};

// Every source format the driver uploads, under three ROPs and three kinds
// of clip, gives the engine's pixels; only a clipped 4-bit source goes to the
// engine.
TEST_F(HostTransfer, UploadsMatchTheSoftwareReference) {
    SURFOBJ* screen = Screen();
    const uint32_t formats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_32BPP};
    const ROP4 rops[] = {0xCCCC, 0x6666, 0x8888};
    const RECTL trg{101, 203, 171, 253};  // 70 x 50
    const POINTL at{3, 5};               // odd: a nibble and a bit skew
    struct Clip {
        const char* what;
        std::vector<RECTL> rects;
    };
    const Clip clips[] = {{"no clip", {}},
                          {"one rectangle", {{90, 210, 160, 400}}},
                          {"three bands", {{101, 203, 171, 210}, {120, 215, 130, 240}, {150, 245, 200, 300}}}};
    int n = 0;
    for (uint32_t format : formats)
        for (ROP4 rop : rops)
            for (const Clip& clip : clips) {
                SCOPED_TRACE(::testing::Message() << "format " << format << " rop " << std::hex << rop << " " << clip.what);
                Bitmap host(format, 96, 64, ++n);
                XLATEOBJ* xlo = Xlate(format);
                CLIPOBJ* pco = nullptr;
                if (!clip.rects.empty()) {
                    eng::SetClipRects(clip_, clip.rects);
                    pco = clip_;
                }
                auto reference = Snapshot();
                RECTL r = trg;
                POINTL src = at;
                ASSERT_TRUE(EngBitBlt(reference->so, host.so, nullptr, pco, xlo, &r, &src, nullptr, nullptr, nullptr,
                                      rop));
                eng::ClearBltLog();
                ASSERT_TRUE(Blt(screen, host.so, pco, xlo, trg, at, rop));
                const bool engine = format == BMF_4BPP && pco;
                EXPECT_EQ(eng::BltLog().size(), engine ? 1u : 0u);
                ExpectScreenEquals(*reference);
            }
}

// One case per packet form, word for word: colour rows split at the
// reservation limit, mono rows from the dword holding the skewed first bit,
// the 4-bit image in one packet.
TEST_F(HostTransfer, HostDataPacketsWordForWord) {
    SURFOBJ* screen = Screen();
    const uint32_t po = Primary()->pitchOffset;

    // 100 pixels at L = 72: 64 in an exactly full packet, then 36.
    SetLimit(72);
    Bitmap colour(BMF_32BPP, 128, 4);
    Cp()->clearLog();
    ASSERT_TRUE(Blt(screen, colour.so, nullptr, nullptr, {10, 20, 110, 21}, {0, 2}, 0x6666));
    auto rows = Packets(0x94);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 72u);
    EXPECT_EQ(std::vector<uint32_t>(rows[0].begin(), rows[0].begin() + 8),
              (std::vector<uint32_t>{0xC0469400, 0x546636F2, po, 0, 0, 10 | 20 << 16, 64 | 1 << 16, 64}));
    EXPECT_EQ(std::memcmp(&rows[0][8], colour.row(2), 64 * 4), 0);
    EXPECT_EQ(std::vector<uint32_t>(rows[1].begin(), rows[1].begin() + 8),
              (std::vector<uint32_t>{0xC02A9400, 0x546636F2, po, 0, 0, 74 | 20 << 16, 36 | 1 << 16, 36}));
    EXPECT_EQ(std::memcmp(&rows[1][8], colour.row(2) + 64 * 4, 36 * 4), 0);
    SetLimit(1024);

    // Source x 37: skew 5, the rows start at the dword holding bit 32, the
    // left edge 5 pixels before the target and the clip hiding them.
    Bitmap mono(BMF_1BPP, 128, 8);
    XLATEOBJ* two = Xlate(BMF_1BPP);
    Cp()->clearLog();
    ASSERT_TRUE(Blt(screen, mono.so, nullptr, two, {200, 300, 240, 302}, {37, 1}, 0xCCCC));
    auto expand = Packets(0x94);
    ASSERT_EQ(expand.size(), 1u);
    ASSERT_EQ(expand[0].size(), 14u);
    EXPECT_EQ(std::vector<uint32_t>(expand[0].begin(), expand[0].begin() + 10),
              (std::vector<uint32_t>{0xC00C9400, 0x53CC06FA, po, 200 | 300 << 16, 240 | 302 << 16, two->pulXlate[1],
                                     two->pulXlate[0], 195 | 300 << 16, 64 | 2 << 16, 4}));
    EXPECT_EQ(std::memcmp(&expand[0][10], mono.row(1) + 4, 8), 0);
    EXPECT_EQ(std::memcmp(&expand[0][12], mono.row(2) + 4, 8), 0);

    // A solid brush under a pattern ROP: one more fixed word, control bit 5 clear.
    Cp()->clearLog();
    ASSERT_TRUE(Blt(screen, mono.so, nullptr, two, {200, 300, 240, 301}, {37, 1}, 0xB8B8, Solid(0x00445566)));
    auto brushed = Packets(0x94);
    ASSERT_EQ(brushed.size(), 1u);
    ASSERT_GE(brushed[0].size(), 9u);
    EXPECT_EQ(brushed[0][0], 0xC00B9400u);
    EXPECT_EQ(brushed[0][1], 0x53B806DAu);
    EXPECT_EQ(brushed[0][5], 0x00445566u);

    // A 6 x 3 4-bit image: n = 4 x 6 x 3 / 4 = 18 dwords of target pixels.
    Bitmap nibbles(BMF_4BPP, 16, 4);
    XLATEOBJ* sixteen = Xlate(BMF_4BPP);
    Cp()->clearLog();
    ASSERT_TRUE(Blt(screen, nibbles.so, nullptr, sixteen, {400, 500, 406, 503}, {1, 0}, 0xCCCC));
    auto four = Packets(0x94);
    ASSERT_EQ(four.size(), 1u);
    ASSERT_EQ(four[0].size(), 26u);
    EXPECT_EQ(std::vector<uint32_t>(four[0].begin(), four[0].begin() + 8),
              (std::vector<uint32_t>{0xC0189400, 0x53CC36F2, po, 0, 0, 400 | 500 << 16, 6 | 3 << 16, 18}));
    const uint8_t second = nibbles.row(0)[1];  // source x 2 and 3 of row 0
    EXPECT_EQ(four[0][8 + 1], sixteen->pulXlate[second >> 4]) << "x 1 reads source x 2, a high nibble";
    EXPECT_EQ(four[0][8 + 2], sixteen->pulXlate[second & 0xF]);
}

// 8-bit sources: 60 x 60 (900 dwords of indices) is converted by the CPU
// with no packet; 80 x 60 (1,200) loads the colour table once and sends
// index rows. Counted clients leave the table alone: the larger one goes to
// the engine, the smaller is still converted.
TEST_F(HostTransfer, EightBitSourcesByCpuOrThroughTheColourTable) {
    SURFOBJ* screen = Screen();
    Bitmap indices(BMF_8BPP, 96, 64);
    XLATEOBJ* xlo = Xlate(BMF_8BPP);
    struct Case {
        uint32_t clients;
        int32_t width;
        size_t tables, rows, engine;
    } const cases[] = {{0, 60, 0, 0, 0}, {0, 80, 1, 60, 0}, {1, 60, 0, 0, 0}, {1, 80, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clients << " clients, width " << c.width);
        Pdev()->cClients2 = c.clients;
        const RECTL trg{300, 100, 300 + c.width, 160};
        auto reference = Snapshot();
        RECTL r = trg;
        POINTL at{2, 1};
        ASSERT_TRUE(EngBitBlt(reference->so, indices.so, nullptr, nullptr, xlo, &r, &at, nullptr, nullptr, nullptr,
                              0xCCCC));
        Cp()->clearLog();
        eng::ClearBltLog();
        ASSERT_TRUE(Blt(screen, indices.so, nullptr, xlo, trg, {2, 1}, 0xCCCC));
        auto tables = Packets(0x2C);
        ASSERT_EQ(tables.size(), c.tables);
        if (c.tables) {
            ASSERT_EQ(tables[0].size(), 258u);
            EXPECT_EQ(tables[0][0], 0xC1002C00u);
            EXPECT_EQ(tables[0][1], 2u);
            EXPECT_EQ(std::memcmp(&tables[0][2], xlo->pulXlate, 1024), 0);
        }
        auto rows = Packets(0x94);
        ASSERT_EQ(rows.size(), c.rows);
        if (c.rows) {
            EXPECT_EQ(rows[0][1], 0x5CCC16F2u);
            EXPECT_EQ(rows[0][6], 80u | 1u << 16);
            EXPECT_EQ(rows[0][7], 20u) << "four indices a dword";
        }
        EXPECT_EQ(eng::BltLog().size(), c.engine);
        ExpectScreenEquals(*reference);
    }
    Pdev()->cClients2 = 0;
}

// The limits that send a call to the engine rather than split it: a mono
// row too long for the reservation ((width >> 5) + 76 > L), a 4-bit image
// over L, host sources under a pattern ROP or with host transfers off.
TEST_F(HostTransfer, LimitsFallBackToTheEngine) {
    SURFOBJ* screen = Screen();
    Bitmap mono(BMF_1BPP, 832, 4);
    Bitmap nibbles(BMF_4BPP, 16, 16);
    Bitmap colour(BMF_32BPP, 16, 16);
    struct Case {
        const char* what;
        SURFOBJ* src;
        uint32_t format;
        RECTL trg;
        ROP4 rop;
        uint32_t caps;
        bool engine;
    } const cases[] = {
        {"mono 768 wide at L 100", mono.so, BMF_1BPP, {0, 600, 768, 602}, 0xCCCC, 0, false},
        {"mono 800 wide at L 100", mono.so, BMF_1BPP, {0, 600, 800, 602}, 0xCCCC, 0, true},
        {"4-bit 8 x 11: 88 + 8 within L", nibbles.so, BMF_4BPP, {0, 700, 8, 711}, 0xCCCC, 0, false},
        {"4-bit 8 x 12: 96 + 8 over L", nibbles.so, BMF_4BPP, {0, 700, 8, 712}, 0xCCCC, 0, true},
        {"colour under a pattern ROP", colour.so, BMF_32BPP, {0, 700, 8, 708}, 0xB8B8, 0, true},
        {"host transfers off", colour.so, BMF_32BPP, {0, 700, 8, 708}, 0xCCCC, kCapsNoHostTransfers, true},
    };
    SetLimit(100);
    const uint32_t caps = Pdev()->flCaps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pdev()->flCaps = caps | c.caps;
        XLATEOBJ* xlo = Xlate(c.format);
        auto reference = Snapshot();
        RECTL r = c.trg;
        POINTL at{0, 0};
        BRUSHOBJ* brush = Solid(0x00A0B0C0);
        ASSERT_TRUE(EngBitBlt(reference->so, c.src, nullptr, nullptr, xlo, &r, &at, nullptr, brush, &at, c.rop));
        eng::ClearBltLog();
        ASSERT_TRUE(Blt(screen, c.src, nullptr, xlo, c.trg, {0, 0}, c.rop, brush));
        EXPECT_EQ(eng::BltLog().size(), c.engine ? 1u : 0u);
        ExpectScreenEquals(*reference);
    }
    Pdev()->flCaps = caps;
}

// An empty or inverted target rectangle draws nothing and succeeds on every
// accelerated path, with or without a rectangle clip; none reaches the
// engine or sends a packet.
TEST_F(HostTransfer, EmptyTargetsDrawNothingAndSucceed) {
    SURFOBJ* screen = Screen();
    Bitmap colour(BMF_32BPP, 64, 64), indices(BMF_8BPP, 64, 64), mono(BMF_1BPP, 64, 64), out(BMF_32BPP, 64, 64);
    XLATEOBJ* indexed = Xlate(BMF_8BPP);
    XLATEOBJ* twoColours = Xlate(BMF_1BPP);
    BRUSHOBJ* brush = Solid(0x00102030);
    struct Case {
        const char* what;
        SURFOBJ *trg, *src;
        XLATEOBJ* xlo;
        ROP4 rop;
    } const cases[] = {
        {"a device fill", screen, nullptr, nullptr, 0xF0F0},
        {"a device copy", screen, screen, nullptr, 0xCCCC},
        {"a CPU upload", screen, colour.so, nullptr, 0xCCCC},
        {"a host-data upload", screen, colour.so, nullptr, 0x6666},
        {"an 8-bit upload", screen, indices.so, indexed, 0xCCCC},
        {"a mono expansion", screen, mono.so, twoColours, 0xCCCC},
        {"a download", out.so, screen, nullptr, 0xCCCC},
    };
    const RECTL empties[] = {{40, 40, 40, 60}, {40, 40, 60, 40}, {60, 60, 40, 40}};
    eng::SetClipRects(clip_, {{0, 0, 100, 100}});
    const std::vector<uint8_t> before(static_cast<uint8_t*>(out.so->pvScan0),
                                      static_cast<uint8_t*>(out.so->pvScan0) + 64 * 64 * 4);
    auto reference = Snapshot();
    for (const Case& c : cases)
        for (const RECTL& r : empties)
            for (CLIPOBJ* pco : {static_cast<CLIPOBJ*>(nullptr), clip_}) {
                SCOPED_TRACE(::testing::Message() << c.what << " " << r.left << "," << r.top << "," << r.right << ","
                                                  << r.bottom << (pco ? " clipped" : ""));
                eng::ClearBltLog();
                Cp()->clearLog();
                EXPECT_TRUE(Blt(c.trg, c.src, pco, c.xlo, r, {2, 3}, c.rop, brush));
                EXPECT_TRUE(eng::BltLog().empty());
                for (uint32_t opcode : {0x94u, 0x9Au, 0x9Bu, 0x2Cu}) EXPECT_TRUE(Packets(opcode).empty()) << opcode;
            }
    ExpectScreenEquals(*reference);
    EXPECT_EQ(std::memcmp(before.data(), out.so->pvScan0, before.size()), 0);
}

// Downloads of at least 256 bytes go through the scratch buffer (an engine
// copy into it, then the CPU); smaller ones, or any without the scratch,
// read video memory directly. Both give the screen's pixels.
TEST_F(HostTransfer, DownloadsThroughTheScratchFromTheBoundaryUp) {
    SURFOBJ* screen = Screen();
    struct Case {
        const char* what;
        int32_t w, h;
        bool noScratch;
        size_t copies;  // engine copies into the scratch, two packets each
    } const cases[] = {{"8 x 8: 256 bytes", 8, 8, false, 2},
                       {"7 x 8: 224 bytes", 7, 8, false, 0},
                       {"8 x 8 without the scratch", 8, 8, true, 0},
                       {"a tall area in bands", 600, 200, false, 2 * 2}};
    const uint32_t caps = Pdev()->flCaps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pdev()->flCaps = c.noScratch ? caps | kCapsDisableDmaCopy : caps;
        Bitmap target(BMF_32BPP, 640, 256);
        Cp()->clearLog();
        eng::ClearBltLog();
        ASSERT_TRUE(Blt(target.so, screen, nullptr, nullptr, {5, 7, 5 + c.w, 7 + c.h}, {333, 444}, 0xCCCC));
        auto copies = Packets(0x9B);
        EXPECT_EQ(copies.size(), c.copies);
        if (!copies.empty()) {
            EXPECT_EQ(copies[0][1], kControl32 | 0xCC0003);
        }
        EXPECT_TRUE(eng::BltLog().empty());
        EXPECT_TRUE(Cp()->faults().empty());
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                uint32_t v;
                std::memcpy(&v, target.row(7 + y) + 4 * (5 + x), 4);
                ASSERT_EQ(v, Pixel(333 + x, 444 + y)) << x << "," << y;
            }
    }
    Pdev()->flCaps = caps;
}

// Scratch bitmaps the engine will not associate: the bitmap is deleted, the
// no-scratch bit set, and the copy table still filled; a later attempt
// creates nothing. Downloads then read video memory directly.
TEST_F(HostTransfer, MissingScratchBitmapsLeaveDirectDownloads) {
    PDEV* pdev = Pdev();
    const uint32_t caps = pdev->flCaps, size = pdev->ulScratchSize;
    const HDEV hdev = pdev->hdev;
    vDeleteScratchBitmaps(pdev);
    std::memset(&pdev->copy, 0, sizeof(pdev->copy));
    pdev->hdev = 0;
    eng::ClearCallLog();
    EXPECT_TRUE(bCreateScratchBitmaps(pdev));
    EXPECT_TRUE(pdev->flCaps & kCapsDisableDmaCopy);
    EXPECT_EQ(pdev->psoScratch, nullptr);
    EXPECT_EQ(pdev->psoScratchDev, nullptr);
    EXPECT_TRUE(eng::CallLogHas("EngDeleteSurface("));
    EXPECT_NE(pdev->copy.pfnCopyNative, nullptr);
    pdev->hdev = hdev;
    eng::ClearCallLog();
    EXPECT_TRUE(bCreateScratchBitmaps(pdev));
    EXPECT_FALSE(eng::CallLogHas("EngCreateBitmap"));
    EXPECT_EQ(pdev->psoScratch, nullptr);

    pdev->ulScratchSize = size;
    Bitmap target(BMF_32BPP, 64, 64);
    Cp()->clearLog();
    ASSERT_TRUE(Blt(target.so, Screen(), nullptr, nullptr, {0, 0, 40, 30}, {500, 600}, 0xCCCC));
    EXPECT_TRUE(Packets(0x9B).empty());
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            uint32_t v;
            std::memcpy(&v, target.row(y) + 4 * x, 4);
            ASSERT_EQ(v, Pixel(500 + x, 600 + y)) << x << "," << y;
        }
    pdev->flCaps = caps;
    ASSERT_TRUE(bCreateScratchBitmaps(pdev));
    ASSERT_NE(pdev->psoScratchDev, nullptr);
}

// The copy into the scratch, word for word: two copies (the area, then one
// pixel back), the cache flush and the idle wait; without the flush
// capability a write-back of the counter's next value that the CPU waits on,
// with it no write-back (18 dwords) and a drain. Either way the area lands.
TEST_F(HostTransfer, ScratchCopyWordForWord) {
    PDEV* pdev = Pdev();
    const uint32_t adapterCaps = pdev->ulAdapterCaps;
    const uint32_t source = Primary()->pitchOffset;
    // 256-byte pitch: (0x100 AND 0x3FC0) << 16, beside the GPU offset in KiB.
    const uint32_t scratchWord = 0x01000000 | pdev->ulScratchGpu >> 10;
    for (bool flushOnly : {false, true}) {
        SCOPED_TRACE(flushOnly);
        pdev->ulAdapterCaps = flushOnly ? adapterCaps | 0x8000 : adapterCaps & ~0x8000u;
        std::memset(pdev->pvScratch, 0, 256 * 8);
        Cp()->clearLog();
        vCopyToScratchSync(pdev, source, {333, 444}, {0, 0, 8, 8}, 256, kControl32 | 0xCC0003);
        const std::vector<std::vector<uint32_t>> copies = Packets(0x9B);
        ASSERT_EQ(copies.size(), 2u);
        const uint32_t control = kControl32 | 0xCC0003, at = 333u << 16 | 444;
        EXPECT_EQ(copies[0], (std::vector<uint32_t>{0xC0059B00, control, source, scratchWord, at, 0, 8u << 16 | 8}));
        EXPECT_EQ(copies[1], (std::vector<uint32_t>{0xC0059B00, control, scratchWord, source, 0, at, 0x00010001}));
        std::vector<uint32_t> writes;
        for (const board::CpPacket& p : Cp()->packets())
            if (p.header == 0xC0059B00) writes.clear();  // only what follows the copies
            else if (p.header >> 30 == 0) writes.push_back(p.header & 0xFFFF);
        const std::vector<uint32_t> expected = flushOnly ? std::vector<uint32_t>{0xD0B, 0x5C8}
                                                         : std::vector<uint32_t>{0xD0B, 0x5C8, 0x57C};
        EXPECT_EQ(writes, expected);
        EXPECT_TRUE(Cp()->faults().empty());
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<uint8_t*>(pdev->pvScratch) + y * 256 + 4 * x, 4);
                ASSERT_EQ(v, Pixel(333 + x, 444 + y)) << x << "," << y;
            }
    }
    pdev->ulAdapterCaps = adapterCaps;
}

// A 1-bpp download needs a table: 1 where the pixel equals entry 0, the
// target's bits outside the rectangle kept; without one the engine draws.
TEST_F(HostTransfer, MonoDownloadsMarkTheKeyColour) {
    SURFOBJ* screen = Screen();
    const uint32_t key = Pixel(50, 60);
    Bitmap mono(BMF_1BPP, 64, 4);
    std::memset(mono.row(0), 0xA5, 8);
    XLATEOBJ* table = eng::CreateTableXlate({key, 0});
    xlates_.push_back(table);
    eng::ClearBltLog();
    ASSERT_TRUE(Blt(mono.so, screen, nullptr, table, {3, 0, 13, 1}, {47, 60}, 0xCCCC));
    EXPECT_TRUE(eng::BltLog().empty());
    // Pixel 3 of the screen row (x = 50) is the key: target bit 6 of byte 0.
    EXPECT_EQ(mono.row(0)[0], (0xA5 & 0xE0) | 0x02) << "bits 0-2 kept, bit 6 set";
    EXPECT_EQ(mono.row(0)[1] & 0xF8, 0x00) << "x 8-12 are other colours";
    EXPECT_EQ(mono.row(0)[1] & 0x07, 0xA5 & 0x07) << "bits past the rectangle kept";
    eng::ClearBltLog();
    ASSERT_TRUE(Blt(mono.so, screen, nullptr, nullptr, {3, 0, 13, 1}, {47, 60}, 0xCCCC));
    EXPECT_EQ(eng::BltLog().size(), 1u);
}

// The scratch bitmaps follow the surface: the DeviceSurface over the scratch
// bits; the copy table's vector forms (where flCaps leaves them on) take the
// same-format and large 8-bit slots but never the plain and small ones, and
// save and restore the floating-point state around their work.
TEST_F(HostTransfer, ScratchBitmapsAndTheCopyTable) {
    PDEV* pdev = Pdev();
    ASSERT_NE(pdev->psoScratch, nullptr);
    ASSERT_NE(pdev->psoScratchDev, nullptr);
    auto* ds = static_cast<DeviceSurface*>(pdev->psoScratchDev->dhsurf);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->flags, 0u);
    EXPECT_EQ(ds->pdev, pdev);
    EXPECT_EQ(ds->storage, pdev->psoScratch);
    EXPECT_EQ(pdev->psoScratch->pvScan0, pdev->pvScratch);
    ASSERT_FALSE(pdev->flCaps & kCapsDisableMmx);
    for (CopyRoutine r : {pdev->copy.pfnXlate8Large, pdev->copy.pfnCopyNative, pdev->copy.pfnXlate8Small,
                          pdev->copy.pfnCopyNativePlain, pdev->copy.pfnToMono, pdev->copy.pfnXlate4})
        EXPECT_NE(r, nullptr);
    EXPECT_NE(pdev->copy.pfnCopyNative, pdev->copy.pfnCopyNativePlain);
    EXPECT_NE(pdev->copy.pfnXlate8Large, pdev->copy.pfnXlate8Small);

    // 40 x 20 indices: converted by the CPU with the large (vector) routine;
    // 40 x 8 with the small one.
    Bitmap indices(BMF_8BPP, 64, 32);
    XLATEOBJ* xlo = Xlate(BMF_8BPP);
    eng::ClearCallLog();
    ASSERT_TRUE(Blt(Screen(), indices.so, nullptr, xlo, {0, 0, 40, 20}, {0, 0}, 0xCCCC));
    EXPECT_TRUE(eng::CallLogHas("EngSaveFloatingPointState"));
    EXPECT_TRUE(eng::CallLogHas("EngRestoreFloatingPointState(0x"));
    eng::ClearCallLog();
    ASSERT_TRUE(Blt(Screen(), indices.so, nullptr, xlo, {0, 0, 40, 8}, {0, 0}, 0xCCCC));
    EXPECT_FALSE(eng::CallLogHas("EngSaveFloatingPointState"));
}

// The vector forms give the plain forms' bytes for every width around the
// 16-byte steps, from odd source x, into a destination whose other bytes
// must survive.
TEST(CopyRoutines, VectorFormsMatchThePlainForms) {
    struct Pair {
        const char* what;
        CopyRoutine plain, vector;
        uint32_t srcBytes, dstBits;  // source bytes per pixel (0: a byte per index), destination bits
    } const pairs[] = {
        {"copy 8", vCopy8, vCopy8Mmx, 1, 8},          {"copy 16", vCopy16, vCopy16Mmx, 2, 16},
        {"copy 24", vCopy24, vCopy24Mmx, 3, 24},      {"copy 32", vCopy32, vCopy32Mmx, 4, 32},
        {"xlate 8", vXlate8To8, vXlate8To8Mmx, 1, 8}, {"xlate 16", vXlate8To16, vXlate8To16Mmx, 1, 16},
        {"xlate 24", vXlate8To24, vXlate8To24Mmx, 1, 24}, {"xlate 32", vXlate8To32, vXlate8To32Mmx, 1, 32},
        {"mono 16", vToMono16, vToMono16Mmx, 2, 1},
    };
    std::mt19937 rng(7);
    std::vector<uint8_t> src(64 * 4 * 3);
    for (auto& b : src) b = uint8_t(rng());
    // Equal neighbours make the mono key appear.
    for (size_t i = 0; i < src.size(); i += 6) src[i] = src[i + 2] = 0x34, src[i + 1] = src[i + 3] = 0x12;
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = rng();
    table[0] = 0x1234;
    for (const Pair& p : pairs)
        for (int32_t w = 0; w <= 40; ++w) {
            SCOPED_TRACE(::testing::Message() << p.what << " width " << w);
            std::vector<uint8_t> a(64 * 4 * 3, 0x5A), b(64 * 4 * 3, 0x5A);
            const int32_t left = 3, sx = 1, pitch = 64 * 4;
            p.plain(a.data(), src.data(), pitch, pitch, sx, 0, left, 1, left + w, 3, table);
            p.vector(b.data(), src.data(), pitch, pitch, sx, 0, left, 1, left + w, 3, table);
            ASSERT_EQ(a, b);
        }
}

// Worked by hand: the 4-bit converter reads high nibbles first from an odd
// x; the mono converters set MSB-first bits and keep the others; the 8-bit
// converter stores the entry's low bytes.
TEST(CopyRoutines, ConvertersOnHandWorkedRows) {
    const uint8_t nibbles[] = {0x12, 0x34, 0x56};
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = 0xAABB0000 | i;
    uint16_t out16[4] = {};
    vXlate4To16(reinterpret_cast<uint8_t*>(out16), nibbles, 8, 3, 1, 0, 0, 0, 4, 1, table);
    EXPECT_EQ(out16[0], 0x0002);
    EXPECT_EQ(out16[1], 0x0003);
    EXPECT_EQ(out16[3], 0x0005);

    const uint32_t pixels[] = {7, 9, 7, 7, 1, 7, 7, 7, 7, 2};
    uint8_t mono[2] = {0xFF, 0x00};
    const uint32_t key[1] = {7};
    vToMono32(mono, reinterpret_cast<const uint8_t*>(pixels), 2, 40, 0, 0, 2, 0, 12, 1, key);
    EXPECT_EQ(mono[0], 0xC0 | 0x20 | 0x08 | 0x04 | 0x01) << "x 2, 4, 5, 7 are the key; x 0-1 kept";
    EXPECT_EQ(mono[1], 0x80 | 0x40 | 0x20) << "x 8-10 are the key, x 11 not, x 12-15 kept";

    const uint8_t indices[] = {1, 255};
    uint8_t out24[6] = {};
    vXlate8To24(out24, indices, 6, 2, 0, 0, 0, 0, 2, 1, table);
    EXPECT_EQ((std::vector<uint8_t>(out24, out24 + 6)), (std::vector<uint8_t>{0x01, 0x00, 0xBB, 0xFF, 0x00, 0xBB}));
}

}  // namespace
}  // namespace hlxq::testing

