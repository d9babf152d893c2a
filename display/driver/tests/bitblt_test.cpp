// Block transfers on the primary and on device bitmaps: the packets of
// device fills and copies, the copy-hazard wait, the clip walk's order and
// batches, and the engine fallback. Pixels are compared with the engine's
// software rasteriser run on a system copy of the same surfaces.
#include <algorithm>
#include <cstring>

#include "display/driver/bitblt.h"
#include "display/driver/offscreen.h"
#include "display/driver/tests/driver_fixture.h"
#include "platform/board/command_processor.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

// Calls the driver's hooked entry points and judges them by two records: the packets the board
// logged and the calls the engine logged. Picture tests follow one order: snapshot the screen, let
// the engine draw on the snapshot, clear the logs, draw the same thing through the driver, then
// compare. Memory is read or written directly only once the queue is idle, because drawing is
// queued. The screen carries over from case to case within a test, so the reference is taken anew
// for each one.
constexpr int32_t kWidth = 1280, kHeight = 1024, kPitch = 5120;

// A system-memory copy of a surface for the reference drawing.
struct SystemCopy {
    // The bitmap stays locked from here until the destructor, so `so` and the pointers from row()
    // hold for the object's whole life. Rows are copied one at a time because the source pitch and
    // the bitmap's own lDelta need not agree.
    SystemCopy(int32_t cx, int32_t cy, const uint8_t* from, int32_t pitch) : cx(cx), cy(cy) {
        h = EngCreateBitmap(cx, cy, cx * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
        so = EngLockSurface(h);
        for (int32_t y = 0; y < cy; ++y) std::memcpy(row(y), from + ptrdiff_t(y) * pitch, size_t(cx) * 4);
    }
    ~SystemCopy() {
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    uint8_t* row(int32_t y) const { return static_cast<uint8_t*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }
    // The first differing pixel, or -1.
    int64_t firstDifference(const uint8_t* other, int32_t pitch) const {
        // Whole rows are compared first, and pixels only in the first row that differs. The result
        // packs the position as y * cx + x: in a copy 1280 wide, pixel (10, 20) gives 25610.
        for (int32_t y = 0; y < cy; ++y)
            if (std::memcmp(row(y), other + ptrdiff_t(y) * pitch, size_t(cx) * 4) != 0)
                for (int32_t x = 0; x < cx; ++x)
                    if (std::memcmp(row(y) + 4 * x, other + ptrdiff_t(y) * pitch + 4 * x, 4) != 0)
                        return int64_t(y) * cx + x;
        return -1;
    }
    int32_t cx, cy;
    HSURF h = 0;
    SURFOBJ* so = nullptr;
};

// A banded grid of nx x ny cells inside `area`, one pixel apart.
std::vector<RECTL> Grid(RECTL area, int nx, int ny) {
    std::vector<RECTL> cells;
    // The division drops remainders, so a strip at the right and bottom may stay outside the clip.
    // An area from 300 to 400 in three columns gives w = 33 and cells 300-332, 333-365 and
    // 366-398. Right edges are exclusive, so column 332 belongs to no cell; the gap keeps
    // neighbours from joining into one rectangle.
    const int32_t w = (area.right - area.left) / nx, h = (area.bottom - area.top) / ny;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            cells.push_back({area.left + i * w, area.top + j * h, area.left + (i + 1) * w - 1,
                             area.top + (j + 1) * h - 1});
    return cells;
}

class Blit : public DisplayDriverTest {
protected:
    // The clip needs a driver that is up, hence the order. The final Idle() lets bring-up drawing
    // finish before a test clears the log or reads pixels.
    void SetUp() override {
        DisplayDriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(BringUp());
        clip_ = EngCreateClip();
        Idle();
    }
    // Runs even when SetUp stopped early, so clip_ may still be null. Brushes and clip go before
    // the base class takes the driver down.
    void TearDown() override {
        for (BRUSHOBJ* b : brushes_) eng::DeleteBrush(b);
        if (clip_) EngDeleteClip(clip_);
        DisplayDriverTest::TearDown();
    }
    const OffscreenBlock* Primary() { return static_cast<const OffscreenBlock*>(Pdev()->primary->storage); }
    // The lock is dropped at once, so callers have nothing to release; the pointer is good for as
    // long as the display surface exists.
    SURFOBJ* Screen() {
        SURFOBJ* so = EngLockSurface(eng::Display(0)->surface);
        EngUnlockSurface(so);
        return so;
    }
    static board::CommandProcessor* Cp() { return board::CurrentCommandProcessor(); }
    // A failed wait is recorded as a fatal failure, but the assertion returns only from this
    // function; the caller carries on.
    static void Idle() { ASSERT_TRUE(Cp()->waitIdle()); }
    // Each 2D packet and 0x5C8 wait written since the log was cleared, header first.
    static std::vector<std::vector<uint32_t>> Written() {
        Idle();
        std::vector<std::vector<uint32_t>> out;
        for (const board::CpPacket& p : Cp()->packets()) {
            // The top two bits of a header are the packet type and bits 8 to 15 the opcode:
            // 0xC0049A00 is type 3, opcode 0x9A. Everything but fills, copies and the one wait
            // form is dropped, so tests can count packets exactly.
            const uint32_t type = p.header >> 30, op = (p.header >> 8) & 0xFF;
            const bool wait = p.header == 0x5C8 && p.words.size() == 1 &&
                              p.words[0] == 0x10000;
            if ((type == 3 && (op == kOpFill || op == kOpCopy)) || wait) {
                out.push_back({p.header});
                out.back().insert(out.back().end(), p.words.begin(), p.words.end());
            }
        }
        return out;
    }
    // The brush is owned by brushes_ and lives until TearDown, so a test may use it in several
    // calls and never deletes it.
    BRUSHOBJ* Solid(uint32_t colour) { return brushes_.emplace_back(eng::CreateSolidBrush(colour)); }
    // A 16 x 16 pattern: more than the 2D engine's 8 x 8 brushes hold.
    BRUSHOBJ* Pattern() {
        std::vector<uint32_t> pixels(256);
        // Row plus column parity makes a checkerboard: pixel 0 is 0x00102030, while pixel 1 and
        // pixel 16 (row 1, column 0) are 0x00C08040.
        for (uint32_t i = 0; i < 256; ++i) pixels[i] = ((i / 16 + i % 16) & 1) ? 0x00C08040 : 0x00102030;
        return brushes_.emplace_back(eng::CreatePatternBrush(16, 16, pixels, Screen()));
    }
    // Goes through the hook table, as the engine would. The rectangle is taken by value, so the
    // hook gets the address of a private copy, but `at` and `maskAt` are the caller's own points.
    BOOL BitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, RECTL r, POINTL* at, POINTL* maskAt,
                BRUSHOBJ* brush, ROP4 rop4) {
        auto hook = reinterpret_cast<PFN_DrvBitBlt>(eng::Hook(INDEX_DrvBitBlt));
        POINTL origin{0, 0};
        return hook(trg, src, mask, pco, nullptr, &r, at, maskAt, brush, &origin, rop4);
    }
    BOOL CopyBits(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, RECTL r, POINTL at) {
        auto hook = reinterpret_cast<PFN_DrvCopyBits>(eng::Hook(INDEX_DrvCopyBits));
        return hook(trg, src, pco, nullptr, &r, &at);
    }
    // Fills the primary with a pattern no two neighbouring pixels share.
    void Seed() {
        // The processor writes straight into the primary here, so a drawing still queued could
        // land on top of the pattern without this wait.
        Idle();
        const OffscreenBlock* b = Primary();
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                // Both multipliers are odd, so no value repeats within a row or within a column. A
                // copy that reads from a source shifted along either axis therefore shows up in
                // the comparison.
                const uint32_t v = (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u);
                std::memcpy(b->cpu + ptrdiff_t(y) * b->pitch + 4 * x, &v, 4);
            }
    }
    std::unique_ptr<SystemCopy> Snapshot() {
        Idle();
        return std::make_unique<SystemCopy>(kWidth, kHeight, Primary()->cpu, int32_t(Primary()->pitch));
    }
    void ExpectScreenEquals(const SystemCopy& reference) {
        Idle();
        EXPECT_TRUE(Cp()->faults().empty());
        const int64_t at = reference.firstDifference(Primary()->cpu, int32_t(Primary()->pitch));
        // The index is unpacked again for the message: 25610 prints as (10, 20). The coordinates
        // mean something only when a difference was found.
        EXPECT_EQ(at, -1) << "first difference at (" << at % kWidth << ", " << at / kWidth << ")";
    }
    uint32_t Po() { return Primary()->pitchOffset; }
    std::vector<BRUSHOBJ*> brushes_;
    CLIPOBJ* clip_ = nullptr;
};

