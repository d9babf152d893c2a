/*
 * Tests the registration of windows for fast swap and the callbacks a drawable carries for swap
 * hints and clipping. A fake escape service records the calls that creation and notifications
 * cause and keeps the list of registered windows, so a test can play another process by editing
 * that list and then delivering the notification itself. The process keeps the last known state in
 * one global word, which ties the tests together unless it is reset. The callback tests drive a
 * drawable through its function pointers and then read the region and clip data stored in its
 * record.
 */
#include <gtest/gtest.h>

#include "opengl/shell/drawable_callbacks.h"
#include "opengl/shell/fast_swap.h"
#include "opengl/shell/tests/drawable_fixture.h"

namespace {

using hlxtest::EscapeCall;

// Picks the fast swap requests out of everything the fake has recorded, in call order, so other
// escapes made by the same operation do not disturb the counts.
std::vector<FastSwapRequest> FastSwapCalls(hlxtest::FakeEscapeService& fake) {
    std::vector<FastSwapRequest> out;
    for (const EscapeCall& c : fake.calls())
        if (c.function == kGlCmdFastSwap) out.push_back(c.inputAs<FastSwapRequest>());
    return out;
}

// Has the fake count registrations before a test creates its drawable, and keeps the process-wide
// state word from leaking between tests. The word is cleared after the base teardown as well, so a
// value written during that teardown does not reach the next test.
class FastSwap : public hlxtest::DrawableTest {
protected:
    void SetUp() override {
        DrawableTest::SetUp();
        fake().countFastSwap = true;
        icdFastSwapStateWord = 0;
    }
    void TearDown() override {
        DrawableTest::TearDown();
        icdFastSwapStateWord = 0;
    }
};

// The first window of the system registers alone: state 1, no broadcast, and
// its double-buffered drawable may swap fast.
TEST_F(FastSwap, CreationRegistersTheWindow) {
    // Drops what the fixture's own setup recorded, so the single call expected below can come from
    // Create() alone.
    fake().clear();
    ASSERT_NE(Create(), nullptr);
    const std::vector<FastSwapRequest> calls = FastSwapCalls(fake());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].header.command, kGlCmdFastSwap);
    EXPECT_EQ(calls[0].operation, 0u) << "register";
    EXPECT_EQ(calls[0].secondArgument, window_) << "word 7 names the window";
    EXPECT_EQ(icdFastSwapCurrentState(), 1u);
    EXPECT_EQ(priv().fastSwap, 1);
    EXPECT_EQ(priv().flipReprogram, 1);
}

// A notification whose state this process holds already changes nothing and sends nothing.
TEST_F(FastSwap, NotificationOfTheCurrentStateDoesNothing) {
    ASSERT_NE(Create(), nullptr);
    fake().clear();
    icdFastSwapNotified(1, 0);
    EXPECT_TRUE(FastSwapCalls(fake()).empty());
    EXPECT_EQ(priv().fastSwap, 1);
}

// A second registration (another process) makes the state 2: the notified
// process reads the state from the display driver and its drawable leaves
// fast swap; unregistering that window brings it back.
TEST_F(FastSwap, SharedStateTakesTheDrawableOutOfFastSwapAndBack) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    // Editing the fake's list sends nothing to this process: its state stays 1 until the
    // notification on the next line makes it ask for the count.
    fake().fastSwapWindows.push_back(0x4242);  // a window of another process
    icdFastSwapNotified(2, 0);
    EXPECT_EQ(icdFastSwapCurrentState(), 2u);
    EXPECT_EQ(priv().fastSwap, 0);
    EXPECT_EQ(priv().back->ownStorage, 1) << "a window-sized back of its own";
    fake().fastSwapWindows.pop_back();
    icdFastSwapNotified(1, 0);
    EXPECT_EQ(icdFastSwapCurrentState(), 1u);
    EXPECT_EQ(priv().fastSwap, 1);
}

