// Controller adjustments kept per controller and the video window, over the
// layer's own context with recording object slots.
#include <vector>

#include "miniport/tests/controller_recorder.h"
#include "miniport/tests/vsl_fixture.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace hlxqm::testing {
namespace {

// The recording slots take these arrays as template arguments, which a string literal cannot be.
// The same array later picks that slot's calls out of the recorder, so one constant serves both
// the installing and the looking up.
inline constexpr char kBlinkRange[] = "GetTextCursorBlinkRange";
inline constexpr char kSetBlink[] = "SetTextCursorBlink";
inline constexpr char kLockOverscan[] = "LockOverscan";

uint32_t crtcActive(HcuContext*, uint32_t, const void*, void*) { return 1; }

// Base fixture that wires recording slots into controller object 0. A test calls Load first, then
// Start, and only then initControllerAdjustments, so that the adjustments are read through the
// slots installed here and not through the object's own.
class VslControllerGlueTest : public VslTest {
protected:
    // Controller 0 offers the blink rate {default 4, 2-10, step 2} and the expansion switch.
    void Start() {
        // The ASSERT macros return from the enclosing function when they fail, which is why this
        // helper returns void.
        ASSERT_EQ(Initialize(), 1u);
        // Resetting after Initialize drops whatever that call recorded. It also wipes the range,
        // so the range has to be filled in after this line.
        ControllerRecorder::Get() = {};
        ControllerRecorder::Get().range = {4, 2, 10, 2};
        DisplayCalls().clear();
        VslControllerObject& o = H().controllerObjects[0];
        // The bits are added to those the object already has, so its other operations stay on
        // offer.
        o.OperationMask |= 0x1 | 0x4 | 0x20000;
        o.ControllerCaps |= 0x1;
        o.GetTextCursorBlinkRange = &RecordingSlot<kBlinkRange, 0>;
        o.SetTextCursorBlink = &RecordingSlot<kSetBlink, 4>;
        o.IsCrtcActive = &crtcActive;
    }
    // Gives the programmed blink values in call order, taken from the first input word of each
    // recorded set call. An empty result means that nothing was programmed.
    std::vector<uint32_t> BlinkValues() {
        std::vector<uint32_t> v;
        for (const auto& c : ControllerRecorder::Get().Of(kSetBlink)) v.push_back(InWord(c, 0));
        return v;
    }
    // Builds the name of the saved value from the object's own name. The tests use it after Start
    // and before initControllerAdjustments, which reads the value.
    std::string SavedName() { return std::string("VSL") + H().controllerObjects[0].ObjectName + "_Index0"; }
};

// Were the 15 bytes of 9 accepted, the blink rate would come out as 8, the step below 9, and not
// as the default 4.
TEST_F(VslControllerGlueTest, SavedAdjustmentsNeedAllSixteenBytes) {
    ASSERT_EQ(Load(), 0u);
    Start();
    // 15 bytes: ignored, the defaults apply (and are programmed even though unchanged).
    SetBinary(SavedName(), std::vector<uint8_t>(15, 9));
    VslControllerRecord& c = H().controllers[0];
    hooks_->initControllerAdjustments(&H(), &c);
    EXPECT_EQ(BlinkValues(), (std::vector<uint32_t>{4}));
    EXPECT_EQ(c.adjustmentValues[0], 4u);
    EXPECT_EQ(c.adjustmentValues[1], 1u);  // expansion default
    EXPECT_EQ(c.flags & ctlflag::kExpansion, ctlflag::kExpansion);
    // The flag is clear once the init is done; a later apply programs only what differs, as the
    // next test shows.
    EXPECT_EQ(c.flags & ctlflag::kApplyAllAdjustments, 0u);
    // Rows the object does not offer have all-zero ranges.
    EXPECT_EQ(c.adjustmentRanges[2].upper, 0);

    // Without this the list below would read {4, 6}, the first init's value included.
    ControllerRecorder::Get().calls.clear();
    // Sixteen bytes are four 32-bit values, blink rate first and expansion second. The zeros
    // switch expansion off, the opposite of its default 1, so the cleared flag below can only come
    // from the saved data.
    std::vector<uint8_t> saved(16, 0);
    saved[0] = 7;  // rounded down to the step: 6
    SetBinary(SavedName(), saved);
    hooks_->initControllerAdjustments(&H(), &c);
    EXPECT_EQ(BlinkValues(), (std::vector<uint32_t>{6}));
    EXPECT_EQ(c.flags & ctlflag::kExpansion, 0u);
}

// Values are forced into the 2-10 range first and then compared with the ones in force. 99 becomes
// 10 and 0 becomes 2, and both are programmed because each differs from the value before it.
TEST_F(VslControllerGlueTest, ValuesAreLimitedAndOnlyChangesProgrammed) {
    ASSERT_EQ(Load(), 0u);
    Start();
    VslControllerRecord& c = H().controllers[0];
    hooks_->initControllerAdjustments(&H(), &c);
    ControllerRecorder::Get().calls.clear();
    // Cleared by hand so that the check after the first apply sees only what that apply did, not
    // what the init left behind.
    c.flags &= ~ctlflag::kAdjustmentChanged;
    // These are the values the init has just put in force: blink 4, expansion 1, and two rows that
    // are not offered.
    const uint32_t same[4] = {4, 1, 0, 0};
    hooks_->applyControllerAdjustments(&H(), &c, same);
    EXPECT_TRUE(BlinkValues().empty());
    EXPECT_EQ(c.flags & ctlflag::kAdjustmentChanged, 0u);
    const uint32_t high[4] = {99, 1, 0, 0};
    hooks_->applyControllerAdjustments(&H(), &c, high);
    const uint32_t low[4] = {0, 1, 0, 0};
    hooks_->applyControllerAdjustments(&H(), &c, low);
    EXPECT_EQ(BlinkValues(), (std::vector<uint32_t>{10, 2}));
    EXPECT_EQ(c.flags & ctlflag::kAdjustmentChanged, ctlflag::kAdjustmentChanged);
}

// The saved bytes hold expansion 0, which alone would switch it off as in the first test. With the
// setting at 1 the saved word is passed over and the controller's own answer, 1, is used.
TEST_F(VslControllerGlueTest, ExpansionAtBootComesFromTheController) {
    SetDword("VSLRULE_GETVGAEXPANSIONATBOOT", 1);
    std::vector<uint8_t> saved(16, 0);
    ASSERT_EQ(Load(), 0u);
    Start();
    SetBinary(SavedName(), saved);
    VslControllerRecord& c = H().controllers[0];
    hooks_->initControllerAdjustments(&H(), &c);
    EXPECT_EQ(c.adjustmentValues[1], 1u);
    EXPECT_EQ(c.flags & ctlflag::kExpansion, ctlflag::kExpansion);
}

// Adds a running desktop on controller 0 to the base fixture. The instance's mode and the
// controller's previous mode differ in size on purpose, so a test can tell which of them a
// restored rectangle was taken from.
class VideoWindowTest : public VslControllerGlueTest {
protected:
    void StartShowing() {
        Start();
        Hvsl& h = H();
        // Bit 0 gives controller 0 to instance 0; the requests below leave both numbers at 0
        // unless a test changes them.
        h.instanceControllers[0] = 0x1;
        h.instances[0].currentMode = {0, 1280, 1024, 32, 60};
        VslControllerRecord& c = h.controllers[0];
        c.flags |= ctlflag::kAssigned | ctlflag::kInUse;
        c.currentMode = {0, 1280, 1024, 32, 60};
        c.previousMode = {0, 1024, 768, 32, 60};
        c.pitch = 1280;
    }
    // Builds a well-formed request for instance 0 and controller 0, since the zero-initialised
    // fields select both. The tests pass the same record to the check and to the enter call.
    static vslesc::VideoWindowRequest Request(uint32_t w, uint32_t hgt, uint32_t flags = 0, uint32_t bpp = 0) {
        vslesc::VideoWindowRequest q{};
        q.size = sizeof(q);
        q.code = 0x140017;
        q.flags = flags;
        q.width = w;
        q.height = hgt;
        q.bitsPerPixel = bpp;
        return q;
    }
};

// Each refusal has its own answer: 4 for a size word that is too small, 6 for a size, instance or
// controller that does not fit, 7 for the missing TV. Entering gives the same 6 as checking and
// leaves the window flag clear.
TEST_F(VideoWindowTest, RequestsTheInstanceCannotShowAreRefused) {
    ASSERT_EQ(Load(), 0u);
    StartShowing();
    auto big = Request(1600, 1200);
    EXPECT_EQ(hooks_->checkVideoWindow(&H(), &big), 6u);
    auto empty = Request(0, 0);
    EXPECT_EQ(hooks_->checkVideoWindow(&H(), &empty), 6u);
    auto shortRequest = Request(640, 480);
    shortRequest.size = 55;
    EXPECT_EQ(hooks_->checkVideoWindow(&H(), &shortRequest), 4u);
    auto other = Request(640, 480);
    other.instance = 1;  // not this instance's controller
    EXPECT_EQ(hooks_->checkVideoWindow(&H(), &other), 6u);
    other.instance = 0;
    other.controller = 2;
    EXPECT_EQ(hooks_->checkVideoWindow(&H(), &other), 6u);
    // The TV output is on no controller, so it cannot take the window.
    auto tv = Request(640, 480, vslesc::kWindowNeedsTv);
    EXPECT_EQ(hooks_->checkVideoWindow(&H(), &tv), 7u);
    EXPECT_EQ(hooks_->enterVideoWindow(&H(), &big), 6u);
    EXPECT_EQ(H().controllers[0].flags & ctlflag::kVideoWindow, 0u);
}

TEST_F(VideoWindowTest, AnotherDepthOnAnEightBitDesktopAsksTheDriverOnce) {
    ASSERT_EQ(Load(), 0u);
    StartShowing();
    // Only the instance's mode drops to 8 bits; the controller's record stays at 32, the depth the
    // window asks for.
    H().instances[0].currentMode.bitsPerPixel = 8;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    uint32_t engineEvent = EngineEvent(event);
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_MESSAGE_EVENT, &engineEvent, 4, 0).status, 0u);
    auto q = Request(640, 480, 0, 32);
    EXPECT_EQ(hooks_->checkVideoWindow(&H(), &q), 6u);
    EXPECT_EQ(hooks_->checkVideoWindow(&H(), &q), 6u);
    EXPECT_EQ(H().stateFlags & vslstate::kColourDepthMessage, vslstate::kColourDepthMessage);
    uint32_t codes = 0;
    // Drains the message queue until a read fails, counting as it goes. Two refused checks must
    // leave one message, because the state flag set by the first keeps the second from queuing
    // another.
    for (;;) {
        uint8_t request[32] = {};
        uint32_t capacity = 64;
        std::memcpy(request + offsetof(kvl::DisplayDriverMessage, capacity), &capacity, 4);
        // The output has room for a 28-byte header and the 64 bytes of capacity announced in the
        // request, 92 in all.
        auto r = Ioctl(kvl::IOCTL_KVL_GET_DISPLAY_DRIVER_MESSAGE, request, 32, 28 + capacity);
        if (r.status != 0) break;
        EXPECT_EQ(Word(r.bytes, 4), 0x2400Cu);
        codes++;
    }
    EXPECT_EQ(codes, 1u);
    CloseHandle(event);
}

