/*
 * Checks how a window's back buffer or offscreen front reaches the screen: through the
 * generation's copy operations where they exist and accept the job, otherwise through a CPU copy.
 * A test places a window, creates and sizes its drawable, then swaps, copies or finishes. Results
 * are read either as pixels of the fake screen or as the source and destination rectangles that a
 * RecordingGeneration captured. The drawable must exist before priv() is used and before a
 * recorder is attached to it. Tests steer the code by writing straight into the drawable record
 * and its private part, such as the clip bound, monitor mask and hint region.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "opengl/shell/make_current.h"
#include "opengl/shell/tests/drawable_fixture.h"

namespace {

// Differs from 0, the value untouched screen pixels read here, so a copied pixel can be told from
// one left alone.
constexpr uint32_t kBackColour = 0xFF336699;

class Presentation : public hlxtest::DrawableTest {
protected:
    // The drawable of a window of the given size at (x, y), sized.
    void Place(int x, int y, int width, int height) {
        // The buffers take their size from the window, so the move comes before Create and Size.
        MoveWindow(window_, x, y, width, height, FALSE);
        ASSERT_NE(Create(), nullptr);
        ASSERT_TRUE(Size());
    }
    RECT rect(const SurfaceDesc& s) { return s.rect; }
};

// Uses EXPECT throughout, so one wrong side does not hide the other three.
void ExpectRect(const RECT& r, LONG left, LONG top, LONG right, LONG bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

// Without generation copy operations every blit is refused: the swap copies
// the back buffer by CPU to the window's place on the primary surface.
TEST_F(Presentation, SwapShowsTheBackBufferAtTheWindowsPlaceOnTheScreen) {
    Place(100, 50, 640, 480);
    DrawablePrivate& d = priv();
    FillBuffer(d.back, kBackColour);
    // A stale stamp is planted so that the 0 read after the swap must have been written by it.
    d.swapStamps[0] = 0x55;
    // Forgets the calls made while placing the window; the submit count below then covers the swap
    // alone.
    fake().clear();
    EXPECT_NE(icdSwapBuffersImpl(&d), 0u);
    EXPECT_EQ(screenPixel(100, 50), kBackColour);
    // Right and bottom are exclusive: 100 + 640 - 1 = 739 and 50 + 480 - 1 = 529 is the last pixel
    // shown, so 740 and 530 are already outside.
    EXPECT_EQ(screenPixel(739, 529), kBackColour);
    EXPECT_EQ(screenPixel(99, 50), 0u) << "left of the window";
    EXPECT_EQ(screenPixel(740, 50), 0u) << "right of the window";
    EXPECT_EQ(screenPixel(100, 530), 0u) << "below the window";
    EXPECT_EQ(d.swapStamps[0], 0u) << "no GPU work to wait for";
    EXPECT_EQ(fake().count(kQsSubmitBuffer), 0u);
    EXPECT_EQ(d.swapWriteIndex, 1);
    EXPECT_EQ(d.swapCount, 2);
}

TEST_F(Presentation, CpuCopyWritesOnlyInsideTheClipList) {
    Place(0, 0, 640, 480);
    DrawablePrivate& d = priv();
    FillBuffer(d.back, kBackColour);
    // Cuts the visible region to the left half of the window: column 319 is the last one written
    // and 320 the first left alone.
    record_.drawable->clipBound = RECT{0, 0, 320, 480};
    record_.drawable->clipBoundSet = 1;
    icdCopyBufferToBuffer(record_.drawable, d.back, d.frontPrimary);
    EXPECT_EQ(screenPixel(0, 0), kBackColour);
    EXPECT_EQ(screenPixel(319, 479), kBackColour);
    EXPECT_EQ(screenPixel(320, 0), 0u);
    record_.drawable->clipBound = RECT{0, 0, 0, 0};
    // The buffer gets a new colour first; with the old one, a stray write by the second copy would
    // go unnoticed.
    FillBuffer(d.back, 0x11111111);
    icdCopyBufferToBuffer(record_.drawable, d.back, d.frontPrimary);
    EXPECT_EQ(screenPixel(0, 0), kBackColour) << "an empty visible region writes nothing";
}

// Windows at odd places and of odd sizes, partly covered by two others so
// that their visible region is several rectangles: every screen pixel of
// the region shows the back buffer's pixel at its window position, and
// every other pixel around the window keeps what the screen held.
TEST_F(Presentation, CpuCopyShowsTheBackBufferThroughEveryClipRectangle) {
    struct Case {
        RECT window;            // left, top, right, bottom on the screen
        RECT covers[2];
    };
    // The windows come out as 301x203, 71x15 and 1x265. Covers are in screen coordinates and may
    // reach past the window's edge.
    const Case kCases[] = {
        {{37, 23, 338, 226}, {{100, 60, 150, 100}, {300, 150, 380, 250}}},  // one inside, one over the right edge
        {{5, 3, 76, 18}, {{0, 0, 30, 10}, {50, 12, 60, 40}}},               // a strip cut at a corner and below
        {{211, 97, 212, 362}, {{200, 150, 220, 151}, {0, 0, 1, 1}}},        // one column cut in two
    };
    // The drawable is created once and then sized again for each later case, so the copy is also
    // tried on buffers that have changed size.
    bool created = false;
    for (const Case& c : kCases) {
        const LONG w = c.window.right - c.window.left, h = c.window.bottom - c.window.top;
        SCOPED_TRACE(testing::Message() << "window at " << c.window.left << "," << c.window.top << " size " << w << "x" << h);
        MoveWindow(window_, c.window.left, c.window.top, w, h, FALSE);
        if (!created) {
            ASSERT_NE(Create(), nullptr);
            created = true;
        }
        ASSERT_TRUE(Size());
        HWND covers[2];
        for (int i = 0; i < 2; ++i) {
            const RECT& r = c.covers[i];
            // The topmost popups take their area out of the window's visible region, so they must
            // exist before the copy. They are destroyed at the end of the case, or they would
            // cover the next window too.
            covers[i] = CreateWindowExA(WS_EX_TOPMOST, "CtxTest", "", WS_POPUP | WS_VISIBLE, r.left, r.top,
                                        r.right - r.left, r.bottom - r.top, 0, 0, 0, nullptr);
        }
        DrawablePrivate& d = priv();
        for (int32_t y = 0; y < d.back->height; ++y)
            for (int32_t x = 0; x < d.back->width; ++x) {
                // Each pixel encodes its own position, with y from bit 12 up and x in the low 12
                // bits: x = 5, y = 2 gives 0xFF002005. A copy that is off by a row or a column
                // therefore shows a wrong value. Coordinates must stay below 4096 to keep the
                // fields apart.
                const uint32_t v = 0xFF000000u | static_cast<uint32_t>(y) << 12 | static_cast<uint32_t>(x);
                // Rows are stepped by pitchBytes, which need not equal width * 4.
                std::memcpy(d.back->address + static_cast<intptr_t>(y) * d.back->pitchBytes + x * 4, &v, 4);
            }
        // A margin of three pixels catches writes just outside the window; the clamp keeps windows
        // near the corner from giving negative coordinates.
        const RECT around{std::max(c.window.left - 3, LONG{0}), std::max(c.window.top - 3, LONG{0}), c.window.right + 3,
                          c.window.bottom + 3};
        // Filled row by row. The checking loop advances i in the same order over the same bounds,
        // so the two loops must be changed together.
        std::vector<uint32_t> before;
        for (LONG y = around.top; y < around.bottom; ++y)
            for (LONG x = around.left; x < around.right; ++x) before.push_back(screenPixel(x, y));
        icdCopyBufferToBuffer(record_.drawable, d.back, d.frontPrimary);
        auto inside = [](const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
        size_t i = 0, shown = 0;
        for (LONG y = around.top; y < around.bottom; ++y)
            for (LONG x = around.left; x < around.right; ++x, ++i) {
                // Pixels under a cover count as outside and must keep their old value. In the
                // first case (120, 70) lies under a cover, while (37, 23) is the window's own
                // corner and must read 0xFF000000.
                const bool visible = inside(c.window, x, y) && !inside(c.covers[0], x, y) && !inside(c.covers[1], x, y);
                const uint32_t want = visible ? 0xFF000000u | static_cast<uint32_t>(y - c.window.top) << 12 |
                                                    static_cast<uint32_t>(x - c.window.left)
                                              : before[i];
                shown += visible;
                ASSERT_EQ(screenPixel(x, y), want) << "screen pixel " << x << "," << y;
            }
        // Makes sure the case tested a copy at all: were the window fully covered, the loop would
        // pass by comparing old values. The one-column window shows 265 - 1 = 264 pixels.
        EXPECT_GT(shown, 0u);
        for (HWND cover : covers) DestroyWindow(cover);
    }
}

TEST_F(Presentation, BuffersOfDifferentPixelSizesAreNotCopied) {
    Place(0, 0, 64, 64);
    DrawablePrivate& d = priv();
    DrawableBuffer narrow{};
    icdInitHostBuffer(&narrow, 16);
    ASSERT_EQ(narrow.allocate(&narrow, 0, 0, 64, 64, &d, kBufferRoleBack), kBufferInHostMemory);
    // Filled with a nonzero pattern, so a copy that went ahead despite the 16-bit source would
    // change the screen.
    std::memset(narrow.address, 0x7F, static_cast<size_t>(narrow.sizeBytes));
    icdCopyBufferToBuffer(record_.drawable, &narrow, d.frontPrimary);
    EXPECT_EQ(screenPixel(0, 0), 0u);
    // This buffer was allocated by the test and is not one of the drawable's own, so the test
    // frees it.
    narrow.free(&narrow, &d);
}

// A back buffer in video memory swaps through the generation's copy; the
// screen's rectangles are moved by the window's place.
TEST_F(Presentation, SwapHandsTheGenerationOneCopyOfTheWholeBuffer) {
    Place(100, 50, 640, 480);
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    // The recorder hands out this stamp, and the last check finds it in the slot the swap passed
    // along.
    gen.stamps = {0x1234};
    EXPECT_NE(icdSwapBuffersImpl(&d), 0u);
    ASSERT_EQ(gen.copies.size(), 1u);
    const auto& c = gen.copies[0];
    EXPECT_STREQ(c.op, "copyRect") << "both surfaces are 8-8-8-8";
    ExpectRect(c.source.rect, 0, 0, 640, 480);
    // The window's place is added to the source: 0 + 100 and 640 + 100 across, 0 + 50 and 480 + 50
    // down.
    ExpectRect(c.destination.rect, 100, 50, 740, 530);
    EXPECT_EQ(c.source.screenRelative, 0);
    EXPECT_EQ(c.destination.screenRelative, 1);
    EXPECT_EQ(c.destination.isFront, 1);
    EXPECT_EQ(c.source.glFormat, 0x80E1u);
    EXPECT_TRUE(c.stampSlotGiven);
    EXPECT_EQ(d.swapStamps[0], 0x1234u);
}

TEST_F(Presentation, CopyWaitsForTheRetraceOnlyWhenAskedAndTheDeviceCan) {
    struct Row {
        int32_t waitVSync, swapInterval;
        uint8_t deviceCan;
        uint32_t flags;
    };
    // Flag 2 is expected when waiting is on, the interval is 1 and the device can do it. Each
    // later row changes one of these conditions, and an interval of 2 also gives 0.
    constexpr Row kRows[] = {{1, 1, 1, 2}, {0, 1, 1, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}};
    Place(0, 0, 64, 64);
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << row.waitVSync << row.swapInterval << int{row.deviceCan});
        // The recorder keeps adding to its list, so it is emptied for copies[0] to belong to this
        // row.
        gen.copies.clear();
        d.waitVSync = row.waitVSync;
        d.swapInterval = row.swapInterval;
        d.device.retraceSyncedCopy = row.deviceCan;
        icdSwapBuffersImpl(&d);
        ASSERT_EQ(gen.copies.size(), 1u);
        EXPECT_EQ(gen.copies[0].flags, row.flags);
    }
}

TEST_F(Presentation, HintRectanglesAreClampedCopiedOneByOneAndThenForgotten) {
    Place(20, 30, 40, 40);
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    uint32_t* region = record_.drawable->swapHintRegion;
    // Word 2 of the region is the number of hints, which the swap sets back to 0; the rectangles
    // start at word 8.
    region[2] = 2;
    region[3] = 32;
    auto* rects = reinterpret_cast<RECT*>(region + 8);
    // Reaches past the 40x40 window on all sides, so it is clamped to 0, 0, 40, 40 and then moved
    // by (20, 30) to 20, 30, 60, 70. The second hint lies inside and is just moved.
    rects[0] = RECT{-10, -10, 60, 60};
    rects[1] = RECT{5, 6, 7, 8};
    EXPECT_NE(icdSwapBuffersImpl(&d), 0u);
    ASSERT_EQ(gen.copies.size(), 2u);
    ExpectRect(gen.copies[0].source.rect, 0, 0, 40, 40);
    ExpectRect(gen.copies[0].destination.rect, 20, 30, 60, 70);
    ExpectRect(gen.copies[1].source.rect, 5, 6, 7, 8);
    ExpectRect(gen.copies[1].destination.rect, 25, 36, 27, 38);
    EXPECT_EQ(region[2], 0u) << "the hints are used once";
    // With the hints used up, the next swap falls back to copying the whole buffer.
    gen.copies.clear();
    icdSwapBuffersImpl(&d);
    ASSERT_EQ(gen.copies.size(), 1u);
    ExpectRect(gen.copies[0].source.rect, 0, 0, 40, 40);
}

TEST_F(Presentation, RefusedBlitFallsBackToTheCpuCopy) {
    Place(10, 10, 64, 64);
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    // The recorder still notes the attempt but reports failure, hence one recorded copy and yet
    // pixels on the screen.
    gen.answer = false;
    FillBuffer(d.back, kBackColour);
    d.swapStamps[0] = 0x99;
    EXPECT_NE(icdSwapBuffersImpl(&d), 0u);
    EXPECT_EQ(gen.copies.size(), 1u);
    EXPECT_EQ(screenPixel(10, 10), kBackColour);
    EXPECT_EQ(d.swapStamps[0], 0u);
}

TEST_F(Presentation, SwapAfterAResizeCopiesNothingAndSizesTheBuffersAgain) {
    Place(0, 0, 64, 64);
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    // Binding puts the record among the drawable's contexts, which is how it hears of changes. The
    // events are cleared afterwards so that the bit seen later comes from the swap.
    icdBindContext(&record_, &record_.drawable->boundContexts);
    record_.pendingDrawableEvents = 0;
    // Size is deliberately not called: the swap itself must notice that 64x64 buffers no longer
    // fit a 128x96 window. It returns 0, and the new buffers are ready for the next frame.
    MoveWindow(window_, 0, 0, 128, 96, FALSE);
    EXPECT_EQ(icdSwapBuffersImpl(&d), 0u);
    EXPECT_TRUE(gen.copies.empty());
    EXPECT_EQ(record_.pendingDrawableEvents & kDrawableGeometryChanged, kDrawableGeometryChanged);
    EXPECT_EQ(d.back->width, 128);
    EXPECT_EQ(d.back->height, 96);
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

// The screen copy goes to the monitors the window touches, secondary first;
// a pass on the secondary monitor sends its escapes to the secondary display.
TEST_F(Presentation, EachMonitorOfTheWindowGetsItsPass) {
    struct Row {
        int32_t monitorMask;
        std::vector<bool> secondaryPasses;
    };
    // Bit 1 is the primary monitor and bit 2 the secondary. A mask of 0 means not worked out yet,
    // and this window then lands on the primary.
    const Row rows[] = {{1, {false}}, {2, {true}}, {0, {false}}};
    Place(0, 0, 64, 64);
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    const HDC primary = d.device.primaryDC;
    // A made-up handle; it just has to differ from the primary one to show where a pass went.
    const HDC secondary = static_cast<HDC>(0x5EC0);
    d.device.secondaryDC = secondary;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.monitorMask);
        record_.drawable->monitorMask = row.monitorMask;
        gen.copies.clear();
        icdSwapBuffersImpl(&d);
        ASSERT_EQ(gen.copies.size(), row.secondaryPasses.size());
        for (size_t i = 0; i < gen.copies.size(); ++i) {
            // A secondary pass puts the secondary DC in the device's primaryDC for its duration,
            // so the recorder sees it there at the time of the copy.
            EXPECT_EQ(gen.copies[i].primaryDC, row.secondaryPasses[i] ? secondary : primary);
            EXPECT_EQ(gen.copies[i].destination.isFront, row.secondaryPasses[i] ? 0 : 1)
                << "the secondary screen is not the current front";
        }
        EXPECT_EQ(d.device.primaryDC, primary) << "put back after the pass";
    }
    d.device.secondaryDC = 0;
    record_.drawable->monitorMask = 0;
}

// On a window spanning both monitors the hints' bounding rectangle is copied
// once per monitor, each destination relative to its monitor's part.
TEST_F(Presentation, SpanningWindowCopiesTheHintsBoundOncePerMonitor) {
    Place(0, 0, 64, 64);
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    DrawableRecord* r = record_.drawable;
    r->monitorMask = 3;
    // The monitors lie side by side, the secondary starting at x = 1280.
    r->primaryPart = RECT{0, 0, 1280, 1024};
    r->secondaryPart = RECT{1280, 0, 2560, 1024};
    uint32_t* region = r->swapHintRegion;
    // Two hints, with their bounding rectangle at word 4 and the rectangles themselves from word
    // 8. Two copies are expected because there are two monitors, not because there are two hints.
    region[2] = 2;
    *reinterpret_cast<RECT*>(region + 4) = RECT{0, 0, 20, 20};
    reinterpret_cast<RECT*>(region + 8)[0] = RECT{0, 0, 8, 8};
    reinterpret_cast<RECT*>(region + 8)[1] = RECT{10, 10, 20, 20};
    icdSwapBuffersImpl(&d);
    ASSERT_EQ(gen.copies.size(), 2u);
    ExpectRect(gen.copies[0].source.rect, 0, 0, 20, 20);
    // The secondary pass comes first, relative to a part starting at 1280: 0 - 1280 = -1280 and 20
    // - 1280 = -1260. The primary part starts at 0, so its destination stays put.
    ExpectRect(gen.copies[0].destination.rect, -1280, 0, -1260, 20);
    ExpectRect(gen.copies[1].source.rect, 0, 0, 20, 20);
    ExpectRect(gen.copies[1].destination.rect, 0, 0, 20, 20);
    r->monitorMask = 0;
}

// A window wider than 2656 pixels swaps in two strips of its split back buffer.
TEST_F(Presentation, WideWindowSwapsInTwoStrips) {
    // The fake screen is enlarged before the window is placed, since the window reaches to x =
    // 3100 and y = 1100.
    fake().screenWidth = 3200;
    fake().screenHeight = 1200;
    Place(100, 100, 3000, 1000);
    DrawablePrivate& d = priv();
    ASSERT_EQ(d.back->width, 3000);
    hlxtest::RecordingGeneration gen(&d);
    icdSwapBuffersImpl(&d);
    ASSERT_EQ(gen.copies.size(), 2u);
    // The 3000 columns split into 344 + 2656. The window's left 344 columns sit at 3752 to 4096 in
    // the buffer, one row down, and go to screen columns 100 to 444; the other strip starts at the
    // buffer's origin and continues from 444 to 3100.
    ExpectRect(gen.copies[0].source.rect, 3752, 1, 4096, 1001);
    ExpectRect(gen.copies[0].destination.rect, 100, 100, 444, 1100);
    EXPECT_EQ(gen.copies[0].source.width, 344);
    ExpectRect(gen.copies[1].source.rect, 0, 0, 2656, 1000);
    ExpectRect(gen.copies[1].destination.rect, 444, 100, 3100, 1100);
    EXPECT_EQ(gen.copies[1].destination.width, 2656);
    EXPECT_EQ(gen.copies[1].destination.height, 1000);
}

// A single-buffered format draws into the offscreen colour buffer; glFinish shows it.
TEST_F(Presentation, FinishPresentsTheOffscreenFront) {
    ASSERT_TRUE(Build());
    // Works on a copy, so the fixture's own format record stays as Build made it.
    PixelFormatRecord single = *record_.pixelFormatRecord;
    single.doubleBuffer = 0;
    MoveWindow(window_, 30, 40, 64, 64, FALSE);
    ASSERT_NE(Create(&single), nullptr);
    ASSERT_TRUE(Size());
    DrawablePrivate& d = priv();
    ASSERT_TRUE(d.color->videoBacked);
    FillBuffer(d.color, kBackColour);
    // The finish call gets just the context, so drawable and draw buffer are set there by hand;
    // the pointer is cleared at the end so that the context does not keep it.
    context()->drawable = &d;
    context()->drawBuffer = GL_BACK;
    icdFinishFrontOnly(context());
    EXPECT_EQ(screenPixel(30, 40), 0u) << "nothing drawn to the front";
    // The draw buffer is the one thing changed between the two calls, so it alone decides whether
    // finish presents.
    context()->drawBuffer = GL_FRONT;
    icdFinishFrontOnly(context());
    EXPECT_EQ(screenPixel(30, 40), kBackColour);
    // 30 + 64 - 1 = 93 and 40 + 64 - 1 = 103 is the window's last pixel; column 94 is outside.
    EXPECT_EQ(screenPixel(93, 103), kBackColour);
    EXPECT_EQ(screenPixel(94, 103), 0u);
    context()->drawable = nullptr;
}

// A drawable whose monitors were not worked out yet gets them worked out by
// the first copy to the screen, which then lands on the primary monitor.
TEST_F(Presentation, CopiesToTheScreenWorkOutTheMonitorsFirst) {
    ASSERT_TRUE(Build());
    PixelFormatRecord single = *record_.pixelFormatRecord;
    single.doubleBuffer = 0;
    MoveWindow(window_, 30, 40, 64, 64, FALSE);
    ASSERT_NE(Create(&single), nullptr);
    ASSERT_TRUE(Size());
    DrawableRecord* record = record_.drawable;
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    ASSERT_TRUE(d.offscreenColorAllocated);
    struct Row {
        const char* what;
        void (*run)(DrawableRecord*);
    };
    // Lambdas without captures convert to plain function pointers, so entry points with different
    // parameters fit one table.
    const Row rows[] = {
        {"swap", [](DrawableRecord* r) { icdSwapBlit(r, nullptr); }},
        {"present", [](DrawableRecord* r) { icdPresentFrontBlit(r); }},
        {"repaint", [](DrawableRecord* r) { icdRepaintFrontBlit(r); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The previous row left the mask at 1; without this reset the later rows would pass with
        // nothing worked out.
        record->monitorMask = 0;
        gen.copies.clear();
        row.run(record);
        EXPECT_EQ(record->monitorMask, 1) << "the window is on the primary monitor";
        ASSERT_FALSE(gen.copies.empty());
        // Looks at the last copy because the primary monitor's pass comes after any secondary one.
        EXPECT_EQ(gen.copies.back().primaryDC, d.device.primaryDC);
    }
}

// A swap whose back buffer lost its video memory asks where the block went
// before copying, and the bound contexts hear that their drawable changed.
TEST_F(Presentation, SwapRestoresALostBackBufferFirst) {
    Place(0, 0, 64, 64);
    DrawablePrivate& d = priv();
    hlxtest::RecordingGeneration gen(&d);
    ASSERT_NE(d.back->memoryHandle, 0u);
    icdBindContext(&record_, &record_.drawable->boundContexts);
    record_.pendingDrawableEvents = 0;
    // Static because a lambda that captures nothing can still reach it, as the isLost pointer
    // requires. It is set to 0 separately since the initialiser runs once even if the test is
    // repeated.
    static int asked = 0;
    asked = 0;
    // Reports the loss on the first question and not again, so the buffer counts as restored
    // afterwards.
    d.back->isLost = [](DrawableBuffer*, DrawablePrivate*) { return ++asked == 1; };
    // Drops the calls recorded during Place, so the block query counted below belongs to the swap.
    fake().clear();
    EXPECT_TRUE(icdSwapBlit(record_.drawable, nullptr));
    EXPECT_GE(asked, 1);
    EXPECT_GE(fake().count(kQsMemQueryBlock), 1u) << "the back's block is looked up again";
    EXPECT_EQ(record_.pendingDrawableEvents & kDrawableGeometryChanged, kDrawableGeometryChanged);
    // Unlike after a resize, the same swap goes on to copy.
    EXPECT_EQ(gen.copies.size(), 1u) << "the swap still copies";
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

}  // namespace