// A notification is never taken at its word: the display driver's count decides.
TEST_F(FastSwap, NotifiedStateIsReadFromTheDisplayDriver) {
    ASSERT_NE(Create(), nullptr);
    fake().clear();
    icdFastSwapNotified(2, 0);  // nobody else registered: the count is still 1
    const std::vector<FastSwapRequest> calls = FastSwapCalls(fake());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, 2u) << "query";
    EXPECT_EQ(icdFastSwapCurrentState(), 1u);
    EXPECT_EQ(priv().fastSwap, 1);
}

// A change of state moves the back buffer: the bound contexts start their
// buffer accesses afresh and the drawable reads the device's capabilities again.
TEST_F(FastSwap, AStateChangeForgetsBegunAccessesAndRereadsTheCapabilities) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    icdBindContext(&record_, &record_.drawable->boundContexts);
    DeviceRecord& device = priv().device;
    // A copy, not a reference: device.caps is overwritten in the loop and this is the value it has
    // to return to.
    const QsCaps read = device.caps;
    // The order matters. Creation leaves state 1, so 2 and then 1 are both real changes, whereas
    // starting with 1 would be ignored as the current state.
    for (uint32_t state : {2u, 1u}) {
        SCOPED_TRACE(state);
        context()->accessBegun = 0x3;
        context()->accessEnded = 0x1;
        // Inverting every bit guarantees a value different from the one read, so the comparison
        // below can pass only if the flags were written again.
        device.caps.flags ^= 0xFFFFFFFFu;
        if (state == 2) fake().fastSwapWindows.push_back(0x4242);
        else fake().fastSwapWindows.pop_back();
        icdFastSwapNotified(state, 0);
        ASSERT_EQ(icdFastSwapCurrentState(), state);
        EXPECT_EQ(context()->accessBegun, 0);
        EXPECT_EQ(context()->accessEnded, 0);
        EXPECT_EQ(device.caps.flags, read.flags);
    }
    icdUnbindContext(&record_, &record_.drawable->boundContexts);
}

class TwoMonitorFastSwap : public hlxtest::ShellTest {
protected:
    TwoMonitorFastSwap() : ShellTest(hlxtest::TwoMonitorMachine()) {}
};

// With two monitors, creating a drawable sends no fast swap request even though the pixel format
// is double-buffered, and the drawable stays out of fast swap.
TEST_F(TwoMonitorFastSwap, NoRegistrationAndStateZero) {
    ASSERT_TRUE(attach());
    fake().countFastSwap = true;
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    wc.lpszClassName = "TwoMon";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "TwoMon", "", WS_POPUP, 0, 0, 64, 64, 0, 0, 0, nullptr);
    HDC dc = GetDC(window);
    PixelFormatRecord format{};
    format.rgbaMode = format.doubleBuffer = 1;
    format.colorBits = 32;
    fake().clear();
    DrawableRecord* record = icdCreateDrawable(dc, window, &format);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(FastSwapCalls(fake()).empty());
    // Forces the value that means fast swap on a single monitor, to show that the state query
    // answers 0 here without trusting the word. It is put back by hand because this fixture has no
    // reset of its own.
    icdFastSwapStateWord = 1;
    EXPECT_EQ(icdFastSwapCurrentState(), 0u) << "whatever the display driver said";
    icdFastSwapStateWord = 0;
    EXPECT_EQ(record->priv.fastSwap, 0);
    // The drawable was made from this DC and window, so it goes first, while both still exist.
    icdReleaseDrawable(record);
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

class DrawableCallbacks : public hlxtest::DrawableTest {};

// A hint as the GL caller gives it, with y counted upwards from the bottom, and the rectangle
// expected in the region, with y counted downwards and right and bottom exclusive.
struct HintRow {
    int32_t x, y, width, height;
    RECT stored;
};