TEST_F(Blit, SolidFillIsOnePacketAndShowsOnTheScreen) {
    Cp()->clearLog();
    ASSERT_TRUE(BitBlt(Screen(), nullptr, nullptr, nullptr, {10, 20, 110, 70}, nullptr, nullptr, Solid(0x00336699),
                       0xF0F0));
    auto written = Written();
    ASSERT_EQ(written.size(), 1u);
    // The count field in the header is the number of words after it less one: five words give 4.
    // The last two words hold x and width in the high half, y and height in the low half: (10, 20)
    // is 0x000A0014 and 100 x 50 is 0x00640032.
    EXPECT_EQ(written[0], (std::vector<uint32_t>{0xC0049A00, 0x52F036D2, Po(), 0x00336699, 0x000A0014, 0x00640032}));
    const OffscreenBlock* b = Primary();
    auto pixel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, b->cpu + y * b->pitch + 4 * x, 4);
        return v;
    };
    EXPECT_EQ(pixel(10, 20), 0x00336699u);
    EXPECT_EQ(pixel(109, 69), 0x00336699u);
    // Right and bottom edges are exclusive, so the neighbours of the last filled pixel keep the
    // zero they had after bring-up. This test must not call Seed().
    EXPECT_EQ(pixel(110, 69), 0u);
    EXPECT_EQ(pixel(109, 70), 0u);
    EXPECT_TRUE(eng::BltLog().empty()) << "nothing went to the engine";

    // A DC_RECT clip that misses the target: TRUE, nothing written.
    Cp()->clearLog();
    eng::SetClipRects(clip_, {{500, 500, 600, 600}});
    EXPECT_TRUE(BitBlt(Screen(), nullptr, nullptr, clip_, {10, 20, 110, 70}, nullptr, nullptr, Solid(1), 0xF0F0));
    EXPECT_TRUE(Written().empty());
}

