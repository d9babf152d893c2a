// The client overlay: its blocks and references, the scaler's registers as
// the update programs them, the key fill, the windows that use it, and what
// the board's scan-out then shows.
#include <cstring>

#include "display/driver/offscreen.h"
#include "display/driver/overlay.h"
#include "display/driver/tests/driver_fixture.h"
#include "display/rqm/window_tracking.h"
#include "include/display_services.h"
#include "include/rqm_records.h"
#include "platform/board/command_processor.h"
#include "platform/board/scanout.h"
#include "platform/core/win32.h"

namespace hlxq::testing {
namespace {

namespace board = platform::board;

constexpr uint32_t kX = 0x7FFFFFFF;

// Pure rules of the Part, worked by hand.
TEST(OverlayRules, IntersectionWritesTopAndBottomOnlyPastAHorizontalOverlap) {
    struct Row {
        RECTL a, b;
        BOOL result;
        RECTL out;  // fields left at -7 stay unwritten
    };
    const Row kRows[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {10, -7, 10, -7}},   // touching sides: top/bottom unwritten
        {{0, 0, 10, 10}, {2, 10, 8, 20}, FALSE, {2, 10, 8, 10}},      // left/right written, then empty
        {{-5, -5, 3, 3}, {-10, -1, 0, 1}, TRUE, {-5, -1, 0, 1}},
    };
    for (const Row& r : kRows) {
        RECTL out{-7, -7, -7, -7};
        EXPECT_EQ(bIntersectRect(r.a, r.b, &out), r.result);
        EXPECT_EQ(out.left, r.out.left);
        EXPECT_EQ(out.top, r.out.top);
        EXPECT_EQ(out.right, r.out.right);
        EXPECT_EQ(out.bottom, r.out.bottom);
    }
}

// The first row whose threshold the magnification reaches and whose step
// fits 0x2000; none: row 4 with the fixed step.
TEST(OverlayRules, DecimationRowByMagnification) {
    struct Row {
        uint32_t magnification, row, mode, step;
    };
    const Row kRows[] = {
        {0x10000, 0, 1, 0x1000},  // 1:1
        {0x20000, 0, 1, 0x800},   // doubled
        {0x8000, 0, 1, 0x2000},   // halved: (0x1FFFF + 8) >> 4 just fits
        {0x7FFF, 1, 2, 0x1000},   // below a half: decimated by 2
        {0x800, 4, 5, 0x2000},    // 1/32 still takes row 4 by its threshold
        {0x7FF, 4, 5, 0x1FFF},    // below 1/32: the fixed step
        {0x100, 4, 5, 0x1FFF},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.magnification);
        ScalerMode m = ScalerModeFor(r.magnification);
        EXPECT_EQ(m.row, r.row);
        EXPECT_EQ(m.mode, r.mode);
        EXPECT_EQ(m.step, r.step);
    }
}

TEST(OverlayRules, XRangeRoundsByTheHorizontalIncrement) {
    struct Row {
        int32_t sl, sr;
        uint32_t increment, word;
    };
    const Row kRows[] = {
        {0, 1280, 0x20000, 0x4FF},    // exactly 2.0: unrounded
        {0, 1280, 0x20001, 0x4FE},    // past 2.0: to 2
        {3, 100, 0x40001, 0x30060},   // to 4; first pixel 3 of its group
        {0, 1280, 0x100000, 0x4F8},   // to 8
        {13, 50, 0x100001, 0x50020},  // to 16, from the group at 8
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << r.sl << " " << r.sr << std::hex << " " << r.increment);
        EXPECT_EQ(ulOverlayXRange(r.sl, r.sr, r.increment), r.word);
    }
}