// glAddSwapHintRectWIN gives the lower-left corner in GL coordinates; the
// region keeps window rectangles (100-pixel-high window).
TEST_F(DrawableCallbacks, SwapHintsAreStoredAsWindowRectangles) {
    MoveWindow(window_, 0, 0, 100, 100, FALSE);
    ASSERT_NE(Create(), nullptr);
    // Turning y over needs the window height, which the drawable takes from the window during
    // validation, so this must follow the move and precede the first hint.
    icdValidateDrawableGeometry(record_.drawable);
    DrawablePrivate& d = priv();
    ASSERT_EQ(d.addSwapHintRect, &icdAddSwapHintRect) << "creation installs the callback";
    // With height 100, top is 100 - y - height and bottom is 100 - y: the first row gives 100 - 20
    // - 40 = 40 and 100 - 20 = 80. The last row reaches outside the window and keeps its negative
    // edges, so hints are not clipped when stored.
    constexpr HintRow kRows[] = {
        {10, 20, 30, 40, {10, 40, 40, 80}},
        {0, 0, 100, 100, {0, 0, 100, 100}},
        {-10, 90, 5, 20, {-10, -10, -5, 10}},
    };
    for (const HintRow& row : kRows) {
        icdClearSwapHints(&d);
        ASSERT_TRUE(d.addSwapHintRect(&d, row.x, row.y, row.width, row.height));
        const uint32_t* region = record_.drawable->swapHintRegion;
        // The region has the layout of a Windows RGNDATA: eight 32-bit words of header, with the
        // count in word 2, the byte size of the rectangles in word 3 and the bound in words 4 to
        // 7, then the rectangles.
        const RECT* r = reinterpret_cast<const RECT*>(region + 8);
        EXPECT_EQ(region[2], 1u);
        EXPECT_EQ(region[3], 16u);
        EXPECT_EQ(r->left, row.stored.left);
        EXPECT_EQ(r->top, row.stored.top);
        EXPECT_EQ(r->right, row.stored.right);
        EXPECT_EQ(r->bottom, row.stored.bottom);
    }
}

// Five 10 x 10 hints side by side along the bottom edge: the capacity becomes 8, the rectangles
// take 5 x 16 = 80 bytes, and the bound is their union, from 0 to 40 + 10 = 50 across and from 90
// to 100 down.
TEST_F(DrawableCallbacks, FifthHintDoublesTheRegionAndWidensTheBound) {
    MoveWindow(window_, 0, 0, 100, 100, FALSE);
    ASSERT_NE(Create(), nullptr);
    icdValidateDrawableGeometry(record_.drawable);
    DrawablePrivate& d = priv();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(d.addSwapHintRect(&d, i * 10, 0, 10, 10));
    EXPECT_EQ(record_.drawable->swapHintCapacity, 8);
    // Fetched after the last hint, since growing the region may put it in another block.
    const uint32_t* region = record_.drawable->swapHintRegion;
    EXPECT_EQ(region[0], 32u);
    EXPECT_EQ(region[1], 1u);
    EXPECT_EQ(region[2], 5u);
    EXPECT_EQ(region[3], 80u);
    const RECT* bound = reinterpret_cast<const RECT*>(region + 4);
    EXPECT_EQ(bound->left, 0);
    EXPECT_EQ(bound->top, 90);
    EXPECT_EQ(bound->right, 50);
    EXPECT_EQ(bound->bottom, 100);
    const RECT* fifth = reinterpret_cast<const RECT*>(region + 8) + 4;
    EXPECT_EQ(fifth->left, 40);
}

// The callback takes x, y, width and height, but the record keeps edges: 5 + 10 = 15 and 6 + 20 =
// 26. It also raises clipBoundSet, which marks the bound as in force.
TEST_F(DrawableCallbacks, SetClipBoundIsCornerAndSize) {
    ASSERT_NE(Create(), nullptr);
    DrawablePrivate& d = priv();
    ASSERT_EQ(d.setClipBound, &icdSetClipBound);
    d.setClipBound(&d, 5, 6, 10, 20);
    const RECT& b = record_.drawable->clipBound;
    EXPECT_EQ(b.left, 5);
    EXPECT_EQ(b.top, 6);
    EXPECT_EQ(b.right, 15);
    EXPECT_EQ(b.bottom, 26);
    EXPECT_EQ(record_.drawable->clipBoundSet, 1);
}