TEST_F(VideoWindowTest, LeavingRestoresTheViewAndTheTvSetting) {
    ASSERT_EQ(Load(), 0u);
    StartShowing();
    vslesc::VideoWindowLeave leave{16, 0x140019, 0, 0};
    // A copy from before the refused call, so that the byte comparison shows the controller record
    // untouched.
    Hvsl before = H();
    EXPECT_EQ(hooks_->leaveVideoWindow(&H(), &leave), 7u);  // no window
    EXPECT_EQ(std::memcmp(&before.controllers[0], &H().controllers[0], sizeof(VslControllerRecord)), 0);
    // There is still no window, yet the answer is 4 and not 7: the size is judged before the
    // window.
    leave.size = 12;
    EXPECT_EQ(hooks_->leaveVideoWindow(&H(), &leave), 4u);
    leave.size = 16;

    // A window entered over a desktop at (64, 13) with a locked TV overscan.
    VslControllerRecord& c = H().controllers[0];
    // The window state is set by hand, without an enter call, so the saved corner and the overscan
    // lock are known exactly.
    c.flags |= ctlflag::kVideoWindow | ctlflag::kWindowLockedOverscan;
    c.savedLeft = 64;
    c.savedTop = 13;
    c.displayWindow = {0, 0, 640, 480};
    VslDisplayRecord& tv = H().displays[1];
    tv.object->setters65[0] = &RecordingDisplaySetter<kLockOverscan>;
    tv.adjustments[16] = 1;
    EXPECT_EQ(hooks_->leaveVideoWindow(&H(), &leave), 0u);
    // The corner comes from the saved position and the extent from the previous mode, 1024 x 768,
    // giving (64, 13) to (1088, 781).
    EXPECT_EQ(c.displayWindow.left, 64);
    EXPECT_EQ(c.displayWindow.top, 13);
    EXPECT_EQ(c.displayWindow.right, 64 + 1024);
    EXPECT_EQ(c.displayWindow.bottom, 13 + 768);
    // No viewport was saved: the whole desktop, not panned.
    EXPECT_EQ(c.viewport.right, 1280);
    EXPECT_EQ(c.viewport.bottom, 1024);
    EXPECT_EQ(c.flags & (ctlflag::kViewportPanned | ctlflag::kVideoWindow | ctlflag::kWindowLockedOverscan), 0u);
    EXPECT_EQ(tv.adjustments[16], 0u);
    // Exactly one setter call with value 0: the overscan lock is released once, both in the record
    // and at the display.
    ASSERT_EQ(DisplayCalls().size(), 1u);
    EXPECT_EQ(DisplayCalls()[0].value, 0);
}