TEST(OverlayRules, KeyWords) {
    uint32_t low, high;
    vVideoKeyWords(0xF81F, &low, &high);  // no green: 5-bit red and blue at the top of 10 bits
    EXPECT_EQ(low, 0x3E0003E0u);
    EXPECT_EQ(high, 0x3FF03FFFu);
    vVideoKeyWords(0x07E0, &low, &high);
    EXPECT_EQ(low, 0x000FC000u);
    EXPECT_EQ(high, 0x01FFFC1Fu);
    struct Row {
        uint32_t key, bytes;
        bool rgb555;
        uint32_t low;
    };
    const Row kRows[] = {
        {0x12, 1, false, 0x121212},        {0xF81F, 2, false, 0xF800F8}, {0x07E0, 2, false, 0x00FC00},
        {0x7C1F, 2, true, 0xF800F8},       {0x03E0, 2, true, 0x00F800},  {0x123456, 3, false, 0x123456},
        {0xF81F, 4, false, 0xF81F},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.key << " at " << r.bytes);
        vGraphicsKeyWords(r.key, r.bytes, r.rgb555, &low, &high);
        EXPECT_EQ(low, r.low);
        EXPECT_EQ(high, r.low | 0xFF000000u);
    }
}

class ClientOverlayTest : public DisplayDriverTest {
protected:
    void SetUp() override {
        DisplayDriverTest::SetUp();
        Unscript(kvl::IOCTL_KVL_MAP_REGISTERS);
        ASSERT_NO_FATAL_FAILURE(BringUp());
    }
    // The OpenGL driver sends the header alone.
    int Alloc(dsvc::OverlaySurfacesReply* reply) { return Private(kDsOverlaySurfaces, {}, reply, 432); }
    int AllocFrom(platform::testing::TestProcess& p, dsvc::OverlaySurfacesReply* reply) {
        std::vector<uint32_t> in = {16, kDsOverlaySurfaces, 0, 0xEE};
        return EscapeAs(p, kEscPrivate, in.data(), int(in.size() * 4), reply, 432);
    }
    int Free() { return Private(kDsReleaseOverlay, {}, nullptr, 0); }
    int Update(uint32_t flags, uint32_t key = 0) { return Private(kDsOverlayWindow, {32, flags, key, 0, 0, 0, 0, 0}, nullptr, 0); }
    static rqm::RqmBlockDescription Block(const dsvc::OverlaySurfacesReply& r, int i) {
        return r.blocks[i];
    }
    uint32_t Reg(uint32_t byteOffset) { return board::CurrentBoard()->peekRegister(byteOffset / 4); }
    ClientOverlay& O() { return Pdev()->overlay; }
};

TEST_F(ClientOverlayTest, AllocatingTwiceGivesTheSameBlocksAndTakesTwoFrees) {
    dsvc::OverlaySurfacesReply first{}, second{};
    ASSERT_EQ(Alloc(&first), 0);
    EXPECT_TRUE(Pdev()->flStatus & kStatusOverlayOn);
    const rqm::RqmBlockDescription surface = Block(first, 0), buffer2 = Block(first, 1), buffer1 = Block(first, 2);
    EXPECT_EQ(surface.bpp, 16u);
    EXPECT_EQ(buffer1.bpp, 8u);
    EXPECT_EQ(buffer2.bpp, 8u);
    EXPECT_EQ(buffer1.width, 1280u);
    EXPECT_EQ(buffer2.height, 1024u);
    EXPECT_EQ(surface.pitch, 2560u);
    EXPECT_NE(buffer1.handle, buffer2.handle);
    EXPECT_EQ(O().handles[1], buffer1.handle) << "record [2] is client buffer 1";
    // The caller is a user-mode client: no record carries a kernel address,
    // though each block has one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Block(first, i).cpu, 0u) << "record " << i;
    EXPECT_NE(O().surface->cpu, nullptr);
    EXPECT_NE(O().buffer1->cpu, nullptr);
    auto format = Sent(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND);
    ASSERT_EQ(format.size(), 1u);
    uint32_t words[3];
    std::memcpy(words, format[0].input.data(), 12);
    EXPECT_EQ(words[0], 2560u);
    EXPECT_EQ(words[1], 1024u);
    EXPECT_EQ(words[2], 7u);

    ASSERT_EQ(Alloc(&second), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Block(second, i).handle, Block(first, i).handle) << "record " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Block(second, i).cpu, 0u) << "described again, record " << i;
    EXPECT_EQ(Sent(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND).size(), 1u) << "the second allocation only describes";

    EXPECT_EQ(Free(), 0);
    EXPECT_NE(O().surface, nullptr) << "one reference is left";
    EXPECT_TRUE(Pdev()->flStatus & kStatusOverlayOn);
    EXPECT_TRUE(Sent(kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE).empty());
    EXPECT_EQ(Free(), 0);
    EXPECT_EQ(O().surface, nullptr);
    EXPECT_EQ(O().buffer1, nullptr);
    EXPECT_FALSE(Pdev()->flStatus & kStatusOverlayOn);
    EXPECT_EQ(Sent(kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE).size(), 1u);
    EXPECT_EQ(Free(), 1) << "nothing left to free";
    EXPECT_EQ(Update(0x1000), 1) << "nothing to update";
    for (OffscreenBlock* b = Pdev()->pBlockList; b; b = b->next)
        EXPECT_NE(b->bytesPerPixel, 1u) << "a client buffer's record stayed listed";
}

