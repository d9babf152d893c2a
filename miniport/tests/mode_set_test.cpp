// Mode validation, the instance's mode list and the mode set, over the
// layer's own context on the default machine (display 0 an analog monitor
// with range limits, 1 a TV output with nothing attached, 2 a 1280 x 1024
// digital panel).
#include <cstring>
#include <string>
#include <vector>

#include "miniport/tests/vsl_fixture.h"
#include "platform/board/scanout.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kCrt = 0x1, kDfp = 0x4;  // display masks

VslModeRecord Mode(uint32_t w, uint32_t h, uint32_t bpp, uint32_t refresh, uint32_t flags = 0) {
    return {flags, w, h, bpp, refresh};
}

struct Timing {
    VslModeRecord mode{};
    uint32_t window[4] = {}, viewport[4] = {};
};

class ModeSetTest : public VslTest {
protected:
    void Start(const std::vector<std::pair<std::string, uint32_t>>& dwords = {}) {
        ASSERT_EQ(Load(), 0u);
        for (const auto& [name, value] : dwords) SetDword(name, value);
        ASSERT_EQ(Initialize(), 1u);
    }
    uint32_t Index(const VslModeRecord& m) {
        uint32_t at = 0;
        EXPECT_TRUE(hooks_->findMode(&H(), &m, &at)) << m.width << "x" << m.height << "x" << m.bitsPerPixel;
        return at;
    }
    uint32_t SetEx(VslModeRecord m, uint32_t pitch = 0, uint32_t full = 1, uint32_t instance = 0) {
        return hooks_->setModeEx(&H(), instance, &m, 0, pitch ? pitch : m.width, full);
    }
    Timing TimingOf(uint32_t controller, uint32_t* ok = nullptr) {
        Timing t;
        uint32_t r = hooks_->getControllerTiming(&H(), &t.mode, t.window, t.viewport, controller);
        if (ok) *ok = r;
        return t;
    }
    HcuContext& Hcu() { return *H().controllers[0].handle; }
};

bool Same(const VslModeRecord& a, const VslModeRecord& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.refreshRate == b.refreshRate;
}

// The controller object finds no pixel-PLL dividers for the new mode (the
// BIOS block gives no comparison limit): the set returns, and the CRTC and
// its PLL keep the mode they ran.
TEST_F(ModeSetTest, ASetTheObjectCannotClockReturnsAndLeavesTheCrtcAlone) {
    Start();
    Give(0, 0, kCrt);
    ASSERT_NE(SetEx(Mode(1024, 768, 32, 60)), 0u);
    platform::board::Board& b = *platform::board::CurrentBoard();
    auto crtc = [&] {
        std::vector<uint32_t> v;
        for (uint32_t at = 0x200; at <= 0x22C; at += 4) v.push_back(b.peekRegister(at / 4));
        for (uint32_t i : {0x02u, 0x03u, 0x07u, 0x08u}) v.push_back(b.pll(i));
        return v;
    };
    const std::vector<uint32_t> before = crtc();
    Hcu().pllBlock.maxComparison = 0;
    SetEx(Mode(800, 600, 32, 60));
    EXPECT_EQ(crtc(), before);
    EXPECT_EQ(Hcu().crtc[0].mode.width, 1024u);
    EXPECT_EQ(platform::board::ReadScanout(b).width, 1024u);
}

