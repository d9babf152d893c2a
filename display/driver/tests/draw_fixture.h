// Drawing on the primary of a running display: a seeded screen, a system
// copy of it for the engine's software form, the pixel comparison and the
// type-3 packets the board ran.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "display/driver/offscreen.h"
#include "display/driver/tests/driver_fixture.h"
#include "platform/board/command_processor.h"

namespace hlxq::testing {

// A 32-bpp system bitmap holding a copy of the screen.
struct ScreenCopy {
    // Copies row by row because the source pitch may differ from the bitmap's own lDelta; only cx
    // * 4 bytes of each row are taken. The surface stays locked for the object's whole life, so
    // row() and pixel() can use pvScan0 at once.
    ScreenCopy(int32_t cx, int32_t cy, const uint8_t* from, int32_t pitch) : cx(cx), cy(cy) {
        h = EngCreateBitmap(cx, cy, cx * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
        so = EngLockSurface(h);
        for (int32_t y = 0; y < cy; ++y) std::memcpy(row(y), from + ptrdiff_t(y) * pitch, size_t(cx) * 4);
    }
    ~ScreenCopy() {
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    // A copy would unlock and delete the same surface a second time in its destructor.
    ScreenCopy(const ScreenCopy&) = delete;
    ScreenCopy& operator=(const ScreenCopy&) = delete;
    uint8_t* row(int32_t y) const { return static_cast<uint8_t*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }
    uint32_t pixel(int32_t x, int32_t y) const {
        uint32_t v;
        std::memcpy(&v, row(y) + 4 * x, 4);
        return v;
    }
    int32_t cx, cy;
    HSURF h = 0;
    SURFOBJ* so = nullptr;
};

class DrawTest : public DisplayDriverTest {
protected:
    static constexpr int32_t kWidth = 1280, kHeight = 1024;

    void SetUp() override {
        DisplayDriverTest::SetUp();
        // A failed ASSERT inside BringUp returns only from BringUp; this wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(BringUp());
        clip_ = EngCreateClip();
        Idle();
    }
    void TearDown() override {
        // Brushes and clip go first, while the driver is still loaded; the base TearDown unloads
        // it.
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
    static platform::board::CommandProcessor* Cp() { return platform::board::CurrentCommandProcessor(); }
    // A failed wait is recorded as fatal but returns only from Idle, so the calling helper still
    // runs on.
    static void Idle() { ASSERT_TRUE(Cp()->waitIdle()); }
    uint32_t Po() { return Primary()->pitchOffset; }

    // Type-3 packets of the given opcodes since the log was cleared, header first.
    static std::vector<std::vector<uint32_t>> Packets(std::set<uint32_t> opcodes) {
        Idle();
        std::vector<std::vector<uint32_t>> out;
        for (const platform::board::CpPacket& p : Cp()->packets()) {
            // The top two bits hold the packet type and bits 8-15 the opcode: 0xC0009A00 gives
            // type 3, opcode 0x9A.
            if (p.header >> 30 != 3 || !opcodes.count((p.header >> 8) & 0xFF)) continue;
            out.push_back({p.header});
            out.back().insert(out.back().end(), p.words.begin(), p.words.end());
        }
        return out;
    }
    // Fills the primary with a pattern no two neighbouring pixels share.
    void Seed() {
        // Drawing still queued would otherwise land on top of the pattern.
        Idle();
        const OffscreenBlock* b = Primary();
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                // Both multipliers are odd, so products modulo 2^32 never repeat along a row or a
                // column. Pixel (0, 0) is 0, (1, 0) is 0x9E3779B1 and (1, 1) is 0x1BDCB3C6.
                const uint32_t v = (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u);
                std::memcpy(b->cpu + ptrdiff_t(y) * b->pitch + 4 * x, &v, 4);
            }
    }
    std::unique_ptr<ScreenCopy> Snapshot() {
        Idle();
        return std::make_unique<ScreenCopy>(kWidth, kHeight, Primary()->cpu, int32_t(Primary()->pitch));
    }
    uint32_t ScreenPixel(int32_t x, int32_t y) {
        Idle();
        uint32_t v;
        std::memcpy(&v, Primary()->cpu + ptrdiff_t(y) * Primary()->pitch + 4 * x, 4);
        return v;
    }
    void ExpectScreenEquals(const ScreenCopy& reference) {
        Idle();
        EXPECT_TRUE(Cp()->faults().empty()) << (Cp()->faults().empty() ? "" : Cp()->faults()[0].what);
        const OffscreenBlock* b = Primary();
        for (int32_t y = 0; y < kHeight; ++y) {
            const uint8_t* mine = b->cpu + ptrdiff_t(y) * b->pitch;
            // Equal rows are passed over whole; only a differing row is searched pixel by pixel.
            // All 32 bits count, the top byte included.
            if (std::memcmp(reference.row(y), mine, size_t(kWidth) * 4) == 0) continue;
            for (int32_t x = 0; x < kWidth; ++x)
                if (std::memcmp(reference.row(y) + 4 * x, mine + 4 * x, 4) != 0) {
                    uint32_t got;
                    std::memcpy(&got, mine + 4 * x, 4);
                    ADD_FAILURE() << "first difference at (" << x << ", " << y << "): " << std::hex << got
                                  << " instead of " << reference.pixel(x, y);
                    // Stopping here gives one failure per comparison instead of up to 1280 * 1024.
                    return;
                }
        }
    }
    // Hands the brush to the fixture, which deletes it in TearDown; a test must not delete it too.
    BRUSHOBJ* Keep(BRUSHOBJ* b) { return brushes_.emplace_back(b); }

    std::vector<BRUSHOBJ*> brushes_;
    CLIPOBJ* clip_ = nullptr;
};

}  // namespace hlxq::testing