TEST_F(Blit, SameSurfaceCopiesWaitOnlyWhenReadingTheLastTarget) {
    SURFOBJ* screen = Screen();
    Cp()->clearLog();
    // Source and target of this copy overlap, yet one packet without a wait is expected: the
    // hazard concerns an earlier copy's target, not a copy's own overlap. Its target is also what
    // the first step below reads from.
    ASSERT_TRUE(CopyBits(screen, screen, nullptr, {200, 100, 300, 150}, {200, 110}));
    auto written = Written();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0],
              (std::vector<uint32_t>{0xC0059B00, 0x52CC36F3, Po(), Po(), 0x00C8006E, 0x00C80064, 0x00640032}));

    uint32_t h = reinterpret_cast<PFN_DrvCreateDeviceBitmap>(eng::Hook(INDEX_DrvCreateDeviceBitmap))(
        Pdev(), SIZEL{64, 64}, BMF_32BPP);
    ASSERT_NE(h, 0u);
    SURFOBJ* bitmap = EngLockSurface(h);
    EngUnlockSurface(bitmap);

    struct Step {
        const char* what;
        bool fill;
        SURFOBJ* src;
        RECTL trg;
        POINTL at;
        bool waits;
    };
    // The order matters, since each step meets the state left by the one before. Step one reads
    // 250-300 x 120-170, inside the earlier target 200-300 x 100-150, and waits. Step three starts
    // at x = 650, where the previous target ends, and does not. Reading the target of a fill or of
    // a copy from another block expects no wait either; only a same-surface copy's target counts.
    const Step steps[] = {
        {"reads inside the last target", false, screen, {400, 400, 450, 450}, {250, 120}, true},
        {"reads outside it", false, screen, {600, 400, 650, 450}, {100, 100}, false},
        {"reads at its right edge (exclusive)", false, screen, {600, 500, 650, 550}, {650, 400}, false},
        {"from another block", false, bitmap, {620, 420, 630, 430}, {0, 0}, false},
        {"reads the target before the copy between blocks", false, screen, {0, 0, 5, 5}, {625, 425}, false},
        {"a fill", true, nullptr, {0, 0, 8, 8}, {0, 0}, false},
        {"after a fill", false, screen, {700, 0, 710, 10}, {2, 2}, false},
        {"after that copy", false, screen, {800, 0, 810, 10}, {705, 5}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Cp()->clearLog();
        if (s.fill) {
            ASSERT_TRUE(BitBlt(screen, nullptr, nullptr, nullptr, s.trg, nullptr, nullptr, Solid(5), 0xF0F0));
        } else {
            ASSERT_TRUE(CopyBits(screen, s.src, nullptr, s.trg, s.at));
        }
        // Written() idles the board after every step, yet later steps still expect a wait: the
        // decision rests on the remembered rectangle, not on whether the engine is busy.
        auto w = Written();
        ASSERT_EQ(w.size(), s.waits ? 2u : 1u);
        if (s.waits) {
            EXPECT_EQ(w[0], (std::vector<uint32_t>{0x000005C8, 0x00010000}));
        }
        EXPECT_EQ(w.back()[0] & 0xFF00, (s.fill ? kOpFill : kOpCopy) << 8);
    }
    // The driver's part goes first, because dhsurf is read from the surface object that the next
    // call deletes.
    reinterpret_cast<PFN_DrvDeleteDeviceBitmap>(eng::Hook(INDEX_DrvDeleteDeviceBitmap))(bitmap->dhsurf);
    EngDeleteSurface(h);
}