// The allocation paints the key into the surface and clears both buffers.
TEST_F(ClientOverlayTest, AllocationPaintsTheKeyEverywhere) {
    dsvc::OverlaySurfacesReply r{};
    ASSERT_EQ(Alloc(&r), 0);
    board::CurrentCommandProcessor()->waitIdle();
    const OffscreenBlock* s = O().surface;
    for (uint32_t y : {0u, 517u, 1023u}) {
        for (uint32_t x : {0u, 640u, 1279u}) {
            uint16_t px;
            std::memcpy(&px, s->cpu + y * s->pitch + 2 * x, 2);
            EXPECT_EQ(px, 0xF81F) << x << "," << y;
            EXPECT_EQ(O().buffer1->cpu[y * O().buffer1->pitch + x], 0) << x << "," << y;
            EXPECT_EQ(O().buffer2->cpu[y * O().buffer2->pitch + x], 0) << x << "," << y;
        }
    }
}

// The whole screen at 1:1 with both keys: every register from the Part's
// formulas, and the next programming takes the other buffer set.
TEST_F(ClientOverlayTest, UpdateProgramsTheScalerAndAlternatesBufferSets) {
    dsvc::OverlaySurfacesReply r{};
    ASSERT_EQ(Alloc(&r), 0);
    const uint32_t bufferControl = Reg(0x470);
    ASSERT_EQ(Update(dsvc::kOverlayUpdateVideoKey | dsvc::kOverlayUpdateGraphicsKey), 0);
    EXPECT_TRUE(Pdev()->flStatus & kStatusOverlayScaler);
    const uint32_t control = Reg(0x420);
    EXPECT_TRUE(control & (1u << 30)) << "running";
    EXPECT_FALSE(control & (1u << 31));
    EXPECT_EQ((control >> 8) & 0xF, 4u);
    struct Expect {
        uint32_t reg, value;
    };
    const uint32_t base = O().surface->regionOffset & 0x7FFFFF0;
    const Expect kFirst[] = {
        {0x400, 0},          {0x404, 1023u << 16 | 1279},    {0x424, 0x100000},  {0x480, 0x10001000},
        {0x484, 0x101},      {0x488, 0x30080000},            {0x48C, 0x30080000}, {0x428, 0x280002},
        {0x42C, 0x280002},   {0x494, 0x4FF},                 {0x498, 0},          {0x49C, 0},
        {0x430, 1023u << 16 | 0xFFF}, {0x434, 1023u << 16 | 0x7FF}, {0x440, base}, {0x460, 2560},
        {0x4E4, 0x3E0003E0}, {0x4E8, 0x3FF03FFF},            {0x4EC, 0xF81F},     {0x4F0, 0xFF00F81F},
        {0x474, 0xAAAAA},    {0x43C, Reg(0x148) << 16},
    };
    for (const Expect& e : kFirst) EXPECT_EQ(Reg(e.reg), e.value) << std::hex << e.reg;
    EXPECT_EQ(Reg(0x4F4) & 0x103, 0x103u);
    EXPECT_EQ(Reg(0x4F4) & 0x30, 0x20u);
    EXPECT_EQ(Reg(0x4A0) & 0xF, 0xFu);
    EXPECT_EQ(Reg(0x470) & 7, 0u);
    EXPECT_EQ((Reg(0x470) ^ bufferControl) & 0x40, 0x40u);

    ASSERT_EQ(Update(dsvc::kOverlayUpdateVideoKey), 0);
    EXPECT_EQ(Reg(0x44C), base | 1);
    EXPECT_EQ(Reg(0x464), 2560u);
    EXPECT_EQ(Reg(0x470) & 7, 3u);
    EXPECT_EQ(Reg(0x4F4) & 0x30, 0x10u) << "graphics key off";
}