// A window over a panned or fixed view gives that view back on leaving: the
// panning window with its flag, the size limit with the fixed-view flag.
TEST_F(VideoWindowTest, EnteringAndLeavingKeepsTheViewOfTheDesktop) {
    ASSERT_EQ(Load(), 0u);
    struct Case {
        const char* what;
        uint32_t viewFlags;
        VslRect viewport;
        uint32_t limitWidth, limitHeight;
    };
    constexpr uint32_t kPanned = ctlflag::kViewportPanned, kFixed = ctlflag::kSizeLimited;
    // The last row has a size limit but no fixed-view flag. Such a limit is not in force, so it is
    // expected to be 0 after leaving.
    const Case kCases[] = {
        {"the right half of a large desktop", kPanned, {640, 0, 1280, 1024}, 0, 0},
        {"a panning window", kPanned, {100, 50, 1124, 818}, 0, 0},
        {"a fixed view", kFixed, {0, 0, 1280, 1024}, 1024, 768},
        {"a fixed view in a panning window", kPanned | kFixed, {64, 13, 1088, 781}, 1024, 768},
        {"the whole desktop", 0, {0, 0, 1280, 1024}, 1024, 768},
    };
    const vslesc::VideoWindowLeave leave{16, 0x140019, 0, 0};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        StartShowing();
        VslControllerRecord& c = H().controllers[0];
        // StartShowing only adds flags, so the view bits of the previous row have to be taken out
        // before this row's are set.
        c.flags = (c.flags & ~(kPanned | kFixed)) | k.viewFlags;
        c.viewport = k.viewport;
        c.sizeLimitWidth = k.limitWidth;
        c.sizeLimitHeight = k.limitHeight;
        c.displays = 0x1;
        c.displayWindow = {k.viewport.left, k.viewport.top, k.viewport.left + 1280, k.viewport.top + 1024};
        auto q = Request(640, 480);
        ASSERT_EQ(hooks_->enterVideoWindow(&H(), &q), 0u);
        // The window shows its own mode at the origin, neither panned nor clamped.
        EXPECT_EQ(c.flags & (kPanned | kFixed), 0u);
        EXPECT_EQ(c.viewport.right, 0);
        EXPECT_EQ(c.currentMode.width, 640u);

        ASSERT_EQ(hooks_->leaveVideoWindow(&H(), &leave), 0u);
        // The mask includes the window flag, which no row has in viewFlags, so this equality also
        // proves that the window is gone.
        EXPECT_EQ(c.flags & (kPanned | kFixed | ctlflag::kVideoWindow), k.viewFlags);
        EXPECT_EQ(c.viewport.left, k.viewport.left);
        EXPECT_EQ(c.viewport.top, k.viewport.top);
        EXPECT_EQ(c.viewport.right, k.viewport.right);
        EXPECT_EQ(c.viewport.bottom, k.viewport.bottom);
        const bool fixed = k.viewFlags & kFixed;
        EXPECT_EQ(c.sizeLimitWidth, fixed ? k.limitWidth : 0u);
        EXPECT_EQ(c.sizeLimitHeight, fixed ? k.limitHeight : 0u);
        EXPECT_EQ(c.displayWindow.left, k.viewport.left);
        EXPECT_EQ(c.displayWindow.top, k.viewport.top);
        EXPECT_EQ(c.currentMode.width, 1280u);
    }
}