// A same-surface copy through a complex clip enumerates against the move;
// copies between blocks and fills take any order.
TEST_F(Blit, ComplexClipsAreWalkedAgainstTheMove) {
    SURFOBJ* screen = Screen();
    struct Case {
        const char* what;
        POINTL src;
        uint32_t direction;
    };
    const RECTL trg{300, 300, 400, 400};
    // A rectangle must be copied before another one overwrites its source. With the source one
    // line lower (301 to 300) the top bands go first; with it one line higher, the bottom bands;
    // with it to the left, the rightmost cells.
    const Case cases[] = {
        {"scrolling up", {300, 301}, CD_RIGHTDOWN}, {"scrolling down", {300, 299}, CD_RIGHTUP},
        {"moving right", {299, 300}, CD_LEFTDOWN},  {"moving left and up", {301, 301}, CD_RIGHTDOWN},
        {"from left and above", {290, 280}, CD_LEFTUP},
    };
    eng::SetClipRects(clip_, Grid(trg, 3, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eng::ClearCallLog();
        ASSERT_TRUE(CopyBits(screen, screen, clip_, trg, c.src));
        EXPECT_TRUE(eng::CallLogHas("CLIPOBJ_cEnumStart(direction " + std::to_string(c.direction) + ")"));
    }
    eng::ClearCallLog();
    ASSERT_TRUE(BitBlt(screen, nullptr, nullptr, clip_, trg, nullptr, nullptr, Solid(3), 0xF0F0));
    // 4 is CD_ANY: a fill reads no source pixels that an earlier rectangle could spoil.
    EXPECT_TRUE(eng::CallLogHas("CLIPOBJ_cEnumStart(direction 4)"));
}

// Many rectangles: batches of at most 50, reservations of at most
// min(1024, the queue's limit), a packet closed when fewer than 3 dwords
// remain; the picture equals the software reference.
TEST_F(Blit, ManyRectanglesComeInBatchesAndPackets) {
    struct Case {
        int nx, ny;
        std::vector<uint32_t> batches;
    };
    // 120 cells arrive as 50, 50 and 20; 400 cells fill eight batches exactly, with no short one
    // at the end.
    const Case cases[] = {{12, 10, {50, 50, 20}}, {20, 20, {50, 50, 50, 50, 50, 50, 50, 50}}};
    SURFOBJ* screen = Screen();
    const uint32_t reservation = ulClipReservation(Pdev());
    EXPECT_LE(reservation, 1024u);
    Seed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nx * c.ny);
        const RECTL trg{100, 100, 100 + c.nx * 30, 100 + c.ny * 30};
        const POINTL src{90, 120};
        eng::SetClipRects(clip_, Grid(trg, c.nx, c.ny));
        auto reference = Snapshot();
        POINTL at = src;
        RECTL r = trg;
        ASSERT_TRUE(EngCopyBits(reference->so, reference->so, clip_, nullptr, &r, &at));
        eng::ClearCallLog();
        Cp()->clearLog();
        ASSERT_TRUE(CopyBits(screen, screen, clip_, trg, src));
        std::vector<uint32_t> batches;
        // 804 bytes are a 4-byte count and 50 rectangles of 16 bytes. The prefix is 27 characters
        // long, so the number starts at offset 27.
        for (const std::string& line : eng::CallLog())
            if (line.rfind("CLIPOBJ_bEnum(804 bytes) = ", 0) == 0) batches.push_back(std::stoul(line.substr(27)));
        EXPECT_EQ(batches, c.batches);
        auto packets = Written();
        ASSERT_FALSE(packets.empty());
        uint32_t rects = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto& p = packets[i];
            // A copy packet is 4 dwords plus 3 per rectangle, and its count field is the size less
            // 2. With a reservation of 1024, 340 rectangles fill it exactly (4 + 3 * 340), so 400
            // make packets of 340 and 60: a packet runs on across the batches of 50.
            EXPECT_EQ(p[0], 0xC0009B00u | uint32_t(p.size() - 2) << 16);
            EXPECT_LE(p.size(), reservation);
            if (i + 1 < packets.size()) {
                EXPECT_LT(reservation - p.size(), 3u) << "closed early";
            }
            rects += uint32_t(p.size() - 4) / 3;
        }
        EXPECT_EQ(rects, uint32_t(c.nx * c.ny));
        ExpectScreenEquals(*reference);
    }
}