// A caller's key comes in word 2; the video key without its flag changes the
// horizontal phase by half a step.
TEST_F(ClientOverlayTest, CallersKeyAndPhaseWithoutTheVideoKey) {
    dsvc::OverlaySurfacesReply r{};
    ASSERT_EQ(Alloc(&r), 0);
    ASSERT_EQ(Update(dsvc::kOverlayVideoKeyCaller | dsvc::kOverlayGraphicsKeyCaller, 0x07E0), 0);
    EXPECT_EQ(Reg(0x4E4), 0x000FC000u);
    EXPECT_EQ(Reg(0x4EC), 0x07E0u);
    ASSERT_EQ(Update(dsvc::kOverlayUpdateGraphicsKey), 0);
    EXPECT_EQ(Reg(0x4F4) & 0x103, 0u) << "video key off";
    // f = 0 + 0x8000 - 0x8000: fraction 0, integer 0 - 0 + 2 + 1.
    EXPECT_EQ(Reg(0x488), 3u << 28);
    EXPECT_EQ(Reg(0x428), (2u << 5 << 15) | 2);
}

TEST_F(ClientOverlayTest, EmptyBoundsDoNothing) {
    dsvc::OverlaySurfacesReply r{};
    ASSERT_EQ(Alloc(&r), 0);
    O().bounds = {100, 50, 100, 400};
    const uint32_t control = Reg(0x420);
    EXPECT_EQ(Update(dsvc::kOverlayUpdateVideoKey), 0);
    EXPECT_EQ(Reg(0x420), control);
    EXPECT_FALSE(Pdev()->flStatus & kStatusOverlayScaler);
}

TEST_F(ClientOverlayTest, DestinationOutsideTheViewStopsTheScaler) {
    dsvc::OverlaySurfacesReply r{};
    ASSERT_EQ(Alloc(&r), 0);
    ASSERT_EQ(Update(dsvc::kOverlayUpdateVideoKey), 0);
    ASSERT_TRUE(Pdev()->flStatus & kStatusOverlayScaler);
    const RECT view = Pdev()->rclView[0];
    Pdev()->rclView[0] = {1280, 0, 2560, 1024};  // the view moved off the overlay
    EXPECT_EQ(Update(dsvc::kOverlayUpdateVideoKey), 0);
    EXPECT_FALSE(Pdev()->flStatus & kStatusOverlayScaler);
    EXPECT_FALSE(Reg(0x420) & (1u << 30));
    Pdev()->rclView[0] = view;
}