// A table mode set by index reaches the controller object with that mode,
// the board scans it out, and the instance reports it as its current mode.
TEST_F(ModeSetTest, SetByIndexProgramsTheControllerAndBecomesCurrent) {
    Start();
    Give(0, 0, kCrt);
    VslModeRecord m = Mode(1024, 768, 32, 60);
    VideoModeInformation request{};
    request.Length = 80;
    request.ModeIndex = Index(m);
    ASSERT_EQ(hooks_->setMode(&H(), 0, &request, 1), 0x1u);

    EXPECT_TRUE(Same(H().instances[0].currentMode, m));
    EXPECT_EQ(H().instances[0].flags & 0x200, 0x200u);
    // The controller object was handed the mode, the analog monitor's type and a linear start.
    EXPECT_TRUE(Same(Hcu().crtc[0].mode, m));
    EXPECT_EQ(Hcu().crtc[0].displayTypes & dtype::kAll, dtype::kCrt);
    EXPECT_EQ(Hcu().crtc[0].offset, 0u);
    EXPECT_EQ(Hcu().crtc[1].programmed, 0u);
    platform::board::ScanoutPicture p = platform::board::ReadScanout(*platform::board::CurrentBoard());
    ASSERT_TRUE(p.on) << p.why;
    EXPECT_EQ(p.width, 1024u);
    EXPECT_EQ(p.height, 768u);
    EXPECT_EQ(p.pitchBytes, 4096u);

    VideoModeInformation current{};
    ASSERT_EQ(hooks_->getCurrentVideoModeInformation(&H(), &current, 0), 1u);
    EXPECT_EQ(current.Length, 80u);
    EXPECT_EQ(current.ModeIndex, request.ModeIndex);
    EXPECT_EQ(current.VisScreenWidth, 1024u);

    // An index past the table sets nothing.
    request.ModeIndex = H().modeCount;
    EXPECT_EQ(hooks_->setMode(&H(), 0, &request, 1), 0u);
    EXPECT_TRUE(Same(H().instances[0].currentMode, m));
}

// A desktop larger than the panel: the panel shows its own mode centred in
// the desktop, the left edge on a multiple of eight pixels.
TEST_F(ModeSetTest, PanelShowsItsModeCentredInALargerDesktop) {
    Start();
    Give(0, 0, kDfp);
    ASSERT_EQ(SetEx(Mode(1400, 1050, 32, 60)), 0x1u);
    uint32_t ok = 0;
    Timing t = TimingOf(0, &ok);
    ASSERT_EQ(ok, 1u);
    EXPECT_TRUE(Same(t.mode, Mode(1280, 1024, 32, 60)));
    const uint32_t window[4] = {64, 13, 1344, 1037}, viewport[4] = {0, 0, 1400, 1050};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t.window[i], window[i]) << i;
        EXPECT_EQ(t.viewport[i], viewport[i]) << i;
    }
    // The desktop stays the requested one.
    EXPECT_TRUE(Same(H().instances[0].currentMode, Mode(1400, 1050, 32, 60)));
    // A controller that shows nothing has no timing.
    TimingOf(1, &ok);
    EXPECT_EQ(ok, 0u);
    TimingOf(7, &ok);
    EXPECT_EQ(ok, 0u);
}

// With mode pruning a desktop no display of the controller can show is
// refused outright: nothing is set and nothing changes.
TEST_F(ModeSetTest, PruningRefusesWhatNoDisplayShowsAndChangesNothing) {
    Start({{"VSLRULE_ENABLEDRIVERMODEPRUNNING", 1}});
    Give(0, 0, kDfp);
    ASSERT_EQ(SetEx(Mode(1024, 768, 32, 60)), 0x1u);
    Timing before = TimingOf(0);
    HcuCrtcState crtc = Hcu().crtc[0];
    EXPECT_EQ(SetEx(Mode(1400, 1050, 32, 60)), 0u);
    EXPECT_EQ(hooks_->validateMode(&H(), 0, &before.mode, 0), 0x1u);
    VslModeRecord big = Mode(1400, 1050, 32, 60);
    EXPECT_EQ(hooks_->validateMode(&H(), 0, &big, 1), 0u);
    Timing after = TimingOf(0);
    EXPECT_TRUE(Same(H().instances[0].currentMode, Mode(1024, 768, 32, 60)));
    EXPECT_TRUE(Same(after.mode, before.mode));
    EXPECT_EQ(std::memcmp(after.window, before.window, sizeof(after.window)), 0);
    EXPECT_TRUE(Same(Hcu().crtc[0].mode, crtc.mode));
}

