// The layer's bandwidth bookkeeping with the real controller object: modes
// that come only with an installer's timing are weighed with it, in the
// mode table and at the mode set, and the overlay source reaches the object
// in the form it reads.
#include <vector>

#include "include/vsl_escape.h"
#include "miniport/tests/vsl_fixture.h"

namespace hlxqm::testing {
namespace {

constexpr uint32_t kCrt = 0x1;  // display mask of the analog monitor

// 1000 x 700 at 75 Hz has no built-in entry: 1280 x 750 at 72 MHz.
constexpr VslCrtcTiming kOdd{0, 1280, 1000, 1032, 96, 750, 700, 703, 3, 7200, 0, 0, 0, 0, {0, 0}};
// On the two-CRTC chip, d = 1000 / 8 - 1 = 124, t = 1280 / 8 - 1 = 159:
// ((124 x 32 / 64 x 8 + 36) / 159 x 7200) / 100 = 240.905 -> {240, 232}.
constexpr HcuFixed kOddAt32{240, 232};

const std::vector<uint8_t> kOddListed = {0x10, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x75};

class VslBandwidthTest : public VslTest {
protected:
    void StartWithOddMode(const VslCrtcTiming& t) {
        ASSERT_EQ(Load(), 0u);
        // The built-in modes up to 1024 x 768 leave the table room for it.
        SetBinary("VSLOPTION_MaxResBCD", {0x10, 0x24, 0x07, 0x68, 0x00, 0x00, 0x00, 0x00});
        SetBinary("VSLNonStandardModesBCD", kOddListed);
        SetBinary("VSLDTMCRTBCD1000x700x0x75", DtmValue(t));
        ASSERT_EQ(Initialize(), 1u);
        ASSERT_LT(H().modeCount, 600u);
    }
    // A fresh machine for the next case of a table.
    void Restart() {
        TearDown();
        area_ = nullptr;
        event_ = 0;
        SetUp();
    }
    bool InTable(uint32_t bpp) {
        uint32_t at = 0;
        const VslModeRecord m{0, 1000, 700, bpp, 75};
        return hooks_->findMode(&H(), &m, &at) != 0;
    }
    static void ExpectFixed(HcuFixed got, HcuFixed want) {
        EXPECT_EQ(got.whole, want.whole);
        EXPECT_EQ(got.parts, want.parts);
    }
};

// A mode the object cannot weigh (its timing lacks the clock, and the object
// has none of its own) does not pass as fitting; with the clock it does.
TEST_F(VslBandwidthTest, TableAdmitsOnlyModesTheObjectCanWeigh) {
    struct Case {
        const char* name;
        uint16_t clock;
        bool admitted;
    };
    const Case kCases[] = {{"timed", 7200, true}, {"no clock", 0, false}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        VslCrtcTiming t = kOdd;
        t.pixelClock = k.clock;
        StartWithOddMode(t);
        EXPECT_EQ(InTable(32), k.admitted);
        EXPECT_EQ(InTable(16), k.admitted);
        Restart();
    }
}

// At the mode set the mode is weighed with the installer's timing: refused
// when the free bandwidth is one part short of it, taken when it is exactly
// enough; the controller then holds that figure.
TEST_F(VslBandwidthTest, ModeSetWeighsARegistryTimedMode) {
    struct Case {
        const char* name;
        HcuFixed free;
        bool accepted;
    };
    const Case kCases[] = {
        {"one part short", {240, 231}, false},
        {"exactly enough", kOddAt32, true},
        {"plenty", {1000, 0}, true},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        StartWithOddMode(kOdd);
        ASSERT_TRUE(InTable(32));
        Give(0, 0, kCrt);
        VslControllerObject* o = H().controllers[0].ops;
        o->AvailableBandwidth = k.free;
        VslModeRecord m{0, 1000, 700, 32, 75};
        // Exact: no lowering to another mode.
        const uint32_t set = hooks_->setModeEx(&H(), 0, &m, 0, m.width, 0);
        EXPECT_EQ(set != 0, k.accepted);
        if (k.accepted) {
            ExpectFixed(H().controllers[0].heldBandwidth[0], kOddAt32);
            // What was free less what the mode holds.
            HcuFixed left = HcuFixedSub(k.free, kOddAt32);
            ExpectFixed(o->AvailableBandwidth, left);
            // The controller figures report the load with the same timing.
            const uint32_t head[4] = {16, vslesc::VSLESC_EXT_GET_CONTROLLER_FIGURES, 0, 0};
            uint32_t out[38] = {};
            uint32_t returned = 0;
            ASSERT_EQ(hooks_->escapeExtended(&H(), head, sizeof(head), out, sizeof(out), &returned), 0u);
            EXPECT_EQ(out[3], kOddAt32.whole);
            EXPECT_EQ(out[4], kOddAt32.parts);
        }
        Restart();
    }
}

// The running modes are weighed afresh, not taken from what they hold: a
// mode set while the check was off holds nothing (the free figure was
// short), yet it counts as free when the check weighs a new set.
TEST_F(VslBandwidthTest, RunningModeIsWeighedAfreshForTheNextSet) {
    StartWithOddMode(kOdd);
    Give(0, 0, kCrt);
    VslControllerObject* o = H().controllers[0].ops;
    VslModeRecord m{0, 1000, 700, 32, 75};
    H().bandwidthCheck = 0;
    o->AvailableBandwidth = {100, 0};
    ASSERT_NE(hooks_->setModeEx(&H(), 0, &m, 0, m.width, 0), 0u);
    ExpectFixed(H().controllers[0].heldBandwidth[0], {0, 0});
    ExpectFixed(o->AvailableBandwidth, {100, 0});
    // 100 free plus the running 240.905 covers the same mode again, and so
    // does nothing free plus it; the held figures (0) would cover neither.
    H().bandwidthCheck = 1;
    EXPECT_NE(hooks_->setModeEx(&H(), 0, &m, 0, m.width, 0), 0u);
    o->AvailableBandwidth = {0, 0};
    EXPECT_NE(hooks_->setModeEx(&H(), 0, &m, 0, m.width, 0), 0u);
}

// The controller object takes its HD colour constants by the source's width
// in pixels (720 or more); the layer gives it the width from the line length
// and the format's depth, whatever the source's height.
TEST_F(VslBandwidthTest, OverlaySourceWidthPicksTheColourConstants) {
    struct Case {
        const char* name;
        uint32_t bytesPerLine, lines, format;
        uint32_t hd;
    };
    const Case kCases[] = {
        {"720 x 480, 16 bpp", 1440, 480, 1, 1},
        {"1280 x 720, 16 bpp", 2560, 720, 1, 1},
        {"640 x 480, 16 bpp", 1280, 480, 1, 0},
        {"640 x 800, 16 bpp", 1280, 800, 1, 0},
        {"720 x 576, 32 bpp", 2880, 576, 8, 1},
        {"700 x 576, 12 bpp", 1050, 576, 3, 0},
    };
    ASSERT_EQ(Load(), 0u);
    ASSERT_EQ(Initialize(), 1u);
    HcuContext& hcu = *H().controllers[0].handle;
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        hcu.overlay.hd = 7;
        ASSERT_EQ(hooks_->reserveOverlay(&H(), 0, k.bytesPerLine, k.lines, k.format), 1u);
        EXPECT_EQ(hcu.overlay.hd, k.hd);
        EXPECT_EQ(hcu.overlaySourceFormat, k.format);
        hooks_->releaseOverlay(&H(), 0);
    }
}

}  // namespace
}  // namespace hlxqm::testing