TEST_F(ClientOverlayTest, SwitchingOffLeavesTheBlocksAndRefusesUntilDescribedAgain) {
    dsvc::OverlaySurfacesReply r{};
    ASSERT_EQ(Alloc(&r), 0);
    ASSERT_EQ(Update(dsvc::kOverlayUpdateVideoKey), 0);
    ASSERT_EQ(Update(dsvc::kOverlayUpdateOff), 0);
    EXPECT_FALSE(Pdev()->flStatus & (kStatusOverlayOn | kStatusOverlayScaler));
    EXPECT_TRUE(Reg(0x420) & (1u << 31));
    EXPECT_EQ(Reg(0x400), 0u);
    EXPECT_EQ(Reg(0x404), 0u);
    EXPECT_EQ(Sent(kvl::IOCTL_KVL_VSL_CLEAR_CONTROLLER_STATE).size(), 1u);
    EXPECT_NE(O().surface, nullptr);
    EXPECT_EQ(Update(dsvc::kOverlayUpdateVideoKey), 1);
    EXPECT_EQ(Free(), 1);
    // Described again, it comes back on when the client asks for the format again.
    ASSERT_EQ(Alloc(&r), 0);
    EXPECT_EQ(Update(dsvc::kOverlayUpdateVideoKey), 0);
    EXPECT_FALSE(Pdev()->flStatus & kStatusOverlayScaler) << "not the current block without 0x4000";
    EXPECT_EQ(Update(dsvc::kOverlayUpdateVideoKey | dsvc::kOverlayUpdateFormat), 0);
    EXPECT_TRUE(Pdev()->flStatus & kStatusOverlayScaler);
    EXPECT_EQ(Sent(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND).size(), 2u);
}

// Its process ends without freeing: the overlay goes with every reference,
// and the next client's allocation starts afresh.
TEST_F(ClientOverlayTest, EndOfTheAllocatingProcessFreesTheOverlay) {
    platform::testing::TestProcess owner{"C:\\apps\\overlay.exe"};
    dsvc::OverlaySurfacesReply r{};
    ASSERT_EQ(AllocFrom(owner, &r), 0);
    ASSERT_EQ(AllocFrom(owner, &r), 0);
    ASSERT_EQ(O().cReferences, 2u);
    owner.end();
    EXPECT_EQ(O().surface, nullptr);
    EXPECT_FALSE(Pdev()->flStatus & kStatusOverlayOn);
    ASSERT_EQ(Alloc(&r), 0);
    EXPECT_EQ(O().cReferences, 1u);
    EXPECT_EQ(Sent(kvl::IOCTL_KVL_VSL_CONTROLLER_COMMAND).size(), 2u) << "allocated afresh";
    EXPECT_EQ(Free(), 0);
    EXPECT_EQ(O().surface, nullptr);
}

// What the monitor shows: the overlay where the desktop holds the graphics
// key, and the desktop where the overlay holds the video key.
TEST_F(ClientOverlayTest, ScanOutShowsTheOverlayThroughBothKeys) {
    dsvc::OverlaySurfacesReply r{};
    ASSERT_EQ(Alloc(&r), 0);
    board::CurrentCommandProcessor()->waitIdle();
    const OffscreenBlock* primary = static_cast<const OffscreenBlock*>(Pdev()->primary->storage);
    const OffscreenBlock* s = O().surface;
    auto desktop = [&](uint32_t x, uint32_t y, uint32_t v) { std::memcpy(primary->cpu + y * primary->pitch + 4 * x, &v, 4); };
    auto overlay = [&](uint32_t x, uint32_t y, uint16_t v) { std::memcpy(s->cpu + y * s->pitch + 2 * x, &v, 2); };
    desktop(10, 10, 0x00F81F);  // key, overlay red
    overlay(10, 10, 0xF800);
    desktop(11, 10, 0x00F81F);  // key, overlay still the video key: the desktop shows
    desktop(12, 10, 0x123456);  // not the key: the desktop shows
    overlay(12, 10, 0x07E0);
    ASSERT_EQ(Update(dsvc::kOverlayUpdateVideoKey | dsvc::kOverlayUpdateGraphicsKey), 0);
    board::ScanoutPicture p = board::ReadScanout(*board::CurrentBoard());
    ASSERT_TRUE(p.on) << p.why;
    ASSERT_TRUE(p.overlay.on);
    EXPECT_EQ(p.overlay.right, 1280);
    EXPECT_EQ(p.overlay.horizontalIncrement, 0x10000u);
    auto rgb = [&](uint32_t x, uint32_t y) {
        const uint8_t* q = &p.rgb[(y * p.width + x) * 3];
        return uint32_t(q[0]) << 16 | q[1] << 8 | q[2];
    };
    EXPECT_EQ(rgb(10, 10), 0xFF0000u);
    EXPECT_EQ(rgb(11, 10), 0x00F81Fu);
    EXPECT_EQ(rgb(12, 10), 0x123456u);
}