// Requests the table does not hold as asked: a refresh above the display's
// is lowered to the nearest offered; refused requests leave the records.
TEST_F(ModeSetTest, MatchingLowersTheRefreshOnlyWhenAllowed) {
    Start();
    Give(0, 0, kCrt);
    ASSERT_EQ(SetEx(Mode(800, 600, 32, 110)), 0x1u);
    EXPECT_TRUE(Same(TimingOf(0).mode, Mode(800, 600, 32, 100)));

    struct Row {
        const char* what;
        VslModeRecord mode;
        uint32_t full;
        uint32_t result;
    } rows[] = {
        {"exact check: 110 Hz is not in the table", Mode(800, 600, 32, 110), 0, 0},
        {"exact check: a table mode", Mode(800, 600, 16, 75), 0, 0x1},
        {"a size the table lacks", Mode(1000, 700, 32, 60), 1, 0},
        {"a depth the table lacks", Mode(800, 600, 24, 60), 1, 0},
    };
    for (const Row& r : rows) {
        VslModeRecord current = H().instances[0].currentMode;
        EXPECT_EQ(SetEx(r.mode, 0, r.full), r.result) << r.what;
        if (r.result == 0) {
            EXPECT_TRUE(Same(H().instances[0].currentMode, current)) << r.what;
        }
    }
}

// VESA 800 x 600 at 56 Hz (36 MHz), added to the table as an installer's
// non-standard mode with its timing.
constexpr VslCrtcTiming kSvga56{0, 1024, 800, 824, 72, 625, 600, 601, 2, 3600, 0, 0, 0, 0, {0, 0}};

// A monitor that shows only some of the table's modes, asked for a larger
// one: above the fallback 640 x 480 the first mode at the requested refresh
// is taken, else the first at a lower refresh; the fallback only when
// nothing larger is shown.
TEST_F(ModeSetTest, LoweringPrefersALargerModeToTheFallback) {
    ASSERT_EQ(Load(), 0u);
    SetBinary("VSLNonStandardModesBCD", {0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x56});
    SetBinary("VSLDTMCRTBCD800x600x0x56", DtmValue(kSvga56));
    ASSERT_EQ(Initialize(), 1u);
    Give(0, 0, kCrt);
    VslModeTableEntry* table = H().modeTable ? H().modeTable : H().modeStorage;
    struct Case {
        const char* what;
        std::vector<VslModeRecord> shown;
        VslModeRecord expected;
    };
    const Case kCases[] = {
        {"a lower refresh above the fallback", {Mode(800, 600, 32, 56), Mode(640, 480, 32, 60)}, Mode(800, 600, 32, 56)},
        {"the requested refresh above the fallback",
         {Mode(800, 600, 32, 60), Mode(800, 600, 32, 56), Mode(640, 480, 32, 60)},
         Mode(800, 600, 32, 60)},
        {"nothing larger than the fallback", {Mode(640, 480, 32, 60)}, Mode(640, 480, 32, 60)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < H().modeCount; ++i) table[i].DisplayMask0 &= ~kCrt;
        for (const VslModeRecord& m : c.shown) table[Index(m)].DisplayMask0 |= kCrt;
        ASSERT_EQ(SetEx(Mode(1024, 768, 32, 60)), 0x1u);
        const VslModeRecord shown = TimingOf(0).mode;
        EXPECT_TRUE(Same(shown, c.expected)) << shown.width << "x" << shown.height << " at " << shown.refreshRate;
        EXPECT_TRUE(Same(H().instances[0].currentMode, Mode(1024, 768, 32, 60)));
    }
}

// A set the controller object refuses (no bandwidth left for any mode)
// leaves the boot mode required, posts no controller assignment and keeps
// the colour-depth reduction pending; the same set accepted does all three.
TEST_F(ModeSetTest, ARefusedSetLeavesTheRequiredModeAssignmentAndDepthFlags) {
    Start();
    ListenForMessages();
    Hvsl& h = H();
    VslInstanceRecord& inst = h.instances[0];
    inst.flags |= instflag::kEnabled;
    h.enabledInstances = 1;
    const VslModeRecord boot = Mode(1024, 768, 32, 60);
    inst.requiredMode = boot;
    inst.requiredModePending = 1;
    // Running below full power with a reduction to 16 bpp due at the next set of this view.
    inst.currentMode = boot;
    inst.flags |= instflag::kDepthReductionDue;
    h.ecodrivePresent = 1;
    h.ecodriveCurrent = 2;
    h.bandwidthCheck = 1;
    VslControllerObject* o = h.controllers[0].ops;
    for (uint32_t c = 0; c < h.controllerCount; ++c) h.controllers[c].ops->OperationMask |= opmask::kBandwidth;
    const HcuFixed free = o->AvailableBandwidth;
    o->AvailableBandwidth = HcuFixed{};
    Messages();

    EXPECT_EQ(SetEx(boot), 0u);
    EXPECT_EQ(inst.requiredModePending, 1u);
    EXPECT_EQ(inst.flags & (instflag::kDepthReductionDue | instflag::kDepthReduced), instflag::kDepthReductionDue);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(h.instanceControllers[0], 0u);

    o->AvailableBandwidth = free;
    ASSERT_EQ(SetEx(boot), 0x1u);
    EXPECT_EQ(inst.requiredModePending, 0u);
    EXPECT_EQ(inst.flags & (instflag::kDepthReductionDue | instflag::kDepthReduced), instflag::kDepthReduced);
    std::vector<uint32_t> posted = Messages();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), 0x12006u);  // assigned while this is the only instance
}