// A window whose visible region is empty gets the single rectangle (0, 0, 0, 0).
TEST_F(DrawableCallbacks, EmptyVisibleRegionIsOneEmptyRectangle) {
    ASSERT_NE(Create(), nullptr);
    // A header announcing zero rectangles, with none behind it, so there is no rectangle in memory
    // to read.
    RGNDATAHEADER empty{32, 1, 0, 0, RECT{0, 0, 0, 0}};
    icdSetClipList(record_.drawable, &empty);
    ASSERT_EQ(priv().clipCount, 1);
    const RECT& r = priv().clipRects[0];
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
}

// The visible region comes in screen coordinates; the list is the window's,
// clamped to the bound.
TEST_F(DrawableCallbacks, ClipListIsWindowRelativeAndClamped) {
    MoveWindow(window_, 100, 50, 640, 480, FALSE);
    ASSERT_NE(Create(), nullptr);
    icdValidateDrawableGeometry(record_.drawable);
    // The bound is in window coordinates and narrower than the 640-pixel window, so the right edge
    // is where clamping shows.
    record_.drawable->clipBound = RECT{0, 0, 300, 480};
    record_.drawable->clipBoundSet = 1;
    // Keeps the rectangles directly behind the header, as the region format requires. Less the
    // window origin (100, 50), the first becomes (0, 0, 640, 240) and is cut to 300 on the right;
    // the second becomes (0, 240, 300, 480) and already fits.
    struct {
        RGNDATAHEADER header;
        RECT rects[2];
    } data{{32, 1, 2, 32, RECT{100, 50, 740, 530}}, {RECT{100, 50, 740, 290}, RECT{100, 290, 400, 530}}};
    icdSetClipList(record_.drawable, &data.header);
    ASSERT_EQ(priv().clipCount, 2);
    const RECT& a = priv().clipRects[0];
    const RECT& b = priv().clipRects[1];
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.right, 300);
    EXPECT_EQ(a.bottom, 240);
    EXPECT_EQ(b.top, 240);
    EXPECT_EQ(b.right, 300);
    EXPECT_EQ(b.bottom, 480);
}

// Half covered by another window, the CPU copy writes only the visible half.
TEST_F(DrawableCallbacks, CopyToTheScreenSkipsTheCoveredPart) {
    ShowWindow(window_, SW_SHOW);
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(Size());
    // Covers the right half from column 320, so the pixels tested at 319 and 320 lie on either
    // side of the edge.
    HWND cover = CreateWindowExA(WS_EX_TOPMOST, "CtxTest", "", WS_POPUP | WS_VISIBLE, 320, 0, 320, 480, 0, 0, 0,
                                 nullptr);
    DrawablePrivate& d = priv();
    FillBuffer(d.back, 0xFF00FF00u);
    icdCopyBufferToBuffer(record_.drawable, d.back, d.frontPrimary);
    EXPECT_EQ(screenPixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(screenPixel(319, 479), 0xFF00FF00u);
    EXPECT_NE(screenPixel(320, 0), 0xFF00FF00u) << "under the covering window";
    EXPECT_NE(screenPixel(639, 479), 0xFF00FF00u);
    DestroyWindow(cover);
}

// Gen1 builds its flip words from the screen size, not the window origin.
TEST_F(DrawableCallbacks, DrawableOffsetsAreTheScreenSize) {
    ASSERT_NE(Create(), nullptr);
    icdValidateDrawableGeometry(record_.drawable);
    uint32_t w = 1, h = 1;
    icdQueryDrawableOffsets(&priv(), &w, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 1024u);
    // Both variables still hold the screen size here, so reading zero proves that a null drawable
    // makes the call write zeros rather than return early.
    icdQueryDrawableOffsets(nullptr, &w, &h);
    EXPECT_EQ(w | h, 0u);
}

}  // namespace