// A window that shows the overlay: its client rectangle becomes the
// destination, a region change repaints the key inside it, its end drops it.
TEST_F(ClientOverlayTest, TrackedWindowBecomesTheDestination) {
    client_.run([] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
        wc.lpszClassName = "OverlayWnd";
        RegisterClassA(&wc);
    });
    HWND window = 0;
    client_.run([&] {
        window = CreateWindowExA(0, "OverlayWnd", "", WS_POPUP | WS_VISIBLE, 200, 100, 300, 200, 0, 0, 0, nullptr);
    });
    ASSERT_NE(window, 0u);
    dsvc::OverlaySurfacesReply r{};
    ASSERT_EQ(Alloc(&r), 0);
    ASSERT_NE(Escape(kEscTrackWindow, &window, sizeof window, nullptr, 0), 0);
    uint32_t context = 0;
    ASSERT_EQ(Private(kQsCreateContext, {0}, &context, 4) ^ kX, 0);
    QsWindowRecord a{};
    a.size = sizeof a;
    a.flags = kQsWindowOverlay;
    a.context = context;
    a.window = window;
    std::vector<uint32_t> words(sizeof a / 4);
    std::memcpy(words.data(), &a, sizeof a);
    ASSERT_EQ(Private(kQsAttachWindow, words, &a, sizeof a) ^ kX, 0);
    client_.run([&] { MoveWindow(window, 210, 100, 300, 200, TRUE); });
    EXPECT_EQ(O().windows, nullptr) << "no window is taken in while the scaler is stopped";
    ASSERT_EQ(Update(dsvc::kOverlayUpdateVideoKey), 0);

    // Something drawn over the key where the window will go, and outside it.
    board::CurrentCommandProcessor()->waitIdle();
    const OffscreenBlock* s = O().surface;
    auto at = [&](uint32_t x, uint32_t y) { return reinterpret_cast<uint16_t*>(s->cpu + y * s->pitch + 2 * x); };
    *at(450, 250) = 0x1234;
    *at(50, 50) = 0x1234;
    client_.run([&] { MoveWindow(window, 400, 200, 300, 200, TRUE); });
    board::CurrentCommandProcessor()->waitIdle();
    ASSERT_NE(O().windows, nullptr);
    EXPECT_EQ(O().windows->window, window);
    EXPECT_EQ(O().bounds.left, 400);
    EXPECT_EQ(O().bounds.bottom, 400);
    EXPECT_EQ(Reg(0x400), 200u << 16 | 400);
    EXPECT_EQ(Reg(0x404), 399u << 16 | 699);
    EXPECT_EQ(*at(450, 250), 0xF81F) << "the key repainted in the window";
    EXPECT_EQ(*at(50, 50), 0x1234) << "outside it untouched";

    client_.run([&] { DestroyWindow(window); });
    EXPECT_EQ(O().windows, nullptr);
}

}  // namespace
}  // namespace hlxq::testing