// The second instance may not use 8 bpp: validating it stores the 16-bpp
// mode as the one the next mode set must use.
TEST_F(ModeSetTest, EightBitsOnTheSecondInstanceRequiresSixteen) {
    Start({{"VSLRULE_RESTRICT8BPPON2NDDRV", 1}});
    Give(0, 0, kCrt);
    Give(1, 1, kDfp);
    VslModeRecord eight = Mode(1024, 768, 8, 60), sixteen = Mode(1024, 768, 16, 60);
    EXPECT_EQ(hooks_->validateMode(&H(), 1, &eight, 0), 0u);
    EXPECT_EQ(H().instances[1].requiredModePending, 1u);
    EXPECT_TRUE(Same(H().instances[1].requiredMode, sixteen));
    // The first instance is not restricted.
    EXPECT_EQ(hooks_->validateMode(&H(), 0, &eight, 0), 0x1u);
    EXPECT_EQ(SetEx(Mode(800, 600, 16, 60), 0, 1, 1), 0u);
    EXPECT_EQ(SetEx(sixteen, 0, 1, 1), 0x2u);
    EXPECT_EQ(H().instances[1].requiredModePending, 0u);
}

TEST_F(ModeSetTest, ValidationNeedsAnEnabledInstanceAndMemory) {
    Start();
    VslModeRecord m = Mode(1024, 768, 32, 60), m16 = Mode(1024, 768, 16, 60);
    EXPECT_EQ(hooks_->validateMode(&H(), 0, &m, 0), 0u);
    EXPECT_EQ(SetEx(m), 0u);
    Give(0, 0, kCrt);
    EXPECT_EQ(hooks_->validateMode(&H(), 0, &m, 0), 0x1u);
    H().frameBufferSizeForViews = 1024 * 768 * 4 - 1;
    EXPECT_EQ(hooks_->validateMode(&H(), 0, &m, 0), 0u);
    EXPECT_EQ(SetEx(m), 0u);
    EXPECT_EQ(H().instances[0].flags & 0x200, 0u);
    EXPECT_EQ(hooks_->validateMode(&H(), 0, &m16, 0), 0x1u);
}

// An instance without a controller borrows one for the question only.
TEST_F(ModeSetTest, ValidationWithoutControllerLeavesTheAssignmentAlone) {
    Start();
    H().instances[0].flags |= 0x10;
    H().enabledInstances = 1;
    VslModeRecord m = Mode(800, 600, 16, 60);
    EXPECT_EQ(hooks_->validateMode(&H(), 0, &m, 0), 0x1u);
    EXPECT_EQ(H().instanceControllers[0], 0u);
    EXPECT_EQ(H().controllers[0].displays, 0u);
    for (uint32_t k = 0; k < H().displayCount; ++k) EXPECT_EQ(H().displays[k].controller, kNoController) << k;
}

TEST_F(ModeSetTest, LargeDesktopModesSplitAlongTheLongerSide) {
    Start();
    struct Row {
        VslModeRecord mode, half;
        uint32_t stacked, found;
    } rows[] = {
        {Mode(2048, 768, 32, 60), Mode(1024, 768, 32, 60), 0, 1},
        {Mode(1024, 1536, 32, 60), Mode(1024, 768, 32, 60), 1, 1},
        {Mode(2000, 768, 32, 60), Mode(1000, 768, 32, 60), 0, 0},
    };
    for (const Row& r : rows) {
        VslModeRecord half{};
        uint32_t stacked = 9;
        EXPECT_EQ(hooks_->splitLargeDesktopMode(&H(), &r.mode, &half, &stacked), r.found) << r.mode.width;
        EXPECT_TRUE(Same(half, r.half)) << r.mode.width;
        EXPECT_EQ(stacked, r.stacked) << r.mode.width;
    }
}