// Each case through the driver and the board, and through the rasteriser on
// a system copy: the pictures agree.
TEST_F(Blit, DeviceDrawingMatchesTheSoftwareReference) {
    enum ClipKind { kNone, kRect, kComplex };
    struct Case {
        const char* what;
        uint8_t rop3;
        ClipKind clip;
        RECTL trg;
        POINTL src;
        bool brush;
    };
    const Case cases[] = {
        {"pattern copy", 0xF0, kNone, {5, 5, 300, 200}, {0, 0}, true},
        {"destination invert, clipped to a rectangle", 0x55, kRect, {0, 0, 500, 500}, {0, 0}, false},
        {"pattern invert, complex clip", 0x5A, kComplex, {40, 600, 640, 1000}, {0, 0}, true},
        {"blackness", 0x00, kNone, {1200, 1000, 1280, 1024}, {0, 0}, false},
        {"scroll up through a complex clip", 0xCC, kComplex, {100, 100, 700, 500}, {100, 107}, false},
        {"scroll down, source invert", 0x66, kRect, {100, 100, 700, 500}, {100, 93}, false},
        {"move right through a complex clip", 0xCC, kComplex, {200, 200, 600, 600}, {190, 200}, false},
        {"move left and up", 0xCC, kComplex, {200, 200, 600, 600}, {230, 215}, false},
        {"move right and down", 0xCC, kComplex, {200, 200, 600, 600}, {170, 185}, false},
        {"source, pattern and destination", 0xB8, kNone, {700, 300, 900, 500}, {650, 320}, true},
    };
    SURFOBJ* screen = Screen();
    Seed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLIPOBJ* pco = nullptr;
        if (c.clip == kRect) {
            // The four insets differ, so mixed-up edges would change the picture: a target of
            // 0-500 both ways is clipped to 13-480 by 9-469.
            eng::SetClipRects(clip_, {{c.trg.left + 13, c.trg.top + 9, c.trg.right - 20, c.trg.bottom - 31}});
            pco = clip_;
        } else if (c.clip == kComplex) {
            eng::SetClipRects(clip_, Grid(c.trg, 7, 5));
            pco = clip_;
        }
        BRUSHOBJ* brush = c.brush ? Solid(0x00A05020) : nullptr;
        const bool source = platform::RopUsesSource(c.rop3);
        auto reference = Snapshot();
        RECTL r = c.trg;
        POINTL at = c.src, origin{0, 0};
        ASSERT_TRUE(EngBitBlt(reference->so, source ? reference->so : nullptr, nullptr, pco, nullptr, &r,
                              source ? &at : nullptr, nullptr, brush, &origin, uint32_t(c.rop3) * 0x101));
        // Cleared after the reference is drawn, so that what the log holds later comes from the
        // driver's call alone.
        eng::ClearBltLog();
        at = c.src;
        ASSERT_TRUE(BitBlt(screen, source ? screen : nullptr, nullptr, pco, c.trg, source ? &at : nullptr, nullptr,
                           brush, uint32_t(c.rop3) * 0x101));
        EXPECT_TRUE(eng::BltLog().empty()) << "drawn by the 2D engine";
        ExpectScreenEquals(*reference);
    }
}