// A tiled surface in 128-byte by 8-line tiles, as a controller object that
// knows its layout reports it; the questions are counted.
uint32_t& Questions() {
    static uint32_t n;
    return n;
}
// Byte address of a pixel: line within the tile, byte within the tile, whole 1024-byte tiles
// across, then whole rows of tiles. For (64, 13) at 8 bpp and 1280 bytes a line: 128 x 5 + 64 + 0
// + 10240 = 10944, where a linear surface gives 16704.
uint32_t tiledAddress(uint32_t x, uint32_t y, uint32_t bytesPerLine, uint32_t bitsPerPixel) {
    const uint32_t bytes = x * ((bitsPerPixel + 7) / 8);
    return 128 * (y % 8) + bytes % 128 + 1024 * (bytes / 128) + bytesPerLine * 8 * (y / 8);
}
// Reports only the tile geometry and no address, so the layer has to work out the offset itself
// from the width and height given here.
uint32_t tiledOffset(HcuContext*, uint32_t, const void*, void* out) {
    auto* r = static_cast<HcuDisplayOffsetRecord*>(out);
    r->flags = kHcuOffsetTiled;
    r->tileWidth = 128;
    r->tileHeight = 8;
    ++Questions();
    return 1;
}

// Leaving puts the view back where the mode set placed it: whole bytes per
// pixel (two at 15 bpp), and a tiled surface in the object's tile geometry.
TEST_F(VideoWindowTest, LeavingPlacesTheViewAsTheModeSetDoes) {
    ASSERT_EQ(Load(), 0u);
    StartShowing();
    struct Case {
        uint32_t bitsPerPixel;
        bool tiled;
        uint32_t offset;  // from the surface base, view at (64, 13), pitch 1280
    };
    // The tiled rows pass bytes per line, which is the pitch of 1280 times the bytes per pixel:
    // 1280, 2560 or 5120.
    const Case kCases[] = {
        {8, false, 13 * 1280 + 64},
        {15, false, (13 * 1280 + 64) * 2},
        {16, false, (13 * 1280 + 64) * 2},
        {32, false, (13 * 1280 + 64) * 4},
        {8, true, tiledAddress(64, 13, 1280, 8)},
        {15, true, tiledAddress(64, 13, 2560, 15)},
        {16, true, tiledAddress(64, 13, 2560, 16)},
        {32, true, tiledAddress(64, 13, 5120, 32)},
    };
    constexpr uint32_t kBase = 0x100000;
    VslControllerObject& o = H().controllerObjects[0];
    // Kept so that the linear rows run on the object's own slot, and so that it can be put back at
    // the end.
    const auto linear = o.GetDisplayOffset;
    o.OperationMask2 &= ~opmask2::kSetCrtc2Offset;
    H().instances[0].frameBufferBase = kBase;
    vslesc::VideoWindowLeave leave{16, 0x140019, 0, 0};
    for (const Case& k : kCases) {
        SCOPED_TRACE(::testing::Message() << k.bitsPerPixel << (k.tiled ? " tiled" : " linear"));
        o.GetDisplayOffset = k.tiled ? &tiledOffset : linear;
        Questions() = 0;
        H().instances[0].currentMode.bitsPerPixel = k.bitsPerPixel;
        VslControllerRecord& c = H().controllers[0];
        // Leaving clears the window flag, so each round sets it again along with the saved corner.
        c.flags |= ctlflag::kVideoWindow;
        c.displays = 0x1;
        c.savedLeft = 64;
        c.savedTop = 13;
        c.previousMode = {0, 1024, 768, k.bitsPerPixel, 60};
        ASSERT_EQ(hooks_->leaveVideoWindow(&H(), &leave), 0u);
        EXPECT_EQ(c.surfaceOffset, kBase + k.offset);
        if (k.tiled) {
            // Proves that the layout was asked for in this round. How often it is asked does not
            // matter, so no exact count is required.
            EXPECT_GE(Questions(), 1u);
        }
    }
    o.GetDisplayOffset = linear;
}

// Code 1 decodes to 0 and code 2 to 1. Other codes return 0 and leave the output alone, which the
// preset 9 makes visible.
TEST_F(VslControllerGlueTest, TwoWayChoiceDecodesOneAndTwoOnly) {
    ASSERT_EQ(Load(), 0u);
    struct Row {
        uint32_t code, result, out;
    };
    constexpr Row kRows[] = {{1, 1, 0}, {2, 1, 1}, {0, 0, 9}, {3, 0, 9}};
    for (const Row& r : kRows) {
        uint32_t out = 9;
        EXPECT_EQ(hooks_->decodeTwoWayChoice(r.code, &out), r.result) << r.code;
        EXPECT_EQ(out, r.out) << r.code;
    }
}

}  // namespace
}  // namespace hlxqm::testing