// The instance's list runs smallest first and needs room for the whole table.
TEST_F(ModeSetTest, ModeListNeedsRoomForTheTableAndRunsSmallestFirst) {
    Start();
    Give(0, 0, kCrt);
    uint32_t n = H().modeCount;
    std::vector<VslModeRecord> out(n + 1, Mode(7, 7, 7, 7));
    EXPECT_EQ(hooks_->getModeList(&H(), 0, out.data(), n - 1), 0u);
    EXPECT_EQ(out[0].width, 7u);
    uint32_t written = hooks_->getModeList(&H(), 0, out.data(), n);
    ASSERT_GT(written, 0u);
    ASSERT_LE(written, n);
    EXPECT_EQ(out[0].width, 320u);
    for (uint32_t i = 1; i < written; ++i)
        EXPECT_TRUE(out[i - 1].width < out[i].width ||
                    (out[i - 1].width == out[i].width && out[i - 1].height <= out[i].height))
            << i;
    EXPECT_EQ(out[n].width, 7u);
}

// A reset gives the controllers back: no timing, the bandwidth returns to the
// controller object, and the instance has no mode set any more.
TEST_F(ModeSetTest, ResetReleasesTheInstancesControllers) {
    Start();
    Give(0, 0, kCrt);
    HcuFixed free = H().controllers[0].ops->AvailableBandwidth;
    ASSERT_EQ(SetEx(Mode(1024, 768, 32, 60)), 0x1u);
    HcuFixed used = H().controllers[0].ops->AvailableBandwidth;
    EXPECT_TRUE(used.whole < free.whole || (used.whole == free.whole && used.parts < free.parts));
    hooks_->resetInstance(&H(), 0);
    uint32_t ok = 1;
    TimingOf(0, &ok);
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(H().instances[0].flags & 0x200, 0u);
    EXPECT_EQ(H().controllers[0].ops->AvailableBandwidth.whole, free.whole);
    EXPECT_EQ(H().controllers[0].ops->AvailableBandwidth.parts, free.parts);
    // A second mode set takes the figure again, it does not take it twice.
    ASSERT_EQ(SetEx(Mode(1024, 768, 32, 60)), 0x1u);
    ASSERT_EQ(SetEx(Mode(1024, 768, 32, 60)), 0x1u);
    EXPECT_EQ(H().controllers[0].ops->AvailableBandwidth.whole, used.whole);
}

// The display-driver's display-change event hears of a mode set that changes
// the controller's size, and not of a refused one.
TEST_F(ModeSetTest, ASizeChangeWakesTheDisplayDriver) {
    Start();
    Give(0, 0, kCrt);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    uint32_t engineEvent = EngineEvent(event);
    ASSERT_EQ(Ioctl(kvl::IOCTL_KVL_REGISTER_DISPLAY_CHANGE_EVENT, &engineEvent, 4, 0).status, 0u);
    EXPECT_EQ(SetEx(Mode(1000, 700, 32, 60)), 0u);
    EXPECT_NE(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ASSERT_EQ(SetEx(Mode(1024, 768, 32, 60)), 0x1u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // The same size again changes nothing the driver must hear of.
    ASSERT_EQ(SetEx(Mode(1024, 768, 16, 60)), 0x1u);
    EXPECT_NE(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

// The controller counts the memory it can feed the display from by the bus
// memory sizing found: the default board's four channels make a 256-bit bus
// of double-rate memory at 275 MHz, 275 x 32 bytes x 2 x 0.8 = 14080 MB/s,
// where an unknown (32-bit) width would give an eighth of it.
TEST_F(ModeSetTest, AvailableBandwidthCountsTheSizedBusWidth) {
    Start();
    const VslControllerObject* o = H().controllers[0].ops;
    EXPECT_EQ(o->AvailableBandwidth.whole, 14080u);
    EXPECT_EQ(o->AvailableBandwidthAlt.whole, 14080u);
}

}  // namespace
}  // namespace hlxqm::testing