// What the 2D engine cannot draw goes to EngBitBlt on the punt surface over
// the primary, after the queue drained, and leaves the reference pixels.
TEST_F(Blit, RejectedCasesFallBackOnThePuntSurface) {
    SURFOBJ* screen = Screen();
    Seed();
    SystemCopy host(64, 48, Primary()->cpu + 4 * 500, kPitch);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) std::memset(host.row(y) + 4 * x, x ^ y, 4);
    HSURF maskHandle = EngCreateBitmap(64, 64, 8, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* mask = EngLockSurface(maskHandle);
    // A row of the mask is 8 bytes, and the byte value moves on by 8 * 37, or 40 modulo 256, from
    // row to row, so neighbouring rows differ and a mask shifted by a line is noticed.
    for (uint32_t i = 0; i < mask->cjBits; ++i) static_cast<uint8_t*>(mask->pvBits)[i] = uint8_t(i * 37);

    struct Case {
        const char* what;
        ROP4 rop4;
        bool hostSource, pattern, masked;
    };
    const Case cases[] = {
        {"mask and ROP bytes differ", 0xAACC, false, false, true},
        {"a host source under a pattern ROP", 0xB8B8, true, false, false},
        {"a pattern brush the driver cannot realize", 0xF0F0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fill still in the queue that the fallback's area overlaps.
        BRUSHOBJ* solid = Solid(0x00FF00FF);
        auto reference = Snapshot();
        // The fill covers 300-340 and the fallback's target begins at 320, so they share a 20 x 20
        // square. If the engine drew before the queued fill was done, the fill would land on top
        // there and the comparison would fail.
        RECTL fill{300, 300, 340, 340};
        ASSERT_TRUE(EngBitBlt(reference->so, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr, solid,
                              nullptr, 0xF0F0));
        const RECTL trg{320, 320, 384, 368};
        POINTL at{c.hostSource ? 0 : 310, c.hostSource ? 0 : 305}, maskAt{0, 0}, origin{0, 0};
        SURFOBJ* src = c.hostSource ? host.so : screen;
        BRUSHOBJ* brush = c.pattern ? Pattern() : c.hostSource ? Solid(0x00808080) : nullptr;
        RECTL r = trg;
        ASSERT_TRUE(EngBitBlt(reference->so, c.pattern ? nullptr : c.hostSource ? host.so : reference->so,
                              c.masked ? mask : nullptr, nullptr, nullptr, &r, c.pattern ? nullptr : &at,
                              &maskAt, brush, &origin, c.rop4));

        ASSERT_TRUE(BitBlt(screen, nullptr, nullptr, nullptr, fill, nullptr, nullptr, solid, 0xF0F0));
        eng::ClearBltLog();
        ASSERT_TRUE(BitBlt(screen, c.pattern ? nullptr : src, c.masked ? mask : nullptr, nullptr, trg,
                           c.pattern ? nullptr : &at, &maskAt, brush, c.rop4));
        auto log = eng::BltLog();
        ASSERT_EQ(log.size(), 1u);
        // The engine has to draw in the primary's own memory, at its own pitch, not in a temporary
        // copy.
        EXPECT_EQ(log[0].targetScan0, static_cast<void*>(Primary()->cpu));
        EXPECT_EQ(log[0].targetDelta, kPitch);
        EXPECT_EQ(log[0].rop4, c.rop4);
        if (!c.hostSource && !c.pattern) {
            // Source and target overlap here, shifted by 10 and 15 pixels; as one surface the
            // engine can order the copy correctly.
            EXPECT_EQ(log[0].sourceScan0, log[0].targetScan0) << "one punt surface";
        }
        EXPECT_EQ(Pdev()->ulCopyGuard, 0u);
        ExpectScreenEquals(*reference);
    }
    EngUnlockSurface(mask);
    EngDeleteSurface(maskHandle);
}

TEST_F(Blit, EngineBitmapsGoStraightToTheEngineAndADisabledTargetFails) {
    SystemCopy a(32, 32, Primary()->cpu, kPitch), b(32, 32, Primary()->cpu, kPitch);
    std::memset(a.row(0), 0x5A, 32 * 4);
    eng::ClearBltLog();
    // Copies one line, row 0 of `a` to row 8 of `b`. Both started with the same screen pixels, so
    // the 0x5A written into `a` is what shows that the copy happened.
    ASSERT_TRUE(CopyBits(b.so, a.so, nullptr, {0, 8, 32, 9}, {0, 0}));
    auto log = eng::BltLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, b.h);
    EXPECT_EQ(log[0].source, a.h);
    EXPECT_EQ(log[0].rop4, 0xCCCCu);
    EXPECT_EQ(b.row(8)[0], 0x5A);

    Pdev()->flStatus &= ~kStatusSurfaceEnabled;
    eng::ClearBltLog();
    Cp()->clearLog();
    // EXPECT is used from here on so that a failure still reaches the line that sets the flag
    // again, before TearDown runs.
    EXPECT_FALSE(BitBlt(Screen(), nullptr, nullptr, nullptr, {0, 0, 8, 8}, nullptr, nullptr, Solid(1), 0xF0F0));
    EXPECT_TRUE(eng::BltLog().empty());
    EXPECT_TRUE(Written().empty());
    Pdev()->flStatus |= kStatusSurfaceEnabled;
}

}  // namespace
}  // namespace hlxq::testing
